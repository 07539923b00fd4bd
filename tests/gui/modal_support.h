// Acting on a modal window from inside its modal run: a short timer waits for the window of
// the given class, then hands it to the test. Any other modal window that stays up for about
// ten seconds is closed, so a test never hangs on a box it did not expect.
#pragma once

#include <QApplication>
#include <QTimer>

#include <functional>
#include <memory>

template <typename TForm>
void WhenModalShown(QObject *owner, std::function<void(TForm &)> act)
{
    auto *poll = new QTimer(owner);
    poll->setInterval(5);
    auto polls = std::make_shared<int>(0);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, polls, act] {
        auto *form = qobject_cast<TForm *>(QApplication::activeModalWidget());
        if (!form) {
            if (++*polls > 2000 && QApplication::activeModalWidget())
                QApplication::activeModalWidget()->close();
            return;
        }
        poll->stop();
        poll->deleteLater();
        act(*form);
    });
    poll->start();
}
