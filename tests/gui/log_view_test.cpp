// The log view on its own, as the upgrader shows it (lines run on under a horizontal scroll bar)
// and as the main window does (lines wrap): what is in sight at the end of the log once the
// view's own area changes, paging, selecting as in an edit box, and what a burst of lines costs
// the event loop.
#include "shell/log_view.h"
#include "state/log_store.h"
#include "screenshot_support.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QTest>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// A view that keeps what it offers as the primary selection: the offscreen platform has none.
class TPrimaryView : public TLogView {
public:
    using TLogView::TLogView;
    std::unique_ptr<QMimeData> Primary;
    int Offers = 0;

protected:
    void OfferPrimary(QMimeData *data) override
    {
        Primary.reset(data);
        ++Offers;
    }
};

// Counts the events the application delivers while it lives: a posted event is delivered once.
class TEventCount : public QObject {
public:
    TEventCount() { qApp->installEventFilter(this); }
    ~TEventCount() override { qApp->removeEventFilter(this); }
    int MetaCalls = 0;
    int All = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        ++All;
        if (event->type() == QEvent::MetaCall)
            ++MetaCalls;
        return false;
    }
};

// Lines as a shift writes them, and longer ones that wrap onto two or three rows.
std::vector<std::string> MixedLines(int count)
{
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i) {
        std::string line;
        switch (i % 4) {
        case 0:
            line = "> 09:13:22 C" + std::to_string(i % 4 + 1) + ": Program block " + std::to_string(i) + " of the main memory data written and verified, next block follows";
            break;
        case 1: line = "> 09:13:22 C1: Progrmming Completed, chip " + std::to_string(i) + " OK, checksum 0x1A2B3C4D"; break;
        case 2: line = "> line " + std::to_string(i); break;
        default: line = ""; break;
        }
        lines.push_back(line);
    }
    return lines;
}

QPoint PointAt(const TLogView &view, int rowInView, const QString &text, int col)
{
    const int x = TLogView::Margin + view.fontMetrics().horizontalAdvance(text.left(col)) + 1;
    return QPoint(x, TLogView::Margin + rowInView * view.RowHeight() + view.RowHeight() / 2);
}

void Mouse(QWidget *target, QEvent::Type type, QPoint at, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers = {})
{
    const QPointF global = target->mapToGlobal(QPointF(at));
    QMouseEvent e(type, QPointF(at), global, Qt::LeftButton, buttons, modifiers);
    QApplication::sendEvent(target, &e);
}

} // namespace

class LogViewTest : public QObject {
    Q_OBJECT

    TLogStore Store;
    std::unique_ptr<TPrimaryView> View;

    TPrimaryView &Show(bool wrap, QSize size)
    {
        View = std::make_unique<TPrimaryView>(Store);
        View->SetWrapping(wrap);
        View->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        View->resize(size);
        View->show();
        [&] { QVERIFY(QTest::qWaitForWindowExposed(View.get())); }();
        return *View;
    }

    // Lines added as the program adds them, then the turn of the event loop that takes them.
    void Add(const std::vector<std::string> &lines)
    {
        for (const auto &l : lines)
            Store.Append(l);
        QCoreApplication::processEvents();
    }
    void Add(const std::string &line) { Add(std::vector<std::string>{line}); }

    QString Line(int i) const
    {
        const auto l = Store.Line(size_t(i));
        return QString::fromUtf8(l.data(), qsizetype(l.size()));
    }

    // The lines that have a whole row in sight, top to bottom, one entry a row.
    std::vector<int> RowsInSight(const TLogView &view) const
    {
        std::vector<int> rows;
        const int h = view.RowHeight();
        for (int y = TLogView::Margin + h / 2; y + h / 2 <= view.viewport()->height() - TLogView::Margin; y += h)
            rows.push_back(view.RowAt(y));
        return rows;
    }

private slots:
    void init()
    {
        View.reset();
        Store.Clear();
    }
    void cleanup() { View.reset(); }

    // A line wider than the view brings the horizontal scroll bar, which takes rows from the
    // view: a view that follows the log still shows the newest line whole.
    void newestLineStaysInSightWhenTheHorizontalBarComes()
    {
        TLogView &view = Show(false, QSize(300, 200));
        for (int i = 0; i < 40; ++i)
            Add("> line " + std::to_string(i));
        QVERIFY(!view.horizontalScrollBar()->isVisible());
        Add("> " + std::string(200, 'w'));
        Add("> the newest line");
        QTRY_VERIFY(view.horizontalScrollBar()->isVisible());
        QTest::qWait(50);
        const int last = int(Store.LineCount()) - 1;
        QCOMPARE(view.verticalScrollBar()->value(), view.verticalScrollBar()->maximum());
        QCOMPARE(view.FirstVisibleRow() + view.VisibleRowCount() - 1, last);
        QCOMPARE(view.RowAt(view.viewport()->height() - TLogView::Margin - 1), last);
    }

    // Wrapped lines take rows of their own: narrowed or widened, a view that follows the log
    // ends at the newest line, and the lines from the first in sight fill the view.
    void wrappedLinesAfterAResize()
    {
        TLogView &view = Show(true, QSize(400, 200));
        std::string wide;
        while (wide.size() < 150)
            wide += "Start Auto-Programming, ";
        for (int i = 0; i < 60; ++i)
            Add(i % 3 == 0 ? wide : "> line " + std::to_string(i));
        QCOMPARE(view.viewport()->cursor().shape(), Qt::IBeamCursor);
        for (const int width : {250, 600, 180}) {
            view.resize(width, 200);
            QTest::qWait(20);
            const int last = int(Store.LineCount()) - 1;
            QCOMPARE(view.verticalScrollBar()->value(), view.verticalScrollBar()->maximum());
            QCOMPARE(view.RowAt(view.viewport()->height() - TLogView::Margin - 1), last);
            // One line further up would not fit.
            QVERIFY(view.RowAt(TLogView::Margin) == view.FirstVisibleRow());
        }
        // Clearing the store empties the view, and a click on it has nothing to select.
        QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
        QVERIFY(view.HasSelection());
        Store.Clear();
        QCOMPARE(view.verticalScrollBar()->maximum(), 0);
        QCOMPARE(view.RowAt(TLogView::Margin), -1);
        QVERIFY(!view.HasSelection());
        QCOMPARE(view.viewport()->cursor().shape(), Qt::ArrowCursor);
        QTest::keyClick(&view, Qt::Key_End);
        QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
        QVERIFY(!view.HasSelection());
    }

    // PageDown from the top and PageUp from the end bring every line wholly into sight on some
    // page, wrapped or not: a page begins with the line after the last one wholly in sight.
    void pagingShowsEveryLine_data()
    {
        QTest::addColumn<bool>("wrap");
        QTest::addColumn<int>("width");
        QTest::newRow("wrapped, narrow") << true << 260;
        QTest::newRow("wrapped, wide") << true << 430;
        QTest::newRow("one row a line") << false << 300;
    }
    void pagingShowsEveryLine()
    {
        QFETCH(bool, wrap);
        QFETCH(int, width);
        TLogView &view = Show(wrap, QSize(width, 230));
        const int count = 240;
        Add(MixedLines(count));
        QScrollBar *bar = view.verticalScrollBar();
        bar->setValue(0);
        const std::vector<int> top = RowsInSight(view);
        QCOMPARE(std::set<int>(top.begin(), top.end()).size() < top.size(), wrap);   // lines wrap onto rows
        view.setFocus();
        for (const bool down : {true, false}) {
            QTest::keyClick(&view, down ? Qt::Key_Home : Qt::Key_End, Qt::ControlModifier);
            QCOMPARE(bar->value(), down ? 0 : bar->maximum());
            // A line is wholly in sight when the next one begins below it (the page's top row is
            // always a line's first); the newest line when the last page is in sight.
            std::set<int> whole;
            for (int page = 0; page < 2 * count; ++page) {
                // The whole rows in sight and the line of the row below them, in sight in part
                // or not at all.
                std::vector<int> rows = RowsInSight(view);
                rows.push_back(view.RowAt(TLogView::Margin + int(rows.size()) * view.RowHeight() + view.RowHeight() / 2));
                for (size_t i = 0; i + 1 < rows.size(); ++i)
                    if (rows[i + 1] == rows[i] + 1)
                        whole.insert(rows[i]);
                if (bar->value() == bar->maximum())
                    whole.insert(count - 1);
                const int before = bar->value();
                QTest::keyClick(&view, down ? Qt::Key_PageDown : Qt::Key_PageUp);
                if (bar->value() == before)
                    break;
                QVERIFY2(down ? bar->value() > before : bar->value() < before, "paging goes on");
            }
            QCOMPARE(bar->value(), down ? bar->maximum() : 0);
            for (int line = 0; line < count; ++line)
                QVERIFY2(whole.count(line) == 1, qPrintable(QString("%1: line %2 never wholly in sight")
                                                                .arg(down ? "PageDown" : "PageUp").arg(line)));
        }
        // The scroll bar's trough pages the same way.
        bar->setValue(0);
        const std::vector<int> first = RowsInSight(view);
        bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
        const int next = RowsInSight(view).front();
        QVERIFY(next == first.back() || next == first.back() + 1);
        QVERIFY(next > first.front());
    }

    // Part of a line by click and Shift+click, a word by double-click, a line by triple-click,
    // each copied with Ctrl+C; a selection survives lines arriving.
    void mouseSelectsByCharacter()
    {
        TPrimaryView &view = Show(true, QSize(520, 200));
        Add({"> 09:13:22 C2: Download Success!", "> Chip ACC CheckSum = 0x1A2B3C4D (image)", "> 09:13:23 C2: OK"});
        view.setFocus();
        const QString line = Line(1);
        const int from = int(line.indexOf("0x1A"));
        const int to = int(line.indexOf(" (image)"));
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, PointAt(view, 1, line, from));
        QVERIFY(!view.HasSelection());
        QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::ShiftModifier, PointAt(view, 1, line, to));
        QCOMPARE(view.SelectedText(), QString("0x1A2B3C4D"));
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QString("0x1A2B3C4D"));
        QVERIFY(SaveScreenshot(&view, QStringLiteral("log_view_part_selected")));

        // Lines arriving leave the selection where it is.
        Add("> 09:13:24 C2: one more line");
        QCOMPARE(view.SelectedText(), QString("0x1A2B3C4D"));

        // A word: the letters and digits around the character double-clicked.
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, PointAt(view, 0, Line(0), 2));
        QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, PointAt(view, 1, line, from + 4));
        QCOMPARE(view.SelectedText(), QString("0x1A2B3C4D"));
        QVERIFY(view.Primary && view.Primary->text() == "0x1A2B3C4D");
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QString("0x1A2B3C4D"));
        // A third click takes the line with its line end.
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, PointAt(view, 1, line, from + 4));
        QCOMPARE(view.SelectedText(), line + "\n");

        // A drag from one line into the next.
        const QPoint start = PointAt(view, 0, Line(0), 11);
        const QPoint end = PointAt(view, 1, line, 7);
        Mouse(view.viewport(), QEvent::MouseButtonPress, start, Qt::LeftButton);
        Mouse(view.viewport(), QEvent::MouseMove, (start + end) / 2, Qt::LeftButton);
        Mouse(view.viewport(), QEvent::MouseMove, end, Qt::LeftButton);
        Mouse(view.viewport(), QEvent::MouseButtonRelease, end, Qt::NoButton);
        QCOMPARE(view.SelectedText(), Line(0).mid(11) + "\n" + line.left(7));
    }

    // A double-click never cuts a character in two: one beyond 16 bits (a pair of units), a
    // letter with a combining mark, Chinese text.
    void doubleClickTakesWholeCharacters()
    {
        TPrimaryView &view = Show(false, QSize(520, 200));
        const QString smile = QString::fromUcs4(U"\U0001F600");
        const QString cafe = QStringLiteral("cafe\u0301");
        Add({("> file " + smile + smile + " x").toStdString(), ("> " + cafe + " ok").toStdString(),
             "> 串口错误!"});
        view.setFocus();
        QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, PointAt(view, 0, Line(0), 7));
        QCOMPARE(view.SelectedText(), smile);
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, PointAt(view, 2, Line(2), 0));
        QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, PointAt(view, 1, Line(1), 3));
        QCOMPARE(view.SelectedText(), cafe);
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, PointAt(view, 0, Line(0), 0));
        QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, PointAt(view, 2, Line(2), 3));
        QCOMPARE(view.SelectedText(), QStringLiteral("串口错误"));
    }

    // The caret with Shift selects across lines, and what is selected is the primary selection
    // until the log is cleared.
    void keyboardSelectsAcrossLinesAndOffersThePrimarySelection()
    {
        TPrimaryView &view = Show(false, QSize(400, 200));
        Add({"> first line", "> second line", "", "> fourth line", "> fifth line"});
        view.setFocus();
        QTest::keyClick(&view, Qt::Key_Home, Qt::ControlModifier);
        QTest::keyClick(&view, Qt::Key_Right);
        QTest::keyClick(&view, Qt::Key_Right);
        QTest::keyClick(&view, Qt::Key_Down, Qt::ShiftModifier);
        QTest::keyClick(&view, Qt::Key_Down, Qt::ShiftModifier);
        QTest::keyClick(&view, Qt::Key_Down, Qt::ShiftModifier);
        QTest::keyClick(&view, Qt::Key_End, Qt::ShiftModifier);
        const QString want = "first line\n> second line\n\n> fourth line";
        QCOMPARE(view.SelectedText(), want);
        QVERIFY(view.Primary);
        QCOMPARE(view.Primary->text(), want);
        // Past the line's end takes the line end; back again gives it up.
        QTest::keyClick(&view, Qt::Key_Right, Qt::ShiftModifier);
        QCOMPARE(view.SelectedText(), want + "\n");
        QTest::keyClick(&view, Qt::Key_Left, Qt::ShiftModifier);
        QTest::keyClick(&view, Qt::Key_Home, Qt::ShiftModifier);
        QCOMPARE(view.SelectedText(), "first line\n> second line\n\n");
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), "first line\n> second line\n\n");
        // A move without Shift drops the selection.
        QTest::keyClick(&view, Qt::Key_Up);
        QVERIFY(!view.HasSelection());
        // To the end and back to the start with Shift: every line with its line end.
        QTest::keyClick(&view, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClick(&view, Qt::Key_Home, Qt::ControlModifier | Qt::ShiftModifier);
        const QString all = "> first line\n> second line\n\n> fourth line\n> fifth line\n";
        QCOMPARE(view.SelectedText(), all);
        QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), all);
        QCOMPARE(view.Primary->text(), all);
        QVERIFY(SaveScreenshot(&view, QStringLiteral("log_view_all_selected")));
        // Shift+PageDown from the top of a longer log reaches beyond the first page.
        Add(MixedLines(60));
        QTest::keyClick(&view, Qt::Key_Home, Qt::ControlModifier);
        QTest::keyClick(&view, Qt::Key_PageDown, Qt::ShiftModifier);
        QVERIFY(view.Caret().Line >= view.VisibleRowCount());
        QVERIFY(view.SelectedText().startsWith("> first line\n> second line\n"));
        // A cleared log has nothing to paste.
        Store.Clear();
        QVERIFY(!view.HasSelection());
        QCOMPARE(view.Primary->text(), QString());
    }

    // A drag held past the bottom edge scrolls on while the mouse stays still, selecting as it goes.
    void dragHeldPastTheEdgeScrollsOn()
    {
        TLogView &view = Show(true, QSize(300, 200));
        Add(MixedLines(200));
        QScrollBar *bar = view.verticalScrollBar();
        bar->setValue(0);
        const QPoint below(40, view.viewport()->height() + 20);
        Mouse(view.viewport(), QEvent::MouseButtonPress, QPoint(40, TLogView::Margin + 2), Qt::LeftButton);
        Mouse(view.viewport(), QEvent::MouseMove, below, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(bar->value() >= 5, 20000);
        QVERIFY(view.Caret().Line > view.FirstVisibleRow());
        Mouse(view.viewport(), QEvent::MouseButtonRelease, below, Qt::NoButton);
        const int stopped = bar->value();
        QTest::qWait(300);
        QCOMPARE(bar->value(), stopped);
        QCOMPARE(view.Anchor().Line, 0);
    }

    // A menu that opens during a drag takes the button's release: the drag ends there, offering
    // what it selected, and does not scroll on by itself.
    void aMenuOpenedDuringADragEndsIt()
    {
        TPrimaryView &view = Show(true, QSize(300, 200));
        Add(MixedLines(200));
        QScrollBar *bar = view.verticalScrollBar();
        bar->setValue(0);
        view.setFocus();
        const QPoint below(40, view.viewport()->height() + 20);
        Mouse(view.viewport(), QEvent::MouseButtonPress, QPoint(40, TLogView::Margin + 2), Qt::LeftButton);
        Mouse(view.viewport(), QEvent::MouseMove, below, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(bar->value() >= 2, 20000);
        const int offers = view.Offers;
        QMenu menu;
        menu.addAction(QStringLiteral("Clear Information"));
        menu.popup(view.viewport()->mapToGlobal(below));
        QTRY_VERIFY_WITH_TIMEOUT(menu.isVisible(), 20000);
        menu.close();
        QCOMPARE(view.Offers, offers + 1);
        QVERIFY(view.HasSelection());
        const TLogPos caret = view.Caret();
        const int stopped = bar->value();
        QTest::qWait(300);
        QCOMPARE(bar->value(), stopped);
        QVERIFY(view.Caret() == caret);
    }

    // Lines that arrive during a drag in a view that follows the log do not move the text under
    // the mouse: the drag selects what it went over, and the view follows again once it ends.
    void aDragHoldsAFollowingViewStill()
    {
        TPrimaryView &view = Show(true, QSize(400, 200));
        for (int i = 0; i < 50; ++i)
            Add("> line " + std::to_string(i));
        QScrollBar *bar = view.verticalScrollBar();
        QCOMPARE(bar->value(), bar->maximum());
        const int first = view.FirstVisibleRow();
        const QPoint start = PointAt(view, 1, Line(first + 1), 2);
        const QPoint end = PointAt(view, 2, Line(first + 2), 6);
        Mouse(view.viewport(), QEvent::MouseButtonPress, start, Qt::LeftButton);
        Add({"> arriving 1", "> arriving 2", "> arriving 3"});
        Mouse(view.viewport(), QEvent::MouseMove, end, Qt::LeftButton);
        Add("> arriving 4");
        QCOMPARE(view.FirstVisibleRow(), first);
        Mouse(view.viewport(), QEvent::MouseButtonRelease, end, Qt::NoButton);
        QCOMPARE(view.SelectedText(), Line(first + 1).mid(2) + "\n" + Line(first + 2).left(6));
        QCOMPARE(view.Primary->text(), view.SelectedText());
        QCOMPARE(bar->value(), bar->maximum());
        Add("> arriving 5");
        QCOMPARE(bar->value(), bar->maximum());
        QCOMPARE(view.RowAt(view.viewport()->height() - TLogView::Margin - 1), int(Store.LineCount()) - 1);
    }

    // A burst of lines added while the event loop does not turn costs it a few events, not one
    // a line, and the view then follows to the newest line.
    void aBurstOfLinesPostsAFewEvents()
    {
        TLogView &view = Show(true, QSize(400, 200));
        Add("> the first line");
        for (int i = 0; i < 100'000; ++i)
            Store.Append("> 09:13:22 C2: Data Programming Success! " + std::to_string(i));
        TEventCount events;
        QCoreApplication::processEvents();
        QVERIFY2(events.MetaCalls <= 4, qPrintable(QString("%1 queued calls").arg(events.MetaCalls)));
        QVERIFY2(events.All <= 100, qPrintable(QString("%1 events").arg(events.All)));
        QCOMPARE(view.verticalScrollBar()->value(), view.verticalScrollBar()->maximum());
        QCOMPARE(view.RowAt(view.viewport()->height() - TLogView::Margin - 1), 100'000);
    }
};

QTEST_MAIN(LogViewTest)
#include "log_view_test.moc"
