// The main window's controls as the operator meets them: every widget's class, name, parent, place
// and size (when shown), enabled state, and the tab order, at start-up, after a part of each family
// range, and with every option control shown at once, against the record of the window as it
// was laid out by hand. A window built another way must stand control for control where that
// one stood.
//
// TEBRIN_RECORD_CONTROLS=<file> writes what the window shows into the file instead of comparing
// (the record below is such a file, of the offscreen platform with Debian 12's fonts).
#include "app/main_zeq.h"
#include "screenshot_support.h"
#include "window_test_support.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <memory>

namespace {

const char *const Record =
#include "main_window_controls_record.inc"
    ;

void SettleLayouts()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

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

class MainWindowControlsTest : public QObject, private TWindowTest {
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

QTEST_MAIN(MainWindowControlsTest)
#include "main_window_controls_test.moc"
