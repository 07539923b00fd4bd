// The channel lines of the information memo: "> <long time> C<ch+1>: <text>". Below the
// operation control and the S/N record, which both write them.
#pragma once

#include <string>

void LogLine(const std::string &text, int ch);
