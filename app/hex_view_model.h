// The two hex views as a model over a memory image: 18 columns (address, 16 bytes, text), one
// row per 16-byte image row, each cell formatted when the view asks for it. A view of 1.5 MB
// (98,304 rows) is ready as soon as the model is reset.
#pragma once

#include <QAbstractTableModel>

#include <cstdint>
#include <span>

class QFont;
class QTableView;

class THexViewModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int ColumnCount = 18;

    explicit THexViewModel(QObject *parent = nullptr);

    // Shows rows data rows: data row r holds image row firstImageRow + r under the address
    // firstAddress + r x 16. Rows that fall past the image's end show empty cells.
    void Rebuild(std::span<const uint8_t> image, uint32_t firstImageRow, uint32_t firstAddress, uint32_t rows);
    // The grid's way of cutting the view back (0: header alone); more rows show further image rows.
    void setRowCount(int rows);
    // Repaints count data rows from data row firstRow with the image's present bytes; rows
    // outside the view are ignored, no row is added.
    void RedrawRows(int64_t firstRow, int count);

    // The grid's own row count, header row included (the header is the view's column header).
    int GridRowCount() const { return static_cast<int>(Rows) + 1; }
    // Text of data row row (0-based) and column col, as shown.
    QString CellText(int row, int col) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    std::span<const uint8_t> Image;
    uint32_t FirstImageRow = 0;
    uint32_t FirstAddress = 0;
    uint32_t Rows = 0;
};

// Column widths of both views (address, each byte, the text column) and their row height.
constexpr int HexAddressColumnWidth = 70;
constexpr int HexByteColumnWidth = 42;
constexpr int HexTextColumnWidth = 130;
constexpr int HexRowHeight = 20;

// The largest monospaced font in which the widest text of every column fits its width inside
// the view's cell margins, so no address, byte or text is elided.
QFont HexViewFont(const QTableView *view);

// Puts the model into the view with the grid's look: fixed-height rows, the font above, column 0
// 70 pixels wide, the byte columns 42 and column 17 130.
void SetupHexView(QTableView *view, THexViewModel *model);
