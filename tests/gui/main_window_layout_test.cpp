// The fixed-size main window against the longest device name an identify answer can bring: the
// left panel keeps every field whole, and the name stays within its column. And every control of
// the window as the operator meets it: class, name, parent, place and size (when shown), enabled
// state and the tab order, at start-up, after a part of each family range and with every option
// control shown at once, against the record of the window as it was laid out by hand, so that a
// window built another way stands control for control where that one stood.
// TEBRIN_RECORD_CONTROLS=<file> writes what the window shows into the file instead of comparing
// (the record is such a file, of the offscreen platform with Debian 12's fonts).
#include "app/app_windows.h"
#include "app/elided_label.h"
#include "app/main_zeq.h"
#include "shell/log_view.h"
#include "shell/message_boxes.h"
#include "state/ui_sink.h"
#include "screenshot_support.h"
#include "window_test_support.h"

#include <QAbstractButton>
#include <QFile>
#include <QComboBox>
#include <QAbstractSpinBox>
#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QStyle>
#include <QTest>

#include <algorithm>
#include <map>
#include <memory>

namespace {

// What a widget of the left panel needs to show its whole text, or 0 when it has no text of its own.
int WidthNeeded(const QWidget *w)
{
    if (const auto *e = qobject_cast<const QLineEdit *>(w)) {
        // The style's frame, the text margins and the edit's own 2-pixel margin on each side.
        const int frame = e->hasFrame() ? e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, e) : 0;
        const QMargins m = e->textMargins();
        return e->fontMetrics().horizontalAdvance(e->text()) + 2 * frame + m.left() + m.right() + 4;
    }
    if (qobject_cast<const QLabel *>(w) || qobject_cast<const QAbstractButton *>(w))
        return w->sizeHint().width();
    return 0;
}

// Every visible widget with text in the device and option groups, by a name that tells it apart.
std::map<QString, const QWidget *> LeftPanelFields(const TProgrammerZeq &win)
{
    std::map<QString, const QWidget *> out;
    for (const QGroupBox *group : {win.GroupBox4, win.GroupBox2}) {
        int n = 0;
        for (const QWidget *w : group->findChildren<QWidget *>()) {
            if (!w->isVisibleTo(&win) || WidthNeeded(w) == 0)
                continue;
            const QString text = qobject_cast<const QLineEdit *>(w) ? qobject_cast<const QLineEdit *>(w)->text()
                               : qobject_cast<const QLabel *>(w)  ? qobject_cast<const QLabel *>(w)->text()
                                                                   : qobject_cast<const QAbstractButton *>(w)->text();
            out[QStringLiteral("%1 #%2 \"%3\"").arg(group->objectName()).arg(n++).arg(text)] = w;
        }
    }
    return out;
}

void SettleLayouts()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

const char *const Record =
#include "main_window_controls_record.inc"
    ;

QString TextOf(const QWidget *w)
{
    if (const auto *l = qobject_cast<const QLabel *>(w))
        return l->text();
    if (const auto *b = qobject_cast<const QAbstractButton *>(w))
        return b->text();
    if (const auto *g = qobject_cast<const QGroupBox *>(w))
        return g->title();
    return {};
}

// A name that tells the widget apart: its object name, else its class, text and parent.
QString Id(const QWidget *w)
{
    if (!w)
        return QStringLiteral("-");
    if (!w->objectName().isEmpty())
        return w->objectName();
    return QStringLiteral("%1\"%2\"@%3")
        .arg(QLatin1String(w->metaObject()->className()), TextOf(w), Id(w->parentWidget()));
}

// The inner parts of composite controls are theirs, not the window's.
bool InsideComposite(const QWidget *w, const QWidget *top)
{
    for (const QWidget *p = w->parentWidget(); p && p != top; p = p->parentWidget())
        if (qobject_cast<const QAbstractSpinBox *>(p) || qobject_cast<const QComboBox *>(p) ||
            qobject_cast<const QAbstractScrollArea *>(p))
            return true;
    return false;
}

// One line per widget of the central area in creation order, then the tab order.
QStringList Describe(const TProgrammerZeq &win, const QString &state)
{
    QStringList out;
    const QWidget *top = win.centralWidget();
    for (const QWidget *w : top->findChildren<QWidget *>()) {
        if (InsideComposite(w, top))
            continue;
        // A hidden widget has no place the operator sees (and a rendering may lay it out anew).
        const QPoint at = w->mapTo(&win, QPoint(0, 0));
        const QString place = w->isVisibleTo(&win)
                                  ? QStringLiteral("%1,%2 %3x%4").arg(at.x()).arg(at.y()).arg(w->width()).arg(w->height())
                                  : QStringLiteral("hidden");
        out << QStringLiteral("%1 | %2 %3 | in %4 | %5%6 | %7")
                   .arg(state, QLatin1String(w->metaObject()->className()), Id(w), Id(w->parentWidget()), place,
                        w->isEnabled() ? QString() : QStringLiteral(" disabled"), TextOf(w));
    }
    QStringList tabs;
    const QWidget *first = top;
    for (const QWidget *w = first->nextInFocusChain(); w && w != first; w = w->nextInFocusChain())
        if ((w->focusPolicy() & Qt::TabFocus) && top->isAncestorOf(w) && !InsideComposite(w, top))
            tabs << Id(w);
    out << QStringLiteral("%1 | tab order | %2").arg(state, tabs.join(QStringLiteral(", ")));
    return out;
}

} // namespace

class MainWindowLayoutTest : public QObject, private TWindowTest {
    Q_OBJECT

private slots:
    void init()
    {
        QVERIFY(PrepareWindow());
        qputenv("TEBRIN_SERIALCOMM", "");
    }
    void cleanup()
    {
        qunsetenv("TEBRIN_SERIALCOMM");
        ReleaseWindow();
    }

    void longDeviceNameStaysInItsColumn_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shot");
        // The name field of the identify answer holds up to 54 characters.
        QTest::newRow("54 without spaces") << QString("Tebrin200Zeq-") + QString(41, QLatin1Char('W'))
                                           << "main_window_device_name_54_no_spaces";
        QTest::newRow("54 with spaces") << "Tebrin200Zeq Production Programmer Line 4 Station 12 X"
                                        << "main_window_device_name_54_spaces";
    }

    void longDeviceNameStaysInItsColumn()
    {
        QFETCH(QString, name);
        QFETCH(QString, shot);
        QCOMPARE(name.size(), 54);
        std::unique_ptr<TProgrammerZeq> w;
        QVERIFY(ShowStartupWindow(w));
        const QSize windowSize = w->size();
        SettleLayouts();
        std::map<QString, QRect> before;
        for (const auto &[key, field] : LeftPanelFields(*w))
            before[key] = field->geometry();
        QVERIFY(before.size() > 20);
        const int columnWidth = w->InfoMemo->width();

        Ui().SetInfoPanel(name.toStdString());
        SettleLayouts();
        QVERIFY(SaveScreenshot(w.get(), shot));

        QCOMPARE(w->size(), windowSize);
        // Each field shows its whole text, and stands where it stood before the name came.
        const auto fields = LeftPanelFields(*w);
        for (const auto &[key, field] : fields)
            QVERIFY2(field->width() >= WidthNeeded(field),
                     qPrintable(QStringLiteral("%1: %2 wide, needs %3").arg(key).arg(field->width()).arg(WidthNeeded(field))));
        for (const auto &[key, field] : fields)
            QCOMPARE(field->geometry(), before[key]);
        // The name keeps to its column, cut with an ellipsis, and is whole in the label's text.
        QCOMPARE(w->InfoMemo->width(), columnWidth);
        QVERIFY(w->InfoPanel->geometry().right() <= w->InfoMemo->geometry().right());
        QCOMPARE(w->InfoPanel->text(), name);
        const auto *panel = qobject_cast<TElidedLabel *>(w->InfoPanel);
        QVERIFY(panel);
        const QString shown = panel->ShownText();
        QVERIFY2(shown.endsWith(QChar(0x2026)) && name.startsWith(shown.chopped(1)), qPrintable(shown));
        QVERIFY(panel->fontMetrics().horizontalAdvance(shown) <= panel->contentsRect().width());
    }

    // Each status-bar panel of the fixed-size window shows the longest text it is given whole:
    // the counter to six digits, the checksums as a file load and a project load write them,
    // while the path of a loaded file, however long, keeps to the room that is left.
    void statusPanelsShowTheirWholeText_data()
    {
        QTest::addColumn<QStringList>("texts");
        const QString path = "/srv/tebrin/projects/" + QString(20, QLatin1Char('W')) + "/line 4/station 12/image.hex";
        QTest::newRow("project load, six-digit counter")
            << QStringList{"Chip CRC Sum: 0xDDDD", "Chip ACC Sum: 0xDDDD", path, "OnLine Counter: 888888"};
        QTest::newRow("file load") << QStringList{"CRCSum: 0xFFFF", "AccSum: 0xFFFF", "image.hex", "OnLine Counter: 207"};
        QTest::newRow("at start") << QStringList{"AccSum:", "CRCSum:", "", "联机计数：0"};
    }

    void statusPanelsShowTheirWholeText()
    {
        QFETCH(QStringList, texts);
        std::unique_ptr<TProgrammerZeq> w;
        QVERIFY(ShowStartupWindow(w));
        const QSize windowSize = w->size();
        for (int i = 0; i < 4; ++i)
            Ui().SetStatusPanel(i, texts[i].toStdString());
        SettleLayouts();
        QVERIFY(SaveScreenshot(w.get(), "main_window_status_bar_" + QString(QTest::currentDataTag()).replace(QRegularExpression("[^a-z0-9]+"), "_")));
        QCOMPARE(w->size(), windowSize);
        for (int i : {0, 1, 3}) {
            const QLabel *panel = w->StatusPanels[i];
            // A framed label's text starts half an "x" in from its frame.
            const QFontMetrics fm = panel->fontMetrics();
            const int needs = fm.horizontalAdvance(panel->text()) +
                              (panel->frameWidth() > 0 && panel->indent() < 0 ? fm.horizontalAdvance(QLatin1Char('x')) / 2
                                                                               : std::max(panel->indent(), 0));
            QVERIFY2(needs <= panel->contentsRect().width(),
                     qPrintable(QStringLiteral("panel %1 \"%2\": %3 wide, needs %4")
                                    .arg(i).arg(panel->text()).arg(panel->contentsRect().width()).arg(needs)));
            QVERIFY(panel->isVisible());
        }
        // Every panel inside the bar, side by side, none over another.
        const QWidget *bar = w->StatusPanels[0]->parentWidget();
        for (int i = 0; i < 4; ++i) {
            QVERIFY(w->StatusPanels[i]->geometry().right() < bar->width());
            if (i > 0)
                QVERIFY(w->StatusPanels[i]->geometry().left() > w->StatusPanels[i - 1]->geometry().right());
        }
        // The path is whole in the label's text; what does not fit is cut in the middle.
        const auto *path = qobject_cast<TElidedLabel *>(w->StatusPanels[2]);
        QVERIFY(path);
        QCOMPARE(path->text(), texts[2]);
        QVERIFY(path->fontMetrics().horizontalAdvance(path->ShownText()) <= path->contentsRect().width());
        if (path->ShownText() != texts[2])
            QVERIFY2(path->ShownText().endsWith("image.hex"), qPrintable(path->ShownText()));
    }

    void everyControlStandsWhereTheWindowHasAlwaysHadIt()
    {
        QVERIFY(StartWindow());
        SettleLayouts();
        QStringList seen = Describe(*W, QStringLiteral("start"));
        QVERIFY(SaveScreenshot(W.get(), QStringLiteral("main_window_controls_start")));

        // A part of each family range shows and hides its own option controls.
        const struct {
            const char *State;
            int Series;
            int Part;
        } parts[] = {{"PCF", 0, 0}, {"LPC", 16, 0}, {"Kinetis", 14, 0}, {"S08", 19, 0}};
        for (const auto &p : parts) {
            QVERIFY2(ChoosePartInWindow(*W, p.Series, p.Part), p.State);
            SettleLayouts();
            seen << Describe(*W, QLatin1String(p.State));
            QVERIFY(SaveScreenshot(W.get(), QStringLiteral("main_window_controls_%1").arg(QLatin1String(p.State))));
        }

        // Every option control shown at once: the places of those no family shows.
        for (QWidget *w : W->GroupBox2->findChildren<QWidget *>())
            if (!InsideComposite(w, W->GroupBox2))
                w->setVisible(true);
        SettleLayouts();
        seen << Describe(*W, QStringLiteral("all shown"));
        QVERIFY(SaveScreenshot(W.get(), QStringLiteral("main_window_controls_all_shown")));

        if (const QByteArray path = qgetenv("TEBRIN_RECORD_CONTROLS"); !path.isEmpty()) {
            QFile f(QString::fromLocal8Bit(path));
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write("R\"record(\n");
            f.write(seen.join(QLatin1Char('\n')).toUtf8());
            f.write("\n)record\"\n");
            QSKIP("recorded");
        }

        const QStringList want = QString::fromUtf8(Record).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (qsizetype i = 0; i < std::min(seen.size(), want.size()); ++i)
            QVERIFY2(seen[i] == want[i],
                     qPrintable(QStringLiteral("line %1\n   got: %2\n  want: %3").arg(i + 1).arg(seen[i], want[i])));
        QCOMPARE(seen.size(), want.size());
    }
};

QTEST_MAIN(MainWindowLayoutTest)
#include "main_window_layout_test.moc"
