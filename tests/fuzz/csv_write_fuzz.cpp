// The CSV writer: a table read, optionally edited through the grid, saved
// with each separator and read back gives the same cells; saving what was
// read back gives the same bytes again; a table that was rewritten sniffs as
// the separator it was written with. The preview of a save names exactly
// the rows the save writes differently.

#include "fuzzsupport.h"
#include "table/csvfile.h"
#include "table/parsedtable.h"
#include "table/savepreview.h"
#include "table/stringgrid.h"

#include <algorithm>
#include <string_view>
#include <vector>

using fuzzsupport::Input;

namespace {

constexpr char kSeparators[] = {',', ';', '\t', '|'};
constexpr LineEnd kLineEnds[] = {LineEnd::CrLf, LineEnd::Lf, LineEnd::Cr, LineEnd::CrLf};

// Edits stay inside this box, so the model can hold every cell of it.
constexpr int kCols = 12;
constexpr int kRows = 40;

using Cells = std::vector<std::vector<QByteArray>>; // [row][col]

Cells visibleCells(const StringGrid &grid)
{
    Cells cells(std::size_t(grid.RowCount()), std::vector<QByteArray>(std::size_t(grid.ColCount())));
    for (int r = 0; r < grid.RowCount(); ++r)
        for (int c = 0; c < grid.ColCount(); ++c)
            cells[std::size_t(r)][std::size_t(c)] = grid.Cells(c, r);
    return cells;
}

// The grid's store within the box, hidden cells included, as its documented
// operations change it.
struct StoreModel {
    std::vector<std::vector<QByteArray>> cells{kRows + 4, std::vector<QByteArray>(kCols + 4)};
    int cols = 0;
    int rows = 0;

    explicit StoreModel(const StringGrid &grid) : cols(grid.ColCount()), rows(grid.RowCount()) { resync(grid, 0); }
    // Takes rows from `from` on as the grid holds them (what the grid keeps
    // beyond its last row after a delete is left open).
    void resync(const StringGrid &grid, int from)
    {
        for (int r = from; r < int(cells.size()); ++r)
            for (int c = 0; c < int(cells[0].size()); ++c)
                cells[std::size_t(r)][std::size_t(c)] = grid.Cells(c, r);
    }
    QByteArray &at(int c, int r) { return cells[std::size_t(r)][std::size_t(c)]; }
    void check(const StringGrid &grid) const
    {
        FUZZ_CHECK(grid.ColCount() == cols && grid.RowCount() == rows);
        for (int r = 0; r < int(cells.size()); ++r)
            for (int c = 0; c < int(cells[0].size()); ++c)
                FUZZ_CHECK(grid.Cells(c, r) == cells[std::size_t(r)][std::size_t(c)]);
    }
};

void edit(StringGrid &grid, Input &in)
{
    StoreModel model(grid);
    for (int step = in.below(12); step > 0 && !in.empty(); --step) {
        switch (in.below(8)) {
        case 0: { // a cell, also outside the extent
            const int c = in.below(kCols), r = in.below(kRows);
            QByteArray text = in.bytes(6);
            grid.setCells(c, r, text);
            model.at(c, r) = text;
            break;
        }
        case 1: {
            const int n = in.below(kCols + 1);
            grid.setColCount(n);
            model.cols = std::max(n, 1);
            break;
        }
        case 2: {
            const int n = in.below(kRows + 1);
            grid.setRowCount(n);
            model.rows = std::max(n, 1);
            break;
        }
        case 3: {
            const int R = in.below(model.rows);
            grid.deleteRowShift(R);
            if (model.rows <= 2) {
                for (int c = 0; c < model.cols; ++c)
                    model.at(c, R).clear();
            } else {
                for (int r = R; r < model.rows; ++r)
                    for (int c = 0; c < model.cols; ++c)
                        model.at(c, r) = model.at(c, r + 1);
                --model.rows;
                model.resync(grid, model.rows);
            }
            break;
        }
        case 4: {
            const int first = in.below(model.rows);
            const int count = 1 + in.below(model.rows - first);
            std::vector<int> order(static_cast<std::size_t>(count));
            for (int i = 0; i < count; ++i)
                order[std::size_t(i)] = i;
            for (int i = count - 1; i > 0; --i)
                std::swap(order[std::size_t(i)], order[std::size_t(in.below(i + 1))]);
            grid.permuteRows(first, order);
            const auto before = model.cells;
            for (int i = 0; i < count; ++i)
                for (int c = 0; c < model.cols; ++c)
                    model.at(c, first + i) = before[std::size_t(first + order[std::size_t(i)])][std::size_t(c)];
            break;
        }
        case 5: {
            const int r = in.below(model.rows);
            grid.clearRow(r);
            for (QByteArray &cell : model.cells[std::size_t(r)])
                cell.clear();
            break;
        }
        case 6: {
            const int a = in.below(model.rows), b = in.below(model.rows);
            grid.assignRow(a, b);
            for (int c = 0; c < model.cols; ++c)
                model.at(c, a) = model.at(c, b);
            break;
        }
        case 7:
            grid.clear();
            for (auto &row : model.cells)
                for (QByteArray &cell : row)
                    cell.clear();
            break;
        }
        model.check(grid);
    }
}

// The grid read back from bytes holds exactly these cells.
void checkReadBack(const QByteArray &bytes, char sep, const Cells &expected, StringGrid &back)
{
    const bool loaded = csvtogrid(back, bytes, sep);
    FUZZ_CHECK(loaded == !expected.empty());
    if (!loaded)
        return;
    FUZZ_CHECK(back.RowCount() == int(expected.size()));
    const int cols = int(expected[0].size());
    FUZZ_CHECK(back.ColCount() <= cols);
    for (int r = 0; r < back.RowCount(); ++r)
        for (int c = 0; c < cols; ++c)
            FUZZ_CHECK(back.Cells(c, r) == expected[std::size_t(r)][std::size_t(c)]);
}

// Every record of a table as it stood in its text, line end included.
std::vector<QByteArray> records(const ParsedTable *table)
{
    std::vector<QByteArray> out;
    for (std::uint64_t p = 0; table && p < table->rowCount; ++p) {
        QByteArray bytes(qsizetype(table->originalRowSize(p)), 0);
        bytes.truncate(table->copyOriginalRow(p, bytes.data()) - bytes.data());
        out.push_back(bytes);
    }
    return out;
}

QByteArray stripped(QByteArray line)
{
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return line;
}

// What the preview says of a save against the bytes the save wrote: each
// listed row is the saved and the read record it names, and the rows it
// counts as unchanged are, as a whole, the file's rows it neither removes
// nor rewrites.
void checkPreview(const StringGrid &grid, const CsvFormat &format, const QByteArray &saved)
{
    const SavePreview preview = previewSave(grid, format);
    const std::vector<QByteArray> before = records(grid.loadedTable());
    StringGrid back;
    csvtogrid(back, saved, format.separator);
    const std::vector<QByteArray> after = saved.isEmpty() ? std::vector<QByteArray>() : records(back.loadedTable());
    FUZZ_CHECK(preview.fileRows == before.size() && preview.saveRows == after.size());
    FUZZ_CHECK(preview.rewrittenRows.size() == std::min<std::uint64_t>(preview.rewritten, SavePreview::Listed));
    const auto compared = [&](const QByteArray &line) { return preview.lineEndChanges() ? stripped(line) : line; };
    std::vector<bool> fileSeen(before.size());
    std::vector<bool> saveSeen(after.size());
    for (const SavePreview::Row &row : preview.rewrittenRows) {
        FUZZ_CHECK(row.fileRow >= 0 && row.fileRow < std::ssize(before) && row.saveRow >= 0
                   && row.saveRow < std::ssize(after));
        const QByteArray &was = before[std::size_t(row.fileRow)];
        const QByteArray &is = after[std::size_t(row.saveRow)];
        FUZZ_CHECK(compared(was) != compared(is));
        FUZZ_CHECK(row.oldText == stripped(was).left(SavePreview::ShownBytes));
        FUZZ_CHECK(row.newText == stripped(is).left(SavePreview::ShownBytes));
        FUZZ_CHECK(!fileSeen[std::size_t(row.fileRow)] && !saveSeen[std::size_t(row.saveRow)]);
        fileSeen[std::size_t(row.fileRow)] = saveSeen[std::size_t(row.saveRow)] = true;
    }
    for (const SavePreview::Row &row : preview.addedRows) {
        FUZZ_CHECK(row.saveRow >= 0 && row.saveRow < std::ssize(after) && !saveSeen[std::size_t(row.saveRow)]);
        FUZZ_CHECK(row.newText == stripped(after[std::size_t(row.saveRow)]).left(SavePreview::ShownBytes));
        saveSeen[std::size_t(row.saveRow)] = true;
    }
    for (const SavePreview::Row &row : preview.removedRows) {
        FUZZ_CHECK(row.fileRow >= 0 && row.fileRow < std::ssize(before) && !fileSeen[std::size_t(row.fileRow)]);
        FUZZ_CHECK(row.oldText == stripped(before[std::size_t(row.fileRow)]).left(SavePreview::ShownBytes));
        fileSeen[std::size_t(row.fileRow)] = true;
    }
    // Within the listed limit every change is listed, so the rest must match.
    if (preview.rewritten > SavePreview::Listed || preview.added > SavePreview::Listed
        || preview.removed > SavePreview::Listed)
        return;
    std::vector<QByteArray> keptBefore;
    std::vector<QByteArray> keptAfter;
    for (std::size_t i = 0; i < before.size(); ++i)
        if (!fileSeen[i])
            keptBefore.push_back(compared(before[i]));
    for (std::size_t i = 0; i < after.size(); ++i)
        if (!saveSeen[i])
            keptAfter.push_back(compared(after[i]));
    FUZZ_CHECK(keptBefore.size() == preview.unchanged && keptAfter.size() == preview.unchanged);
    std::sort(keptBefore.begin(), keptBefore.end());
    std::sort(keptAfter.begin(), keptAfter.end());
    FUZZ_CHECK(keptBefore == keptAfter);
}

constexpr SeparatorRule kRules[] = {SeparatorRule::Comma, SeparatorRule::Semicolon, SeparatorRule::Tab,
                                    SeparatorRule::Pipe};

// A file of any encoding the reader detects, saved in that encoding and read
// back with it, gives the same cells.
void fileRoundTrip(const QByteArray &bytes, SeparatorRule rule)
{
    const QString path = fuzzsupport::writeScratch(QStringLiteral("in.csv"), bytes);
    Result<LoadedFile> first = readCsvFile(path, rule);
    FUZZ_CHECK(first);
    const TextEncoding encoding = first->encoding;
    const char sep = first->separator;
    StringGrid grid;
    if (!csvtogrid(grid, std::move(first->table)))
        return;
    const Cells expected = visibleCells(grid);
    const QString out = fuzzsupport::scratchPath(QStringLiteral("out.csv"));
    FUZZ_CHECK(saveCsvFile(grid, out, sep));
    const SeparatorRule same = kRules[std::string_view(",;\t|").find(sep)];
    Result<LoadedFile> second = readCsvFile(out, same, nullptr, &encoding);
    FUZZ_CHECK(second);
    FUZZ_CHECK(second->encoding == encoding);
    StringGrid back;
    FUZZ_CHECK(csvtogrid(back, std::move(second->table)));
    FUZZ_CHECK(back.RowCount() == int(expected.size()) && back.ColCount() <= int(expected[0].size()));
    for (int r = 0; r < back.RowCount(); ++r)
        for (int c = 0; c < int(expected[0].size()); ++c)
            FUZZ_CHECK(back.Cells(c, r) == expected[std::size_t(r)][std::size_t(c)]);
}

} // namespace

FUZZ_TARGET
{
    Input in(data, size);
    const std::uint8_t mode = in.byte();
    const char readSep = kSeparators[mode & 3];
    const LineEnd lineEnd = kLineEnds[(mode >> 2) & 3];
    const bool edits = mode & 16;
    if (mode & 32) {
        fileRoundTrip(in.rest(), (mode & 64) ? SeparatorRule::Sniff : kRules[mode & 3]);
        return 0;
    }
    const QByteArray text = edits ? in.bytes(512) : in.rest();

    StringGrid grid;
    csvtogrid(grid, text, readSep);
    if (edits) {
        if (grid.ColCount() > kCols || grid.RowCount() > kRows)
            return 0;
        edit(grid, in);
    }
    const Cells expected = visibleCells(grid);

    // A grid built cell by cell, with no file behind it.
    StringGrid plain;
    plain.setColCount(grid.ColCount());
    plain.setRowCount(grid.RowCount());
    for (int r = 0; r < grid.RowCount(); ++r)
        for (int c = 0; c < grid.ColCount(); ++c)
            plain.setCells(c, r, expected[std::size_t(r)][std::size_t(c)]);

    for (const char sep : kSeparators) {
        for (const StringGrid *source : {&grid, &plain}) {
            CsvFormat format = keptFormat(*source, sep);
            format.lineEnd = lineEnd;
            const QByteArray saved = gridtocsv(*source, format);
            checkPreview(*source, format, saved);
            StringGrid back;
            checkReadBack(saved, sep, expected, back);
            // Saved again in the format it came in, the table gives the same bytes.
            FUZZ_CHECK(gridtocsv(back, keptFormat(back, sep)) == saved);
            // Rows that were rewritten quote every separator the sniffing
            // knows, so the file reopens with the one it was written with.
            if (back.ColCount() >= 2 && (source == &plain || sep != readSep))
                FUZZ_CHECK(sniffSeparator(saved) == sep);
        }
    }
    return 0;
}
