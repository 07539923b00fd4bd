// The Kinetis flash-security dialog and the LPC code-read-protection dialog, opened directly
// (the main window's button for them stays hidden), and the window's use of their results.
#include "screenshot_support.h"
#include "app/app_windows.h"
#include "app/chip_config_dialogs.h"
#include "app/main_zeq.h"
#include "app/main_zeq_chip.h"
#include "shell/message_boxes.h"
#include "base/format.h"
#include "state/defin_zeq.h"
#include "modal_support.h"
#include "window_test_support.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <cstring>
#include <memory>

namespace {

// QVERIFY returns from the function it is in, so this void helper makes it usable from the dialog
// callbacks; a failure still marks the slot failed.
void SaveShot(QWidget *w, const QString &name)
{
    QVERIFY(SaveScreenshot(w, name));
}

// Memo lines without the "> <time> " stamp of logged lines.
bool MemoHas(TProgrammerZeq &w, const std::string &text)
{
    // Exact match or a suffix of a longer line.
    for (const auto &l : w.MemoLines())
        if (l == text || (l.size() > text.size() && l.compare(l.size() - text.size(), text.size(), text) == 0))
            return true;
    return false;
}

} // namespace

class ChipConfigDialogsTest : public QObject, private TWindowTest {
    Q_OBJECT

private slots:
    void init()
    {
        QVERIFY(PrepareWindow());   // the window's log folder goes there
        // The whole flash image is 0xFF before the window starts; the checksum worked out in
        // lpcCrpPatternGoesLittleEndianTo2FC depends on it.
        std::memset(FlashImage, 0xFF, tebrin::FlashImageSize);
        QVERIFY(StartWindow());
    }

    void cleanup() { ReleaseWindow(); }

    void unsecuredKinetisByteOpensClearAndIsWrittenBackUnchanged()
    {
        CurChip.ChipFamily = 0x84;
        // 0xFE at offset 12 gives all three boxes clear, and OK writes back the same bytes and
        // logs the FSEC value.
        FsecConfig[12] = 0xFE;
        FsecConfig[13] = 0x05;
        TMKxCfgSetForm f("MK22FN512xxx12", W.get());
        f.show();
        QCOMPARE(f.windowTitle(), QString("Chip Configuration Setup Dialog ---MK22FN512xxx12"));
        QVERIFY(!f.ChkBoxProt->isChecked());
        QVERIFY(!f.ChkBoxKeyEn->isChecked());
        QVERIFY(!f.ChkBoxMESE->isChecked());
        QVERIFY(f.ChkBoxMESE->isVisible());
        QVERIFY(!f.ComBoxFPROT->isVisible());   // no FPROT option for this part
        QCOMPARE(f.ComBoxFPROT->currentIndex(), 5);
        W->MemoClear();
        f.BitBtnOK->click();
        QCOMPARE(f.result(), int(mrOk));
        QCOMPARE(FsecConfig[12], uint8_t{0xFE});
        QCOMPARE(FsecConfig[13], uint8_t{0x05});
        QCOMPARE(W->MemoLines(), std::vector<std::string>{"> Chip FSEC Set=0xFE"});
        QVERIFY(Boxes.empty());
    }

    void protectKeyAndMassEraseGiveAF()
    {
        // KE1x (family 0x82): the byte stays at offset 12 both ways; no mass-erase box shown.
        CurChip.ChipFamily = 0x82;
        FsecConfig[12] = 0xFE;
        FsecConfig[14] = 0x11;
        {
            TMKxCfgSetForm f("MKE14F256VLxx", W.get());
            f.show();
            QVERIFY(!f.ChkBoxMESE->isVisible());
            f.ChkBoxProt->setChecked(true);
            f.ChkBoxKeyEn->setChecked(true);
            f.ChkBoxMESE->setChecked(true);
            // Ticking the three boxes brings up exactly one warning box, even with the mass-erase
            // box hidden for this family.
            QCOMPARE(Boxes.size(), size_t{1});
            QCOMPARE(Boxes[0].Text, std::string("If Enabled, Chip Could not be Erased!"));
            QCOMPARE(Boxes[0].Type, mtWarning);
            f.BitBtnOK->click();
        }
        // Protection, key and mass-erase together give 0xAF at offset 12; offset 14 keeps 0x11.
        QCOMPARE(FsecConfig[12], uint8_t{0xAF});
        QCOMPARE(FsecConfig[14], uint8_t{0x11});
        QVERIFY(MemoHas(*W, "> Chip FSEC Set=0xAF"));

        // Shown again: the boxes come from the stored byte.
        TMKxCfgSetForm again("MKE14F256VLxx", W.get());
        again.show();
        QVERIFY(again.ChkBoxProt->isChecked());
        QVERIFY(again.ChkBoxKeyEn->isChecked());
        QVERIFY(again.ChkBoxMESE->isChecked());
        again.BitBtnCancel->click();
        QCOMPARE(again.result(), int(mrCancel));
        QCOMPARE(FsecConfig[12], uint8_t{0xAF});
    }

    void fprotPartStoresTheProtectionBitsAndItsFixedBytes()
    {
        CurChip.ChipFamily = 0x80;
        CurChip.FprotOption = 1;
        FsecConfig[12] = 0x12;
        FsecConfig[13] = 0xF7;
        FsecConfig[14] = 0xFE;
        FsecConfig[15] = 0x34;
        TMKxCfgSetForm f("S9KEAZN8xxx", W.get());
        f.show();
        QVERIFY(f.ComBoxFPROT->isVisible());
        QVERIFY(f.LabelFPROT->isVisible());
        // Index 7 comes from the stored bytes 12..15.
        QCOMPARE(f.ComBoxFPROT->currentIndex(), 7);
        SaveShot(&f, "kinetis_config_dialog");
        f.ComBoxFPROT->setCurrentIndex(f.ComBoxFPROT->findText("0 1 1 Full flash memory protected"));
        f.BitBtnOK->click();
        // The chosen option turns offsets 12..15 from 12 F7 FE 34 into FF F3 FE FE.
        QCOMPARE(FsecConfig[14], uint8_t{0xFE});   // the unsecured byte, written back to offset 14
        QCOMPARE(FsecConfig[13], uint8_t{0xF3});
        QCOMPARE(FsecConfig[12], uint8_t{0xFF});
        QCOMPARE(FsecConfig[15], uint8_t{0xFE});
    }

    void lpcCrpPatternGoesLittleEndianTo2FC()
    {
        CurChip.ChipSelected = 1;
        CurChip.ChipFamily = 0x10;
        CurChip.FlashStart = 0;
        CurChip.FlashEnd = 0xFFFF;
        // The flash view covers 0..0xFFFF, so the hex viewer cell can be read later.
        W->ShowFlashView(0, 0xFFFF);
        const struct {
            int item;
            uint32_t word;
        } cases[] = {{0, 0xFFFFFFFF}, {1, 0x4E697370}, {2, 0x12345678}, {3, 0x87654321}, {4, 0x43218765}};
        for (const auto &c : cases) {
            TLPCxCfgSetFrm f(W.get());
            f.show();
            // Each new dialog opens at item 0, whatever the previous one stored.
            QCOMPARE(f.ComBoxCRP->currentIndex(), 0);
            f.ComBoxCRP->setCurrentIndex(c.item);
            f.BitBtnOK->click();
            QCOMPARE(f.result(), int(mrOk));
            QCOMPARE(CurChip.CrpWord, c.word);
        }

        // Through the window's configuration button: CRP2 lands as 21 43 65 87.
        bool seen = false;
        WhenModalShown<TLPCxCfgSetFrm>(W.get(), [&seen](TLPCxCfgSetFrm &f) {
            seen = true;
            SaveShot(&f, "lpc_config_dialog");
            f.ComBoxCRP->setCurrentIndex(3);
            f.BitBtnOK->click();
        });
        W->MemoClear();
        // Item 3 gives 0x87654321, written little-endian at 0x2FC as 21 43 65 87.
        W->SpdBtnConfigClick();
        QVERIFY(seen);
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(FlashImage + 0x2FC), 4), QByteArray("\x21\x43\x65\x87", 4));
        // Row 0x2F covers 0x2F0..0x2FF, and byte 0x2FC shows in column 13.
        QCOMPARE(W->HexViewer->model()->data(W->HexViewer->model()->index(0x2F, 13)).toString(), QString("21"));
        // 64 KB of 0xFF with four bytes replaced: 0xFF0000 - 0x3FC + 0x150 = 0xFEFD54, low 16 bits
        // 0xFD54, so ChipAccSum is 0x10000 - 0xFD54 = 0x02AC.
        const uint32_t sum = 0x10000u * 0xFF - 4 * 0xFF + 0x21 + 0x43 + 0x65 + 0x87;
        QCOMPARE(Sums.ChipAccSum, static_cast<uint16_t>((0x10000 - (sum & 0xFFFF)) & 0xFFFF));
        QVERIFY(MemoHas(*W, Format("Chip ACC CheckSum = 0x%0.4x", Sums.ChipAccSum)));
        QVERIFY(MemoHas(*W, Format("芯片所有数据ACC32/CRC16校验和 = 0x%0.8x/0x%0.4x", Sums.ImageSum, Sums.ImageCrc)));

        // Abort leaves the image, but the checksum line is logged all the same.
        FlashImage[0x2FC] = 0x99;
        WhenModalShown<TLPCxCfgSetFrm>(W.get(), [](TLPCxCfgSetFrm &f) {
            f.ComBoxCRP->setCurrentIndex(4);
            f.BitBtnNO->click();
        });
        W->MemoClear();
        W->SpdBtnConfigClick();
        QCOMPARE(FlashImage[0x2FC], uint8_t{0x99});
        QVERIFY(MemoHas(*W, Format("芯片所有数据ACC32/CRC16校验和 = 0x%0.8x/0x%0.4x", Sums.ImageSum, Sums.ImageCrc)));
    }
};

QTEST_MAIN(ChipConfigDialogsTest)
#include "chip_config_dialogs_test.moc"
