// Varnelo's benchmark: a deterministic generator of realistic CSV files and
// timings of load, save, export, sort and find on them, and of undoing and
// redoing a sort and a deleted line.
//
//   varnelo_bench generate OUT SIZE_MB [--sep ;] [--eol lf] [--utf16]
//                          [--shape mixed|quoted|dense|short|square|wide|unicode|cell]
//                                           (SIZE_MB counts the file's bytes)
//   varnelo_bench run FILE [--sep ;]        times every step on FILE
//   varnelo_bench findsort FILE [--sep ;]   only find, replace, sort orders, filter
//   varnelo_bench ranges FILE [--sep ;]     only the range commands and their undo
//   varnelo_bench load FILE [vector|plain|byte]  the reader alone, per way of scanning
//   varnelo_bench sortsave FILE             save, sort, and the save after the sort
//   varnelo_bench core FILE [WC_SECONDS]    load, save, sort, sorted save, find and
//                                           memory, against the time of `wc -l` on FILE
//   varnelo_bench journal FILE [--sep ;]   what the recovery journal adds to typing and a sort
//   varnelo_bench review FILE [--sep ;]    Review changes after 1,000 edits spread over FILE
//   varnelo_bench infile FILE [WC_SECONDS] [CAT_SECONDS] [--legacy NAME]  the file read where
//                                           it lies (in that legacy encoding): first screen,
//                                           index, find of a missing text, sort by a text
//                                           column, save after one edit, peak memory
//   varnelo_bench --smoke                   a quick run on a small generated file

#include "base/memorybudget.h"
#include "base/textencoding.h"
#include "bench/memoryuse.h"
#include "export/htmlexport.h"
#include "export/xlsexport.h"
#include "export/xmlexport.h"
#include "table/cellcollator.h"
#include "table/cellsearch.h"
#include "table/rowfilter.h"
#include "table/savepreview.h"
#include "table/csvfile.h"
#include "table/csvparser.h"
#include "table/filetable.h"
#include "table/liverows.h"
#include "table/rangetext.h"
#include "table/structuralscan.h"
#include "table/selectionstats.h"
#include "ui/memorycheck.h"
#include "ui/recoveryjournal.h"
#include "table/sortgrid.h"
#include "table/stringgrid.h"
#include "ui/gridmodel.h"
#include "ui/tabledocument.h"
#include "ui/undocommands.h"
#include "table/duplicates.h"
#include "table/findall.h"
#include "table/multisort.h"
#include "table/shownrows.h"
#include "table/splitjoin.h"
#include "table/valuecounts.h"
#include "ui/columnsteps.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>
#include <functional>
#include <string>
#include <vector>

namespace {

struct Rng {
    std::uint64_t state;
    std::uint64_t next()
    {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    std::uint64_t below(std::uint64_t n) { return next() % n; }
};

const char *const kFirst[] = {"Anna", "Jonas", "Maria", "Peter", "Lena", "Tomas", "Sofia", "Karl",
                              "Elif", "Noah", "Ines", "Marek", "Zoe", "Ravi", "Olga", "Henrik"};
const char *const kLast[] = {"Berg", "Novak", "Schmidt", "Rossi", "Dubois", "Kowalski", "Silva",
                             "Jensen", "Moreau", "Fischer", "Horvat", "Lindqvist"};
const char *const kWords[] = {"alpha", "delta", "harbour", "meadow", "copper", "lantern", "river",
                              "summit", "velvet", "orchid", "timber", "quartz", "maple", "ember",
                              "falcon", "granite", "Ledger", "Nordic", "Pixel", "Zenith"};
const char *const kCities[] = {"Oslo", "Lyon", "Porto", "Graz", "Bergen", "Turku", "Gdansk",
                               "Leipzig", "Utrecht", "Malmo", "Trieste", "Cork"};

template<std::size_t N>
const char *pick(Rng &rng, const char *const (&list)[N])
{
    return list[rng.below(N)];
}

// One record of twelve mixed columns, about 100 bytes. A few percent of the
// free-text column are quoted with separators, doubled quotes and line breaks.
void appendRecord(std::string &out, Rng &rng, std::uint64_t id, char sep)
{
    char buf[64];
    auto field = [&](const std::string &text, bool last = false) {
        out += text;
        out.push_back(last ? '\r' : sep);
        if (last)
            out.push_back('\n');
    };
    field(std::to_string(id));
    std::snprintf(buf, sizeof buf, "%llu.%02llu", static_cast<unsigned long long>(rng.below(100000)),
                  static_cast<unsigned long long>(rng.below(100)));
    field(buf);
    std::snprintf(buf, sizeof buf, "20%02llu-%02llu-%02llu", static_cast<unsigned long long>(rng.below(30)),
                  static_cast<unsigned long long>(1 + rng.below(12)), static_cast<unsigned long long>(1 + rng.below(28)));
    field(buf);
    field(pick(rng, kWords));
    std::string name = std::string(pick(rng, kFirst)) + " " + pick(rng, kLast);
    // Names hold blanks: with ';' the writer quotes them, as the editor does.
    field(sep == ';' ? "\"" + name + "\"" : name);
    field(pick(rng, kCities));
    field(std::to_string(rng.below(1000)));
    std::snprintf(buf, sizeof buf, "%.3f", static_cast<double>(rng.below(1000000)) / 1000.0);
    if (sep == ',')
        field(buf);
    else {
        std::string s(buf);
        for (char &c : s)
            if (c == '.')
                c = ',';
        field(s);
    }
    std::snprintf(buf, sizeof buf, "%c%c-%04llu", 'A' + static_cast<int>(rng.below(26)),
                  'A' + static_cast<int>(rng.below(26)), static_cast<unsigned long long>(rng.below(10000)));
    field(buf);
    field(pick(rng, kWords));
    field(rng.below(2) ? "yes" : "no");
    const std::uint64_t roll = rng.below(1000);
    std::string text = std::string(pick(rng, kWords)) + " " + pick(rng, kWords) + " " + pick(rng, kWords);
    if (roll < 50) {
        std::string quoted = "\"" + text + std::string(1, sep) + " said \"\"" + pick(rng, kWords) + "\"\"";
        if (roll < 6)
            quoted += "\r\nsecond line";
        quoted += "\"";
        field(quoted, true);
    } else {
        field(sep == ';' ? "\"" + text + "\"" : text, true);
    }
}

// Every field quoted, many holding the separator or CR LF; with dense, a
// third of the fields also hold doubled quotes and line breaks.
void appendQuotedRecord(std::string &out, Rng &rng, std::uint64_t id, char sep, bool dense)
{
    for (int col = 0; col < 8; ++col) {
        out.push_back('"');
        out += col == 0 ? std::to_string(id) : std::string(pick(rng, kWords));
        const std::uint64_t roll = rng.below(6);
        if (roll < 2) {
            out.push_back(sep);
            out += ' ';
            out += pick(rng, kCities);
        } else if (roll == 2) {
            out += "\r\n";
            out += pick(rng, kFirst);
        }
        if (dense && rng.below(3) == 0) {
            out += " said \"\"";
            out += pick(rng, kWords);
            out += "\"\"\nnext line";
        }
        out.push_back('"');
        out += col == 7 ? "\r\n" : std::string(1, sep);
    }
}

// One short column: the tallest tables per byte.
void appendShortRecord(std::string &out, Rng &rng, std::uint64_t)
{
    out += std::to_string(rng.below(1000000));
    out += "\r\n";
}

// Words beyond ASCII: accented Latin, Greek, Cyrillic, CJK, and a few that
// differ only in accents or case.
const char *const kTextWords[] = {"\xC3\xA9t\xC3\xA9", "ete", "\xC3\x89t\xC3\xA9", "na\xC3\xAFve",
                                  "Stra\xC3\x9F" "e", "\xC3\xB8re", "\xC3\xA5ker", "\xC5\x82\xC3\xB3" "d\xC5\xBA",
                                  "\xCE\xBB\xCF\x8C\xCE\xB3\xCE\xBF\xCF\x82",
                                  "\xD0\xBC\xD0\xB8\xD1\x80", "\xD0\x9C\xD0\xB8\xD1\x80",
                                  "\xE6\x9D\xB1\xE4\xBA\xAC", "\xE5\xA4\xA7\xE9\x98\xAA",
                                  "caf\xC3\xA9", "Caf\xC3\xA9", "river", "copper", "\xC3\xA7" "a"};

// Eight columns of text beyond ASCII: a third of the fields quoted, holding
// the separator, doubled quotes or a line break.
void appendTextRecord(std::string &out, Rng &rng, std::uint64_t id, char sep)
{
    for (int col = 0; col < 8; ++col) {
        std::string text = col == 0 ? std::to_string(id) : std::string(pick(rng, kTextWords));
        if (col > 0 && rng.below(2) == 0) {
            text += ' ';
            text += pick(rng, kTextWords);
        }
        if (col > 0 && rng.below(3) == 0) {
            const std::uint64_t roll = rng.below(3);
            out.push_back('"');
            out += text;
            if (roll == 0) {
                out.push_back(sep);
                out += ' ';
                out += pick(rng, kTextWords);
            } else if (roll == 1) {
                out += " \"\"";
                out += pick(rng, kTextWords);
                out += "\"\"";
            } else {
                out += "\r\n";
                out += pick(rng, kTextWords);
            }
            out.push_back('"');
        } else {
            out += text;
        }
        out += col == 7 ? "\r\n" : std::string(1, sep);
    }
}

// A piece of the text of one quoted cell as big as the file: words, now and
// then the separator, a doubled quote or a line break.
void appendCellPiece(std::string &out, Rng &rng, std::uint64_t index, char sep)
{
    if (index == 0)
        out.push_back('"');
    out += pick(rng, kWords);
    switch (rng.below(40)) {
    case 0: out.push_back(sep); break;
    case 1: out += "\"\""; break;
    case 2: out += "\r\n"; break;
    default: out.push_back(' '); break;
    }
}

enum class Shape { Mixed, Quoted, Dense, Short, Square, Wide, Unicode, Cell };

// The shapes of fixed extent: a square of 1,000 x 1,000 cells and one line of
// 1,000,000; their cells grow to give the file its size.
struct GridExtent {
    std::uint64_t rows = 0;
    std::uint64_t cols = 0;
    std::uint64_t cellLength = 0;
    std::uint64_t cells() const { return rows * cols; }
};

GridExtent gridExtent(Shape shape, std::uint64_t targetBytes)
{
    GridExtent extent;
    if (shape == Shape::Square)
        extent = {1000, 1000};
    else if (shape == Shape::Wide)
        extent = {1, 1000000};
    else
        return extent;
    // Each cell is followed by a separator or, at the end of a line, CR LF.
    const std::uint64_t perCell = targetBytes / extent.cells();
    extent.cellLength = perCell > 2 ? perCell - 1 : 1;
    return extent;
}

// Cell `index` of such a shape: words and numbers, cut to the cell's length.
void appendGridCell(std::string &out, Rng &rng, std::uint64_t index, const GridExtent &extent, char sep)
{
    const std::size_t start = out.size();
    while (out.size() - start < extent.cellLength) {
        out += pick(rng, kWords);
        out += std::to_string(rng.below(100000));
    }
    out.resize(start + extent.cellLength);
    if ((index + 1) % extent.cols == 0)
        out += "\r\n";
    else
        out.push_back(sep);
}

struct Variant {
    bool lf = false;    // LF line ends instead of CR LF
    bool utf16 = false; // UTF-16 LE with BOM
    Shape shape = Shape::Mixed;
};

bool generate(const QString &path, double megabytes, char sep, Variant variant = {})
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(path));
        return false;
    }
    const auto target = static_cast<std::uint64_t>(megabytes * 1e6);
    Rng rng{20261215};
    std::string chunk;
    std::uint64_t written = 0;
    std::uint64_t id = 0;
    const int unit = variant.utf16 ? 2 : 1;
    if (variant.utf16) {
        if (file.write("\xFF\xFE", 2) != 2)
            return false;
        written = 2;
    }
    QByteArray bytes;
    const GridExtent extent = gridExtent(variant.shape, target / unit);
    const auto more = [&] { return extent.cells() ? id < extent.cells() : written + unit * chunk.size() < target; };
    bool open = variant.shape == Shape::Cell;
    while (extent.cells() ? id < extent.cells() : written < target || open) {
        chunk.clear();
        while (chunk.size() < (1u << 20) && more()) {
            switch (variant.shape) {
            case Shape::Square:
            case Shape::Wide: appendGridCell(chunk, rng, id++, extent, sep); break;
            case Shape::Mixed: appendRecord(chunk, rng, ++id, sep); break;
            case Shape::Quoted: appendQuotedRecord(chunk, rng, ++id, sep, false); break;
            case Shape::Dense: appendQuotedRecord(chunk, rng, ++id, sep, true); break;
            case Shape::Short: appendShortRecord(chunk, rng, ++id); break;
            case Shape::Unicode: appendTextRecord(chunk, rng, ++id, sep); break;
            case Shape::Cell: appendCellPiece(chunk, rng, id++, sep); break;
            }
        }
        if (open && !more()) {
            chunk += "\"\r\n";
            open = false;
        }
        if (variant.lf) {
            std::string lf;
            lf.reserve(chunk.size());
            for (std::size_t i = 0; i < chunk.size(); ++i)
                if (!(chunk[i] == '\r' && i + 1 < chunk.size() && chunk[i + 1] == '\n'))
                    lf.push_back(chunk[i]);
            chunk.swap(lf);
        }
        bytes.clear();
        if (variant.utf16)
            textencoding::appendUtf16(QByteArrayView(chunk.data(), static_cast<qsizetype>(chunk.size())), false, bytes);
        else
            bytes = QByteArray(chunk.data(), static_cast<qsizetype>(chunk.size()));
        if (file.write(bytes) != bytes.size())
            return false;
        written += static_cast<std::uint64_t>(bytes.size());
    }
    std::printf("generated %s: %.1f MB, %llu records\n", qPrintable(path), written / 1e6,
                static_cast<unsigned long long>(extent.cells()          ? extent.rows
                                                : variant.shape == Shape::Cell ? 1
                                                                               : id));
    return true;
}

double seconds(const std::function<void()> &step)
{
    QElapsedTimer t;
    t.start();
    step();
    return t.nsecsElapsed() / 1e9;
}

// A cheap fingerprint of the whole table: extent, widths and every cell.
struct Snapshot {
    explicit Snapshot(const StringGrid &grid)
        : cols(grid.ColCount()), rows(grid.RowCount())
    {
        std::vector<QByteArrayView> views;
        for (int c = 0; c < cols; ++c)
            hash = hash * 31 + static_cast<std::size_t>(grid.ColWidths(c));
        for (int r = 0; r < rows; ++r) {
            grid.rowViews(r, cols, views);
            for (QByteArrayView v : views)
                hash = hash * 1099511628211ULL + qHash(v);
        }
    }
    bool operator==(const Snapshot &) const = default;

    int cols;
    int rows;
    std::size_t hash = 0;
};

double peakRssBytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss * 1024.0;
}

// A file read into a grid: the file's facts (its table has moved into the
// grid), the time taken, the file's size, the memory in use before it and
// the memory the load added, in bytes, after it and at its peak.
struct TimedLoad {
    Result<LoadedFile> file;
    double seconds = 0;
    double size = 0;
    double rssBefore = 0;
    double memory = 0;
    double peak = 0;
};

// Reads path and puts its table in grid, timing both; says why when the
// file cannot be read.
TimedLoad timedLoad(const QString &path, SeparatorRule rule, StringGrid &grid)
{
    TimedLoad load;
    load.size = static_cast<double>(QFileInfo(path).size());
    load.rssBefore = currentRssBytes();
    load.seconds = seconds([&] {
        load.file = readCsvFile(path, rule);
        if (load.file)
            csvtogrid(grid, std::move(load.file->table));
    });
    if (!load.file)
        std::fprintf(stderr, "%s\n", qPrintable(load.file.error()));
    load.memory = currentRssBytes() - load.rssBefore;
    load.peak = peakRssBytes() - load.rssBefore;
    return load;
}

int run(const QString &path, SeparatorRule rule, bool quick)
{
    StringGrid grid;
    const TimedLoad timed = timedLoad(path, rule, grid);
    const Result<LoadedFile> &loaded = timed.file;
    if (!loaded)
        return 1;
    const double size = timed.size;
    const double load = timed.seconds;
    const double cells = static_cast<double>(grid.RowCount()) * grid.ColCount();
    const double baseRss = timed.rssBefore;
    const double afterLoad = timed.memory;
    const double peakLoad = timed.peak;
    std::printf("file            %.1f MB, %d rows x %d columns\n", size / 1e6, grid.RowCount(), grid.ColCount());
    std::printf("load            %.3f s  %.0f MB/s  %.1f M cells/s\n", load, size / 1e6 / load, cells / 1e6 / load);
    std::printf("memory          %.2f x file after load (peak %.2f x)\n", afterLoad / size, peakLoad / size);
    if (!loaded->encoding.isUtf8()) {
        const double utf8 = static_cast<double>(loaded->bytes);
        std::printf("encoding        %s, %.1f MB as UTF-8: %.2f x that after load (peak %.2f x)\n",
                    qPrintable(textencoding::displayName(loaded->encoding)), utf8 / 1e6, afterLoad / utf8,
                    peakLoad / utf8);
    }

    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("saved.csv"));
    QString error;
    const double save = seconds([&] { error = saveCsvFile(grid, out, loaded->separator).error(); });
    if (!error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    const double outSize = static_cast<double>(QFileInfo(out).size());
    std::printf("save            %.3f s  %.0f MB/s\n", save, outSize / 1e6 / save);
    QFile::remove(out);

    // Throughput counts the bytes written. The Excel format holds at most
    // 65536 rows, so a taller table is exported to Excel by its first 65536.
    auto timeExport = [&](const char *name, const QString &target, const std::function<QString()> &write) {
        const double t = seconds([&] { error = write(); });
        if (!error.isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return false;
        }
        const double bytes = static_cast<double>(QFileInfo(target).size());
        std::printf("%-16s%.3f s  %.0f MB/s  (%.1f MB)\n", name, t, bytes / 1e6 / t, bytes / 1e6);
        QFile::remove(target);
        return true;
    };
    const QString xml = dir.filePath(QStringLiteral("export.xml"));
    const QString html = dir.filePath(QStringLiteral("export.html"));
    const QString xls = dir.filePath(QStringLiteral("export.xls"));
    HtmlExportOptions htmlOptions;
    htmlOptions.CurrentFile = path;
    if (!timeExport("export xml", xml, [&] { return gridtoxml(grid, xml).error(); })
        || !timeExport("export html", html, [&] { return gridtohtml(grid, html, htmlOptions).error(); }))
        return 1;
    const int allRows = grid.RowCount();
    grid.setRowCount(std::min(allRows, XlsMaxRows));
    const bool xlsDone = timeExport("export xls", xls, [&] { return gridtoxls(grid, xls).error(); });
    grid.setRowCount(allRows);
    if (!xlsDone)
        return 1;

    const CellCollator collator;
    int col = 0;
    int row = 0;
    bool found = true;
    const double find = seconds([&] { found = findcell(grid, "no such text anywhere", collator, &col, &row); });
    std::printf("find (missing)  %.3f s  %.1f M cells/s%s\n", find, cells / 1e6 / find, found ? "  (found?!)" : "");

    // Delete Selected Line in the middle, with every column shown and then
    // with the last one removed (hidden), which must cost the same.
    const int middle = grid.RowCount() / 2;
    const double before = currentRssBytes();
    const double deleteShown = seconds([&] { grid.deleteRowShift(middle); });
    const int shownCols = grid.ColCount();
    grid.setColCount(std::max(1, shownCols - 1));
    const double deleteHidden = seconds([&] { grid.deleteRowShift(middle); });
    const double deleteHiddenAgain = seconds([&] { grid.deleteRowShift(middle); });
    grid.setColCount(shownCols);
    std::printf("delete row      %.1f ms; with a hidden column %.1f ms, again %.1f ms; %+.1f MB\n",
                deleteShown * 1e3, deleteHidden * 1e3, deleteHiddenAgain * 1e3,
                (currentRssBytes() - before) / 1e6);

    const int sortColumn = std::min(3, grid.ColCount() - 1);
    const double sort = seconds([&] { sortgrid(grid, sortColumn, collator); });
    std::printf("sort column %d   %.3f s  (%d rows)\n", sortColumn, sort, grid.RowCount());
    // Sorted rows come from all over the loaded block; compare with the save above.
    const double sortedSave = seconds([&] { error = saveCsvFile(grid, out, loaded->separator).error(); });
    if (!error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    std::printf("save sorted     %.3f s  %.2f x the unsorted save\n", sortedSave, sortedSave / save);
    QFile::remove(out);

    std::printf("peak memory     %.2f x file\n", (peakRssBytes() - baseRss) / size);
    (void)quick;
    return found ? 1 : 0;
}

std::size_t historyBytes(QUndoStack &history)
{
    std::size_t bytes = 0;
    for (int i = 0; i < history.count(); ++i) {
        if (const auto *step = dynamic_cast<const TableStep *>(history.command(i)))
            bytes += step->historyBytes();
    }
    return bytes;
}

// The file as the window holds it; false (said on stderr) when it cannot be read.
bool loadDocument(TableDocument &document, const QString &path, SeparatorRule rule)
{
    Result<LoadedFile> loaded = readCsvFile(path, rule);
    if (!loaded) {
        std::fprintf(stderr, "%s\n", qPrintable(loaded.error()));
        return false;
    }
    document.load(path, std::move(*loaded));
    return true;
}

// The steps the editor's Sort, Delete Selected Line and typing push, on a
// document of their own, undone and redone.
int runHistory(const QString &path, SeparatorRule rule)
{
    TableDocument document;
    if (!loadDocument(document, path, rule))
        return 1;
    StringGrid &grid = document.grid();
    QUndoStack &history = document.undoStack();
    const CellCollator collator;
    const int sortColumn = std::min(3, grid.ColCount() - 1);
    const Snapshot before(grid);

    std::vector<int> order;
    const double ordering = seconds([&] { order = sortOrder(grid, sortColumn, collator); });
    const double sort = seconds([&] { document.reorderRows(std::move(order)); });
    const double undoSort = seconds([&] { history.undo(); });
    const bool sortBack = Snapshot(grid) == before;
    const double redoSort = seconds([&] { history.redo(); });
    const std::size_t sortBytes = historyBytes(history);
    std::printf("sort step       %.3f s order + %.2f ms apply; undo %.2f ms, redo %.2f ms; history %.1f MB (%.1f bytes/row)%s\n",
                ordering, sort * 1e3, undoSort * 1e3, redoSort * 1e3, static_cast<double>(sortBytes) / 1e6,
                static_cast<double>(sortBytes) / grid.RowCount(), sortBack ? "" : "  (undo differs!)");

    history.undo();
    const double remove = seconds([&] { document.deleteRow(1); });
    const double undoRemove = seconds([&] { history.undo(); });
    const bool removeBack = Snapshot(grid) == before;
    const double redoRemove = seconds([&] { history.redo(); });
    // The undone sort left the stack when the delete was pushed.
    const std::size_t removeBytes = historyBytes(history);
    std::printf("delete line 1   %.2f ms; undo %.2f ms, redo %.2f ms; history %zu bytes%s\n", remove * 1e3,
                undoRemove * 1e3, redoRemove * 1e3, removeBytes, removeBack ? "" : "  (undo differs!)");

    document.reset();
    const double edits = seconds([&] {
        for (int i = 0; i < 100; ++i)
            document.setCell(i % grid.ColCount(), i, QByteArray("typed ") + QByteArray::number(i));
    });
    std::printf("100 cell edits  %.2f ms; history %zu bytes\n", edits * 1e3, historyBytes(history));
    return sortBack && removeBack ? 0 : 1;
}

// What the recovery journal costs: each typed cell with and without it (the
// first step reads the file's ends for its version), and the bytes a sort
// adds to it.
int runJournal(const QString &path, SeparatorRule rule)
{
    QTemporaryDir state;
    qputenv("VARNELO_HOME", state.path().toLocal8Bit());
    TableDocument document;
    if (!loadDocument(document, path, rule))
        return 1;
    StringGrid &grid = document.grid();
    constexpr int Edits = 1000;
    const auto typing = [&](int from) {
        return seconds([&] {
            for (int i = from; i < from + Edits; ++i)
                document.setCell(i % grid.ColCount(), 1 + i % std::max(1, grid.RowCount() - 1),
                                 QByteArray("typed ") + QByteArray::number(i));
        });
    };
    const double bare = typing(0);
    // A journal begins on a table as read or saved.
    document.markSaved();
    RecoveryJournal journal(document);
    const double first = seconds([&] { document.setCell(0, 1, "first journaled"); });
    const double journaled = typing(Edits);
    const double flush = seconds([&] { journal.flush(); });
    std::printf("journal typing  %.4f ms a step bare, %.4f ms journaled (+%.4f ms); first step %.2f ms; fsync %.2f ms\n",
                bare * 1e3 / Edits, journaled * 1e3 / Edits, (journaled - bare) * 1e3 / Edits, first * 1e3,
                flush * 1e3);
    const qint64 beforeSort = QFileInfo(journal.path()).size();
    const int sortColumn = std::min(3, grid.ColCount() - 1);
    std::vector<int> order = sortOrder(grid, sortColumn, CellCollator());
    document.noteNextStep({"sort", QByteArray::number(sortColumn), "0", "0", "stepsort"});
    const double sort = seconds([&] { document.reorderRows(std::move(order)); });
    const qint64 sortBytes = QFileInfo(journal.path()).size() - beforeSort;
    std::printf("journal sort    %lld bytes for %d rows (step %.2f ms)\n", static_cast<long long>(sortBytes),
                grid.RowCount(), sort * 1e3);
    journal.discard();
    return sortBytes > 0 && sortBytes <= 1024 ? 0 : 1;
}

// Review changes on a table read from path with 1,000 cells edited, spread
// over its rows, and once more after a sort.
int runReview(const QString &path, SeparatorRule rule)
{
    StringGrid grid;
    const TimedLoad timed = timedLoad(path, rule, grid);
    if (!timed.file)
        return 1;
    constexpr int Edits = 1000;
    const int rows = grid.RowCount();
    for (int i = 0; i < Edits; ++i)
        grid.setCells(i % grid.ColCount(), static_cast<int>(std::int64_t(rows) * i / Edits),
                      QByteArray("edited ") + QByteArray::number(i));
    const CsvFormat format = keptFormat(grid, timed.file->separator);
    SavePreview preview;
    const double review = seconds([&] { preview = previewSave(grid, format); });
    std::printf("review changes  %.3f s for %d rows, %d edits: %llu unchanged, %llu rewritten, %llu moved\n", review,
                rows, Edits, static_cast<unsigned long long>(preview.unchanged),
                static_cast<unsigned long long>(preview.rewritten), static_cast<unsigned long long>(preview.moved));
    const bool right = preview.rewritten == static_cast<std::uint64_t>(std::min(Edits, rows))
        || rows < Edits; // a small table takes several edits in one row
    sortgrid(grid, std::min(3, grid.ColCount() - 1), CellCollator());
    const double sorted = seconds([&] { preview = previewSave(grid, format); });
    std::printf("review sorted   %.3f s: %llu unchanged, %llu rewritten, %llu moved\n", sorted,
                static_cast<unsigned long long>(preview.unchanged), static_cast<unsigned long long>(preview.rewritten),
                static_cast<unsigned long long>(preview.moved));
    return right ? 0 : 1;
}

double cpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Find Next, Replace All and its undo, the number and natural sorts, a row
// filter applied and cleared, and what a filtered view pays per cell shown.
int runFindSort(const QString &path, SeparatorRule rule)
{
    TableDocument document;
    if (!loadDocument(document, path, rule))
        return 1;
    StringGrid &grid = document.grid();
    GridModel model(document);
    const CellCollator collator;
    const int rows = grid.RowCount();
    const int cols = grid.ColCount();
    const SearchArea all{0, cols, 0, rows};
    std::printf("== find, replace, sort orders, filter on %d rows x %d columns\n", rows, cols);
    int failures = 0;
    // On a shared machine the wall time depends on the neighbours; the CPU
    // time of both threads together says what the work itself costs.
    double cpuAt = cpuSeconds();
    auto cpu = [&] {
        const double now = cpuSeconds();
        const double spent = now - cpuAt;
        cpuAt = now;
        return spent;
    };

    {
        int col = 0;
        int row = 0;
        bool found = true;
        cpu();
        const double t = seconds([&] { found = findcell(grid, "no such text anywhere", collator, &col, &row); });
        std::printf("find (missing)  %.3f s (cpu %.3f s)  %.1f M cells/s%s\n", t, cpu(), double(rows) * cols / 1e6 / t,
                    found ? "  (found?!)" : "");
    }
    for (SearchOptions options : {SearchOptions{false, true, false}, SearchOptions{false, false, false}}) {
        const CellMatcher missing(QStringLiteral("no such text anywhere"), options, collator);
        std::optional<FoundCell> found;
        cpu();
        const double t = seconds([&] { found = findNextCell(grid, nullptr, all, missing, 0, 0, true); });
        std::printf("find next (missing, %s)  %.3f s (cpu %.3f s)  %.1f M cells/s%s\n",
                    options.wholeCell ? "whole cell" : "part of cell", t, cpu(), double(rows) * cols / 1e6 / t,
                    found ? "  (found?!)" : "");
        failures += found ? 1 : 0;
    }

    struct SortRun {
        const char *name;
        int column;
        SortOptions options;
    };
    const SortRun sorts[] = {{"sort numbers", std::min(7, cols - 1), {SortKind::Number, false}},
                             {"sort natural", std::min(8, cols - 1), {SortKind::Natural, false}},
                             {"sort text", std::min(3, cols - 1), {SortKind::Text, false}},
                             {"sort text desc", std::min(3, cols - 1), {SortKind::Text, true}}};
    for (const SortRun &run : sorts) {
        std::vector<int> order;
        cpu();
        const double t = seconds([&] { order = sortOrder(grid, run.column, collator, run.options); });
        const double orderCpu = cpu();
        const double step = seconds([&] { document.reorderRows(std::move(order)); });
        std::printf("%-16s%.3f s order (cpu %.3f s) + %.3f s apply (column %d)\n", run.name, t, orderCpu, step,
                    run.column);
        document.undoStack().undo();
    }

    // Scrolling reads the cells a screen shows: the same cells through the
    // model, unfiltered and filtered.
    auto readScreens = [&] {
        const int shown = model.rowCount();
        std::size_t bytes = 0;
        const double t = seconds([&] {
            for (int r = 0; r < shown; r += 97)
                for (int k = 0; k < 40 && r + k < shown; ++k)
                    for (int c = 0; c < cols; ++c)
                        bytes += static_cast<std::size_t>(model.index(r + k, c).data().toString().size());
        });
        const double cells = double((shown + 96) / 97) * 40 * cols;
        return t / cells * 1e9 + double(bytes & 1) * 0;
    };
    const double plainCell = readScreens();
    const RowFilter::Criteria criteria{std::min(5, cols - 1), QStringLiteral("o"), false, false};
    const CellMatcher contains(criteria.text, SearchOptions{false, false, false}, collator);
    std::vector<int> visible;
    cpu();
    const double filterRows = seconds([&] { visible = filteredRows(grid, criteria.column, contains, 0); });
    const double filterCpu = cpu();
    const std::size_t shown = visible.size();
    const double showRows = seconds([&] { document.showRows(criteria, std::move(visible)); });
    const double filteredCell = readScreens();
    const double clear = seconds([&] { document.clearRowFilter(); });
    std::printf("filter          %zu of %d rows: %.3f s (rows %.3f, cpu %.3f + view %.3f); clear %.3f s\n", shown,
                rows, filterRows + showRows, filterRows, filterCpu, showRows, clear);
    std::printf("scroll          %.0f ns a cell unfiltered, %.0f ns filtered\n", plainCell, filteredCell);
    std::fflush(stdout);
    // Last, because the edits it leaves behind (undone or not) cost every
    // later read a lookup. "harbour" is one of twenty words in two columns: about 100,000 cells a
    // million rows.
    const CellMatcher harbour(QStringLiteral("harbour"), SearchOptions{false, true, false}, collator);
    std::vector<CellChange> changes;
    cpu();
    const double findChanges =
        seconds([&] { changes = replaceAllCells(grid, nullptr, all, harbour, QStringLiteral("haven")); });
    const double findCpu = cpu();
    const std::size_t changed = changes.size();
    const Snapshot before(grid);
    const double apply = seconds([&] { document.replaceCells(std::move(changes), u"stepreplaceall"); });
    const double undo = seconds([&] { document.undoStack().undo(); });
    const bool back = Snapshot(grid) == before;
    const double redo = seconds([&] { document.undoStack().redo(); });
    std::printf("replace all     %zu cells: %.3f s (find %.3f, cpu %.3f + apply %.3f); undo %.3f s, redo %.3f s%s\n",
                changed, findChanges + apply, findChanges, findCpu, apply, undo, redo, back ? "" : "  (undo differs!)");
    failures += back ? 0 : 1;
    document.undoStack().undo();

    return failures == 0 ? 0 : 1;
}

// The column tools on the whole file: the value list of a column and a
// filter by value, a sort on two keys, Find All of a missing text, the
// duplicate rows and Split column, each step applied and undone where it
// is one.
int runColumnTools(const QString &path, SeparatorRule rule)
{
    TableDocument document;
    if (!loadDocument(document, path, rule))
        return 1;
    StringGrid &grid = document.grid();
    const CellCollator collator;
    const int rows = grid.RowCount();
    const int cols = grid.ColCount();
    std::printf("== column tools on %d rows x %d columns\n", rows, cols);
    int failures = 0;
    double cpuAt = cpuSeconds();
    auto cpu = [&] {
        const double now = cpuSeconds();
        const double spent = now - cpuAt;
        cpuAt = now;
        return spent;
    };
    const ShownRows all(grid, nullptr);
    for (int column : {std::min(5, cols - 1), 0}) {
        ValueCounts counts;
        cpu();
        const double t = seconds([&] { counts = valueCounts(grid, column, all); });
        std::printf("value list      %.3f s (cpu %.3f s)  column %d: %zu listed, %lld more values\n", t, cpu(), column,
                    counts.top.size(), static_cast<long long>(counts.otherValues));
    }
    {
        const ValueCounts counts = valueCounts(grid, std::min(5, cols - 1), all);
        ColumnFilters filters;
        ValueSelection selection{std::min(5, cols - 1), {}};
        for (std::size_t i = 0; i < counts.top.size(); i += 2)
            selection.values.push_back(counts.top[i].value);
        filters.setValues(std::move(selection));
        std::vector<int> shown;
        cpu();
        const double t = seconds([&] { shown = columnFilterRows(grid, filters, 0); });
        std::printf("filter by value %.3f s (cpu %.3f s)  %zu of %d rows\n", t, cpu(), shown.size(), rows);
    }
    {
        const std::vector<SortKey> keys{{std::min(3, cols - 1), SortKind::Text, false},
                                        {std::min(1, cols - 1), SortKind::Number, true}};
        std::vector<int> order;
        cpu();
        const double t = seconds([&] {
            order = multiSortOrder(grid, keys, all, collator, NumberFormat::of(QLocale::system()));
        });
        const double orderCpu = cpu();
        const double apply = seconds([&] {
            if (auto step = columnsteps::sort(document, std::move(order)))
                document.push(std::move(step));
        });
        std::printf("sort two keys   %.3f s order (cpu %.3f s) + %.3f s apply\n", t, orderCpu, apply);
    }
    // Find All after the sort reads the rows where memory has them; before it
    // (undone) in file order.
    for (int pass = 0; pass < 2; ++pass) {
        for (SearchOptions options : {SearchOptions{false, false, false}, SearchOptions{false, true, false}}) {
            const CellMatcher missing(QStringLiteral("no such text anywhere"), options, collator);
            FindAllResult found;
            cpu();
            const double t = seconds([&] { found = findAllCells(grid, ShownRows(0, rows), 0, cols, missing); });
            std::printf("find all (missing, %s, %s)  %.3f s (cpu %.3f s)  %.1f M cells/s%s\n",
                        options.wholeCell ? "whole cell" : "part of cell", pass == 0 ? "sorted" : "file order", t,
                        cpu(), double(rows) * cols / 1e6 / t, found.count ? "  (found?!)" : "");
            failures += found.count ? 1 : 0;
        }
        if (pass == 0)
            document.undoStack().undo();
    }
    for (const std::vector<int> &columns : {std::vector<int>{}, std::vector<int>{std::min(3, cols - 1), std::min(10, cols - 1)}}) {
        std::vector<int> removed;
        cpu();
        const double t = seconds([&] { removed = duplicateRows(grid, all, columns); });
        const double findCpu = cpu();
        const std::size_t count = removed.size();
        double apply = 0;
        double undo = 0;
        if (auto step = columnsteps::removeRows(document, std::move(removed))) {
            apply = seconds([&] { document.push(std::move(step)); });
            undo = seconds([&] { document.undoStack().undo(); });
        }
        std::printf("duplicates      %.3f s (cpu %.3f s)  %zu rows on %s; remove %.3f s, undo %.3f s\n", t, findCpu,
                    count, columns.empty() ? "all columns" : "two columns", apply, undo);
    }
    {
        const int column = std::min(2, cols - 1);
        SplitCells split;
        cpu();
        const double t = seconds([&] { split = splitColumn(grid, column, all, SplitRule{QStringLiteral("-")}); });
        const double splitCpu = cpu();
        const int newCols = split.cols;
        const Snapshot before(grid);
        double apply = 0;
        double undo = 0;
        if (auto step = columnsteps::split(document, column, std::move(split))) {
            apply = seconds([&] { document.push(std::move(step)); });
            undo = seconds([&] { document.undoStack().undo(); });
        }
        const bool back = Snapshot(grid) == before;
        std::printf("split column    %.3f s (cpu %.3f s)  into %d columns; apply %.3f s, undo %.3f s%s\n", t, splitCpu,
                    newCols, apply, undo, back ? "" : "  (undo differs!)");
        failures += back ? 0 : 1;
    }
    return failures == 0 ? 0 : 1;
}

// The range commands on the whole file: copy and paste of a block, rows and
// columns inserted and deleted near the top, a whole column cleared; each
// with its undo, checked to give the table back.
int runRanges(const QString &path, SeparatorRule rule)
{
    TableDocument document;
    if (!loadDocument(document, path, rule))
        return 1;
    StringGrid &grid = document.grid();
    QUndoStack &history = document.undoStack();
    const Snapshot before(grid);
    bool same = true;
    const auto timed = [&](const char *name, const std::function<void()> &step) {
        const double apply = seconds(step);
        const double undo = seconds([&] { history.undo(); });
        const bool back = Snapshot(grid) == before;
        same = same && back;
        const double redo = seconds([&] { history.redo(); });
        history.undo();
        // Dropping the undone step is the next command's cost, not this one's.
        history.clear();
        std::printf("%-16s%.2f ms; undo %.2f ms, redo %.2f ms%s\n", name, apply * 1e3, undo * 1e3, redo * 1e3,
                    back ? "" : "  (undo differs!)");
    };

    const int blockRows = std::min(100000, grid.RowCount());
    const int blockCols = std::min(12, grid.ColCount());
    std::vector<int> rows(static_cast<std::size_t>(blockRows));
    for (int i = 0; i < blockRows; ++i)
        rows[static_cast<std::size_t>(i)] = i;
    QByteArray tsv;
    QByteArray csv;
    const double copy = seconds([&] {
        tsv = rangetext::copy(grid, 0, blockCols, rows, '\t');
        csv = rangetext::copy(grid, 0, blockCols, rows, document.Separator());
    });
    std::printf("copy %d x %d  %.3f s (%.1f MB as tab text and as CSV)\n", blockRows, blockCols, copy,
                static_cast<double>(tsv.size() + csv.size()) / 1e6);
    // Pasted one row further down, so that every cell changes.
    timed("paste back", [&] {
        rangetext::Block block = rangetext::decode(tsv, '\t');
        std::vector<int> target(rows);
        for (int &r : target)
            ++r;
        document.setRange(0, block.cols, std::move(target), std::move(block.cells), u"steppaste");
    });
    timed("insert row 1", [&] { document.insertRows(1, 1, u"stepinsertrow"); });
    timed("delete row 1", [&] { document.removeRows({1}, u"stepdeleterows"); });
    timed("insert col 1", [&] { document.insertCols(1, 1, u"stepinsertcol"); });
    timed("delete col 1", [&] { document.removeCols(1, 1, u"stepdeletecols"); });
    std::vector<int> all(static_cast<std::size_t>(grid.RowCount()));
    for (int i = 0; i < grid.RowCount(); ++i)
        all[static_cast<std::size_t>(i)] = i;
    timed("clear column 1", [&] { document.setRange(1, 1, all, {}, u"stepclear"); });
    // Select All, then Delete and its undo, and Copy: the cost of the whole
    // table, with the memory each leaves in use (as a multiple of the file).
    const double fileBytes = static_cast<double>(QFileInfo(path).size());
    const int allCols = grid.ColCount();
    const double rssBefore = currentRssBytes();
    const double clearAll = seconds([&] { document.setRange(0, allCols, all, {}, u"stepclear"); });
    const double rssCleared = currentRssBytes();
    const double undoAll = seconds([&] { history.undo(); });
    const double rssUndone = currentRssBytes();
    const bool back = Snapshot(grid) == before;
    same = same && back;
    history.clear();
    std::printf("clear all       %.3f s, +%.2f x file; undo %.3f s, +%.2f x file%s\n", clearAll,
                (rssCleared - rssBefore) / fileBytes, undoAll, (rssUndone - rssBefore) / fileBytes,
                back ? "" : "  (undo differs!)");
    const double rssBeforeCopy = currentRssBytes();
    QByteArray allText;
    const double copyAll = seconds([&] { allText = rangetext::copy(grid, 0, allCols, all, '\t'); });
    std::printf("copy all        %.3f s, %.0f MB/s; %.1f MB of text, +%.2f x the text in use\n", copyAll,
                static_cast<double>(allText.size()) / 1e6 / copyAll, static_cast<double>(allText.size()) / 1e6,
                (currentRssBytes() - rssBeforeCopy) / std::max<double>(static_cast<double>(allText.size()), 1));
    return same ? 0 : 1;
}

} // namespace

// The reader alone: the whole load (read, parse, put in a grid), then the parse
// of the bytes in memory with each way of finding structural bytes.
int loadOnly(const QString &path, SeparatorRule rule, const QString &only)
{
    double size = 0;
    {
        StringGrid grid;
        const TimedLoad timed = timedLoad(path, rule, grid);
        if (!timed.file)
            return 1;
        size = timed.size;
        std::printf("load            %.3f s  %.0f MB/s  %d rows; %.2f x file after load\n", timed.seconds,
                    size / 1e6 / timed.seconds, grid.RowCount(), timed.memory / size);
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 1;
    const QByteArray text = file.readAll();
    const char sep = rule == SeparatorRule::Semicolon ? ';' : sniffSeparator(text);
    const std::pair<const char *, CsvScan> ways[] = {
        {"vector blocks", CsvScan::Avx2}, {"plain blocks", CsvScan::Portable}, {"byte loop", CsvScan::Bytewise}};
    for (const auto &way : ways) {
        // Not a structured binding: clang 14 cannot capture one in a lambda.
        const char *name = way.first;
        const CsvScan scan = way.second;
        if (scan == CsvScan::Avx2 && !structuralscan::scanner(structuralscan::Kind::Avx2))
            continue;
        if (!only.isEmpty() && !QString::fromLatin1(name).startsWith(only))
            continue;
        HugeArray<char> bytes;
        bytes.resize(static_cast<std::size_t>(text.size()));
        std::memcpy(bytes.data(), text.constData(), static_cast<std::size_t>(text.size()));
        const double t = seconds([&] { parseCsv(std::move(bytes), sep, nullptr, INT_MAX, 0, nullptr, scan); });
        std::printf("parse, %-13s %.3f s  %.0f MB/s\n", name, t, size / 1e6 / t);
    }
    return 0;
}

// Takes every byte and keeps none: the writer's own cost, without the disk.
class NullDevice final : public QIODevice
{
public:
    NullDevice() { open(QIODevice::WriteOnly | QIODevice::Unbuffered); }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *, qint64 size) override { return size; }
};

// Save, sort by a text column, save again: the sorted save reads rows from
// all over the loaded block. Each save is also formatted into nowhere.
int sortSave(const QString &path, SeparatorRule rule)
{
    StringGrid grid;
    Result<LoadedFile> loaded = readCsvFile(path, rule);
    if (!loaded || !csvtogrid(grid, std::move(loaded->table)))
        return 1;
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("saved.csv"));
    const CsvFormat format = keptFormat(grid, loaded->separator);
    NullDevice nowhere;
    // Each save writes a new file: replacing one would add the old file's removal.
    const double save = seconds([&] { (void)saveCsvFile(grid, out, format); });
    QFile::remove(out);
    // On a shared machine the CPU time says what the formatting itself costs;
    // the best of three says it with the least noise.
    const auto formatAlone = [&](double *cpu) {
        double best = 1e9;
        *cpu = 1e9;
        for (int i = 0; i < 3; ++i) {
            const double before = cpuSeconds();
            best = std::min(best, seconds([&] { (void)gridtocsv(grid, format, nowhere); }));
            *cpu = std::min(*cpu, cpuSeconds() - before);
        }
        return best;
    };
    double cpu1 = 0;
    const double format1 = formatAlone(&cpu1);
    const CellCollator collator;
    const double sort = seconds([&] { sortgrid(grid, std::min(3, grid.ColCount() - 1), collator); });
    const double sorted = seconds([&] { (void)saveCsvFile(grid, out, format); });
    double cpu2 = 0;
    const double format2 = formatAlone(&cpu2);
    std::printf("save %.3f s; sort %.3f s; save sorted %.3f s = %.2f x the unsorted save "
                "(formatting alone %.3f s, cpu %.3f s; sorted %.3f s, cpu %.3f s)\n",
                save, sort, sorted, sorted / save, format1, cpu1, format2, cpu2);
    return 0;
}

// The core's steps on one file of any shape: load, save, sort by a column,
// the save after the sort, and Find of a missing text; each in seconds, in MB
// of the file per second and, when the time of `wc -l` on the file is given,
// as a multiple of it; then memory as a multiple of the file.
int coreSteps(const QString &path, SeparatorRule rule, double floor)
{
    StringGrid grid;
    const TimedLoad timed = timedLoad(path, rule, grid);
    const Result<LoadedFile> &loaded = timed.file;
    if (!loaded)
        return 1;
    const double size = timed.size;
    const double load = timed.seconds;
    const double baseRss = timed.rssBefore;
    const double afterLoad = timed.memory;
    std::printf("table           %d rows x %d columns, %.1f MB\n", grid.RowCount(), grid.ColCount(), size / 1e6);
    const auto report = [&](const char *step, double t, const char *extra = "") {
        std::printf("%-16s%.3f s  %6.0f MB/s", step, t, size / 1e6 / t);
        if (floor > 0)
            std::printf("  %5.1f x wc -l", t / floor);
        std::printf("%s\n", extra);
    };
    report("load", load);

    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("saved.csv"));
    const CsvFormat format = keptFormat(grid, loaded->separator);
    QString error;
    const double save = seconds([&] { error = saveCsvFile(grid, out, format).error(); });
    report("save", save);
    // The sorted save writes a new file too, as the first did.
    QFile::remove(out);
    const CellCollator collator;
    int col = 0;
    int row = 0;
    bool found = true;
    // The same find before the sort, in file order, as the measure for the one after it.
    const double findUnsorted = seconds([&] { found = findcell(grid, "no such text anywhere", collator, &col, &row); });
    report("find unsorted", findUnsorted, found ? "  (found?!)" : "");
    const double sort = seconds([&] { sortgrid(grid, std::min(3, grid.ColCount() - 1), collator); });
    report("sort", sort);
    const double sortedSave = seconds([&] {
        if (error.isEmpty())
            error = saveCsvFile(grid, out, format).error();
    });
    char ratio[64];
    std::snprintf(ratio, sizeof ratio, "  (%.2f x the save before the sort)", sortedSave / save);
    report("save sorted", sortedSave, ratio);
    if (!error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    const double find = seconds([&] { found = findcell(grid, "no such text anywhere", collator, &col, &row); });
    report("find (missing)", find, found ? "  (found?!)" : "");
    // Find Next reads every cell of the table, after the sort too.
    const CellMatcher missing(QStringLiteral("no such text anywhere"), SearchOptions{}, collator);
    std::optional<FoundCell> next;
    const SearchArea all{0, grid.ColCount(), 0, grid.RowCount()};
    const double findNext = seconds([&] { next = findNextCell(grid, nullptr, all, missing, 0, 0, true); });
    report("find next", findNext, next ? "  (found?!)" : "");
    found = found || next;
    std::printf("memory          %.2f x file after load, peak %.2f x (of the load alone %.2f x)\n", afterLoad / size,
                (peakRssBytes() - baseRss) / size, timed.peak / size);
    return found ? 1 : 0;
}

// The status bar's figures of a selection: a whole column of a tall table
// and a square block, of numbers with some text among them.
int runFigures(int columnRows, int side)
{
    const auto fill = [](StringGrid &grid, int cols, int rows) {
        grid.setColCount(cols);
        grid.setRowCount(rows);
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < cols; ++c) {
                const int n = r * 31 + c * 7;
                grid.setCells(c, r, n % 10 == 0 ? QByteArray("n/a") : QByteArray::number(n % 100000) + ",25");
            }
        }
    };
    const RowFilter all;
    const auto timed = [&](const char *name, const StringGrid &grid, int cols, int rows) {
        SelectionStats stats;
        const double t = seconds([&] { stats = selectionStats(grid, all, 0, 0, cols - 1, rows - 1); });
        std::printf("figures %-28s%.1f ms (%lld numbers of %lld cells, sum %.6g)\n", name, t * 1e3, stats.count,
                    (long long)cols * rows, stats.sum);
    };
    {
        StringGrid column;
        fill(column, 1, columnRows);
        timed(QStringLiteral("column of %1 rows").arg(columnRows).toLatin1().constData(), column, 1, columnRows);
    }
    StringGrid square;
    fill(square, side, side);
    timed(QStringLiteral("%1 x %1 cells").arg(side).toLatin1().constData(), square, side, side);
    return 0;
}

// The store that reads a file where it lies, on a file of any size. Its
// memory is the point: the peak is printed beside the file's size.
int inFile(const QString &path, SeparatorRule rule, double wcSeconds, double catSeconds, const QByteArray &legacy)
{
    const TextEncoding encoding{EncodingKind::Legacy, legacy};
    const double gb = static_cast<double>(QFileInfo(path).size()) / 1e9;
    const auto rate = [gb](double seconds) { return seconds > 0 ? gb / seconds : 0.0; };
    filestore::force(filestore::Choice::File);
    QElapsedTimer timer;
    timer.start();
    // The first screen: the rows a window shows first, read while the rest
    // is indexed.
    ReadProgress progress;
    auto live = std::make_shared<LiveRows>();
    Result<LoadedFile> loaded;
    std::thread reader([&] {
        loaded = readCsvFile(path, rule, &progress, legacy.isEmpty() ? nullptr : &encoding, nullptr, live.get());
    });
    while (live->rows() < 60 && progress.percent() < 100)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    QByteArray firstScreen;
    for (std::uint64_t r = 0; r < std::min<std::uint64_t>(live->rows(), 60); ++r)
        for (int c = 0; c < 12; ++c)
            firstScreen += live->cell(r, c);
    const double first = timer.nsecsElapsed() / 1e9;
    reader.join();
    const double indexed = timer.nsecsElapsed() / 1e9;
    if (!loaded) {
        std::fprintf(stderr, "%s\n", qPrintable(loaded.error()));
        return 1;
    }
    StringGrid grid;
    loadTable(grid, *loaded);
    std::printf("in file         %.1f GB, %d rows x %d columns (first screen %lld bytes)\n", gb, grid.RowCount(),
                grid.ColCount(), static_cast<long long>(firstScreen.size()));
    std::printf("first screen    %.3f s\n", first);
    std::printf("index           %.2f s  %.2f GB/s  (%.1f x wc -l)\n", indexed, rate(indexed),
                wcSeconds > 0 ? indexed / wcSeconds : 0.0);
    const CellCollator collator;
    const CellMatcher matcher(QStringLiteral("no such text anywhere"), SearchOptions{false, false, false}, collator);
    timer.restart();
    const bool found = findFirstCell(grid, nullptr, matcher).has_value();
    const double find = timer.nsecsElapsed() / 1e9;
    std::printf("find missing    %.2f s  %.2f GB/s  (%s)\n", find, rate(find), found ? "FOUND?" : "not found");
    std::printf("memory now      %.0f MB, peak %.0f MB\n", currentRssBytes() / 1e6, peakRssBytes() / 1e6);
    const QString out = path + QStringLiteral(".saved.csv");
    grid.setCells(3, grid.RowCount() / 2, "edited");
    timer.restart();
    const Result<void> saved = saveCsvFile(grid, out, keptFormat(grid, loaded->separator));
    const double save = timer.nsecsElapsed() / 1e9;
    QFile::remove(out);
    std::printf("save one edit   %.2f s  %.2f GB/s  (%.1f x cat)%s\n", save, rate(save),
                catSeconds > 0 ? save / catSeconds : 0.0, saved ? "" : " FAILED");
    const double beforeSort = currentRssBytes();
    const double peakBeforeSort = peakRssBytes();
    // As the window does: the sort's keys and order must fit, or it is
    // refused before any work.
    timer.restart();
    const std::uint64_t need = memorycheck::sortNeed(grid, 3, collator, SortOptions{});
    const std::uint64_t room = memorybudget::available();
    const double estimate = timer.nsecsElapsed() / 1e9;
    double sort = 0;
    if (need > room) {
        std::printf("sort by text    refused after %.2f s: needs %s, %s free\n", estimate,
                    qPrintable(memorybudget::sizeText(need)), qPrintable(memorybudget::sizeText(room)));
    } else {
        timer.restart();
        sortgrid(grid, 3, collator);
        sort = timer.nsecsElapsed() / 1e9;
    }
    std::printf("memory          %.0f MB before the sort, its peak %.0f MB\n", beforeSort / 1e6, peakBeforeSort / 1e6);
    bool sortedSaved = true;
    if (sort > 0) {
        std::printf("sort by text    %.2f s  (column 4; its estimate %.2f s: needs %s, %s free)\n", sort, estimate,
                    qPrintable(memorybudget::sizeText(need)), qPrintable(memorybudget::sizeText(room)));
        std::printf("memory          %.0f MB after the sort, peak %.0f MB\n", currentRssBytes() / 1e6,
                    peakRssBytes() / 1e6);
        timer.restart();
        const Result<void> sortedSave = saveCsvFile(grid, out, keptFormat(grid, loaded->separator));
        const double sorted = timer.nsecsElapsed() / 1e9;
        QFile::remove(out);
        sortedSaved = sortedSave.ok();
        std::printf("save sorted     %.2f s  %.2f GB/s  (%.1f x cat)%s\n", sorted, rate(sorted),
                    catSeconds > 0 ? sorted / catSeconds : 0.0, sortedSave ? "" : " FAILED");
    }
    std::printf("peak memory     %.0f MB  (%.1f %% of the file)\n", peakRssBytes() / 1e6,
                100.0 * peakRssBytes() / 1e9 / gb);
    filestore::force(filestore::Choice::Auto);
    return saved && sortedSaved ? 0 : 1;
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    char sep = ',';
    const int sepAt = static_cast<int>(args.indexOf(QStringLiteral("--sep")));
    if (sepAt >= 0 && sepAt + 1 < args.size()) {
        sep = args[sepAt + 1] == QLatin1String(";") ? ';' : ',';
        args.remove(sepAt, 2);
    }
    Variant variant;
    const int eolAt = static_cast<int>(args.indexOf(QStringLiteral("--eol")));
    if (eolAt >= 0 && eolAt + 1 < args.size()) {
        variant.lf = args[eolAt + 1] == QLatin1String("lf");
        args.remove(eolAt, 2);
    }
    variant.utf16 = args.removeAll(QStringLiteral("--utf16")) > 0;
    const int shapeAt = static_cast<int>(args.indexOf(QStringLiteral("--shape")));
    if (shapeAt >= 0 && shapeAt + 1 < args.size()) {
        const QString shape = args[shapeAt + 1];
        variant.shape = shape == QLatin1String("quoted") ? Shape::Quoted
                      : shape == QLatin1String("dense")  ? Shape::Dense
                      : shape == QLatin1String("short")  ? Shape::Short
                      : shape == QLatin1String("square") ? Shape::Square
                      : shape == QLatin1String("wide")   ? Shape::Wide
                      : shape == QLatin1String("unicode") ? Shape::Unicode
                      : shape == QLatin1String("cell")   ? Shape::Cell
                                                         : Shape::Mixed;
        args.remove(shapeAt, 2);
    }
    const SeparatorRule rule = sepAt < 0 ? SeparatorRule::Sniff
                               : sep == ',' ? SeparatorRule::Comma
                                            : SeparatorRule::Semicolon;
    if (args.value(0) == QLatin1String("--smoke")) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("smoke.csv"));
        if (!generate(path, 5, ','))
            return 1;
        const int timed = run(path, SeparatorRule::Sniff, true);
        int rc = std::max({timed, runHistory(path, SeparatorRule::Sniff), runRanges(path, SeparatorRule::Sniff),
                           runFindSort(path, SeparatorRule::Sniff), runColumnTools(path, SeparatorRule::Sniff),
                           runJournal(path, SeparatorRule::Sniff), runReview(path, SeparatorRule::Sniff)});
        // The shapes of fixed extent and the text shapes, small.
        for (const Shape shape : {Shape::Square, Shape::Wide, Shape::Unicode, Shape::Cell}) {
            const QString grid = dir.filePath(QStringLiteral("shape.csv"));
            Variant variant;
            variant.shape = shape;
            rc = std::max(rc, generate(grid, 2, ',', variant) ? coreSteps(grid, SeparatorRule::Sniff, 0) : 1);
        }
        rc = std::max(rc, runFigures(100000, 100));
        std::printf("%s\n", rc == 0 ? "benchmark smoke run finished" : "benchmark smoke run FAILED");
        return rc;
    }
    if (args.value(0) == QLatin1String("generate") && args.size() == 3)
        return generate(args[1], args[2].toDouble(), sep, variant) ? 0 : 1;
    if (args.value(0) == QLatin1String("load") && (args.size() == 2 || args.size() == 3))
        return loadOnly(args[1], rule, args.value(2));
    // Only the find, replace, sort-order and filter timings.
    if (args.value(0) == QLatin1String("journal") && args.size() == 2)
        return runJournal(args[1], rule);
    if (args.value(0) == QLatin1String("review") && args.size() == 2)
        return runReview(args[1], rule);
    if (args.value(0) == QLatin1String("ranges") && args.size() == 2)
        return runRanges(args[1], rule);
    if (args.value(0) == QLatin1String("findsort") && args.size() == 2)
        return runFindSort(args[1], rule);
    if (args.value(0) == QLatin1String("coltools") && args.size() == 2)
        return runColumnTools(args[1], rule);
    if (args.value(0) == QLatin1String("sortsave") && args.size() == 2)
        return sortSave(args[1], rule);
    if (args.value(0) == QLatin1String("core") && (args.size() == 2 || args.size() == 3))
        return coreSteps(args[1], rule, args.value(2).toDouble());
    QByteArray legacy;
    const int legacyAt = static_cast<int>(args.indexOf(QStringLiteral("--legacy")));
    if (legacyAt >= 0 && legacyAt + 1 < args.size()) {
        legacy = args[legacyAt + 1].toLatin1();
        args.remove(legacyAt, 2);
    }
    if (args.value(0) == QLatin1String("infile") && args.size() >= 2 && args.size() <= 4)
        return inFile(args[1], rule, args.value(2).toDouble(), args.value(3).toDouble(), legacy);
    if (args.value(0) == QLatin1String("figures"))
        return runFigures(10'000'000, 1000);
    if (args.value(0) == QLatin1String("run") && args.size() == 2) {
        const int timed = run(args[1], rule, false);
        return std::max({timed, runHistory(args[1], rule), runRanges(args[1], rule), runFindSort(args[1], rule)});
    }
    std::fprintf(stderr, "usage: varnelo_bench generate OUT SIZE_MB [--sep ;] [--eol lf] [--utf16] "
                         "[--shape mixed|quoted|dense|short|square|wide|unicode|cell] | "
                         "run FILE [--sep ;] | journal FILE [--sep ;] | review FILE [--sep ;] | ranges FILE [--sep ;] | findsort FILE [--sep ;] | coltools FILE [--sep ;] | "
                         "load FILE [vector|plain|byte] | sortsave FILE | "
                         "core FILE [WC_SECONDS] | infile FILE [WC_SECONDS] [CAT_SECONDS] | figures | --smoke\n");
    return 2;
}
