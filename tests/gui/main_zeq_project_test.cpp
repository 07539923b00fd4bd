// The window's project commands: saving, opening, the command-line project, the settings put
// back into the option controls, and the read-address dialog.
#include "screenshot_support.h"
#include "app/app_windows.h"
#include "app/chip_select_form.h"
#include "app/delphi_widgets.h"
#include "app/file_dialogs.h"
#include "app/main_zeq.h"
#include "shell/message_boxes.h"
#include "app/read_address_dialog.h"
#include "base/format.h"
#include "data/project_file.h"
#include "protocol/command_builders.h"
#include "protocol/lpc55_driver_tables.h"
#include "protocol/packet_check.h"
#include "sim/progsim.h"
#include "state/defin_zeq.h"
#include "protocol/option_controls.h"
#include "state/option_bits.h"
#include "support/chip_choice.h"
#include "support/file_fixtures.h"
#include "window_test_support.h"
#include "modal_support.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <cstring>
#include <deque>
#include <memory>

#include <sys/stat.h>

namespace {



std::vector<uint8_t> FileBytes(const std::string &path)
{
    return tebrin::test::ReadBytes(path);
}

} // namespace

class MainZeqProjectTest : public QObject, private TWindowTest {
    Q_OBJECT

private:

    std::string Path(const std::string &name) const { return Dir->path().toStdString() + "/" + name; }

    void Start(const std::vector<std::string> &args = {}) { QVERIFY(StartWindow(args)); }

    bool MemoHas(const std::string &text) const
    {
        for (const auto &l : MemoTexts(W->MemoLines()))
            if (l == text)
                return true;
        return false;
    }

    bool MemoHasPrefix(const std::string &prefix) const
    {
        for (const auto &l : MemoTexts(W->MemoLines()))
            if (l.rfind(prefix, 0) == 0)
                return true;
        return false;
    }

    void ChooseInWindow(int series, int index) { QVERIFY(ChoosePartInWindow(*W, series, index)); }

    // An Intel HEX file with a few bytes in the first KB of the flash, loaded with "&Load".
    void LoadHex(const std::string &name, uint8_t seed)
    {
        std::string text;
        for (unsigned row = 0; row < 4; ++row) {
            std::vector<uint8_t> data(16);
            for (unsigned i = 0; i < 16; ++i)
                data[i] = static_cast<uint8_t>(seed + row * 16 + i);
            text += tebrin::test::HexLine(0, row * 16, data) + "\r\n";
        }
        text += ":00000001FF\r\n";
        tebrin::test::WriteText(Path(name), text);
        NextFile = Path(name);
        W->FileOpenBtnClick();
    }

    // Saves through the menu command; returns the file's bytes.
    std::vector<uint8_t> Save(const std::string &name)
    {
        NextFile = Path(name);
        W->SaveasProjectFile1Click();
        return FileBytes(Path(name));
    }

    void Open(const std::string &name)
    {
        NextFile = Path(name);
        W->OpenProjectFile1Click();
    }

    // Channel 1 connected to a simulated programmer: every frame the program sends is decoded
    // and answered by the simulator's model, and the answers are fed back through the window's
    // receive path until the chain has ended.
    struct SimChannel {
        progsim::ChannelModel Model;
        progsim::ChannelFaults Faults;
        std::deque<std::vector<uint8_t>> Answers;
    };

    void Connect(SimChannel &sim)
    {
        Channels[0].Connected = 1;
        Channels[0].Busy = 0;
        Channels[0].OpState = osIdle;
        SendFrameHook = [&sim](int ch, const uint8_t *frame, uint16_t len) {
            if (ch != 0)
                return false;
            std::vector<uint8_t> raw(frame, frame + len), packet(tebrin::ChannelBufSize);
            uint16_t rawLen = len, n = 0;
            if (SlipDecode(raw.data(), packet.data(), n, rawLen) == 0)
                for (auto &o : sim.Model.OnPacket(packet.data(), n, sim.Faults))
                    sim.Answers.push_back(progsim::Frame(o.packet));
            return true;
        };
    }

    void Pump(SimChannel &sim)
    {
        for (int guard = 0; !sim.Answers.empty() && guard < 10000; ++guard) {
            const auto frame = sim.Answers.front();
            sim.Answers.pop_front();
            W->SPxComm1ReceiveData(W->SPxComm1, frame.data(), static_cast<uint16_t>(frame.size()));
        }
        QCOMPARE(Channels[0].Busy, uint8_t{0});
    }

    // What a finished download left in the programmer.
    static void CompareJobs(const progsim::Job &a, const progsim::Job &b)
    {
        QVERIFY(a.valid && b.valid);
        QCOMPARE(b.chipName, a.chipName);
        QCOMPARE(b.fileName, a.fileName);
        QCOMPARE(b.header.family, a.header.family);
        QCOMPARE(b.header.flashStart, a.header.flashStart);
        QCOMPARE(b.header.flashEnd, a.header.flashEnd);
        QCOMPARE(b.header.flashSizeKB, a.header.flashSizeKB);
        QCOMPARE(b.header.eepStart, a.header.eepStart);
        QCOMPARE(b.chipCrcSum, a.chipCrcSum);
        QCOMPARE(b.chipAccSum, a.chipAccSum);
        QCOMPARE(b.flashBlocks, a.flashBlocks);
        QCOMPARE(b.eepBlocks, a.eepBlocks);
        QVERIFY(b.flashImage == a.flashImage);
        QVERIFY(b.eepImage == a.eepImage);
    }

    // An object file with data at the start of the part's flash and, for a part with EEPROM,
    // at the start of its EEPROM.
    std::string ObjectText(uint8_t seed) const
    {
        std::string text;
        const auto block = [&](uint32_t address, unsigned rows) {
            text += tebrin::test::HexLine(4, 0, {uint8_t(address >> 24), uint8_t(address >> 16)}) + "\r\n";
            for (unsigned row = 0; row < rows; ++row) {
                std::vector<uint8_t> data(16);
                for (unsigned i = 0; i < 16; ++i)
                    data[i] = static_cast<uint8_t>(row * 7 + i * 3 + seed);
                text += tebrin::test::HexLine(0, (address & 0xFFFF) + row * 0x40, data) + "\r\n";
            }
        };
        block(CurChip.FlashStart, 64);
        if (CurChip.EepSize != 0)
            block(CurChip.EepStart, 4);
        return text + ":00000001FF\r\n";
    }

private slots:
    void init()
    {
        QVERIFY(PrepareWindow());
    }

    void cleanup() { ReleaseWindow(); }

    void savingNeedsAChosenPartAndLoadedData()
    {
        Start();
        NextFile = Path("x.TVK");
        W->SaveasProjectFile1->trigger();
        QCOMPARE(Boxes.size(), size_t(1));
        QCOMPARE(Boxes[0].Text, std::string("未选择芯片型号！"));
        QCOMPARE(Boxes[0].Type, mtInformation);
        QCOMPARE(Boxes[0].Buttons, unsigned(mbOK));
        ChooseInWindow(1, 0);
        W->SaveasProjectFile1Click();
        QCOMPARE(Boxes.size(), size_t(2));
        QCOMPARE(Boxes[1].Text, std::string("未加载目标文件！"));
        QCOMPARE(DialogsShown, 0);
        QVERIFY(!QFile::exists(QString::fromStdString(Path("x.TVK"))));
    }

    // Saved on an LPC55xxx part with the two S/N display boxes ticked, then loaded over another
    // part: the part, the boxes, the flags, the data and the views come back.
    void aSavedProjectLoadsOverAnotherPart()
    {
        Start();
        ChooseInWindow(18, 0);
        QCOMPARE(CurChip.Lpc55DriverFlag, uint8_t{1});
        // Choosing the part in a build without its flash driver says at once what that means.
        QCOMPARE(MemoTexts(W->MemoLines()).back(),
                 Lpc55DriverTablesSupplied ? MemoTexts(W->MemoLines()).back() : std::string(Lpc55DriverWithheldLine));
        const uint16_t fullKB = CurChip.FlashSizeKBFull;
        LoadHex("lpc.hex", 0x30);
        const std::string md5 = Md5Text;
        W->ChkBoxSNDP->setChecked(true);
        W->ChkBoxPCSN->setChecked(true);
        const auto file = Save("lpc.TVK");
        QVERIFY(file.size() > 3434);
        QCOMPARE(int(file[304]), 0x23);
        // The number control is off: MaxCount is stored as -1.
        QCOMPARE(file[156] & file[157] & file[158] & file[159], 0xFF);
        QCOMPARE(Boxes.back().Text, "Created Project File : " + Path("lpc.TVK"));
        QVERIFY(MemoHas("Created Project File : " + Path("lpc.TVK")));
        std::vector<uint8_t> flash(FlashImage, FlashImage + 0x400);
        const uint16_t crc = Sums.ChipCrcSum;
        const uint32_t start = CurChip.FlashStart, end = CurChip.FlashEnd;

        ChooseInWindow(1, 0);
        QVERIFY(CurChip.FlashSizeKBFull != fullKB);
        W->ChkBoxSNDP->setChecked(false);
        W->ChkBoxPCSN->setChecked(false);
        std::memset(FlashImage, 0x11, 0x400);
        QCOMPARE(FileLoaded, uint8_t{0});
        Boxes.clear();
        W->MemoClear();
        Open("lpc.TVK");

        QCOMPARE(Boxes.size(), size_t(1));
        QCOMPARE(Boxes[0].Text, std::string("Project File Open Success!"));
        QCOMPARE(W->MCUNameEdit->text(), QStringLiteral("LPC5512JBD64"));
        QVERIFY(W->ChkBoxSNDP->isChecked());
        QVERIFY(W->ChkBoxPCSN->isChecked());
        QCOMPARE(CurChip.Lpc55DriverFlag, uint8_t{1});
        QCOMPARE(Ctrl.MaxCount, -1);
        QCOMPARE(W->SpinEditNum->value(), 0);
        QCOMPARE(FileLoaded, uint8_t{1});
        QCOMPARE(CurChip.FlashStart, start);
        QCOMPARE(CurChip.FlashEnd, end);
        // The trim after a later "Load More" scans this part's whole flash, as after choosing it.
        QCOMPARE(CurChip.FlashSizeKBFull, fullKB);
        QVERIFY(std::memcmp(FlashImage, flash.data(), flash.size()) == 0);
        QCOMPARE(Sums.ChipCrcSum, crc);
        QCOMPARE(std::string(Md5Text), md5);

        const auto texts = MemoTexts(W->MemoLines());
        QVERIFY(texts.front().rfind("Load Zorvik Project file of \"" + Path("lpc.TVK") + "\" at ", 0) == 0);
        QVERIFY(MemoHas("Chip \"LPC5512JBD64\" is selectd."));
        QCOMPARE(std::count(texts.begin(), texts.end(), std::string(Lpc55DriverWithheldLine)),
                 Lpc55DriverTablesSupplied ? 0 : 1);
        QVERIFY(MemoHas(Format("Chip Start Address = 0x%0.6x.", start)));
        QCOMPARE(texts.back(), "File MD5 Check is : " + md5);
        QCOMPARE(W->StatusPanels[0]->text().toStdString(), Format("Chip CRC Sum: 0x%0.4x", crc));
        QCOMPARE(W->StatusPanels[1]->text().toStdString(), Format("Chip ACC Sum: 0x%0.4x", Sums.ChipAccSum));
        QCOMPARE(W->StatusPanels[2]->text(), QStringLiteral("lpc.hex"));
        QCOMPARE(W->HexViewer->model()->rowCount(), int((end - start + 1) / 16));
        QCOMPARE(W->HexViewer->model()->data(W->HexViewer->model()->index(0, 1)).toString(), QStringLiteral("30"));

        QVERIFY(SaveScreenshot(W.get(), QStringLiteral("main_window_project_loaded")));
    }

    // The project's part is the one shown: no chip change, but every setting, view and checksum.
    void theShownPartRunsNoChipChange()
    {
        Start();
        ChooseInWindow(1, 0);
        LoadHex("ke.hex", 0x10);
        Save("ke.TVK");
        W->HexViewerModel->setRowCount(0);
        W->MemoClear();
        Open("ke.TVK");
        QVERIFY(!MemoHasPrefix("Chip \""));
        QCOMPARE(FileLoaded, uint8_t{1});
        QVERIFY(W->HexViewer->model()->rowCount() > 0);
        QVERIFY(MemoHasPrefix("Chip ACC CheckSum = "));
    }

    // The stored settings into the controls, row by row, as the examples of the format show them.
    void storedSettingsShowInTheControls()
    {
        Start();
        struct Case {
            uint8_t ClockCode;
            int ClockItem;
            int32_t MaxCount;
            int SpinNum;
            uint8_t SnFlags;
            const char *Sn, *HighWord, *Addr;
            bool SnInEep, Customer;
        };
        // "Enable S/N function" turning on runs its reaction, which sets SnFlags to 0x0F before
        // the two boxes read bits 5 and 6; a box that keeps its state shows the stored bits,
        // and "Customer Defined SN" ticks "SN In EEP Area" and "Enable Prog. EEP" in turn.
        const Case cases[] = {
            {127, -1, -1, 0, 0x00, "0x00000000", "0xFFFFFFFF", "0x0003F0", false, false},
            {7, 3, 500, 500, 0x6F, "0x00ABCDEF", "0xFFFFFFFF", "0x0000FFF0", false, false},
            {31, 5, 2, 2, 0x6F, "0x00ABCDEF", "0xFFFFFFFF", "0x0000FFF0", true, true},
        };
        for (const Case &c : cases) {
            Ctrl.ClockCode = c.ClockCode;
            Ctrl.MaxCount = c.MaxCount;
            Ctrl.InTime = 0;          // 0 ms lies below the field's 300
            Ctrl.OffTime = 20;        // 600 ms
            Ctrl.PowerStable = 12;
            Ctrl.OptFlags1 = 0x84;    // 5.0 V, mute, EEPROM off
            Ctrl.OptFlags2 = 0x04;
            Ctrl.OptFlags3 = 0x01;    // keep the supply on
            Ctrl.FdivValue = 19;
            Ctrl.ScanMode = 83;
            Ctrl.ProjectFlags = 0x70;
            Sn.SnFlags = c.SnFlags;
            Sn.SnValue = 0x00ABCDEF;
            Sn.SnHighWord = -1;
            Sn.SnAddress = 0xFFF0;
            Sn.SnGain = 3;
            Sn.SnLength = 5;
            W->ApplySettingsToForm();
            QCOMPARE(W->OptionControl<QComboBox>("ComBoxSpdCLK")->currentIndex(), c.ClockItem);
            QCOMPARE(W->SpinEditNum->value(), c.SpinNum);
            QCOMPARE(W->SNEdit->text().toStdString(), std::string(c.Sn));
            QCOMPARE(W->EditSNHW->text().toStdString(), std::string(c.HighWord));
            QCOMPARE(W->AddrEdit->text().toStdString(), std::string(c.Addr));
            QCOMPARE(W->CheckBoxSN->isChecked(), c.SnFlags != 0);
            QCOMPARE(W->SpinEditIn->value(), 300);
            QCOMPARE(W->SpinEditOut->value(), 600);
            QCOMPARE(W->OptionControl<QSpinBox>("SpinEditPwr")->value(), 120);
            QCOMPARE(W->RadioGpVolt->ItemIndex(), 1);
            QVERIFY(W->OptionControl<QCheckBox>("ChkBoxMute")->isChecked());
            QCOMPARE(W->ChkBoxSNEE->isChecked(), c.SnInEep);
            QCOMPARE(W->ChkBoCuSN->isChecked(), c.Customer);
            QCOMPARE(W->ChkBoxEnEep->isChecked(), c.Customer);
            QVERIFY(W->ChkBoxFlshDrv->isChecked());
            QVERIFY(!W->ChkPCFxProt->isChecked());
            QVERIFY(!W->OptionControl<QCheckBox>("ChkBoxShutPow")->isChecked());
            QVERIFY(!W->ChkBoxStrChip->isChecked());
            QCOMPARE(W->SpinEditGain->value(), 3);
            QCOMPARE(W->SpinEditSNL->value(), 5);
            QCOMPARE(W->SpinEditMKV->value(), 19);
            QVERIFY(W->ChkBoxPSDN->isChecked());
            QCOMPARE(CurChip.FprotOption, uint8_t{1});
            QCOMPARE(CurChip.Lpc55DriverFlag, uint8_t{1});
            QCOMPARE(CurChip.Lpc80Flag, uint8_t{1});
        }
    }

    // The option table names the window's controls: a name that misses its control would leave
    // that control unset by every project load. A restored bit shows both ways.
    void theOptionTableNamesTheWindowsControls()
    {
        Start();
        for (const TOptionControl &row : OptionControls()) {
            QWidget *control = W->findChild<QWidget *>(QLatin1String(row.Control));
            QVERIFY2(control, row.Control);
            if (!row.Restored || row.Kind != TOptionKind::Bit)
                continue;
            // The S/N boxes count while the S/N function is on (switching it on resets the flags).
            const uint8_t base = row.Group == TOptionGroup::SnBoxes ? SnFlag::On : 0;
            W->CheckBoxSN->setChecked(base != 0);
            for (bool set : {true, false}) {
                row.Set(set ? base | row.Bit : base);
                W->ApplySettingsToForm();
                const auto *box = qobject_cast<QCheckBox *>(control);
                const bool shown = box ? box->isChecked() : W->RadioGpVolt->ItemIndex() == 1;
                QVERIFY2(shown == (set != row.Inverse), row.Control);
            }
        }
    }

    void failedOrMissingProjectsChangeNoControl()
    {
        Start();
        ChooseInWindow(1, 0);
        const QString name = W->MCUNameEdit->text();
        W->MemoClear();
        QVERIFY(!W->LoadProject(Path("missing.TVK")));
        QVERIFY(Boxes.empty());
        QCOMPARE(W->MemoLineCount(), 1);
        QVERIFY(MemoTexts(W->MemoLines())[0].rfind("Load Zorvik Project file of \"" + Path("missing.TVK") + "\" at ", 0) == 0);

        tebrin::test::WriteText(Path("bad.TVK"), "Zorvix, not a project");
        Open("bad.TVK");
        QCOMPARE(Boxes.back().Text, std::string("Not Valid Zorvik Project File!"));
        QCOMPARE(W->MCUNameEdit->text(), name);
        QCOMPARE(FileLoaded, uint8_t{0});
    }

    // Once the project is loaded, block transfers start at the row of the project's own flash
    // start, not at the previous part's.
    void aLoadedS12zPartTransfersFromItsOwnFlashStart()
    {
        Start();
        ChooseInWindow(22, 0);
        LoadHex("s12z.hex", 0x50);
        Save("s12z.TVK");
        const uint32_t start = CurChip.FlashStart;
        QVERIFY(start > 0x3FFFFF);
        ChooseInWindow(1, 0);
        QCOMPARE(CurChip.FlashBase, 0u);
        Open("s12z.TVK");
        QCOMPARE(CurChip.FlashStart, start);
        QCOMPARE(CurChip.FlashBase, start & 0x3FFFFFu);
    }

    // "Enable Prog. EEP" left ticked by a part with EEPROM is disabled, not cleared, when a part
    // without EEPROM is chosen: neither the save nor a loaded project then asks for EEPROM data.
    void aPartWithoutEepromTransfersNoEepromData()
    {
        Start();
        ChooseInWindow(1, 0);
        QVERIFY(W->ChkBoxEnEep->isEnabled());
        W->ChkBoxEnEep->setChecked(true);
        ChooseInWindow(18, 0);
        QVERIFY(!W->ChkBoxEnEep->isEnabled());
        QVERIFY(W->ChkBoxEnEep->isChecked());
        LoadHex("noeep.hex", 0x20);
        Save("noeep.TVK");
        QCOMPARE(Ctrl.EepEnabled, uint8_t{0});
        QCOMPARE(Ctrl.OptFlags1 & 0x08, 0);

        // A project that stores the EEPROM bit for such a part ticks the box again (the stored
        // settings are shown as they are), yet an operation still leaves EEPROM data out.
        Ctrl.OptFlags1 |= 0x08;
        W->ApplySettingsToForm();
        QVERIFY(W->ChkBoxEnEep->isChecked());
        W->CollectControlSettings();
        QCOMPARE(Ctrl.EepEnabled, uint8_t{0});
        QCOMPARE(Ctrl.OptFlags1 & 0x08, 0);
    }

    // A project of no flash bytes: the range ends below its start and holds nothing to show,
    // sum or save.
    void aProjectWithoutFlashBytesHasAnEmptyRange()
    {
        Start();
        QVERIFY(tebrin::test::ChoosePart("LPC802M001JDH16"));
        CurChip.FlashSizeKB = 0;
        Ctrl.ProjectFlags = 0x40;   // LPC80x: the range save leaves out the last 128 bytes
        std::memset(FlashImage, 0x01, tebrin::FlashImageSize);
        WriteProjectFile(Path("empty.TVK"), 0x16);
        Boxes.clear();
        Open("empty.TVK");
        QCOMPARE(Boxes.back().Text, std::string("Project File Open Success!"));
        QCOMPARE(CurChip.FlashEnd, 0xFFFFFFFFu);
        QCOMPARE(W->HexViewer->model()->rowCount(), 0);
        QCOMPARE(Sums.ChipAcc32, 0);
        QCOMPARE(Sums.ChipCrcSum, uint16_t{0});
        QCOMPARE(FlashImage[0x3FFFFF], uint8_t{0x01});
        NextFile = Path("range.bin");
        W->FileSaveBtnClick();
        QCOMPARE(QFileInfo(QString::fromStdString(Path("range.bin"))).size(), qint64(0));
    }

    // A project made from an object file downloads what the object file downloads, also after
    // another part was shown in between.
    void aProjectDownloadsWhatItsObjectFileDownloads()
    {
        Start();
        W->Timer1->stop();
        W->Timer2->stop();
        struct Case {
            int Series, Index, OtherSeries, OtherIndex;
        };
        bool eepromDownloaded = false;
        for (const Case &c : {Case{22, 0, 1, 0}, Case{1, 3, 22, 0}, Case{18, 0, 16, 0}}) {
            ChooseInWindow(c.Series, c.Index);
            tebrin::test::WriteText(Path("obj.hex"), ObjectText(uint8_t(c.Series)));
            NextFile = Path("obj.hex");
            W->FileOpenBtnClick();
            // An LPC55xxx part in a build without its flash driver: both downloads are refused.
            const bool refused = Lpc55DriverWithheld();
            SimChannel fromObject;
            Connect(fromObject);
            W->SpdBtnDownLoadClick();
            Pump(fromObject);
            QCOMPARE(fromObject.Model.restarts, refused ? 0 : 1);
            QCOMPARE(fromObject.Model.job.flashBlocks > 0, !refused);
            eepromDownloaded |= CurChip.EepSize != 0 && fromObject.Model.job.eepBlocks > 0;
            Save("obj.TVK");

            ChooseInWindow(c.OtherSeries, c.OtherIndex);
            LoadHex("other.hex", 0xC3);
            Open("obj.TVK");
            QCOMPARE(FileLoaded, uint8_t{1});
            SimChannel fromProject;
            Connect(fromProject);
            W->SpdBtnDownLoadClick();
            Pump(fromProject);
            QCOMPARE(fromProject.Model.restarts, refused ? 0 : 1);
            if (refused)
                QCOMPARE(MemoTexts(W->MemoLines()).back(), std::string(Lpc55DriverWithheldLine));
            else
                CompareJobs(fromObject.Model.job, fromProject.Model.job);
            if (QTest::currentTestFailed())
                return;
            SendFrameHook = nullptr;
        }
        QVERIFY(eepromDownloaded);
    }

    void theCommandLineProjectLoadsWithoutABox()
    {
        Start();
        ChooseInWindow(1, 0);
        LoadHex("cl.hex", 0x20);
        Save("cl.TVK");
        W.reset();
        ResetSharedState();
        Boxes.clear();
        // The search's end is ticked by hand below.
        QVERIFY(ShowStartupWindowUnticked(W, {Path("cl.TVK"), "off"}));
        QCOMPARE(CommandLineMode, uint8_t{1});
        QCOMPARE(UnattendedOff, uint8_t{1});
        QCOMPARE(W->MCUNameEdit->text(), QStringLiteral("MKE02Z16VLC2(R)"));
        QCOMPARE(FileLoaded, uint8_t{1});
        QVERIFY(MemoHas("Project File Open Success!"));
        QVERIFY(Boxes.empty());

        // Once every listed port has answered, the project is loaded again and downloaded.
        SimChannel sim;
        Connect(sim);
        W->Timer2Timer();
        Pump(sim);
        SendFrameHook = nullptr;
        QCOMPARE(sim.Model.restarts, 1);
        QCOMPARE(sim.Model.job.chipName, std::string("MKE02Z16VLC2(R)"));
        QCOMPARE(sim.Model.job.fileName, std::string("cl.hex"));
        QCOMPARE(sim.Model.job.flashImage[0], uint8_t{0x20});
        QCOMPARE(DownloadsDone, uint8_t{1});

        // A path that names something other than a regular file is logged, a folder being as
        // missing as an absent file; the start-up still goes on.
        QVERIFY(::mkfifo(Path("pipe.TVK").c_str(), 0600) == 0);
        const struct {
            std::string path;
            bool openFails;
        } cases[] = {{Path("pipe.TVK"), true}, {Dir->path().toStdString(), false}};
        for (const auto &c : cases) {
            W.reset();
            ResetSharedState();
            // The start-up's load alone: the search's end, which names a missing project in a
            // box, is another test's.
            QVERIFY(ShowStartupWindowUnticked(W, {c.path}));
            QVERIFY(Boxes.empty());
            QCOMPARE(MemoHasPrefix("Cannot open file"), c.openFails);
            QCOMPARE(FileLoaded, uint8_t{0});
        }
    }

    void theReadAddressIsAlignedDownAndTheLengthBounded()
    {
        Start();
        TSetAddressForm *d = SetAddressForm;
        QVERIFY(d);
        struct Case {
            const char *Text;
            uint32_t Addr;
        };
        for (const Case &c : {Case{" 0x10F", 0x100}, Case{"$2A5", 0x2A0}, Case{"300", 0x120}, Case{"  x1F", 0x10},
                              Case{"0xFFFFFFFF", 0xFFFFFFF0}}) {
            d->EditAddr->setText(QString::fromLatin1(c.Text));
            d->SpinEditRD->setValue(64);
            d->BitBtnOKClick();
            QCOMPARE(d->result(), int(QDialog::Accepted));
            QCOMPARE(Ctrl.ReadAddr, c.Addr);
            QCOMPARE(Ctrl.ReadLen, uint16_t{64});
        }

        // No number: the error box, both values kept, the dialog closes with OK all the same.
        d->EditAddr->setText(QStringLiteral("0xZZ"));
        d->SpinEditRD->setValue(2048);
        d->setResult(0);
        d->BitBtnOKClick();
        QCOMPARE(Boxes.size(), size_t(1));
        QVERIFY(Boxes[0].IsError);
        QCOMPARE(d->result(), int(QDialog::Accepted));
        QCOMPARE(Ctrl.ReadAddr, 0xFFFFFFF0u);
        QCOMPARE(Ctrl.ReadLen, uint16_t{64});

        // A length typed below the range and confirmed with Enter in the field itself.
        d->EditAddr->setText(QStringLiteral("0x200"));
        bool done = false;
        WhenModalShown<TSetAddressForm>(W.get(), [&done](TSetAddressForm &form) {
            SaveScreenshot(&form, QStringLiteral("read_address_dialog"));
            form.SpinEditRD->setFocus();
            form.SpinEditRD->selectAll();
            QTest::keyClicks(form.SpinEditRD, "5");
            QTest::keyClick(form.SpinEditRD, Qt::Key_Return);
            done = true;
        });
        QCOMPARE(d->exec(), int(QDialog::Accepted));
        QVERIFY(done);
        QCOMPARE(Ctrl.ReadAddr, 0x200u);
        QCOMPARE(Ctrl.ReadLen, uint16_t{16});
    }
};

QTEST_MAIN(MainZeqProjectTest)
#include "main_zeq_project_test.moc"
