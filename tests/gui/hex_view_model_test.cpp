/*
 * Tests THexViewModel, the table model behind the hex views. As these tests use it, Rebuild(image,
 * first row, base address, row count) shows 16-byte rows of the image starting at the given row,
 * labelled from the base address. Each row has an address column, sixteen byte columns and a text
 * column. RedrawRows signals dataChanged only for rows inside the model, and SetupHexView binds
 * the model to a QTableView.
 */
#include "app/hex_view_model.h"

#include <QSignalSpy>
#include <QTableView>
#include <QtTest>

#include <vector>

class HexViewModelTest : public QObject {
    Q_OBJECT
private slots:
    void cellsOfARow()
    {
        std::vector<uint8_t> img(64, 0xFF);
        for (int i = 0; i < 16; ++i)
            img[16 + i] = static_cast<uint8_t>(0x1F + i);   // 0x1F is shown as '.', 0x20 on as text
        // Bytes 16..30 hold 0x1F..0x2D, and byte 31 becomes 0x80. The text column therefore reads
        // '.', then space through '-', then '.'.
        img[31] = 0x80;
        THexViewModel m;
        m.Rebuild(img, 1, 0x1000, 2);
        QCOMPARE(m.rowCount(), 2);
        // The grid has one more row than the model, 2 + 1.
        QCOMPARE(m.GridRowCount(), 3);
        QCOMPARE(m.columnCount(), 18);
        QCOMPARE(m.CellText(0, 0), QString("0x00001000"));
        QCOMPARE(m.CellText(1, 0), QString("0x00001010"));
        QCOMPARE(m.CellText(0, 1), QString("1F"));
        QCOMPARE(m.CellText(0, 16), QString("80"));
        QCOMPARE(m.CellText(0, 17), QString(". !\"#$%&'()*+,-."));
        // Row 1 shows image bytes 32..47, all 0xFF, which are shown as dots.
        QCOMPARE(m.CellText(1, 17), QString("................"));
        QCOMPARE(m.headerData(1, Qt::Horizontal).toString(), QString("  0"));
        QCOMPARE(m.headerData(16, Qt::Horizontal).toString(), QString("  F"));
        // Rows past the image's end stay empty instead of reading beyond it.
        m.Rebuild(img, 3, 0, 4);
        QCOMPARE(m.CellText(0, 1), QString("FF"));
        // With first row 3, row 1 would read bytes 64..79, past the end of the 64-byte image, so
        // it stays empty while its address is still shown.
        QCOMPARE(m.CellText(1, 1), QString());
        QCOMPARE(m.CellText(1, 0), QString("0x00000010"));
    }

    void redrawOnlyInsideTheView()
    {
        std::vector<uint8_t> img(16 * 100, 0);
        THexViewModel m;
        m.Rebuild(img, 0, 0, 100);
        QSignalSpy spy(&m, &QAbstractItemModel::dataChanged);
        img[16 * 5] = 0xAB;
        // Rows 5 through 7 are signalled in one range.
        m.RedrawRows(5, 3);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).value<QModelIndex>().row(), 5);
        QCOMPARE(spy.at(0).at(1).value<QModelIndex>().row(), 7);
        QCOMPARE(m.CellText(5, 1), QString("AB"));
        // The span is clipped at the last row: 99..101 becomes 99..99.
        m.RedrawRows(99, 3);
        QCOMPARE(spy.at(1).at(1).value<QModelIndex>().row(), 99);
        m.RedrawRows(100, 3);
        // Spans that start past the end or lie wholly below row 0 signal nothing, so the count
        // stays at 2.
        m.RedrawRows(-10, 3);
        QCOMPARE(spy.count(), 2);
        QCOMPARE(m.rowCount(), 100);
    }

    void largeViewShowsAtOnce()
    {
        static std::vector<uint8_t> img(4 * 1024 * 1024, 0x5A);
        THexViewModel m;
        QTableView view;
        SetupHexView(&view, &m);
        view.resize(900, 600);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // 98304 rows × 16 = 0x180000 bytes, so the last row's address is 0x17FFF0.
        m.Rebuild(img, 0, 0, 98304);
        QCOMPARE(m.rowCount(), 98304);
        view.scrollToBottom();
        QCoreApplication::processEvents();
        QCOMPARE(m.CellText(98303, 0), QString("0x0017FFF0"));
        QCOMPARE(view.columnWidth(0), 70);
        QCOMPARE(view.columnWidth(17), 130);
        m.setRowCount(0);   // what a new chip choice does
        QCOMPARE(m.rowCount(), 0);
        // An empty model still leaves one grid row.
        QCOMPARE(m.GridRowCount(), 1);
    }
};

QTEST_MAIN(HexViewModelTest)
#include "hex_view_model_test.moc"
