// A channel's progress gauge without a widget: minimum 0, a maximum, a progress value, a
// foreground colour and the enabled state. The window's gauge widget draws it.
#pragma once

#include <cstdint>
#include <functional>

// Colours as the window library stores them (0x00BBGGRR).
constexpr uint32_t clBlue = 0xFF0000;
constexpr uint32_t clRed = 0x0000FF;

class TGaugeModel {
public:
    int MinValue() const { return 0; }
    int MaxValue() const { return Max; }
    int Progress() const { return Pos; }
    uint32_t ForeColor() const { return Color; }
    bool Enabled() const { return On; }

    // Clamped into [0, maximum in force].
    void SetProgress(int v)
    {
        if (v < 0)
            v = 0;
        if (v > Max)
            v = Max;
        Set(Pos, v);
    }
    // A maximum below the progress lowers the progress to it.
    void SetMaxValue(int v)
    {
        if (v < 0)
            v = 0;
        Set(Max, v);
        if (Pos > Max)
            Set(Pos, Max);
    }
    void SetForeColor(uint32_t c) { Set(Color, c); }
    void SetEnabled(bool e) { Set(On, e); }

    std::function<void()> OnChange;

private:
    template <typename T>
    void Set(T &field, T v)
    {
        if (field == v)
            return;
        field = v;
        if (OnChange)
            OnChange();
    }
    int Max = 100;
    int Pos = 0;
    uint32_t Color = clBlue;
    bool On = false;
};
