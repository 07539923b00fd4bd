// The one application object of the benchmark program, for the cases that need windows:
// offscreen unless a platform is named. Every such case calls this, whichever runs first.
#pragma once

#include <QApplication>

inline QApplication &OffscreenApp()
{
    static int argc = 1;
    static char name[] = "tebrin_bench";
    static char *argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(argc, argv);
    return app;
}
