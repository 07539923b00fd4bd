// Set-up shared by the benchmarks that drive real ports: the application object the ports' event
// handling needs, and raw pseudo-terminals standing in for programmer cables.
#pragma once

#include <QCoreApplication>

#include <pty.h>
#include <termios.h>

// The benchmark main makes no application object; the first benchmark that needs one makes it.
inline void EnsureApp()
{
    static int argc = 1;
    static char name[] = "tebrin_bench";
    static char *argv[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr)
        new QCoreApplication(argc, argv);
}

// No line discipline: every byte passes unchanged.
inline void MakeRaw(int fd)
{
    termios t{};
    ::tcgetattr(fd, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(fd, TCSANOW, &t);
}

// A pseudo-terminal pair with a raw master; false when none could be opened.
inline bool OpenRawPty(int &master, int &slave)
{
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        return false;
    MakeRaw(master);
    return true;
}
