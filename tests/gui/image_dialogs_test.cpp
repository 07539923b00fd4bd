// The image dialogs: the load offset of a raw binary file, the constant data written into an
// image by the fill-data window, and the blank-fill choice.
#include "screenshot_support.h"
#include "app/app_windows.h"
#include "app/blank_fill_dialog.h"
#include "app/delphi_widgets.h"
#include "app/file_dialogs.h"
#include "app/fill_data_dialog.h"
#include "app/load_offset_dialog.h"
#include "app/main_zeq.h"
#include "shell/message_boxes.h"
#include "base/format.h"
#include "data/serial_number.h"
#include "state/defin_zeq.h"
#include "modal_support.h"
#include "window_test_support.h"

#include <QCheckBox>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <memory>

namespace {

// Wraps QVERIFY in a void function because QVERIFY returns from the function it is in when it
// fails.
void SaveShot(QWidget *w, const QString &name)
{
    QVERIFY(SaveScreenshot(w, name));
}

} // namespace

class ImageDialogsTest : public QObject, private TWindowTest {
    Q_OBJECT

private:

    // A 64 KB part from address 0 with a 256-byte EEPROM, its flash view built.
    void ChoosePart(uint8_t family = 0x10)
    {
        // Flash 0..0xFFFF is 64 KB, and EEPROM 0x10000000..0x100000FF is 256 bytes. Both views are
        // then rebuilt so that the cell checks have rows to read.
        CurChip.ChipSelected = 1;
        CurChip.ChipFamily = family;
        CurChip.FlashStart = 0;
        CurChip.FlashEnd = 0xFFFF;
        CurChip.FlashSizeKB = 64;
        CurChip.EepSize = 0x100;
        CurChip.EepStart = 0x10000000;
        CurChip.EepEnd = 0x100000FF;
        W->ShowFlashView(CurChip.FlashStart, CurChip.FlashEnd);
        W->ShowEepView();
    }

    QString Cell(QTableView *v, int row, int col) const
    {
        // Reads the display text through the model, so it works whether or not the view has been
        // painted.
        return v->model()->data(v->model()->index(row, col)).toString();
    }

    TFilDataFrm &Fill() const { return *FilDataFrm; }

    // Opens the fill-data window (without a modal run) and sets area, type, address and data.
    void OpenFill(int area, int type, const QString &address, const QString &data)
    {
        // show() rather than a modal run, so an OK click returns at once and the test goes on.
        Fill().show();
        Fill().RadioGrpSN->SetItemIndex(area);
        Fill().RadioGrpDT->SetItemIndex(type);
        Fill().AddrEditSN->setText(address);
        Fill().EditDataSN->setText(data);
    }

private slots:
    void init()
    {
        QVERIFY(PrepareWindow());
        // Both images start blank at 0xFF before the startup windows are created.
        std::memset(FlashImage, 0xFF, tebrin::FlashImageSize);
        std::memset(EepImage, 0xFF, tebrin::EepImageSize);
        W.reset(CreateStartupWindows());
    }

    void cleanup() { ReleaseWindow(); }

    void loadOffsetStartsAtTheFlashStartAndTakesATypedOffset()
    {
        TFormOfsAddr &f = *FormOfsAddr;
        const struct {
            uint8_t family;
            uint32_t flashStart;
            const char *typed;
            int32_t offset;
        } cases[] = {
            {0x10, 0x00000000, "0x00008000", 0x8000},
            {0x10, 0x00000000, "4096", 0x1000},
            {0xE0, 0x0000C000, "$E000", 0xE000},
            // S12Z offsets are chip addresses folded into the image by their low 22 bits.
            {0xE8, 0x00FC0000, "0xFE1000", 0x3E1000},
        };
        for (const auto &c : cases) {
            CurChip.ChipFamily = c.family;
            CurChip.FlashStart = c.flashStart;
            // A stale value that showing the window must replace with the flash start.
            Ctrl.BinOffset = 0x1234;
            f.show();
            QCOMPARE(Ctrl.BinOffset, static_cast<int32_t>(c.flashStart));
            // The preset is the flash start in the "0x%0.8x" form.
            QCOMPARE(f.EditOfsAddr->text().toStdString(), Format("0x%0.8x", c.flashStart));
            f.EditOfsAddr->setText(c.typed);
            f.BitBtn1->click();
            QVERIFY(!f.isVisible());
            QCOMPARE(f.result(), int(QDialog::Accepted));
            QCOMPARE(Ctrl.BinOffset, c.offset);
        }
        // Valid input posts no message box.
        QVERIFY(Boxes.empty());

        // Closed another way: the load stays at the flash start.
        CurChip.ChipFamily = 0x10;
        CurChip.FlashStart = 0x2000;
        f.show();
        f.EditOfsAddr->setText("0x3000");
        // Closing without OK keeps the flash start that show() set, not the typed 0x3000.
        f.reject();
        QCOMPARE(Ctrl.BinOffset, int32_t{0x2000});

        // Not a number: the default error box, the window closes, the load stays at the start.
        f.show();
        // Not a number: an error box is posted and the window closes.
        f.EditOfsAddr->setText("0xG");
        f.BitBtn1->click();
        QVERIFY(!f.isVisible());
        QCOMPARE(Boxes.size(), size_t{1});
        QVERIFY(Boxes[0].IsError);
        QCOMPARE(Ctrl.BinOffset, int32_t{0x2000});
    }

    void loadOffsetOutsideTheFlashImageIsRefusedAndTheWindowStaysOpen()
    {
        TFormOfsAddr &f = *FormOfsAddr;
        CurChip.ChipFamily = 0x10;
        f.show();
        // Each value lies past the last image address 0x3FFFFF: 0x400000 is one past it.
        for (const char *typed : {"0x400000", "0xFFFFFFF0", "0x10000000"}) {
            Boxes.clear();
            f.EditOfsAddr->setText(typed);
            f.BitBtn1->click();
            QVERIFY(f.isVisible());
            // The offset stays at the start that show() set.
            QCOMPARE(Ctrl.BinOffset, int32_t{0});
            QCOMPARE(Boxes.size(), size_t{1});
            QCOMPARE(Boxes[0].Type, mtWarning);
            QVERIFY2(Boxes[0].Text.find("Valid offset range: 0x00000000 - 0x003FFFFF") != std::string::npos,
                     Boxes[0].Text.c_str());
        }
        SaveShot(&f, "load_offset_dialog");
        // The image's last row still takes a file.
        f.EditOfsAddr->setText("0x3FFFFF");
        f.BitBtn1->click();
        QVERIFY(!f.isVisible());
        QCOMPARE(Ctrl.BinOffset, int32_t{0x3FFFFF});
    }

    void binaryFileLoadsAtTheOffsetTheWindowSets()
    {
        ChoosePart();
        QTemporaryDir dir;
        NextFile = dir.filePath("app.bin").toStdString();
        {
            QFile bin(QString::fromStdString(NextFile));
            QVERIFY(bin.open(QIODevice::WriteOnly));
            bin.write("\x11\x22\x33", 3);
        }
        bool asked = false;
        WhenModalShown<TFormOfsAddr>(W.get(), [&asked](TFormOfsAddr &f) {
            asked = true;
            // First an offset past the image: refused, the window stays for another one.
            f.EditOfsAddr->setText("0x400010");
            f.BitBtn1->click();
            QVERIFY(f.isVisible());
            // 0x2008 is on the row starting at 0x2000 (0x2008 & ~0xF), so the three bytes land at
            // 0x2000..0x2002.
            f.EditOfsAddr->setText("0x2008");   // the reader starts at the offset's 16-byte row
            f.BitBtn1->click();
        });
        W->FileOpenBtnClick();
        QVERIFY(asked);
        QCOMPARE(FlashImage[0x1FFF], uint8_t{0xFF});
        QCOMPARE(FlashImage[0x2000], uint8_t{0x11});
        QCOMPARE(FlashImage[0x2002], uint8_t{0x33});
        QCOMPARE(FlashImage[0x2003], uint8_t{0xFF});
        // 0x400010 & 0x3FFFFF = 0x10: the refused offset must not have written at its folded
        // address.
        QCOMPARE(FlashImage[0x400010 & 0x3FFFFF], uint8_t{0xFF});
    }

    void s12zBinaryLoadsAtTheFoldedFlashStartWhenTheOffsetWindowIsClosed()
    {
        ChoosePart(0xE8);
        CurChip.FlashStart = 0xFE0000;
        CurChip.FlashEnd = 0xFFFFFF;
        CurChip.FlashSizeKB = 128;
        QTemporaryDir dir;
        NextFile = dir.filePath("s12z.bin").toStdString();
        {
            QFile bin(QString::fromStdString(NextFile));
            QVERIFY(bin.open(QIODevice::WriteOnly));
            bin.write("\x5A\xA5", 2);
        }
        // Closed without OK, and then with a number the window cannot read: both keep the
        // flash start, whose image row is its low 22 bits.
        for (const char *typed : {"", "0xG"}) {
            // Each pass starts from a blank image, so the 0x5A check cannot pass because of the
            // previous pass.
            std::memset(FlashImage, 0xFF, tebrin::FlashImageSize);
            WhenModalShown<TFormOfsAddr>(W.get(), [typed](TFormOfsAddr &f) {
                // An empty entry stands for closing the window without OK.
                if (!*typed)
                    return f.reject();
                f.EditOfsAddr->setText(typed);
                f.BitBtn1->click();
            });
            W->FileOpenBtnClick();
            // The folded flash start: 0xFE0000 & 0x3FFFFF = 0x3E0000.
            QCOMPARE(FlashImage[0x3E0000], uint8_t{0x5A});
            QCOMPARE(FlashImage[0x3E0001], uint8_t{0xA5});
        }
    }

    void fillWindowShowsTheCurrentAreaNamesAndPresetsTheAreaStart()
    {
        ChoosePart();
        CurChip.FlashStart = 0x8000;
        Fill().show();
        QCOMPARE(Fill().RadioGrpSN->Items(), QStringList({"主数据地址区", "Data数据地址区"}));
        QVERIFY(Fill().RadioGrpSN->isEnabled());
        QVERIFY(!Fill().ChkBoxSNEndin->isVisible());
        Fill().RadioGrpSN->SetItemIndex(1);
        // Choosing the area presets its start address: the EEPROM start for area 1, and the flash
        // start 0x8000 for area 0.
        QCOMPARE(Fill().AddrEditSN->text(), QString("0x10000000"));
        Fill().RadioGrpSN->SetItemIndex(0);
        QCOMPARE(Fill().AddrEditSN->text(), QString("0x00008000"));
        Fill().RadioGrpSN->SetItemIndex(1);
        Fill().hide();

        // A part without EEPROM after the EEPROM area was chosen: the window opens on the flash
        // area, locked there, with the flash start as address; the data text stays, and OK
        // fills the flash.
        CurChip.EepSize = 0;
        // No EEPROM, while area 1 is still selected from before.
        CurChip.EepStart = CurChip.EepEnd = 0xFFFFFFFF;
        Fill().EditDataSN->setText("KEEP");
        Fill().show();
        // The area group is disabled and forced to the flash area.
        QVERIFY(!Fill().RadioGrpSN->isEnabled());
        QCOMPARE(Fill().RadioGrpSN->ItemIndex(), 0);
        QCOMPARE(Fill().AddrEditSN->text(), QString("0x00008000"));
        QCOMPARE(Fill().EditDataSN->text(), QString("KEEP"));
        SaveShot(&Fill(), "fill_data_dialog_no_eeprom");
        Fill().BitBtnOK->click();
        QVERIFY2(Boxes.empty(), Boxes.empty() ? "" : Boxes[0].Text.c_str());
        QVERIFY(!Fill().isVisible());
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(FlashImage + 0x8000), 4), QByteArray("KEEP"));
    }

    void fillDataLandsInTheImageAndItsRowsAreRedrawn()
    {
        ChoosePart();
        OpenFill(0, 0, "0x1000", "sn01");
        // The data is shown in upper case.
        QCOMPARE(Fill().EditDataSN->text(), QString("SN01"));   // upper case as typed
        SaveShot(&Fill(), "fill_data_dialog");
        Fill().BitBtnOK->click();
        QVERIFY(!Fill().isVisible());
        QCOMPARE(Fill().result(), int(QDialog::Accepted));
        // Exactly four bytes are written at 0x1000, and the bytes on either side stay 0xFF.
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(FlashImage + 0x0FFF), 6),
                 QByteArray("\xFFSN01\xFF", 6));
        // The view row of 0x1000 shows the data, and the chip checksum counts it.
        QCOMPARE(Cell(W->HexViewer, 0x100, 1), QString("53"));
        QCOMPARE(Cell(W->HexViewer, 0x100, 4), QString("31"));
        // 64 KB of 0xFF, minus the four replaced bytes, plus 'S'+'N'+'0'+'1' = 258. The low 16
        // bits are 0xFD06, and the two's complement 0x10000 - 0xFD06 = 0x02FA is the expected
        // ChipAccSum.
        const uint32_t sum = 0x10000u * 0xFF - 4 * 0xFF + 'S' + 'N' + '0' + '1';
        QCOMPARE(Sums.ChipAccSum, static_cast<uint16_t>((0x10000 - (sum & 0xFFFF)) & 0xFFFF));

        // Hexadecimal data type: "3" becomes 0x03, written at EEPROM offset 0x10, the address
        // minus EepStart 0x10000000.
        OpenFill(1, 1, "0x10000010", "11 22 3");
        Fill().BitBtnOK->click();
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(EepImage + 0x0F), 5), QByteArray("\xFF\x11\x22\x03\xFF", 5));
        QCOMPARE(Cell(W->EEPView, 1, 1), QString("11"));
        // Writing into the EEPROM area ticks the EEPROM box.
        QVERIFY(W->ChkBoxEnEep->isChecked());
        QVERIFY(Boxes.empty());
    }

    void fillWithoutDataOrCancelledWritesNothing()
    {
        ChoosePart();
        OpenFill(0, 0, "0x1000", "");
        Fill().BitBtnOK->click();
        // Empty data posts the warning and leaves the window open.
        QVERIFY(Fill().isVisible());
        QCOMPARE(Boxes.size(), size_t{1});
        QCOMPARE(Boxes[0].Text, std::string("请输入有效的序列号数据!"));

        Fill().EditDataSN->setText("AB");
        // Cancel with data typed still writes nothing.
        Fill().BitBtnCancel->click();
        QVERIFY(!Fill().isVisible());
        QCOMPARE(FlashImage[0x1000], uint8_t{0xFF});

        // An address that is no number: the error box; nothing is written and the window closes.
        Boxes.clear();
        // Not a number: an error box, and the window closes.
        OpenFill(0, 0, "0x10G0", "AB");
        Fill().BitBtnOK->click();
        QVERIFY(!Fill().isVisible());
        QCOMPARE(Boxes.size(), size_t{1});
        QVERIFY(Boxes[0].IsError);
        QCOMPARE(FlashImage[0x1000], uint8_t{0xFF});
    }

    void fillDataOutsideTheImageIsRefusedAndTheWindowStaysOpen()
    {
        ChoosePart();
        const struct {
            int area;
            const char *address;
            const char *data;
            const char *range;
        } cases[] = {
            {0, "0x3FFFFE", "ABC", "Valid address range: 0x00000000 - 0x003FFFFF. The chip's flash: 0x00000000 - 0x0000FFFF."},
            {0, "0x80000000", "A", "Valid address range: 0x00000000 - 0x003FFFFF. The chip's flash: 0x00000000 - 0x0000FFFF."},
            {1, "0x0FFFFFFF", "A", ". The chip's EEP data: 0x10000000 - 0x100000FF."},
        };
        for (const auto &c : cases) {
            Boxes.clear();
            OpenFill(c.area, 0, c.address, c.data);
            Fill().BitBtnOK->click();
            QVERIFY(Fill().isVisible());
            QCOMPARE(Boxes.size(), size_t{1});
            QCOMPARE(Boxes[0].Type, mtWarning);
            QVERIFY2(Boxes[0].Text.find(c.range) != std::string::npos, Boxes[0].Text.c_str());
            Fill().hide();
        }
        // No partial write was made by the refused three-byte fill.
        QCOMPARE(FlashImage[0x3FFFFE], uint8_t{0xFF});
        QCOMPARE(FlashImage[0x3FFFFF], uint8_t{0xFF});

        // The EEPROM area of a part without EEPROM, which the window no longer offers, is still
        // refused.
        CurChip.EepSize = 0;
        // EEPROM start and end set to 0xFFFFFFFF with EepSize 0.
        CurChip.EepStart = CurChip.EepEnd = 0xFFFFFFFF;
        Boxes.clear();
        OpenFill(1, 0, "0xFFFFFFFF", "A");
        Fill().BitBtnOK->click();
        QVERIFY(Fill().isVisible());
        QCOMPARE(Boxes.size(), size_t{1});
        // A refusal of its own for the EEPROM area when the chip has none.
        QCOMPARE(Boxes[0].Text, std::string("Data out of range: the chip has no EEP data area!"));
        QCOMPARE(EepImage[0], uint8_t{0xFF});
    }

    void s12zFillFoldsTheAddressAndDateCodeCollapsesToOneByte()
    {
        ChoosePart(0xE8);
        CurChip.FlashStart = 0xFC0000;
        CurChip.FlashEnd = 0xFFFFFF;
        W->ShowFlashView(CurChip.FlashStart, CurChip.FlashEnd);
        OpenFill(0, 0, "0xFE1000", "Z");
        Fill().BitBtnOK->click();
        // 0xFE1000 & 0x3FFFFF = 0x3E1000.
        QCOMPARE(FlashImage[0x3E1000], uint8_t{'Z'});
        // View row (0xFE1000 - 0xFC0000) / 16 = 0x2100, counted from the flash start shown.
        QCOMPARE(Cell(W->HexViewer, (0xFE1000 - 0xFC0000) / 16, 1), QString("5A"));

        // The date button, then hexadecimal data: the groups keep their last two digits.
        OpenFill(0, 1, "0xFE1000", "");
        Fill().SpeedButton1->click();
        const QDate d = QDate::currentDate();
        // The date text has no spaces inside it, so as hexadecimal data it forms one group.
        QCOMPARE(Fill().EditDataSN->text(), QString::fromStdString(Format("%d%d%d00000 ", d.year() % 100, d.month(), d.day())));
        Fill().BitBtnOK->click();
        // The group keeps its last two digits, "00", giving one byte of 0x00; the next byte stays
        // 0xFF.
        QCOMPARE(FlashImage[0x3E1000], uint8_t{0x00});
        QCOMPARE(FlashImage[0x3E1001], uint8_t{0xFF});
    }

    void blankFillWindowShowsAndSetsTheChoice()
    {
        TFormBlkDatST &f = *FormBlkDatST;
        BlankFill00 = 0;
        f.show();
        // BlankFill00 = 0 shows as the FFH choice.
        QVERIFY(f.RadioBtnFFH->isChecked());
        f.RadioBtn00H->setChecked(true);
        f.BitBtn1->click();
        QCOMPARE(BlankFill00, uint8_t{1});
        f.show();
        // Reopening shows the choice stored by the last OK.
        QVERIFY(f.RadioBtn00H->isChecked());
        SaveShot(&f, "blank_fill_dialog");
        f.RadioBtnFFH->setChecked(true);
        f.BitBtn1->click();
        QCOMPARE(BlankFill00, uint8_t{0});
    }
};

QTEST_MAIN(ImageDialogsTest)
#include "image_dialogs_test.moc"
