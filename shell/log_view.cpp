#include "shell/log_view.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QStyleHints>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <algorithm>
#include <climits>

namespace {

int Clamped(size_t n) { return static_cast<int>(std::min<size_t>(n, INT_MAX)); }

constexpr int AutoScrollMs = 50;

} // namespace

// A selection offered as the primary selection: its text is made only when a program asks for
// it, so selecting all of a long log costs nothing until it is pasted. A place of a log that has
// since been cleared, or of a view that has gone, gives nothing.
class TLogSelectionData : public QMimeData {
public:
    TLogSelectionData(TLogView *view, TLogPos from, TLogPos to)
        : FView(view), FFrom(from), FTo(to), FGeneration(view->FGeneration)
    {
    }

    QStringList formats() const override { return {QStringLiteral("text/plain")}; }
    bool hasFormat(const QString &mime) const override { return IsText(mime); }

protected:
    QVariant retrieveData(const QString &mime, QMetaType type) const override
    {
        if (!IsText(mime) || !FView || FView->FGeneration != FGeneration)
            return {};
        const QString text = FView->TextBetween(FFrom, FTo);
        if (type.id() == QMetaType::QByteArray)
            return text.toUtf8();
        return text;
    }

private:
    static bool IsText(const QString &mime)
    {
        return mime == QLatin1String("text/plain") || mime == QLatin1String("text/plain;charset=utf-8");
    }

    QPointer<TLogView> FView;
    TLogPos FFrom;
    TLogPos FTo;
    uint64_t FGeneration;
};

TLogView::TLogView(TLogStore &store, QWidget *parent) : QAbstractScrollArea(parent), FStore(store)
{
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FRowHeight = std::max(1, fontMetrics().height());
    // The scroll bar's page actions (its trough, the keys) go by what is in sight, not by rows.
    connect(verticalScrollBar(), &QAbstractSlider::actionTriggered, this, [this](int action) { PageAction(action); });
    FStore.SetListener(this);
    CountTail();
    UpdateCursorShape();
}

TLogView::~TLogView()
{
    if (FStore.Listener() == static_cast<TLogListener *>(this))
        FStore.SetListener(nullptr);
}

void TLogView::SetWrapping(bool wrap)
{
    FWrap = wrap;
    setHorizontalScrollBarPolicy(wrap ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    FWidest = 0;
    CountTail();
    viewport()->update();
}

int TLogView::LineCount() const { return Clamped(FStore.LineCount()); }

int TLogView::TextWidth() const { return std::max(1, viewport()->width() - 2 * Margin); }

int TLogView::VisibleRowCount() const
{
    return std::max(1, (viewport()->height() - 2 * Margin) / FRowHeight);
}

int TLogView::FirstVisibleRow() const { return verticalScrollBar()->value(); }

QString TLogView::LineText(int line) const
{
    const std::string_view text = FStore.Line(static_cast<size_t>(line));
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

void TLogView::LayOutLine(QTextLayout &layout, int line) const
{
    layout.setText(LineText(line));
    layout.setFont(font());
    // As an edit box of plain text wraps: at a word boundary, or anywhere in a word longer than
    // the width.
    QTextOption option;
    option.setWrapMode(FWrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    for (int row = 0;; ++row) {
        QTextLine l = layout.createLine();
        if (!l.isValid())
            break;
        l.setLineWidth(TextWidth());
        l.setPosition(QPointF(0, row * FRowHeight));
    }
    layout.endLayout();
}

int TLogView::RowsOf(int line) const
{
    if (!FWrap)
        return 1;
    QTextLayout layout;
    LayOutLine(layout, line);
    return std::max(1, layout.lineCount());
}

// ---------------------------------------------------------------------------------------------
// Lines arriving, the scroll range

void TLogView::CountTail()
{
    FTailRows.clear();
    FTailSum = 0;
    const size_t count = FStore.LineCount();
    const int visible = VisibleRowCount();
    size_t first = count;
    // Lines back from the newest while they fit; the newest always counts.
    while (first > 0) {
        const int rows = RowsOf(Clamped(first - 1));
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
    const size_t count = FStore.LineCount();
    if (count < FTailSeen || count - FTailSeen > static_cast<size_t>(VisibleRowCount())) {
        CountTail();
        return;
    }
    const int visible = VisibleRowCount();
    for (; FTailSeen < count; ++FTailSeen) {
        const int rows = RowsOf(Clamped(FTailSeen));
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
    // A change of the scroll range costs the scroll area a queued call: one for all the lines
    // that arrive before the event loop turns, never one a line.
    if (FTakePending)
        return;
    FTakePending = true;
    QMetaObject::invokeMethod(this, [this] { TakeNewLines(); }, Qt::QueuedConnection);
}

void TLogView::TakeNewLines()
{
    if (!FTakePending)
        return;
    FTakePending = false;
    QScrollBar *v = verticalScrollBar();
    const bool follow = v->value() >= v->maximum();
    ExtendTail();
    if (follow && FDragging) {
        // Text moving under a held button would select lines the mouse never went to: the view
        // waits where it is and follows again once the drag ends.
        if (FHeldFollowAt < 0)
            FHeldFollowAt = v->value();
    } else if (follow) {
        v->setValue(v->maximum());
    }
    UpdateCursorShape();
    viewport()->update();
}

void TLogView::Cleared()
{
    FWidest = 0;
    FAnchor = FCaret = TLogPos();
    FColumnX = -1;
    ++FGeneration;
    FDragging = false;
    FHeldFollowAt = -1;
    FAutoScroll.stop();
    CountTail();
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    UpdateCursorShape();
    viewport()->update();
}

void TLogView::WidenTo(int width)
{
    if (FWrap || width <= FWidest)
        return;
    FWidest = width;
    UpdateRanges();
}

void TLogView::UpdateCursorShape()
{
    // Over text a click places the caret; over an empty log it does nothing.
    viewport()->setCursor(LineCount() > 0 ? Qt::IBeamCursor : Qt::ArrowCursor);
}

// ---------------------------------------------------------------------------------------------
// Paging

int TLogView::PageDownFrom(int first) const
{
    const int count = LineCount();
    const int visible = VisibleRowCount();
    int line = first;
    int rows = 0;
    // Past the lines wholly in sight; a line only partly in sight comes next, from its top.
    while (line < count) {
        const int r = RowsOf(line);
        if (rows + r > visible)
            break;
        rows += r;
        ++line;
    }
    return std::max(line, first + 1);
}

int TLogView::PageUpFrom(int first) const
{
    const int visible = VisibleRowCount();
    int line = first;
    int rows = 0;
    // The page that ends with the line before the first in sight, at least that line.
    while (line > 0) {
        const int r = RowsOf(line - 1);
        if (line != first && rows + r > visible)
            break;
        rows += r;
        --line;
    }
    return line;
}

void TLogView::PageAction(int action)
{
    QScrollBar *v = verticalScrollBar();
    // The slider has moved by its page step already, the value not yet: paging starts from it.
    if (action == QAbstractSlider::SliderPageStepAdd)
        v->setSliderPosition(std::min(PageDownFrom(v->value()), v->maximum()));
    else if (action == QAbstractSlider::SliderPageStepSub)
        v->setSliderPosition(PageUpFrom(v->value()));
}

// ---------------------------------------------------------------------------------------------
// Places and points

TLogPos TLogView::Clamp(TLogPos pos) const
{
    const int count = LineCount();
    if (pos.Line < 0)
        return {};
    if (pos.Line >= count)
        return {count, 0};
    pos.Col = std::clamp(pos.Col, 0, int(LineText(pos.Line).size()));
    return pos;
}

int TLogView::RowAt(int y) const
{
    const int count = LineCount();
    if (count == 0)
        return -1;
    const TLogPos pos = PosAt(QPoint(Margin, y));
    return std::min(pos.Line, count - 1);
}

TLogPos TLogView::PosAt(QPoint point) const
{
    const int count = LineCount();
    const int x = point.x() - Margin + horizontalScrollBar()->value();
    int line = FirstVisibleRow();
    // Above the text: the first line in sight, on its top row.
    int y = std::max(point.y(), Margin);
    int top = Margin;
    for (; line < count; ++line) {
        QTextLayout layout;
        LayOutLine(layout, line);
        const int rows = std::max(1, layout.lineCount());
        if (y < top + rows * FRowHeight) {
            if (layout.lineCount() == 0)
                return {line, 0};
            const int row = std::clamp((y - top) / FRowHeight, 0, layout.lineCount() - 1);
            const QTextLine l = layout.lineAt(row);
            int col = l.xToCursor(x);
            // The end of a wrapped row is the start of the next: stay on this one.
            if (row + 1 < layout.lineCount() && col >= l.textStart() + l.textLength() && col > l.textStart())
                col = l.textStart() + l.textLength() - 1;
            return {line, col};
        }
        top += rows * FRowHeight;
    }
    return {count, 0};
}

bool TLogView::PointOf(TLogPos pos, QPoint &point) const
{
    const int first = FirstVisibleRow();
    if (pos.Line < first || pos.Line - first > VisibleRowCount())
        return false;
    int top = Margin;
    for (int line = first; line < pos.Line; ++line)
        top += RowsOf(line) * FRowHeight;
    int x = 0;
    if (pos.Line < LineCount()) {
        QTextLayout layout;
        LayOutLine(layout, pos.Line);
        if (layout.lineCount() > 0) {
            const QTextLine l = layout.lineForTextPosition(pos.Col);
            top += l.lineNumber() * FRowHeight;
            x = qRound(l.cursorToX(pos.Col));
        }
    }
    if (top + FRowHeight > viewport()->height())
        return false;
    point = QPoint(Margin + x - horizontalScrollBar()->value(), top);
    return true;
}

// ---------------------------------------------------------------------------------------------
// The selection

void TLogView::Select(TLogPos anchor, TLogPos caret)
{
    FAnchor = Clamp(anchor);
    FCaret = Clamp(caret);
    FColumnX = -1;
    viewport()->update();
    SelectionChanged();
}

void TLogView::SelectAll() { Select({}, {LineCount(), 0}); }

void TLogView::ClearSelection()
{
    FAnchor = FCaret;
    viewport()->update();
}

QString TLogView::TextBetween(TLogPos from, TLogPos to) const
{
    if (to < from)
        std::swap(from, to);
    from = Clamp(from);
    to = Clamp(to);
    QString text;
    const int last = std::min(to.Line, LineCount() - 1);
    for (int line = from.Line; line <= last; ++line) {
        const QString s = LineText(line);
        const int a = line == from.Line ? from.Col : 0;
        const int b = line == to.Line ? to.Col : int(s.size());
        text += QStringView(s).mid(a, std::max(0, b - a));
        if (line < to.Line)
            text += QLatin1Char('\n');
    }
    return text;
}

QString TLogView::SelectedText() const { return TextBetween(FAnchor, FCaret); }

void TLogView::CopySelection() const
{
    if (!HasSelection())
        return;
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(SelectedText());
}

void TLogView::SelectionChanged()
{
    if (HasSelection())
        OfferPrimary(new TLogSelectionData(this, std::min(FAnchor, FCaret), std::max(FAnchor, FCaret)));
}

void TLogView::OfferPrimary(QMimeData *data)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (clipboard && clipboard->supportsSelection())
        clipboard->setMimeData(data, QClipboard::Selection);
    else
        delete data;
}

// ---------------------------------------------------------------------------------------------
// The caret

TLogPos TLogView::NextChar(TLogPos pos, bool word) const
{
    const int count = LineCount();
    if (pos.Line >= count)
        return {count, 0};
    QTextLayout layout;
    LayOutLine(layout, pos.Line);
    if (pos.Col >= layout.text().size())
        return {pos.Line + 1, 0};
    return {pos.Line, layout.nextCursorPosition(pos.Col, word ? QTextLayout::SkipWords : QTextLayout::SkipCharacters)};
}

TLogPos TLogView::PrevChar(TLogPos pos, bool word) const
{
    if (pos.Col == 0) {
        if (pos.Line == 0)
            return pos;
        return {pos.Line - 1, int(LineText(pos.Line - 1).size())};
    }
    QTextLayout layout;
    LayOutLine(layout, pos.Line);
    return {pos.Line, layout.previousCursorPosition(pos.Col, word ? QTextLayout::SkipWords : QTextLayout::SkipCharacters)};
}

TLogPos TLogView::RowStep(TLogPos pos, int step)
{
    const int count = LineCount();
    if (count == 0)
        return {};
    int line = pos.Line;
    int row = 0;
    qreal x = 0;
    QTextLayout layout;
    if (line < count) {
        LayOutLine(layout, line);
        const QTextLine l = layout.lineForTextPosition(pos.Col);
        row = l.lineNumber();
        x = l.cursorToX(pos.Col);
    }
    if (FColumnX < 0)
        FColumnX = x;
    row += step;
    if (line < count && row >= 0 && row < layout.lineCount()) {
        // Another row of the same line.
    } else if (step < 0) {
        if (line == 0)
            return pos;
        --line;
        LayOutLine(layout, line);
        row = layout.lineCount() - 1;
    } else {
        if (line >= count - 1)
            return {count, 0};
        ++line;
        LayOutLine(layout, line);
        row = 0;
    }
    if (layout.lineCount() == 0)
        return {line, 0};
    const QTextLine l = layout.lineAt(row);
    int col = l.xToCursor(FColumnX);
    if (row + 1 < layout.lineCount() && col >= l.textStart() + l.textLength() && col > l.textStart())
        col = l.textStart() + l.textLength() - 1;
    return {line, col};
}

TLogPos TLogView::RowEdge(TLogPos pos, bool end) const
{
    if (pos.Line >= LineCount())
        return pos;
    QTextLayout layout;
    LayOutLine(layout, pos.Line);
    if (layout.lineCount() == 0)
        return {pos.Line, 0};
    const QTextLine l = layout.lineForTextPosition(pos.Col);
    if (!end)
        return {pos.Line, l.textStart()};
    int col = l.textStart() + l.textLength();
    // A wrapped row ends before the blank it broke at, not at the start of the next row.
    if (l.lineNumber() + 1 < layout.lineCount() && col > l.textStart())
        --col;
    return {pos.Line, col};
}

TLogPos TLogView::PageStep(bool down)
{
    QScrollBar *v = verticalScrollBar();
    QPoint at(Margin, Margin);
    const bool inSight = PointOf(FCaret, at);
    const int before = v->value();
    v->triggerAction(down ? QAbstractSlider::SliderPageStepAdd : QAbstractSlider::SliderPageStepSub);
    // Nowhere further to scroll: the caret goes to the end (or the start), as in an edit box.
    if (v->value() == before)
        return down ? TLogPos{LineCount(), 0} : TLogPos{};
    if (!inSight)
        at = QPoint(Margin, Margin);
    return PosAt(at + QPoint(0, 1));
}

void TLogView::MoveCaret(TLogPos to, bool extend, bool keepColumn)
{
    FCaret = Clamp(to);
    if (!extend)
        FAnchor = FCaret;
    if (!keepColumn)
        FColumnX = -1;
    EnsureVisible(FCaret);
    viewport()->update();
    if (extend)
        SelectionChanged();
}

void TLogView::EnsureVisible(TLogPos pos)
{
    QScrollBar *v = verticalScrollBar();
    const int count = LineCount();
    if (count == 0)
        return;
    if (pos.Line >= count) {
        v->setValue(v->maximum());
        return;
    }
    QTextLayout layout;
    LayOutLine(layout, pos.Line);
    const QTextLine l = layout.lineForTextPosition(pos.Col);
    const int row = l.isValid() ? l.lineNumber() : 0;
    const int first = v->value();
    const int visible = VisibleRowCount();
    if (pos.Line < first) {
        v->setValue(pos.Line);
    } else {
        // The rows down to the caret's, counted only while they could still fit.
        int rows = row + 1;
        for (int line = first; line < pos.Line && rows <= visible; ++line)
            rows += RowsOf(line);
        if (rows > visible) {
            int top = pos.Line;
            rows = row + 1;
            while (top > 0 && rows + RowsOf(top - 1) <= visible)
                rows += RowsOf(--top);
            v->setValue(top);
        }
    }
    if (!FWrap && l.isValid()) {
        QScrollBar *h = horizontalScrollBar();
        WidenTo(qCeil(l.naturalTextWidth()) + 1);
        const int x = qRound(l.cursorToX(pos.Col));
        const int width = TextWidth();
        if (x < h->value())
            h->setValue(x);
        else if (x >= h->value() + width)
            h->setValue(x - width + 1);
    }
}

// ---------------------------------------------------------------------------------------------
// Events

void TLogView::paintEvent(QPaintEvent *)
{
    QPainter p(viewport());
    const QPalette &pal = viewport()->palette();
    const int count = LineCount();
    const int x = Margin - horizontalScrollBar()->value();
    const int height = viewport()->height();
    const TLogPos from = std::min(FAnchor, FCaret);
    const TLogPos to = std::max(FAnchor, FCaret);
    const bool selecting = HasSelection();
    const bool caret = hasFocus();
    const int endMark = std::max(1, fontMetrics().horizontalAdvance(QLatin1Char(' ')));
    QTextCharFormat marked;
    marked.setBackground(pal.brush(QPalette::Highlight));
    marked.setForeground(pal.brush(QPalette::HighlightedText));
    p.setPen(pal.color(QPalette::Text));
    int widest = 0;
    int y = Margin;
    int line = FirstVisibleRow();
    for (; line < count && y < height; ++line) {
        QTextLayout layout;
        LayOutLine(layout, line);
        const int rows = std::max(1, layout.lineCount());
        QList<QTextLayout::FormatRange> ranges;
        const bool inside = selecting && line >= from.Line && line <= to.Line;
        if (inside) {
            const int a = line == from.Line ? from.Col : 0;
            const int b = line == to.Line ? to.Col : int(layout.text().size());
            if (b > a)
                ranges.append({a, b - a, marked});
        }
        layout.draw(&p, QPointF(x, y), ranges);
        if (layout.lineCount() > 0)
            widest = std::max(widest, qCeil(layout.lineAt(0).naturalTextWidth()));
        // A selection that runs on past a line's end marks the end, as an edit box does.
        if (inside && line < to.Line) {
            const qreal end = layout.lineCount() > 0 ? layout.lineAt(layout.lineCount() - 1).naturalTextWidth() : 0;
            p.fillRect(QRectF(x + end, y + (rows - 1) * FRowHeight, endMark, FRowHeight), pal.brush(QPalette::Highlight));
        }
        if (caret && FCaret.Line == line)
            layout.drawCursor(&p, QPointF(x, y), FCaret.Col);
        y += rows * FRowHeight;
    }
    if (caret && FCaret.Line == count && line == count && y < height)
        p.fillRect(x, y, 1, FRowHeight, pal.brush(QPalette::Text));
    WidenTo(widest);
}

void TLogView::resizeEvent(QResizeEvent *event)
{
    TakeNewLines();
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
        TakeNewLines();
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
    const QPoint point = event->position().toPoint();
    const TLogPos pos = PosAt(point);
    // A third click soon after a double-click at the same spot takes the whole line.
    if (FSinceDoubleClick.isValid() && FSinceDoubleClick.elapsed() < QGuiApplication::styleHints()->mouseDoubleClickInterval() &&
        (point - FDoubleClickAt).manhattanLength() < QGuiApplication::styleHints()->startDragDistance()) {
        FSinceDoubleClick.invalidate();
        if (pos.Line < LineCount()) {
            FAnchor = {pos.Line, 0};
            FCaret = Clamp({pos.Line + 1, 0});
            FColumnX = -1;
            viewport()->update();
        }
        return;
    }
    FCaret = pos;
    if (!(event->modifiers() & Qt::ShiftModifier))
        FAnchor = pos;
    FColumnX = -1;
    FDragging = true;
    FMouse = point;
    viewport()->update();
}

void TLogView::DragTo(QPoint point)
{
    const QRect area = viewport()->rect();
    FMouse = point;
    const QPoint inside(std::clamp(point.x(), 0, area.width() - 1), std::clamp(point.y(), 0, area.height() - 1));
    const TLogPos pos = PosAt(inside);
    if (pos != FCaret) {
        FCaret = pos;
        viewport()->update();
    }
}

void TLogView::mouseMoveEvent(QMouseEvent *event)
{
    if (!FDragging || !(event->buttons() & Qt::LeftButton))
        return;
    const QPoint point = event->position().toPoint();
    DragTo(point);
    // Held past an edge, the drag scrolls on by itself until the mouse comes back or lets go.
    const QRect area = viewport()->rect();
    const bool beyond = point.y() < 0 || point.y() >= area.height() || (!FWrap && (point.x() < 0 || point.x() >= area.width()));
    if (beyond && !FAutoScroll.isActive())
        FAutoScroll.start(AutoScrollMs, this);
    else if (!beyond)
        FAutoScroll.stop();
}

void TLogView::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != FAutoScroll.timerId()) {
        QAbstractScrollArea::timerEvent(event);
        return;
    }
    if (!FDragging) {
        FAutoScroll.stop();
        return;
    }
    const QRect area = viewport()->rect();
    if (FMouse.y() < 0)
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    else if (FMouse.y() >= area.height())
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    if (!FWrap && FMouse.x() < 0)
        horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    else if (!FWrap && FMouse.x() >= area.width())
        horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    DragTo(FMouse);
}

void TLogView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseReleaseEvent(event);
        return;
    }
    EndDrag();
}

void TLogView::EndDrag()
{
    FDragging = false;
    FAutoScroll.stop();
    // A view held at the end during the drag follows again, unless the drag scrolled it up.
    QScrollBar *v = verticalScrollBar();
    if (FHeldFollowAt >= 0 && v->value() >= FHeldFollowAt)
        v->setValue(v->maximum());
    FHeldFollowAt = -1;
    SelectionChanged();
}

void TLogView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseDoubleClickEvent(event);
        return;
    }
    const QPoint point = event->position().toPoint();
    const TLogPos pos = PosAt(point);
    FSinceDoubleClick.start();
    FDoubleClickAt = point;
    FDragging = false;
    if (pos.Line >= LineCount())
        return;
    // A word: the letters, digits and underscores around the character clicked; a run of blanks;
    // or else the one character.
    const QString text = LineText(pos.Line);
    if (text.isEmpty())
        return;
    // Step by whole characters as drawn, so that a character outside the 16-bit range (two
    // units) or one with combining marks is never cut in two; a character counts by its first
    // code point.
    const int size = int(text.size());
    const auto kind = [&](int i) {
        const char32_t c = i + 1 < size && text.at(i).isHighSurrogate() && text.at(i + 1).isLowSurrogate()
                               ? QChar::surrogateToUcs4(text.at(i), text.at(i + 1))
                               : char32_t(text.at(i).unicode());
        if (QChar::isLetterOrNumber(c) || c == U'_')
            return 1;
        return QChar::isSpace(c) ? 2 : 0;
    };
    QTextBoundaryFinder chars(QTextBoundaryFinder::Grapheme, text);
    chars.setPosition(std::min(pos.Col, size - 1));
    if (!chars.isAtBoundary())
        chars.toPreviousBoundary();
    int a = int(chars.position());
    int b = int(chars.toNextBoundary());
    const int clicked = kind(a);
    if (clicked != 0) {
        chars.setPosition(a);
        for (qsizetype p = chars.toPreviousBoundary(); p >= 0 && kind(int(p)) == clicked; p = chars.toPreviousBoundary())
            a = int(p);
        chars.setPosition(b);
        while (b < size && kind(b) == clicked)
            b = int(chars.toNextBoundary());
    }
    FAnchor = {pos.Line, a};
    FCaret = {pos.Line, b};
    FColumnX = -1;
    viewport()->update();
}

void TLogView::keyPressEvent(QKeyEvent *event)
{
    if (event == QKeySequence::Copy) {
        CopySelection();
        return;
    }
    if (event == QKeySequence::SelectAll) {
        SelectAll();
        return;
    }
    const bool extend = event->modifiers() & Qt::ShiftModifier;
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    switch (event->key()) {
    case Qt::Key_Left: MoveCaret(PrevChar(FCaret, ctrl), extend); break;
    case Qt::Key_Right: MoveCaret(NextChar(FCaret, ctrl), extend); break;
    case Qt::Key_Up: MoveCaret(RowStep(FCaret, -1), extend, true); break;
    case Qt::Key_Down: MoveCaret(RowStep(FCaret, 1), extend, true); break;
    case Qt::Key_Home: MoveCaret(ctrl ? TLogPos{} : RowEdge(FCaret, false), extend); break;
    case Qt::Key_End: MoveCaret(ctrl ? TLogPos{LineCount(), 0} : RowEdge(FCaret, true), extend); break;
    case Qt::Key_PageUp: MoveCaret(PageStep(false), extend); break;
    case Qt::Key_PageDown: MoveCaret(PageStep(true), extend); break;
    default: QAbstractScrollArea::keyPressEvent(event); return;
    }
}

void TLogView::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
}

void TLogView::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
    // A menu or a message box that opens during a drag takes the button's release: the drag ends
    // here, or it would go on scrolling and selecting with the button long let go.
    if (FDragging)
        EndDrag();
    viewport()->update();
}

void TLogView::scrollContentsBy(int, int) { viewport()->update(); }
