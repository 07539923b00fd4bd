// The window's side of the data: loading object and EEPROM files, the saves, the checksum and
// MD5 lines, the status-bar panels and the two hex views.
#include "app/app_windows.h"
#include "shell/application.h"
#include "app/chip_select_form.h"
#include "app/file_dialogs.h"
#include "app/hex_view_model.h"
#include "app/load_offset_dialog.h"
#include "app/main_zeq.h"
#include "data/image_checksums.h"
#include "shell/message_boxes.h"
#include "state/defin_zeq.h"
#include "base/format.h"
#include "support/file_fixtures.h"
#include "window_test_support.h"
#include "modal_support.h"
#include "screenshot_support.h"

#include <QApplication>
#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>
#include <QCryptographicHash>
#include <QFile>
#include <QFontMetrics>
#include <QHeaderView>
#include <QStyle>
#include <QLabel>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// An Intel HEX record as a line of a file.
std::string HexLine(unsigned type, unsigned field, const std::vector<uint8_t> &data)
{
    return tebrin::test::HexLine(type, field, data) + "\r\n";
}


// A FIFO that notices when anyone opens it for reading: its writer end waits in a thread, and
// an ordinary open of the reading end would meet it (and be released by it, so no test hangs).
class FifoWatch {
public:
    explicit FifoWatch(std::string path) : Path(std::move(path))
    {
        Made = ::mkfifo(Path.c_str(), 0600) == 0;
        if (Made)
            Writer = std::thread([this] {
                const int fd = ::open(Path.c_str(), O_WRONLY);
                if (fd >= 0) {
                    if (!Releasing)
                        OpenedByReader = true;
                    ::close(fd);
                }
            });
    }
    ~FifoWatch()
    {
        if (!Made)
            return;
        Releasing = true;
        const int fd = ::open(Path.c_str(), O_RDONLY | O_NONBLOCK);
        Writer.join();
        if (fd >= 0)
            ::close(fd);
    }
    bool Made = false;
    std::atomic<bool> OpenedByReader{false};
    const std::string Path;

private:
    std::atomic<bool> Releasing{false};
    std::thread Writer;
};

} // namespace

class MainZeqFilesTest : public QObject, private TWindowTest {
    Q_OBJECT

private:

    std::string Path(const std::string &name) const { return Dir->path().toStdString() + "/" + name; }

    void Write(const std::string &name, const std::string &text)
    {
        QFile f(QString::fromStdString(Path(name)));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.data(), static_cast<qint64>(text.size()));
    }

    bool MemoHas(const std::string &text) const
    {
        for (const auto &l : MemoTexts(W->MemoLines()))
            if (l == text)
                return true;
        return false;
    }

    QString Cell(QTableView *v, int row, int col) const
    {
        return v->model()->data(v->model()->index(row, col)).toString();
    }

    // A 1.5 MB part without remapping or family steps.
    void ChoosePart(uint16_t eepSize = 0)
    {
        CurChip.ChipSelected = 1;
        CurChip.ChipFamily = 0x10;
        CurChip.FlashStart = 0;
        CurChip.FlashEnd = 0x17FFFF;
        CurChip.FlashSizeKB = 1536;
        CurChip.EepSize = eepSize;
        CurChip.EepStart = eepSize ? 0x10000000 : 0xFFFFFFFF;
        CurChip.EepEnd = eepSize ? 0x1000FFFF : 0xFFFFFFFF;
    }

    // Picks a part in the chip dialog and confirms it.
    void ChooseInWindow(int series, int index) { QVERIFY(ChoosePartInWindow(*W, series, index)); }

private slots:
    void init()
    {
        QVERIFY(PrepareWindow());
        QVERIFY(StartWindow());
    }

    void cleanup() { ReleaseWindow(); }

    void loadHexForAChosenPart()
    {
        ChoosePart();
        const std::string text = ":020000040001F9\r\n" + HexLine(0, 0x0100, {'H', 'e', 'l', 'l', 'o', 0x00, 0x7F, 0x80}) +
                                 ":00000001FF\r\n";
        Write("app.hex", text);
        NextFile = Path("app.hex");
        W->MemoClear();
        W->FileOpenBtnClick();

        const std::string md5 = QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Md5)
                                    .toHex()
                                    .toUpper()
                                    .toStdString();
        uint32_t sum = 0;
        for (uint8_t b : std::vector<uint8_t>{'H', 'e', 'l', 'l', 'o', 0x00, 0x7F, 0x80})
            sum += b;
        // 0x180000 bytes of 0xFF with eight replaced.
        const uint32_t acc = 0x180000u * 0xFF - 8 * 0xFF + sum;
        const std::vector<std::string> expected = {
            " ",
            "Load object file of \"" + NextFile + "\".",
            "",
            "Object File Start Address  = 0x010100.",
            "Object File End Address    = 0x010107.",
            Format("Object File ACC32 CehckSum = 0x%0.8x.", sum),
            " ",
            "Chip Start Address = 0x000000.",
            "Chip End Address   = 0x17FFFF.",
            "",
            Format("Chip ACC CheckSum = 0x%0.4x", (0x10000 - (acc & 0xFFFF)) & 0xFFFF),
            Format("Chip CRC CheckSum = 0x%0.4x", Sums.ChipCrcSum),
            " ",
            Format("芯片所有数据ACC32/CRC16校验和 = 0x%0.8x/0x%0.4x", acc, Sums.ChipCrcSum),
            "Load File MD5 Check is: " + md5,
        };
        QCOMPARE(MemoTexts(W->MemoLines()), expected);
        QCOMPARE(std::string(Md5Text), md5);
        QCOMPARE(FileLoaded, uint8_t{1});
        QCOMPARE(LoadedFileName, std::string("app.hex"));
        QCOMPARE(W->StatusPanels[0]->text().toStdString(), Format("CRCSum: 0x%0.4x", Sums.ChipCrcSum));
        QCOMPARE(W->StatusPanels[1]->text().toStdString(), Format("AccSum: 0x%0.4x", Sums.ChipAccSum));
        QCOMPARE(W->StatusPanels[2]->text().toStdString(), NextFile);

        // The flash view: 98,304 rows, one per 16 bytes of the range, built at once.
        QCOMPARE(W->HexViewer->model()->rowCount(), 98304);
        QCOMPARE(W->HexViewerModel->GridRowCount(), 98305);
        QCOMPARE(Cell(W->HexViewer, 0x1010, 0), QString("0x00010100"));
        QCOMPARE(Cell(W->HexViewer, 0x1010, 1), QString("48"));
        QCOMPARE(Cell(W->HexViewer, 0x1010, 8), QString("80"));
        QCOMPARE(Cell(W->HexViewer, 0x1010, 17), QString("Hello.\x7F........."));
        QCOMPARE(Cell(W->HexViewer, 98303, 0), QString("0x0017FFF0"));
        QCOMPARE(W->HexViewer->model()->headerData(16, Qt::Horizontal).toString(), QString("  F"));
        W->ViewPageCtrl->setCurrentWidget(W->TabSheetFlash);
        W->HexViewer->scrollToBottom();
        QTest::qWait(10);

        // "&Load More" adds a second file and keeps the first's bytes and digest.
        Write("more.hex", HexLine(0, 0x0200, {0x11}) + ":00000001FF\n");
        NextFile = Path("more.hex");
        W->SpeedButtonLdMClick();
        QCOMPARE(FlashImage[0x10100], uint8_t{'H'});
        QCOMPARE(FlashImage[0x0200], uint8_t{0x11});
        QCOMPARE(std::string(Md5Text), md5);
        QCOMPARE(Cell(W->HexViewer, 0x20, 1), QString("11"));

        // Saving the flash range writes the range as it stands.
        NextFile = Path("out.bin");
        W->FileSaveBtnClick();
        QCOMPARE(QFile(QString::fromStdString(NextFile)).size(), qint64{0x180000});
        QCOMPARE(Boxes.back().Text, "File \"" + NextFile + "\" has saved");
    }

    void refusedFileAndPreconditions()
    {
        ChoosePart();
        W->FileSaveBtnClick();
        QCOMPARE(Boxes.back().Text, std::string("No data to be saved!"));
        QCOMPARE(DialogsShown, 0);   // nothing loaded: no dialog at all
        W->ButtonFILLClick();
        QCOMPARE(Boxes.back().Text, std::string("Please Select Chip and Load File First!"));

        Write("data.txt", "text");
        NextFile = Path("data.txt");
        W->FileOpenBtnClick();
        QCOMPARE(FileLoaded, uint8_t{0});
        QVERIFY(MemoHas("读取文件失败：无效的文件格式!"));
        // Reports and the digest still run.
        QVERIFY(MemoHas("Object File End Address    = 0x000000."));
        QVERIFY(W->MemoLines().back().find("Load File MD5 Check is: ") != std::string::npos);

        // A file that cannot be read ends the handler with its error.
        NextFile = Path("gone.hex");
        QVERIFY_THROWS_EXCEPTION(std::exception, W->FileOpenBtnClick());   // the reader cannot open it
        NextFile.clear();
        const int before = DialogsShown;
        W->FileOpenBtnClick();   // cancelled: nothing happens
        QCOMPARE(DialogsShown, before + 1);
    }

    void eepromTwoPassAndEepFiles()
    {
        ChoosePart(0x8040);   // 64 KB data flash at 0x10000000
        Write("kin.hex", HexLine(0, 0x0000, {1, 2}) + ":020000041000EA\n" + HexLine(0, 0x0010, {0xAA, 0xBB}) +
                             ":00000001FF\n");
        NextFile = Path("kin.hex");
        W->FileOpenBtnClick();
        QCOMPARE(EepImage[0x10], uint8_t{0xAA});
        QCOMPARE(FlashImage[1], uint8_t{2});
        QCOMPARE(W->EEPView->model()->rowCount(), 4096);
        QCOMPARE(Cell(W->EEPView, 1, 0), QString("0x10000010"));
        QCOMPARE(Cell(W->EEPView, 1, 2), QString("BB"));
        QVERIFY(W->ChkBoxEnEep->isChecked());
        QVERIFY(MemoHas(Format("Chip EEP ACC/CRC CheckSum = 0x%0.4x/0x%0.4x", Sums.EepAccSum, Sums.EepCrcSum)));
        QCOMPARE(Sums.EepAccSum, uint16_t((0xFFFFu * 0xFF - 2 * 0xFF + 0xAA + 0xBB + 0xFF) & 0xFFFF));

        // An EEPROM data file of 0xFF only: the loader ticks the box, the view clears it again.
        QFile ff(QString::fromStdString(Path("blank.bin")));
        QVERIFY(ff.open(QIODevice::WriteOnly));
        ff.write(QByteArray(0x10000, char(0xFF)));
        ff.close();
        NextFile = Path("blank.bin");
        W->LoadEepData1Click();
        QVERIFY(!W->ChkBoxEnEep->isChecked());
        QVERIFY(MemoHas("Load EEP Data file of \"" + NextFile + "\" at "));

        NextFile = Path("eep.bin");
        W->SaveEepData1Click();
        QCOMPARE(QFile(QString::fromStdString(NextFile)).size(), qint64{65536});
        QCOMPARE(Boxes.back().Text, "EEP dtat has been saved to file of \"" + NextFile + "\"!");

        // The fill-data window's redraw: three rows, the box and the EEPROM figures follow.
        QSignalSpy spy(W->EEPViewModel, &QAbstractItemModel::dataChanged);
        EepImage[0x25] = 0x12;
        W->RedrawEepRowsAt(0x10000020);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(Cell(W->EEPView, 2, 6), QString("12"));
        QVERIFY(W->ChkBoxEnEep->isChecked());
        QCOMPARE(Sums.EepAccSum, uint16_t((0x10000u * 0xFF - 0xFF + 0x12) & 0xFFFF));
    }

    void redrawFlashRowsAndReadBackRefresh()
    {
        ChoosePart();
        FileLoaded = 1;
        W->RefreshChecksumsAndViews();
        const uint16_t crc = Sums.ChipCrcSum;
        QSignalSpy spy(W->HexViewerModel, &QAbstractItemModel::dataChanged);
        FlashImage[0x1234] = 0x00;
        W->RedrawFlashRowsAt(0x1234);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).value<QModelIndex>().row(), 0x123);
        QCOMPARE(Cell(W->HexViewer, 0x123, 5), QString("00"));
        QVERIFY(Sums.ChipCrcSum != crc);
        QCOMPARE(W->StatusPanels[0]->text().toStdString(), Format("CRCSum: 0x%0.4x", Sums.ChipCrcSum));
        W->RedrawFlashRowsAt(0x180000);   // past the view: nothing to redraw
        QCOMPARE(spy.count(), 1);

        // LPC80x: eight rows fewer than the range.
        CurChip.Lpc80Flag = 1;
        CurChip.FlashEnd = 0x7FFF;
        Ui().RefreshFlashView();   // what a finished read-back asks for
        QCOMPARE(W->HexViewer->model()->rowCount(), 0x800 - 8);
    }

    void partChosenInTheDialogWithDataFlash()
    {
        ChooseInWindow(4, 24);   // MKE14Z128VLL7: 128 KB flash, 32 KB data flash at 0x10000000
        QCOMPARE(CurChip.ChipSelected, uint8_t{1});
        QCOMPARE(CurChip.EepStart, 0x10000000u);
        std::string flash(0x20000, '\xFF');
        for (int i = 0; i < 0x400; ++i)
            flash[static_cast<size_t>(i)] = static_cast<char>(i * 3);
        flash[0x40C] = '\xFE';   // flash configuration field: security byte unsecured
        std::string text;
        for (uint32_t a = 0; a < 0x410; a += 16)
            text += HexLine(0, a, std::vector<uint8_t>(flash.begin() + a, flash.begin() + a + 16));
        text += ":020000041000EA\n" + HexLine(0, 0x7FF0, {0x55, 0x66}) + ":00000001FF\n";
        Write("ke14.hex", text);
        NextFile = Path("ke14.hex");
        W->FileOpenBtnClick();

        QCOMPARE(EepImage[0x7FF0], uint8_t{0x55});
        QCOMPARE(FlashImage[0x3FF], uint8_t(0x3FF * 3));
        QVERIFY(MemoHas("Object File Start Address  = 0x000000."));
        QVERIFY(MemoHas("Object File End Address    = 0x10007FF1."));
        QVERIFY(MemoHas("Chip End Address   = 0x01FFFF."));
        QVERIFY(MemoHas(Format("Chip ACC CheckSum = 0x%0.4x", Sums.ChipAccSum)));
        QVERIFY(MemoHas(Format("Chip EEP ACC/CRC CheckSum = 0x%0.4x/0x%0.4x", Sums.EepAccSum, Sums.EepCrcSum)));
        QCOMPARE(W->HexViewer->model()->rowCount(), 0x2000);
        QCOMPARE(W->EEPView->model()->rowCount(), 0x800);
        QCOMPARE(Cell(W->EEPView, 0x7FF, 0), QString("0x10007FF0"));
        QCOMPARE(Cell(W->EEPView, 0x7FF, 2), QString("66"));
        QVERIFY(W->ChkBoxEnEep->isChecked());
        QVERIFY(W->MemoLines().back().find("Load File MD5 Check is: ") != std::string::npos);

        // The fill-data window opens once a part is chosen and a file loaded.
        bool opened = false;
        QTimer::singleShot(0, [&] {
            if (auto *w = QApplication::activeModalWidget()) {
                opened = true;
                w->close();
            }
        });
        W->ButtonFILLClick();
        QVERIFY(opened);

        // Another chip choice cuts the views back to their header row.
        ChooseInWindow(2, 0);   // MKE04Z8VTG4(R)
        QCOMPARE(W->HexViewerModel->GridRowCount(), 1);
        QCOMPARE(FileLoaded, uint8_t{0});
    }

    void lineErrorBoxAndItsAnswers()
    {
        ChoosePart();
        Write("bad.hex", HexLine(0, 0x10, {1}) + ":0100200055AB\r\n" + HexLine(0, 0x30, {3}) + ":00000001FF\r\n");
        NextFile = Path("bad.hex");
        BoxAnswer = mrAbort;
        W->FileOpenBtnClick();
        QCOMPARE(Boxes.size(), size_t{1});
        QCOMPARE(Boxes[0].Text, std::string("Line 2 Data Error : 4."));
        QCOMPARE(Boxes[0].Type, mtError);
        QCOMPARE(Boxes[0].Buttons, unsigned(mbOK | mbAbort));
        // Abort ends the read but not the load: what was read stays, the reports and the digest run.
        QCOMPARE(FlashImage[0x20], uint8_t{0x55});
        QCOMPARE(FlashImage[0x30], uint8_t{0xFF});
        QCOMPARE(FileLoaded, uint8_t{1});
        QVERIFY(MemoHas("Object File End Address    = 0x000010."));
        QVERIFY(W->MemoLines().back().find("Load File MD5 Check is: ") != std::string::npos);

        // OK goes on with the next line.
        Boxes.clear();
        BoxAnswer = mrOk;
        W->FileOpenBtnClick();
        QCOMPARE(Boxes.size(), size_t{1});
        QCOMPARE(FlashImage[0x30], uint8_t{3});
        QVERIFY(MemoHas("Object File End Address    = 0x000030."));
    }

    void configButtonReportsTheWholeImage()
    {
        ChoosePart();
        FileLoaded = 1;
        W->RefreshChecksumsAndViews();
        const std::vector<uint8_t> crp(FlashImage + 0x2FC, FlashImage + 0x300);
        // Whatever configuration dialog comes up is closed without confirming it.
        QTimer closer;
        closer.setInterval(5);
        connect(&closer, &QTimer::timeout, [] {
            if (auto *w = QApplication::activeModalWidget())
                w->close();
        });
        closer.start();
        W->MemoClear();
        W->SpdBtnConfigClick();
        closer.stop();
        QCOMPARE(std::vector<uint8_t>(FlashImage + 0x2FC, FlashImage + 0x300), crp);
        CalcImageChecksums();
        const std::vector<std::string> tail = {
            " ", Format("芯片所有数据ACC32/CRC16校验和 = 0x%0.8x/0x%0.4x", Sums.ImageSum, Sums.ImageCrc)};
        const auto lines = MemoTexts(W->MemoLines());
        QVERIFY(lines.size() >= 2);
        QCOMPARE(std::vector<std::string>(lines.end() - 2, lines.end()), tail);

        // Families from 0xE0 on have no configuration dialog and no report.
        CurChip.ChipFamily = 0xE0;
        W->MemoClear();
        W->SpdBtnConfigClick();
        QVERIFY(W->MemoLines().empty());
    }

    // Records whose data would run past 0xFFFFFFFF: the line-error box with code 3, nothing
    // stored at address 0, and the reported range is not inverted.
    void recordsRunningPastTheTopAreRefused()
    {
        ChoosePart();
        const struct {
            const char *name;
            std::string text;
            std::string box;
        } files[] = {
            {"wrap.hex", ":02000004FFFFFC\r\n:10FFF800000102030405060708090A0B0C0D0E0F81\r\n:00000001FF\r\n",
             "Line 2 Data Error : 3."},
            {"wrap.s19", "S30DFFFFFFFC0001020304050607DD\r\nS70500000000FA\r\n", "Line 1 Data Error : 3."},
        };
        for (const auto &f : files) {
            Boxes.clear();
            Write(f.name, f.text);
            NextFile = Path(f.name);
            W->SpdBtnOpen->click();
            QCOMPARE(Boxes.size(), size_t{1});
            QCOMPARE(Boxes[0].Text, f.box);
            QCOMPARE(Boxes[0].Type, mtError);
            QCOMPARE(Boxes[0].Buttons, unsigned(mbOK | mbAbort));
            QVERIFY(std::all_of(FlashImage, FlashImage + 16, [](uint8_t b) { return b == 0xFF; }));
            QCOMPARE(Cell(W->HexViewer, 0, 1), QString("FF"));
            QVERIFY(MemoHas("Object File End Address    = 0x000000."));
            QVERIFY(MemoHas("Object File ACC32 CehckSum = 0x00000000."));
        }
    }

    // Every column's widest text fits its width inside the cell margins, in both views: no
    // address, byte or character column is elided.
    void hexViewColumnsFitTheirWidestText()
    {
        ChooseInWindow(4, 24);   // MKE14Z128VLL7: 128 KB flash, 32 KB data flash at 0x10000000
        std::vector<uint8_t> row;
        for (int i = 0; i < 16; ++i)
            row.push_back(static_cast<uint8_t>("Tebrin200Zeq Wm\xFF"[i]));
        std::string text;
        for (uint32_t a = 0; a < 0x100; a += 16)
            text += HexLine(0, a, row);
        text += ":020000041000EA\n" + HexLine(0, 0x0000, {0xDE, 0xAD, 0xBE, 0xEF}) + ":00000001FF\n";
        Write("fit.hex", text);
        NextFile = Path("fit.hex");
        W->FileOpenBtnClick();
        QCOMPARE(EepImage[0], uint8_t{0xDE});
        W->ViewPageCtrl->setTabVisible(W->ViewPageCtrl->indexOf(W->TabSheetEep), true);
        const QString digits = QStringLiteral("0123456789ABCDEF");
        for (QTableView *v : {W->HexViewer, W->EEPView}) {
            W->ViewPageCtrl->setCurrentWidget(v->parentWidget());
            QTest::qWait(10);
            QVERIFY(v->model()->rowCount() > 0);
            const QFontMetrics fm(v->font());
            auto widest = [&fm](const QStringList &texts) {
                int w = 0;
                for (const QString &t : texts)
                    w = std::max(w, fm.horizontalAdvance(t));
                return w;
            };
            QStringList addresses, bytes, texts;
            for (QChar d : digits) {
                addresses << QStringLiteral("0x") + QString(8, d);
                bytes << QStringLiteral("  ") + d;   // the header row
                for (QChar e : digits)
                    bytes << QString(d) + e;
            }
            for (int c = 0x20; c <= 0x7F; ++c)
                texts << QString(16, QChar(c));
            texts << QString(16, QLatin1Char('.'));
            // The item view draws a cell's text inside the grid line and a margin on each side.
            const int margin = v->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, v) + 1;
            const int grid = v->showGrid() ? 1 : 0;
            auto room = [&](int col) { return v->columnWidth(col) - grid - 2 * margin; };
            QCOMPARE(v->columnWidth(0), 70);
            QCOMPARE(v->columnWidth(17), 130);
            QVERIFY2(widest(addresses) <= room(0), qPrintable(v->objectName()));
            for (int col = 1; col <= 16; ++col)
                QVERIFY2(widest(bytes) <= room(col), qPrintable(v->objectName()));
            QVERIFY2(widest(texts) <= room(17), qPrintable(v->objectName()));
            QVERIFY(fm.height() <= v->verticalHeader()->defaultSectionSize());
            // And not shrunk to nothing: the digits stay readable.
            QVERIFY(fm.height() >= 11);
            const QString shown = Cell(v, 0, 0);
            QCOMPARE(fm.elidedText(shown, Qt::ElideRight, room(0)), shown);
            QVERIFY(SaveScreenshot(W.get(), v == W->HexViewer ? QStringLiteral("main_window_main_data")
                                                              : QStringLiteral("main_window_eep_data")));
        }
    }

    // A FIFO chosen in a file dialog is refused at once with the error box of a failed open; it
    // is never opened, nothing is loaded, and the window goes on.
    void fifoChosenAsAnyInputFile()
    {
        ChoosePart(0x8040);
        FifoWatch hex(Path("pipe.hex")), srec(Path("pipe.s19")), bin(Path("pipe.bin")), raw(Path("pipe")),
            other(Path("pipe.txt")), prj(Path("pipe.TVK"));
        for (const FifoWatch *f : {&hex, &srec, &bin, &raw, &other, &prj})
            QVERIFY(f->Made);
        auto refusedBox = [](const std::string &path) {
            return "Cannot open file \"" + path + "\". Not a regular file.";
        };

        // "&Load" through its button: the box, no file loaded, no digest asked for.
        NextFile = hex.Path;
        W->SpdBtnOpen->click();
        QCOMPARE(Boxes.size(), size_t{1});
        QVERIFY(Boxes[0].IsError);
        QCOMPARE(Boxes[0].Text, refusedBox(hex.Path));
        QCOMPARE(FileLoaded, uint8_t{0});
        QVERIFY(W->MemoLines().back().find("Load File MD5") == std::string::npos);

        // The window goes on: a real file loads after it; "&Load More" of a FIFO leaves it.
        Write("real.hex", HexLine(0, 0x40, {0x12, 0x34}) + ":00000001FF\n");
        NextFile = Path("real.hex");
        W->SpdBtnOpen->click();
        QCOMPARE(FileLoaded, uint8_t{1});
        QCOMPARE(FlashImage[0x41], uint8_t{0x34});
        NextFile = srec.Path;
        W->SpeedButtonLdM->click();
        QCOMPARE(Boxes.back().Text, refusedBox(srec.Path));
        QCOMPARE(FlashImage[0x41], uint8_t{0x34});

        // A raw binary asks for its offset first, then is refused the same way.
        QTimer::singleShot(0, [] {
            if (FormOfsAddr)
                FormOfsAddr->reject();
        });
        NextFile = bin.Path;
        W->SpdBtnOpen->click();
        QCOMPARE(Boxes.back().Text, refusedBox(bin.Path));
        QCOMPARE(FileLoaded, uint8_t{0});

        // EEPROM data, raw and Intel HEX, through the menu item: the image stays as it was.
        EepImage[0] = 0x5A;
        W->ChkBoxEnEep->setChecked(false);
        for (const FifoWatch *f : {&raw, &hex}) {
            NextFile = f->Path;
            const size_t before = Boxes.size();
            W->LoadEepData1->trigger();
            QCOMPARE(Boxes.size(), before + 1);
            QCOMPARE(Boxes.back().Text, refusedBox(f->Path));
        }
        QCOMPARE(EepImage[0], uint8_t{0x5A});
        QVERIFY(!W->ChkBoxEnEep->isChecked());

        // A project through its button: the same box, and the part chosen stays.
        const std::string part = CurChip.ChipName;
        NextFile = prj.Path;
        W->SpdBtnOpenPrj->click();
        QCOMPARE(Boxes.back().Text, refusedBox(prj.Path));
        QCOMPARE(std::string(CurChip.ChipName), part);
        QCOMPARE(FileLoaded, uint8_t{0});

        // The digest of a FIFO: an extension no reader takes is refused, then the digest library
        // answers with its error number for what is no regular file.
        const size_t boxes = Boxes.size();
        NextFile = other.Path;
        W->SpdBtnOpen->click();
        QCOMPARE(Boxes.size(), boxes);
        QVERIFY(MemoHas("读取文件失败：无效的文件格式!"));
        QVERIFY(MemoHas(Format("MD5 Calculate Error : %d. ", EINVAL)));
        QCOMPARE(std::string(Md5Text), std::string());

        for (const FifoWatch *f : {&hex, &srec, &bin, &raw, &other, &prj})
            QVERIFY2(!f->OpenedByReader, f->Path.c_str());
        QVERIFY(W->isVisible());
    }

    void binaryFileAsksForTheOffset()
    {
        ChoosePart();
        QFile f(QString::fromStdString(Path("img.bin")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("\x01\x02\x03\x04", 4));
        f.close();
        NextFile = Path("img.bin");
        bool shown = false;
        QTimer::singleShot(0, [&] {
            shown = FormOfsAddr && FormOfsAddr->isVisible();
            if (FormOfsAddr)
                FormOfsAddr->reject();
        });
        Ctrl.BinOffset = 0x20;
        W->FileOpenBtnClick();
        QVERIFY(shown);
        QCOMPARE(FlashImage[Ctrl.BinOffset & ~0xF], uint8_t{1});
        QVERIFY(MemoHas("Object File End Address    = 0x000003."));
    }
};

int main(int argc, char **argv)
{
    TApplication app(argc, argv);
    MainZeqFilesTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "main_zeq_files_test.moc"
