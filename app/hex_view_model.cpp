/*
 * Shows a byte image as a table of 16-byte rows: column 0 holds the row's address, columns 1 to 16
 * hold the bytes in hex, and any later column holds the row as text. Rebuild sets the bytes, the
 * first image row and the address that row is labelled with. Cell texts are made on demand in
 * CellText, and RedrawRows asks views to repaint a clamped range. HexViewFont and SetupHexView fit
 * a monospaced font and fixed sizes to the fixed column widths.
 */
#include "app/hex_view_model.h"

#include <QFont>
#include <QFontMetrics>
#include <QStyle>
#include <QHeaderView>
#include <QTableView>

#include <algorithm>

namespace {

// Indexed by a 4-bit value to give its upper-case hex digit.
const char HexUpper[] = "0123456789ABCDEF";

} // namespace

THexViewModel::THexViewModel(QObject *parent) : QAbstractTableModel(parent) {}

void THexViewModel::Rebuild(std::span<const uint8_t> image, uint32_t firstImageRow, uint32_t firstAddress,
                            uint32_t rows)
{
    // A full reset, because the bytes, the row offset and the row count can all change together.
    beginResetModel();
    Image = image;
    FirstImageRow = firstImageRow;
    FirstAddress = firstAddress;
    // A view has at most as many rows as a Qt model can count.
    Rows = rows > 0x7FFFFFFEu ? 0x7FFFFFFEu : rows;
    endResetModel();
}

void THexViewModel::setRowCount(int rows)
{
    beginResetModel();
    // A negative count leaves no rows.
    Rows = rows > 0 ? static_cast<uint32_t>(rows) : 0;
    endResetModel();
}

void THexViewModel::RedrawRows(int64_t firstRow, int count)
{
    // Clamps to the rows that exist: with 100 rows, (95, 10) repaints 95 to 99 and (-3, 5)
    // repaints 0 and 1; a range wholly outside emits nothing.
    const int64_t last = std::min<int64_t>(firstRow + count, Rows) - 1;
    const int64_t first = std::max<int64_t>(firstRow, 0);
    if (first > last)
        return;
    emit dataChanged(index(static_cast<int>(first), 0), index(static_cast<int>(last), ColumnCount - 1),
                     {Qt::DisplayRole});
}

QString THexViewModel::CellText(int row, int col) const
{
    if (row < 0 || static_cast<uint32_t>(row) >= Rows || col < 0 || col >= ColumnCount)
        return {};
    const uint32_t r = static_cast<uint32_t>(row);
    if (col == 0) {
        // With FirstAddress 0x08000000, row 2 is labelled "0x08000020"; the label comes from
        // FirstAddress, not from the image offset.
        const uint32_t a = FirstAddress + r * 16;
        char buf[11] = {'0', 'x'};
        // The most significant nibble comes first.
        for (int i = 0; i < 8; ++i)
            buf[2 + i] = HexUpper[(a >> (28 - 4 * i)) & 15];
        return QString::fromLatin1(buf, 10);
    }
    // Computed in 64 bits; a row that would run past the image's end shows empty byte and text
    // cells, while its address still shows.
    const uint64_t base = (static_cast<uint64_t>(FirstImageRow) + r) * 16;
    if (base + 16 > Image.size())
        return {};
    const uint8_t *p = Image.data() + base;
    if (col <= 16) {
        const uint8_t b = p[col - 1];
        const char buf[2] = {HexUpper[b >> 4], HexUpper[b & 15]};
        return QString::fromLatin1(buf, 2);
    }
    char text[16];
    for (int i = 0; i < 16; ++i)
        text[i] = (p[i] >= 0x20 && p[i] <= 0x7F) ? static_cast<char>(p[i]) : '.';
    return QString::fromLatin1(text, 16);
}

int THexViewModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(Rows);
}

int THexViewModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant THexViewModel::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid())
        return {};
    return CellText(index.row(), index.column());
}

QVariant THexViewModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Vertical)
        return section + 1;
    // Byte columns are headed "  0" to "  F"; the address and text columns have empty headers.
    if (section >= 1 && section <= 16)
        return QStringLiteral("  ") + QChar::fromLatin1(HexUpper[section - 1]);   // Format("  %x")
    return QString();
}

namespace {

// Room a cell of the given width leaves for its text: the grid line and the item view's text
// margin on either side are taken off.
int TextRoom(const QTableView *view, int columnWidth)
{
    const int margin = view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
    const int grid = view->showGrid() ? 1 : 0;
    return columnWidth - grid - 2 * margin;
}

int WidestAdvance(const QFontMetrics &fm, const QString &chars, int copies)
{
    int widest = 0;
    for (const QChar c : chars)
        widest = std::max(widest, fm.horizontalAdvance(QString(copies, c)));
    return widest;
}

// Whether the widest text of each kind of column fits: the address ("0x" and eight digits), a
// byte (two digits, or the header's "  F") and the 16-character text column.
bool HexTextsFit(const QTableView *view, const QFont &font)
{
    const QFontMetrics fm(font);
    const QString hex = QString::fromLatin1(HexUpper);
    QString printable;
    for (int c = 0x20; c <= 0x7F; ++c)
        printable += QChar(c);
    const int address = fm.horizontalAdvance(QStringLiteral("0x")) + WidestAdvance(fm, hex, 8);
    // A byte column must fit both its two-digit cells and its "  F"-style header.
    const int byte = std::max(WidestAdvance(fm, hex, 2), fm.horizontalAdvance(QStringLiteral("  ")) + WidestAdvance(fm, hex, 1));
    const int text = WidestAdvance(fm, printable, 16);
    // The font's height must also leave two pixels of the fixed row height.
    return address <= TextRoom(view, HexAddressColumnWidth) && byte <= TextRoom(view, HexByteColumnWidth) &&
           text <= TextRoom(view, HexTextColumnWidth) && fm.height() <= HexRowHeight - 2;
}

} // namespace

QFont HexViewFont(const QTableView *view)
{
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    // The largest size at which nothing is elided; the column widths are fixed.
    for (int px = 12; px > 6; --px) {
        font.setPixelSize(px);
        if (HexTextsFit(view, font))
            return font;
    }
    return font;
}

void SetupHexView(QTableView *view, THexViewModel *model)
{
    view->setModel(model);
    view->setFont(HexViewFont(view));
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setWordWrap(false);
    view->verticalHeader()->setVisible(false);
    // Fixed row heights keep a view of a hundred thousand rows instant.
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->verticalHeader()->setDefaultSectionSize(HexRowHeight);
    // Every column gets the byte width by default, and then the address and text columns are
    // widened.
    view->horizontalHeader()->setMinimumSectionSize(HexByteColumnWidth);
    view->horizontalHeader()->setDefaultSectionSize(HexByteColumnWidth);
    view->horizontalHeader()->setHighlightSections(false);
    view->setColumnWidth(0, HexAddressColumnWidth);
    // The text column is the last one.
    view->setColumnWidth(THexViewModel::ColumnCount - 1, HexTextColumnWidth);
}
