// SIGTERM and SIGINT close a window as its title-bar close does (ports closed, log saved): the
// Linux counterpart of a session ending.
#pragma once

class QWidget;

// Installs the handlers once; later calls only change the window to close.
void CloseWindowOnSignals(QWidget *window);
