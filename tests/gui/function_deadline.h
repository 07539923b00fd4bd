// A deadline for a whole test function, for the tests that wait on simulated programmers or on
// the program's own process. Past it the function fails where it stands: Qt's waits (QTRY_*)
// end as soon as the function has failed, a box or dialog left open is closed, so the function
// returns soon after, the functions after it still run and report, and the test program ends
// well inside CTest's limit. Blocking waits (a process's waitForFinished, the simulator's
// WaitFor) are not cut short: each keeps a deadline of its own.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <memory>

// Ten times what the slowest function needs on an idle machine.
constexpr int FunctionDeadlineMs = 20000;

class TFunctionDeadline {
public:
    // From init(), or again from a function that needs longer (a time-out it waits out).
    void Arm(int ms = FunctionDeadlineMs)
    {
        Timer = std::make_unique<QTimer>();
        Timer->setSingleShot(true);
        QObject::connect(Timer.get(), &QTimer::timeout, [ms] { Expire(ms); });
        Timer->start(ms);
    }

    // From cleanup(), first.
    void Disarm() { Timer.reset(); }

private:
    std::unique_ptr<QTimer> Timer;

    static void Expire(int ms)
    {
        QTest::qFail(qPrintable(QStringLiteral("the function ran past its own deadline of %1 s").arg(ms / 1000)),
                     __FILE__, __LINE__);
        for (int i = 0; i < 8; ++i) {
            QWidget *modal = QApplication::activeModalWidget();
            if (!modal)
                break;
            if (auto *d = qobject_cast<QDialog *>(modal))
                d->reject();
            else
                modal->close();
        }
    }
};
