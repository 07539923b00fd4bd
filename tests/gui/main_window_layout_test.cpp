// The fixed-size main window against the longest device name an identify answer can bring: the
// left panel keeps every field whole, and the name stays within its column.
#include "app/app_windows.h"
#include "app/elided_label.h"
#include "app/main_zeq.h"
#include "shell/log_view.h"
#include "shell/message_boxes.h"
#include "state/ui_sink.h"
#include "screenshot_support.h"
#include "window_test_support.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStyle>
#include <QTest>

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
};

QTEST_MAIN(MainWindowLayoutTest)
#include "main_window_layout_test.moc"
