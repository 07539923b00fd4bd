#include "state/ui_sink.h"

namespace {
THeadlessUi DefaultSink;
TUiSink *CurrentSink = &DefaultSink;
}

TUiSink &Ui() { return *CurrentSink; }
void SetUiSink(TUiSink *sink) { CurrentSink = sink ? sink : &DefaultSink; }
THeadlessUi &HeadlessUi() { return DefaultSink; }
