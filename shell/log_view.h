// The information log on screen: a view of a TLogStore that lays out and draws only the lines in
// sight, so a log of a million lines costs the window nothing more than one of a hundred. It
// scrolls by lines, as an edit box of plain text does; a line either wraps at the view's width
// onto further rows of the font's height or runs on under a horizontal scroll bar.
//
// The view listens to its store. Lines that arrive are taken once the event loop turns, however
// many came meanwhile, so a burst costs one change of the scroll range and not one a line; a
// view scrolled to the end then follows the newest line, once a drag that selects in it ends.
// PageUp and PageDown move by what is in sight: the next page begins with the line after the
// last one wholly in sight (or with that line itself when only its top rows were), the one
// before ends with the line before the first.
//
// Text is selected as in a read-only edit box: by character with the mouse (drag, Shift+click,
// a word by double-click, a line by triple-click, a drag past the edge scrolling on while the
// button is held) and with the keyboard (a caret that Shift with the arrows, Home/End,
// PageUp/PageDown and Ctrl+Home/End extends). Ctrl+A takes all, Ctrl+C copies, lines joined by
// line feeds; a selection is also offered as the primary selection of X11.
#pragma once

#include "state/log_store.h"

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QElapsedTimer>
#include <QPoint>

#include <compare>
#include <cstddef>
#include <cstdint>
#include <deque>

class QMimeData;
class QTextLayout;

// A place in the log: a line and a character (a UTF-16 unit) in it, the caret standing before
// that character. Line LineCount at character 0 is the end of the log, after the newest line's
// line end, as the caret of an edit box can stand after the last line feed.
struct TLogPos {
    int Line = 0;
    int Col = 0;
    friend auto operator<=>(const TLogPos &, const TLogPos &) = default;
};

class TLogView : public QAbstractScrollArea, private TLogListener {
public:
    explicit TLogView(TLogStore &store, QWidget *parent = nullptr);
    ~TLogView() override;

    // Long lines wrap at the view's width (the default) or run on under a horizontal scroll bar.
    void SetWrapping(bool wrap);

    // Takes the lines that arrived since the event loop last turned now rather than then.
    void TakeNewLines();

    // The first line in sight, and how many rows of the font's height fit whole.
    int FirstVisibleRow() const;
    int VisibleRowCount() const;
    int RowHeight() const { return FRowHeight; }
    // The line at a point of the viewport (clamped to the lines), -1 for an empty log.
    int RowAt(int y) const;
    // The place a click at a point of the viewport puts the caret.
    TLogPos PosAt(QPoint point) const;

    // The selection runs from its anchor to the caret, either way round; none when they meet.
    TLogPos Anchor() const { return FAnchor; }
    TLogPos Caret() const { return FCaret; }
    bool HasSelection() const { return FAnchor != FCaret; }
    void Select(TLogPos anchor, TLogPos caret);
    void SelectAll();
    void ClearSelection();
    // The selected text, lines joined by '\n' (a selection through a line's end includes it).
    QString SelectedText() const;
    QString TextBetween(TLogPos from, TLogPos to) const;
    void CopySelection() const;

    static constexpr int Margin = 4;   // the space around the text, as an edit box leaves it

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void timerEvent(QTimerEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

    // Offers a selection as the primary selection, where the system has one (X11 does; the
    // offscreen platform does not), and takes ownership of data.
    virtual void OfferPrimary(QMimeData *data);

private:
    friend class TLogSelectionData;

    void LinesAdded() override;
    void Cleared() override;

    int LineCount() const;
    int TextWidth() const;
    QString LineText(int line) const;
    // A line laid out as drawn: wrapped at the text width or on one row, row i i row heights down.
    void LayOutLine(QTextLayout &layout, int line) const;
    // Rows a line takes: one without wrapping.
    int RowsOf(int line) const;
    // The lines that fill the last page, counted afresh or extended by the lines added since.
    void CountTail();
    void ExtendTail();
    void UpdateRanges();
    void WidenTo(int width);
    void UpdateCursorShape();

    // Where paging from the first line in sight leads (the scroll bar's page actions).
    int PageDownFrom(int first) const;
    int PageUpFrom(int first) const;
    void PageAction(int action);

    TLogPos Clamp(TLogPos pos) const;
    // The top left of the caret's row at pos in the viewport, when that row is in sight.
    bool PointOf(TLogPos pos, QPoint &point) const;
    TLogPos NextChar(TLogPos pos, bool word) const;
    TLogPos PrevChar(TLogPos pos, bool word) const;
    TLogPos RowStep(TLogPos pos, int step);
    TLogPos RowEdge(TLogPos pos, bool end) const;
    TLogPos PageStep(bool down);
    void MoveCaret(TLogPos to, bool extend, bool keepColumn = false);
    void EnsureVisible(TLogPos pos);
    void DragTo(QPoint point);
    void EndDrag();
    void SelectionChanged();

    TLogStore &FStore;
    bool FWrap = true;
    int FRowHeight = 1;
    bool FTakePending = false;   // lines arrived and are not taken yet
    // The last page: its first line, the rows of each of its lines, their sum, and how many of
    // the store's lines it has seen. Scrolled to FTailFirst, the newest line is the last in sight.
    size_t FTailFirst = 0;
    std::deque<int> FTailRows;
    long long FTailSum = 0;
    size_t FTailSeen = 0;
    int FWidest = 0;      // the widest line drawn so far: the horizontal range

    TLogPos FAnchor;
    TLogPos FCaret;
    qreal FColumnX = -1;        // the caret's x kept over Up and Down, -1 when unset
    uint64_t FGeneration = 0;   // counts the clears: a place of an earlier log means nothing
    bool FDragging = false;
    int FHeldFollowAt = -1;     // where a drag held a view that followed the newest line, or -1
    QPoint FMouse;              // where the drag last was
    QBasicTimer FAutoScroll;    // scrolls on while a drag is held past an edge
    QElapsedTimer FSinceDoubleClick;
    QPoint FDoubleClickAt;
};
