#include "shell/log_view.h"

#include "state/log_store.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>

#include <algorithm>
#include <climits>

namespace {

int Clamped(size_t n) { return static_cast<int>(std::min<size_t>(n, INT_MAX)); }

// A line laid out as an edit box of plain text wraps it: at a word boundary, or anywhere in a
// word longer than the width.
void LayOut(QTextLayout &layout, int width)
{
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
    }
    layout.endLayout();
}

} // namespace

TLogView::TLogView(const TLogStore &store, QWidget *parent) : QAbstractScrollArea(parent), FStore(store)
{
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setCursor(Qt::IBeamCursor);
    FRowHeight = std::max(1, fontMetrics().height());
    CountTail();
}

void TLogView::SetWrapping(bool wrap)
{
    FWrap = wrap;
    setHorizontalScrollBarPolicy(wrap ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    FWidest = 0;
    CountTail();
    viewport()->update();
}

size_t TLogView::LineCount() const { return FStore.LineCount(); }

int TLogView::TextWidth() const { return std::max(1, viewport()->width() - 2 * Margin); }

int TLogView::VisibleRowCount() const
{
    return std::max(1, (viewport()->height() - 2 * Margin) / FRowHeight);
}

int TLogView::FirstVisibleRow() const { return verticalScrollBar()->value(); }

int TLogView::RowsOf(const QString &text) const
{
    if (!FWrap)
        return 1;
    QTextLayout layout(text, font());
    LayOut(layout, TextWidth());
    return std::max(1, layout.lineCount());
}

void TLogView::CountTail()
{
    FTailRows.clear();
    FTailSum = 0;
    const size_t count = LineCount();
    const int visible = VisibleRowCount();
    size_t first = count;
    // Lines back from the newest while they fit; the newest always counts.
    while (first > 0) {
        const int rows = RowsOf(RowText(Clamped(first - 1)));
        if (!FTailRows.empty() && FTailSum + rows > visible)
            break;
        FTailRows.push_front(rows);
        FTailSum += rows;
        --first;
    }
    FTailFirst = first;
    FTailSeen = count;
    UpdateRanges();
}

void TLogView::ExtendTail()
{
    const size_t count = LineCount();
    if (count < FTailSeen || count - FTailSeen > static_cast<size_t>(VisibleRowCount())) {
        CountTail();
        return;
    }
    const int visible = VisibleRowCount();
    for (; FTailSeen < count; ++FTailSeen) {
        const int rows = RowsOf(RowText(Clamped(FTailSeen)));
        FTailRows.push_back(rows);
        FTailSum += rows;
        while (FTailRows.size() > 1 && FTailSum > visible) {
            FTailSum -= FTailRows.front();
            FTailRows.pop_front();
            ++FTailFirst;
        }
    }
    UpdateRanges();
}

void TLogView::UpdateRanges()
{
    // Lines beyond what an int counts (a log of hundreds of gigabytes) are out of reach, not wrong.
    verticalScrollBar()->setPageStep(VisibleRowCount());
    verticalScrollBar()->setSingleStep(1);
    verticalScrollBar()->setRange(0, Clamped(FTailFirst));
    const int width = viewport()->width();
    horizontalScrollBar()->setPageStep(std::max(1, width));
    horizontalScrollBar()->setSingleStep(std::max(1, fontMetrics().averageCharWidth() * 2));
    horizontalScrollBar()->setRange(0, FWrap ? 0 : std::max(0, FWidest + 2 * Margin - width));
}

void TLogView::LinesAdded()
{
    QScrollBar *v = verticalScrollBar();
    const bool follow = v->value() >= v->maximum();
    ExtendTail();
    if (follow)
        v->setValue(v->maximum());
    viewport()->update();
}

void TLogView::Cleared()
{
    FWidest = 0;
    FAnchor = FCurrent = -1;
    CountTail();
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    viewport()->update();
}

void TLogView::WidenTo(int width)
{
    if (FWrap || width <= FWidest)
        return;
    FWidest = width;
    UpdateRanges();
}

int TLogView::RowAt(int y) const
{
    const int count = Clamped(LineCount());
    if (count == 0)
        return -1;
    int row = FirstVisibleRow();
    if (y < Margin)
        return std::max(0, row - 1);
    // Down the lines in sight, each as many rows as it takes.
    int top = Margin;
    for (; row < count; ++row) {
        top += RowsOf(RowText(row)) * FRowHeight;
        if (y < top)
            return row;
        if (top >= viewport()->height())
            return std::min(row + 1, count - 1);
    }
    return count - 1;
}

int TLogView::SelectionFirst() const { return FAnchor < 0 ? -1 : std::min(FAnchor, FCurrent); }
int TLogView::SelectionLast() const { return FAnchor < 0 ? -1 : std::max(FAnchor, FCurrent); }

void TLogView::SelectLines(int first, int last)
{
    const int rows = Clamped(LineCount());
    if (rows == 0 || first < 0 || last < first) {
        ClearSelection();
        return;
    }
    FAnchor = std::min(first, rows - 1);
    FCurrent = std::min(last, rows - 1);
    viewport()->update();
}

void TLogView::ClearSelection()
{
    FAnchor = FCurrent = -1;
    viewport()->update();
}

QString TLogView::RowText(int row) const
{
    const std::string_view line = FStore.Line(static_cast<size_t>(row));
    return QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
}

QString TLogView::SelectedText() const
{
    QString text;
    if (FAnchor < 0)
        return text;
    const int last = std::min(SelectionLast(), Clamped(LineCount()) - 1);
    for (int row = SelectionFirst(); row <= last; ++row) {
        text += RowText(row);
        text += QLatin1Char('\n');
    }
    return text;
}

void TLogView::CopySelection() const
{
    if (FAnchor < 0)
        return;
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(SelectedText());
}

void TLogView::paintEvent(QPaintEvent *)
{
    QPainter p(viewport());
    const QFontMetrics fm = fontMetrics();
    const QPalette &pal = viewport()->palette();
    const int count = Clamped(LineCount());
    const int x = Margin - horizontalScrollBar()->value();
    const int width = viewport()->width();
    const int height = viewport()->height();
    const int first = SelectionFirst();
    const int last = SelectionLast();
    int widest = 0;
    int y = Margin;
    for (int row = FirstVisibleRow(); row < count && y < height; ++row) {
        const QString text = RowText(row);
        const bool selected = first >= 0 && row >= first && row <= last;
        const QColor ink = pal.color(selected ? QPalette::HighlightedText : QPalette::Text);
        if (!FWrap) {
            if (selected)
                p.fillRect(0, y, width, FRowHeight, pal.color(QPalette::Highlight));
            p.setPen(ink);
            p.drawText(x, y + fm.ascent(), text);
            widest = std::max(widest, fm.horizontalAdvance(text));
            y += FRowHeight;
            continue;
        }
        QTextLayout layout(text, font());
        LayOut(layout, TextWidth());
        const int rows = std::max(1, layout.lineCount());
        for (int i = 0; i < layout.lineCount(); ++i)
            layout.lineAt(i).setPosition(QPointF(0, i * FRowHeight));
        if (selected)
            p.fillRect(0, y, width, rows * FRowHeight, pal.color(QPalette::Highlight));
        p.setPen(ink);
        layout.draw(&p, QPointF(x, y));
        y += rows * FRowHeight;
    }
    WidenTo(widest);
}

void TLogView::resizeEvent(QResizeEvent *event)
{
    QScrollBar *v = verticalScrollBar();
    const bool follow = v->value() >= v->maximum();
    QAbstractScrollArea::resizeEvent(event);
    CountTail();
    if (follow)
        v->setValue(v->maximum());
}

void TLogView::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        FRowHeight = std::max(1, fontMetrics().height());
        FWidest = 0;
        CountTail();
        viewport()->update();
    }
}

void TLogView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const int row = RowAt(event->position().toPoint().y());
    if (row < 0)
        return;
    if (!(event->modifiers() & Qt::ShiftModifier) || FAnchor < 0)
        FAnchor = row;
    FCurrent = row;
    viewport()->update();
}

void TLogView::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton) || FAnchor < 0)
        return;
    const int y = event->position().toPoint().y();
    // Dragging past an edge scrolls on, a line at a time.
    if (y < 0)
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    else if (y >= viewport()->height())
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    const int row = RowAt(y);
    if (row >= 0 && row != FCurrent) {
        FCurrent = row;
        viewport()->update();
    }
}

void TLogView::keyPressEvent(QKeyEvent *event)
{
    if (event == QKeySequence::Copy) {
        CopySelection();
        return;
    }
    if (event == QKeySequence::SelectAll) {
        SelectLines(0, Clamped(LineCount()) - 1);
        return;
    }
    QScrollBar *v = verticalScrollBar();
    switch (event->key()) {
    case Qt::Key_Up: v->triggerAction(QAbstractSlider::SliderSingleStepSub); break;
    case Qt::Key_Down: v->triggerAction(QAbstractSlider::SliderSingleStepAdd); break;
    case Qt::Key_PageUp: v->triggerAction(QAbstractSlider::SliderPageStepSub); break;
    case Qt::Key_PageDown: v->triggerAction(QAbstractSlider::SliderPageStepAdd); break;
    case Qt::Key_Home: v->triggerAction(QAbstractSlider::SliderToMinimum); break;
    case Qt::Key_End: v->triggerAction(QAbstractSlider::SliderToMaximum); break;
    case Qt::Key_Left: horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub); break;
    case Qt::Key_Right: horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd); break;
    default: QAbstractScrollArea::keyPressEvent(event); return;
    }
}

void TLogView::scrollContentsBy(int, int) { viewport()->update(); }
