/*
 * Prefixes each memo line with the time and the channel, numbered from 1.
 */
#include "protocol/channel_log.h"

#include "base/format.h"
#include "state/log_text.h"
#include "state/ui_sink.h"

void LogLine(const std::string &text, int ch)
{
    Ui().MemoAppend("> " + LongTimeText() + Format(" C%d: ", ch + 1) + text);
}
