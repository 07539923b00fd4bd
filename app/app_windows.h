// The windows the operator program makes at start: the main window, then the read-address,
// load-offset, blank-fill and fill-data dialogs (owned by the main window).
#pragma once

class TProgrammerZeq;

// Creates the five windows in order and sets their global pointers; returns the main window.
TProgrammerZeq *CreateStartupWindows();
