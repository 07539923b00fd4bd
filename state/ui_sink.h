// The one way the core reaches the main window: memo lines, the information panel, status-bar
// panels, message boxes, view refreshes, the channel gauges, the S/N field, the channel failures
// of an unattended run, and the family set-up's option boxes and S08 timing. The window installs
// its own sink; without one the core logs into a headless sink that tests can read and script.
#pragma once

#include "state/gauge_model.h"
#include "state/log_store.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <deque>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Buttons and results of the modal message boxes (the window library's codes).
enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
enum TMsgDlgBtn : unsigned {
    mbYes = 1u << 0, mbNo = 1u << 1, mbOK = 1u << 2, mbCancel = 1u << 3,
    mbAbort = 1u << 4, mbRetry = 1u << 5, mbIgnore = 1u << 6
};
enum TModalResult { mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6, mrNo = 7 };

// The main-window option boxes that the family options read, at their start-up states.
struct TFamilyOptionControls {
    bool UseFlashLoader = true;   // "Use Flash Loader"
    bool ProtectPcf = true;       // "Protect Chip (For PCFxx)"
    bool SnInEepArea = false;     // "SN In EEP Area"
};

class TUiSink {
public:
    virtual ~TUiSink() = default;

    // Information memo.
    virtual void MemoAppend(const std::string &line) = 0;
    virtual int MemoLineCount() const = 0;
    // Hands the memo's lines to visit one by one, first to last, as UTF-8; a line's text lives only
    // for its call, so the memo is never copied whole.
    virtual void ForEachMemoLine(const std::function<void(std::string_view line)> &visit) const = 0;
    // The memo's lines as a copy, for those that need them all at once.
    std::vector<std::string> MemoLines() const
    {
        std::vector<std::string> lines;
        ForEachMemoLine([&lines](std::string_view line) { lines.emplace_back(line); });
        return lines;
    }
    virtual void MemoClear() = 0;
    // Hands the bytes of a log file of the memo (each line ended by CR LF) to write, in pieces,
    // first to last, as long as write returns true. The log saves write the memo this way; a sink
    // that keeps the bytes so gives them as they are, the others build them from the line walk.
    virtual void WriteMemoBytes(const std::function<bool(std::span<const uint8_t> piece)> &write) const;

    virtual void SetInfoPanel(const std::string &text) = 0;
    virtual void SetStatusPanel(int index, const std::string &text) = 0;

    // Modal boxes: a plain message, and a typed box with buttons that returns a TModalResult.
    virtual void ShowMessage(const std::string &text) = 0;
    virtual int MessageDlg(const std::string &text, TMsgDlgType type, unsigned buttons) = 0;

    // Views of the images.
    virtual void RefreshFlashView() {}
    virtual void RefreshEepView() {}
    virtual void RedrawFlashRowsAt(uint32_t /*addr*/) {}
    virtual void RedrawEepRowsAt(uint32_t /*addr*/) {}

    // The progress gauge of channel ch (0 to 3); null while the sink shows none.
    virtual TGaugeModel *ChannelGauges(int /*ch*/) { return nullptr; }

    // Serial numbers: after every good chip the S/N field may move past the numbers used; a
    // Download that moved S/N Initial (Sn.SnValue) on shows the new value.
    virtual void AdvanceSnField() {}
    virtual void ShowSnValue(uint32_t /*value*/) {}

    // A channel line that says an operation or a programmer failed, as "C<ch+1>: <text>".
    virtual void ChannelFailed(const std::string & /*line*/) {}

    // The family set-up: the option boxes it reads (a sink without them answers with their
    // start-up states), and the FDIV and sync-time spin edits it fills (the latter shows
    // SyncTime / 10).
    virtual TFamilyOptionControls FamilyOptionControls() const { return {}; }
    virtual void ShowS08Timing(int /*fdiv*/, int /*syncTenths*/) {}
};

// A sink without a window: keeps the memo in the program's own log store (so lines split at line
// breaks and invalid bytes are replaced as in the window), the status texts and four gauges,
// records every box and answers typed boxes from a queue of scripted answers (mrOk when none is
// queued); a test may script the S/N field's reactions and set the family option boxes, and reads
// the S08 timing it was shown.
class THeadlessUi : public TUiSink {
public:
    void MemoAppend(const std::string &line) override { Log.Append(line); }
    int MemoLineCount() const override { return static_cast<int>(std::min<size_t>(Log.LineCount(), INT_MAX)); }
    void ForEachMemoLine(const std::function<void(std::string_view line)> &visit) const override
    {
        Log.ForEachLine(visit);
    }
    void MemoClear() override { Log.Clear(); }
    void WriteMemoBytes(const std::function<bool(std::span<const uint8_t> piece)> &write) const override
    {
        Log.ForEachPiece(write);
    }
    void SetInfoPanel(const std::string &text) override { InfoPanel = text; }
    void SetStatusPanel(int index, const std::string &text) override
    {
        if (index >= 0 && index < 4)
            StatusPanels[index] = text;
    }
    void ShowMessage(const std::string &text) override { Boxes.push_back(text); }
    int MessageDlg(const std::string &text, TMsgDlgType, unsigned) override
    {
        Boxes.push_back(text);
        if (Answers.empty())
            return mrOk;
        const int r = Answers.front();
        Answers.pop_front();
        return r;
    }
    void RefreshFlashView() override { ++FlashRefreshes; }
    void RefreshEepView() override { ++EepRefreshes; }
    TGaugeModel *ChannelGauges(int ch) override { return ch >= 0 && ch < 4 ? &Gauges[ch] : nullptr; }
    void AdvanceSnField() override
    {
        if (OnAdvanceSnField)
            OnAdvanceSnField();
    }
    void ShowSnValue(uint32_t value) override
    {
        if (OnShowSnValue)
            OnShowSnValue(value);
    }
    void ChannelFailed(const std::string &line) override { Failures.push_back(line); }
    TFamilyOptionControls FamilyOptionControls() const override { return FamilyControls; }
    void ShowS08Timing(int fdiv, int syncTenths) override
    {
        ShownFdiv = fdiv;
        ShownSync = syncTenths;
    }

    // Back to a new sink's state: nothing logged, shown, recorded or scripted.
    void Reset()
    {
        Log.Clear();
        InfoPanel.clear();
        for (std::string &s : StatusPanels)
            s.clear();
        Boxes.clear();
        Answers.clear();
        FlashRefreshes = EepRefreshes = 0;
        for (TGaugeModel &g : Gauges)
            g = TGaugeModel{};
        OnAdvanceSnField = nullptr;
        OnShowSnValue = nullptr;
        Failures.clear();
        FamilyControls = TFamilyOptionControls{};
        ShownFdiv = ShownSync = -1;
    }

    TLogStore Log;
    std::string InfoPanel;
    std::string StatusPanels[4];
    std::vector<std::string> Boxes;
    std::deque<int> Answers;
    int FlashRefreshes = 0;
    int EepRefreshes = 0;
    TGaugeModel Gauges[4];
    std::function<void()> OnAdvanceSnField;
    std::function<void(uint32_t)> OnShowSnValue;
    std::vector<std::string> Failures;
    TFamilyOptionControls FamilyControls;
    int ShownFdiv = -1;   // -1 until the set-up shows its timing
    int ShownSync = -1;
};

// The sink in force (the headless one until a window installs itself).
TUiSink &Ui();
// Installs a sink; nullptr returns to the built-in headless sink.
void SetUiSink(TUiSink *sink);
// The built-in headless sink, for tests.
THeadlessUi &HeadlessUi();
