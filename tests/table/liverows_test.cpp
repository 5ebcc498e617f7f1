// Rows a window shows while the rest of the file is still being read.
#include "table/csvfile.h"
#include "table/csvparser.h"
#include "table/liverows.h"
#include "table/parsedtable.h"
#include "table/stringgrid.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <memory>

namespace {

HugeArray<char> block(const QByteArray &text)
{
    HugeArray<char> bytes;
    bytes.resize(static_cast<std::size_t>(text.size()));
    std::memcpy(bytes.data(), text.constData(), static_cast<std::size_t>(text.size()));
    return bytes;
}

// Rows of a few megabytes, every 997th a field wider than the rest.
QByteArray rowsText(int rows, bool quoted, int longRow = -1)
{
    QByteArray text;
    for (int r = 0; r < rows; ++r) {
        const QByteArray n = QByteArray::number(r);
        if (quoted)
            text += "\"a," + n + "\",\"say \"\"" + n + "\"\"\r\nend\",\"x\"";
        else
            text += "a" + n + ",b" + n + ",c";
        if (r % 997 == 996)
            text += ",wide";
        if (r == longRow)
            text += "," + QByteArray(40000, 'L');
        text += "\r\n";
    }
    return text;
}

void expectSameRows(const LiveRows &live, const ParsedTable &table)
{
    ASSERT_LE(live.rows(), table.rowCount);
    for (std::uint64_t r = 0; r < live.rows(); ++r) {
        for (int c = 0; c <= table.maxFields; ++c)
            ASSERT_EQ(live.cell(r, c), table.cell(r, c)) << "row " << r << " col " << c;
    }
}

} // namespace

TEST(LiveRows, PublishedRowsAreTheFinishedTablesRows)
{
    struct Case {
        const char *name;
        QByteArray text;
        std::uint64_t atLeast;
        std::uint64_t atMost;
    };
    const Case cases[] = {
        {"plain", rowsText(300000, false), 100000, 300000},
        // Quotes met before the second thread knows where it starts are
        // decoded later; the rows after them must still come.
        {"quoted", rowsText(150000, true), 50000, 150000},
        // A span too long for its entry ends what is shown early.
        {"long field", rowsText(300000, false, 5000), 1, 5000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LiveRows live;
        const auto table = parseCsv(block(c.text), ',', nullptr, INT_MAX, 0, nullptr, CsvScan::Auto, &live);
        EXPECT_GE(live.rows(), c.atLeast);
        EXPECT_LE(live.rows(), c.atMost);
        EXPECT_EQ(live.maxFields(), live.rows() > 997 ? 4 : 3);
        expectSameRows(live, *table);
    }
}

TEST(LiveRows, RowsShownOutliveACancelledRead)
{
    // Unquoted, so that the first megabyte's rows are shown whatever the
    // second thread has done by then.
    const QByteArray text = rowsText(300000, false);
    const auto finished = parseCsv(block(text), ',');
    auto live = std::make_unique<LiveRows>();
    const std::atomic<bool> cancel{true};
    EXPECT_THROW(parseCsv(block(text), ',', nullptr, INT_MAX, 0, &cancel, CsvScan::Auto, live.get()), ParseCancelled);
    EXPECT_GT(live->rows(), 0u);
    expectSameRows(*live, *finished);
}

TEST(LiveRows, GridGrowsOverTheFirstLinesAndStopsAtTheNextTable)
{
    const QByteArray text = rowsText(300000, false);
    auto live = std::make_shared<LiveRows>();
    const auto table = parseCsv(block(text), ',', nullptr, INT_MAX, 0, nullptr, CsvScan::Auto, live.get());
    StringGrid grid;
    ASSERT_TRUE(csvtogrid(grid, text.left(text.indexOf("a20,")), ','));
    ASSERT_EQ(grid.RowCount(), 20);
    grid.followLiveRows(live);
    grid.showLiveRows();
    const auto rows = static_cast<int>(live->rows());
    EXPECT_EQ(grid.RowCount(), rows);
    EXPECT_EQ(grid.ColCount(), 4);
    for (int r : {0, 19, 20, 996, rows - 1}) {
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(grid.cellView(c, r), table->cell(static_cast<std::uint64_t>(r), c)) << r << "," << c;
    }
    ASSERT_TRUE(csvtogrid(grid, "x,y\r\n", ','));
    grid.setRowCount(rows);
    EXPECT_TRUE(grid.cellView(0, 20).isEmpty());
}
