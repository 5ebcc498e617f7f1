// Times the three exports on a large table built in memory.
//
//   export_bench [SIZE_MB] [--dir FOLDER]   a table of about SIZE_MB of CSV (default 100)
//   export_bench --smoke                    a quick run on a 5 MB table
//
// Prints each export's output size and throughput, and exits non-zero when an
// export fails.

#include "export/htmlexport.h"
#include "export/xlsexport.h"
#include "export/xmlexport.h"
#include "table/csvfile.h"
#include "table/stringgrid.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>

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

// Mostly plain text and numbers, with the things the exports must treat
// specially sprinkled in: markup characters, UTF-8 letters, a legacy
// Windows-1252 byte, line breaks and empty cells.
const char *const kWords[] = {"alpha", "delta", "harbour", "meadow", "copper", "lantern", "river",
                              "summit", "velvet", "orchid", "timber", "quartz", "maple", "ember",
                              "M\xC3\xBCller", "Bj\xC3\xB6rk", "caf\xE9", "R&D", "a<b", "Zenith"};

// Rows of `columns` fields until the text reaches megabytes.
std::string generateCsv(double megabytes, int columns)
{
    const auto target = static_cast<std::size_t>(megabytes * 1e6);
    std::string text;
    text.reserve(target + 4096);
    Rng rng{20261215};
    for (std::uint64_t id = 1; text.size() < target; ++id) {
        text += std::to_string(id);
        text += ',' + std::to_string(rng.below(100000)) + '.' + std::to_string(rng.below(100));
        for (int c = 2; c < columns - 1; ++c) {
            text += ',';
            const std::uint64_t roll = rng.below(100);
            if (roll < 5)
                continue;
            text += kWords[rng.below(std::size(kWords))];
            if (roll < 40) {
                text += ' ';
                text += kWords[rng.below(std::size(kWords))];
            }
        }
        text += rng.below(200) == 0 ? ",\"two\r\nlines\"\r\n" : ",end\r\n";
    }
    return text;
}

void load(StringGrid &grid, double megabytes, int columns)
{
    const std::string csv = generateCsv(megabytes, columns);
    csvtogrid(grid, QByteArrayView(csv.data(), static_cast<qsizetype>(csv.size())), ',');
    grid.setFixedRows(1);
    std::printf("table         %8.1f MB of CSV, %d rows x %d columns\n", csv.size() / 1e6,
                grid.RowCount(), grid.ColCount());
}

double peakRssMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

bool timeExport(const char *name, const QString &path, const std::function<QString()> &exportTo)
{
    QElapsedTimer timer;
    timer.start();
    const QString error = exportTo();
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (!error.isEmpty()) {
        std::fprintf(stderr, "%s: %s\n", name, qPrintable(error));
        return false;
    }
    const double megabytes = static_cast<double>(QFileInfo(path).size()) / 1e6;
    std::printf("export %-5s  %8.1f MB  %.3f s  %5.0f MB/s\n", name, megabytes, seconds, megabytes / seconds);
    QFile::remove(path);
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const bool smoke = args.removeAll(QStringLiteral("--smoke")) > 0;
    QString folder;
    const qsizetype dirAt = args.indexOf(QStringLiteral("--dir"));
    if (dirAt >= 0 && dirAt + 1 < args.size()) {
        folder = args[dirAt + 1];
        args.remove(dirAt, 2);
    }
    const double megabytes = smoke ? 5 : args.isEmpty() ? 100 : args[0].toDouble();
    if (megabytes <= 0) {
        std::fprintf(stderr, "usage: export_bench [SIZE_MB] [--dir FOLDER] | --smoke\n");
        return 2;
    }

    QTemporaryDir temp(folder.isEmpty() ? QDir::tempPath() + QStringLiteral("/export_bench-XXXXXX")
                                        : folder + QStringLiteral("/export_bench-XXXXXX"));
    const QString xml = temp.filePath(QStringLiteral("out.xml"));
    const QString html = temp.filePath(QStringLiteral("out.html"));
    const QString xls = temp.filePath(QStringLiteral("out.xls"));
    HtmlExportOptions options;
    options.CurrentFile = QStringLiteral("/data/bench.csv");

    bool ok = true;
    {
        // A tall, narrow table, as most CSV files are.
        StringGrid grid;
        load(grid, megabytes, 12);
        ok &= timeExport("xml", xml, [&] { return gridtoxml(grid, xml); });
        ok &= timeExport("html", html, [&] { return gridtohtml(grid, html, options); });
    }
    {
        // The Excel format holds at most 65536 rows, so a large one is wide.
        StringGrid grid;
        const int columns = std::max(12, static_cast<int>(megabytes * 1e6 / (XlsMaxRows * 8.0)) + 1);
        load(grid, megabytes, columns);
        ok &= timeExport("xls", xls, [&] { return gridtoxls(grid, xls).error; });
    }
    std::printf("peak memory   %8.1f MB\n", peakRssMegabytes());
    if (smoke)
        std::printf("export bench smoke: %s\n", ok ? "1 passed, 0 failed" : "0 passed, 1 failed");
    return ok ? 0 : 1;
}
