// The information log on screen: a view of a TLogStore that lays out and draws only the lines in
// sight, so a log of a million lines costs the window nothing more than one of a hundred. It
// scrolls by lines, as an edit box of plain text does; a line either wraps at the view's width
// onto further rows of the font's height or runs on under a horizontal scroll bar. It follows
// the newest line while it is scrolled to the end; the operator scrolls, selects whole lines
// with the mouse (Shift extends, Ctrl+A takes all) and copies them with Ctrl+C, each line
// followed by a line feed.
#pragma once

#include <QAbstractScrollArea>

#include <cstddef>
#include <deque>

class TLogStore;

class TLogView : public QAbstractScrollArea {
public:
    explicit TLogView(const TLogStore &store, QWidget *parent = nullptr);

    // Long lines wrap at the view's width (the default) or run on under a horizontal scroll bar.
    void SetWrapping(bool wrap);

    // The store gained lines at its end: the scroll range grows, and a view at the end follows.
    void LinesAdded();
    // The store was emptied.
    void Cleared();

    // The first line in sight, and how many rows of the font's height fit whole.
    int FirstVisibleRow() const;
    int VisibleRowCount() const;
    int RowHeight() const { return FRowHeight; }
    // The line at a point of the viewport (clamped to the lines), -1 for an empty log.
    int RowAt(int y) const;

    // Selected lines [first, last], or -1, -1.
    int SelectionFirst() const;
    int SelectionLast() const;
    void SelectLines(int first, int last);
    void ClearSelection();
    // The selected lines, each followed by '\n'.
    QString SelectedText() const;
    void CopySelection() const;

    static constexpr int Margin = 4;   // the space around the text, as an edit box leaves it

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    size_t LineCount() const;
    int TextWidth() const;
    // Rows a line takes: one without wrapping.
    int RowsOf(const QString &text) const;
    // The lines that fill the last page, counted afresh or extended by the lines added since.
    void CountTail();
    void ExtendTail();
    void UpdateRanges();
    void WidenTo(int width);
    QString RowText(int row) const;

    const TLogStore &FStore;
    bool FWrap = true;
    int FRowHeight = 1;
    // The last page: its first line, the rows of each of its lines, their sum, and how many of
    // the store's lines it has seen. Scrolled to FTailFirst, the newest line is the last in sight.
    size_t FTailFirst = 0;
    std::deque<int> FTailRows;
    long long FTailSum = 0;
    size_t FTailSeen = 0;
    int FWidest = 0;      // the widest line drawn so far: the horizontal range
    int FAnchor = -1;     // selection: where it began and where it ends now
    int FCurrent = -1;
};
