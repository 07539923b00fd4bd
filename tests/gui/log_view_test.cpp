// The log view on its own, as the upgrader shows it (lines run on under a horizontal scroll bar)
// and as the main window does (lines wrap): what is in sight at the end of the log once the
// view's own area changes.
#include "shell/log_view.h"
#include "state/log_store.h"

#include <QScrollBar>
#include <QTest>

#include <string>

class LogViewTest : public QObject {
    Q_OBJECT

private slots:
    // A line wider than the view brings the horizontal scroll bar, which takes rows from the
    // view: a view that follows the log still shows the newest line whole.
    void newestLineStaysInSightWhenTheHorizontalBarComes()
    {
        TLogStore store;
        TLogView view(store);
        view.SetWrapping(false);
        view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        view.resize(300, 200);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const auto add = [&](const std::string &line) {
            store.Append(line);
            view.LinesAdded();
        };
        for (int i = 0; i < 40; ++i)
            add("> line " + std::to_string(i));
        QVERIFY(!view.horizontalScrollBar()->isVisible());
        add("> " + std::string(200, 'w'));
        add("> the newest line");
        QTRY_VERIFY(view.horizontalScrollBar()->isVisible());
        QTest::qWait(50);
        const int last = int(store.LineCount()) - 1;
        QCOMPARE(view.verticalScrollBar()->value(), view.verticalScrollBar()->maximum());
        QCOMPARE(view.FirstVisibleRow() + view.VisibleRowCount() - 1, last);
        QCOMPARE(view.RowAt(view.viewport()->height() - TLogView::Margin - 1), last);
    }

    // Wrapped lines take rows of their own: narrowed or widened, a view that follows the log
    // ends at the newest line, and the lines from the first in sight fill the view.
    void wrappedLinesAfterAResize()
    {
        TLogStore store;
        TLogView view(store);
        view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        view.resize(400, 200);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        std::string wide;
        while (wide.size() < 150)
            wide += "Start Auto-Programming, ";
        for (int i = 0; i < 60; ++i) {
            store.Append(i % 3 == 0 ? wide : "> line " + std::to_string(i));
            view.LinesAdded();
        }
        for (const int width : {250, 600, 180}) {
            view.resize(width, 200);
            QTest::qWait(20);
            const int last = int(store.LineCount()) - 1;
            QCOMPARE(view.verticalScrollBar()->value(), view.verticalScrollBar()->maximum());
            QCOMPARE(view.RowAt(view.viewport()->height() - TLogView::Margin - 1), last);
            // One line further up would not fit.
            QVERIFY(view.RowAt(TLogView::Margin) == view.FirstVisibleRow());
        }
        store.Clear();
        view.Cleared();
        QCOMPARE(view.verticalScrollBar()->maximum(), 0);
        QCOMPARE(view.RowAt(TLogView::Margin), -1);
        QTest::keyClick(&view, Qt::Key_End);
        QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(view.SelectionFirst(), -1);
    }
};

QTEST_MAIN(LogViewTest)
#include "log_view_test.moc"
