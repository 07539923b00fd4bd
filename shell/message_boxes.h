// Modal message boxes of the operator program, and the hook that answers them in tests.
#pragma once

#include "state/log_text.h"
#include "state/ui_sink.h"

#include <functional>
#include <string>

class QWidget;

// One box as it would be shown.
struct TMessageBoxRequest {
    std::string Title;
    std::string Text;
    TMsgDlgType Type = mtCustom;
    unsigned Buttons = mbOK;
    bool IsError = false; // the default error box of an escaped exception
    unsigned Default = 0; // the button Enter presses (0: the box's own choice)
};

// While a hook is set, every box is handed to it instead of being shown, and the hook's return
// value (a TModalResult) is the answer. GUI tests set one so no box ever blocks.
using TMessageBoxHook = std::function<int(const TMessageBoxRequest &)>;
void SetMessageBoxHook(TMessageBoxHook hook);

// The window a box belongs to: the main window, which registers itself. A box opens over the
// modal window on top when there is one, else over this window (whether it is active or not),
// else on its own.
void SetMessageBoxOwner(QWidget *owner);

// While boxes are not shown (an unattended run, or the program ending after a signal), each
// box's text goes to standard error and the box is answered at once as if it had been closed.
void SetBoxesShown(bool shown);

// While a sink is set, the default error box is not shown and its text goes to the sink. An
// unattended run sets one, so that its errors reach the log as well as standard error.
using TErrorBoxSink = std::function<void(const std::string &text)>;
void SetErrorBoxSink(TErrorBoxSink sink);

// A plain box with the application title and one OK button.
void ShowMessageBox(const std::string &text);
// A typed box with the given buttons; returns the TModalResult of the pressed button.
// defaultButton (one of the buttons, or 0) is the one Enter presses.
int MessageDlgBox(const std::string &text, TMsgDlgType type, unsigned buttons, unsigned defaultButton = 0);
// The default error box: the message of an error no handler caught, with the application
// title, an error icon and one OK button. A message not ending in punctuation gets a period.
void ShowErrorBox(const std::string &message);
