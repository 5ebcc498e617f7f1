// varnelo-cli: Varnelo's table core for scripts.
//
//   varnelo-cli dump FILE [--sep , | --sep ;]
//   varnelo-cli convert IN OUT [--sep , | --sep ;] [--out-sep , | --out-sep ;]
//
// convert writes XML, XHTML or Excel when OUT ends in .xml, .html or .xls, and
// CSV otherwise; OUT "-" writes CSV to standard output.
// Reading sniffs the separator exactly as the editor does unless --sep names it.

#include "base/textcodec.h"
#include "base/safefile.h"
#include "export/exportformats.h"
#include "table/csvfile.h"
#include "table/stringgrid.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>

#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>

namespace {

int fail(const QString &message)
{
    std::fprintf(stderr, "varnelo-cli: %s\n", message.toLocal8Bit().constData());
    return 1;
}

int usage()
{
    return fail(QStringLiteral("usage: varnelo-cli dump FILE [--sep , | --sep ;] | "
                               "varnelo-cli convert IN OUT [--sep ,|;] [--out-sep ,|;]"));
}

std::optional<char> separatorArg(const QString &value)
{
    if (value == QLatin1String(","))
        return ',';
    if (value == QLatin1String(";"))
        return ';';
    return std::nullopt;
}

void appendJsonString(std::string &out, const QString &text)
{
    out.push_back('"');
    for (QChar ch : text) {
        const char16_t u = ch.unicode();
        switch (u) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (u < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", u);
                out += buf;
            } else {
                out += QString(ch).toStdString();
            }
        }
    }
    out.push_back('"');
}

// Fast path for the common case: ASCII without characters JSON must escape.
void appendCell(std::string &out, QByteArrayView cell)
{
    bool plain = true;
    for (char c : cell) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u >= 0x80 || c == '"' || c == '\\') {
            plain = false;
            break;
        }
    }
    if (plain) {
        out.push_back('"');
        out.append(cell.data(), static_cast<std::size_t>(cell.size()));
        out.push_back('"');
    } else {
        appendJsonString(out, textcodec::decodeCell(cell));
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        return usage();
    const QString command = args.takeFirst();

    std::optional<char> inSep;
    std::optional<char> outSep;
    QStringList positional;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        if (a == QLatin1String("--sep") || a == QLatin1String("--out-sep")) {
            if (i + 1 >= args.size())
                return usage();
            const auto sep = separatorArg(args[++i]);
            if (!sep)
                return fail(QStringLiteral("the separator must be \",\" or \";\""));
            (a == QLatin1String("--sep") ? inSep : outSep) = sep;
        } else if (a.startsWith(QLatin1String("--"))) {
            return fail(QStringLiteral("unknown option %1").arg(a));
        } else {
            positional << a;
        }
    }

    const bool dump = command == QLatin1String("dump");
    const bool convert = command == QLatin1String("convert");
    if ((!dump && !convert) || positional.size() != (dump ? 1 : 2) || (dump && outSep))
        return usage();

    const SeparatorRule rule = !inSep ? SeparatorRule::Sniff
                               : *inSep == ',' ? SeparatorRule::Comma
                                               : SeparatorRule::Semicolon;
    Result<LoadedFile> loaded = readCsvFile(positional[0], rule);
    if (!loaded)
        return fail(loaded.error());
    const char separator = loaded->separator;
    StringGrid grid;
    // An empty file leaves the new, empty table.
    csvtogrid(grid, std::move(loaded->table));

    if (dump) {
        std::string out;
        std::vector<QByteArrayView> views;
        out.push_back('[');
        for (int r = 0; r < grid.RowCount(); ++r) {
            grid.rowViews(r, grid.ColCount(), views);
            out += r ? ",\n[" : "\n[";
            for (int c = 0; c < grid.ColCount(); ++c) {
                if (c)
                    out.push_back(',');
                appendCell(out, views[static_cast<std::size_t>(c)]);
            }
            out.push_back(']');
            if (out.size() > (1u << 22)) {
                std::fwrite(out.data(), 1, out.size(), stdout);
                out.clear();
            }
        }
        out += "\n]\n";
        std::fwrite(out.data(), 1, out.size(), stdout);
        return std::fflush(stdout) == 0 ? 0 : fail(QStringLiteral("cannot write the output"));
    }

    const QString target = positional[1];
    if (target == QLatin1String("-")) {
        SafeFile out(STDOUT_FILENO, QStringLiteral("standard output"));
        if (!out.open(QIODevice::WriteOnly) || !gridtocsv(grid, outSep.value_or(separator), out) || !out.commit())
            return fail(QStringLiteral("cannot write to standard output: %1").arg(out.errorString()));
        return 0;
    }
    const ExportFormat *format = exportFormatFor(target);
    if (!format) {
        const Result<void> saved = saveCsvFile(grid, target, outSep.value_or(separator));
        return saved ? 0 : fail(saved.error());
    }
    HtmlExportOptions options;
    options.CurrentFile = QFileInfo(positional[0]).absoluteFilePath();
    const Result<ExportReport> written = format->write(grid, target, options);
    if (!written)
        return fail(written.error());
    if (written->lossyCells > 0)
        std::fprintf(stderr, "varnelo-cli: note: %lld cells held characters that Windows-1252 cannot "
                             "represent; they were written as '?'\n",
                     static_cast<long long>(written->lossyCells));
    return 0;
}
