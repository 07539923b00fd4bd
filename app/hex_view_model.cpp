#include "app/hex_view_model.h"

#include <QFont>
#include <QHeaderView>
#include <QTableView>

namespace {

const char HexUpper[] = "0123456789ABCDEF";

} // namespace

THexViewModel::THexViewModel(QObject *parent) : QAbstractTableModel(parent) {}

void THexViewModel::Rebuild(std::span<const uint8_t> image, uint32_t firstImageRow, uint32_t firstAddress,
                            uint32_t rows)
{
    beginResetModel();
    Image = image;
    FirstImageRow = firstImageRow;
    FirstAddress = firstAddress;
    // A view has at most as many rows as a Qt model can count.
    Rows = rows > 0x7FFFFFFEu ? 0x7FFFFFFEu : rows;
    endResetModel();
}

void THexViewModel::Clear()
{
    beginResetModel();
    Rows = 0;
    endResetModel();
}

void THexViewModel::setRowCount(int rows)
{
    beginResetModel();
    Rows = rows > 0 ? static_cast<uint32_t>(rows) : 0;
    endResetModel();
}

void THexViewModel::RedrawRows(int64_t firstRow, int count)
{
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
        const uint32_t a = FirstAddress + r * 16;
        char buf[11] = {'0', 'x'};
        for (int i = 0; i < 8; ++i)
            buf[2 + i] = HexUpper[(a >> (28 - 4 * i)) & 15];
        return QString::fromLatin1(buf, 10);
    }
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
    if (section >= 1 && section <= 16)
        return QStringLiteral("  ") + QChar::fromLatin1(HexUpper[section - 1]);   // Format("  %x")
    return QString();
}

void SetupHexView(QTableView *view, THexViewModel *model)
{
    view->setModel(model);
    view->setFont(QFont(QStringLiteral("Monospace"), 9));
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setWordWrap(false);
    view->verticalHeader()->setVisible(false);
    // Fixed row heights keep a view of a hundred thousand rows instant.
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->verticalHeader()->setDefaultSectionSize(20);
    view->horizontalHeader()->setDefaultSectionSize(42);
    view->horizontalHeader()->setHighlightSections(false);
    view->setColumnWidth(0, 70);
    view->setColumnWidth(THexViewModel::ColumnCount - 1, 130);
}
