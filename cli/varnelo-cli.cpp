// varnelo-cli: Varnelo's table core for scripts.
//
//   varnelo-cli dump FILE [--sep SEP] [--encoding ENC]
//   varnelo-cli convert IN OUT [--sep SEP] [--encoding ENC] [--out-sep SEP]
//                       [--out-encoding ENC] [--out-eol crlf|lf|cr]
//
// SEP is ",", ";", "tab" or "|" (or comma, semicolon, pipe; --sep=SEP works
// too). ENC is utf-8, utf-8-bom, utf-16le, utf-16be
// or a legacy encoding (windows-1252, ISO-8859-2, Shift_JIS, ...).
// convert writes XML, XHTML or Excel when OUT ends in .xml, .html or .xls, and
// CSV when it ends in .csv, .tsv, .tab or .txt or has no extension (.tsv and
// .tab tab-separated unless --out-sep says otherwise); any other extension is
// refused. "-" as FILE or IN reads standard input, "-" as OUT writes CSV to
// standard output.
// A CSV output keeps the input's encoding, line ends and untouched rows unless
// an --out option asks for another. Reading sniffs the separator and detects
// the encoding exactly as the editor does unless --sep or --encoding names them.

#include "base/fileio.h"
#include "base/filenames.h"
#include "base/textcodec.h"
#include "base/safefile.h"
#include "base/textencoding.h"
#include "export/exportformats.h"
#include "table/csvdialect.h"
#include "table/csvfile.h"
#include "table/stringgrid.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>

namespace {

// Exit codes, listed in --help and the README.
enum ExitCode : int {
    ExitOk = 0,
    ExitFailed = 1, // the input could not be read or the output not written
    ExitUsage = 2,  // the command line is wrong; nothing was read or written
};

const char HelpText[] =
    "usage: varnelo-cli dump FILE [--sep SEP] [--encoding ENC]\n"
    "       varnelo-cli convert IN OUT [--sep SEP] [--encoding ENC] [--out-sep SEP]\n"
    "                           [--out-encoding ENC] [--out-eol crlf|lf|cr]\n"
    "       varnelo-cli --help\n"
    "\n"
    "dump     prints the table as JSON: an array of rows, each an array of strings\n"
    "convert  writes OUT as XML (.xml), XHTML (.html), Excel (.xls), or CSV (.csv,\n"
    "         .tsv, .tab, .txt or no extension; .tsv and .tab with tabs); other\n"
    "         extensions are refused\n"
    "-        as FILE or IN reads standard input; as OUT writes CSV to standard output\n"
    "--sep    the input's separator (default: found as the editor finds it)\n"
    "--out-sep  the CSV output's separator (default: tab for .tsv and .tab, else\n"
    "         the input's)\n"
    "--encoding, --out-encoding  utf-8, utf-8-bom, utf-16le, utf-16be or a legacy\n"
    "         encoding such as windows-1252 (default: found as the editor finds it;\n"
    "         the output keeps the input's)\n"
    "--out-eol  crlf, lf or cr (default: the input's)\n"
    "SEP is , ; tab or | (also comma, semicolon, pipe); --sep=SEP works too\n"
    "\n"
    "exit codes: 0 done, 1 the input could not be read or the output not written,\n"
    "            2 wrong command line (nothing read or written)\n";

int fail(const QString &message, int code = ExitFailed)
{
    std::fprintf(stderr, "varnelo-cli: %s\n", message.toLocal8Bit().constData());
    return code;
}

int usage()
{
    return fail(QStringLiteral("usage: varnelo-cli dump FILE [--sep SEP] | "
                               "varnelo-cli convert IN OUT [--sep SEP] [--out-sep SEP] (SEP: %1; see --help)")
                    .arg(csvdialect::cliNameList()),
                ExitUsage);
}

int help()
{
    std::fputs(HelpText, stdout);
    return std::fflush(stdout) == 0 ? ExitOk : ExitFailed;
}

std::optional<char> separatorArg(const QString &value)
{
    const CsvDialect *dialect = csvdialect::forCliName(value);
    if (!dialect)
        return std::nullopt;
    return dialect->separator;
}

std::optional<TextEncoding> encodingArg(const QString &value)
{
    const QString v = value.toLower();
    if (v == QLatin1String("utf-8") || v == QLatin1String("utf8"))
        return TextEncoding{EncodingKind::Utf8, {}};
    if (v == QLatin1String("utf-8-bom") || v == QLatin1String("utf8-bom"))
        return TextEncoding{EncodingKind::Utf8Bom, {}};
    if (v == QLatin1String("utf-16le") || v == QLatin1String("utf-16"))
        return TextEncoding{EncodingKind::Utf16LE, {}};
    if (v == QLatin1String("utf-16be"))
        return TextEncoding{EncodingKind::Utf16BE, {}};
    for (const QByteArray &name : textencoding::legacyEncodings()) {
        if (QString::fromLatin1(name).toLower() == v)
            return TextEncoding{EncodingKind::Legacy, name};
    }
    return std::nullopt;
}

std::optional<LineEnd> lineEndArg(const QString &value)
{
    const QString v = value.toLower();
    if (v == QLatin1String("crlf"))
        return LineEnd::CrLf;
    if (v == QLatin1String("lf"))
        return LineEnd::Lf;
    if (v == QLatin1String("cr"))
        return LineEnd::Cr;
    return std::nullopt;
}

void appendUtf8(std::string &out, QStringView run)
{
    if (run.isEmpty())
        return;
    const QByteArray bytes = run.toUtf8();
    out.append(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// Characters pass as UTF-8 in runs, so a surrogate pair (a character outside
// the Basic Multilingual Plane) is converted whole.
void appendJsonString(std::string &out, const QString &text)
{
    out.push_back('"');
    qsizetype runStart = 0;
    const QStringView all(text);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        const char *escape = nullptr;
        char buf[8];
        switch (u) {
        case '"': escape = "\\\""; break;
        case '\\': escape = "\\\\"; break;
        case '\n': escape = "\\n"; break;
        case '\r': escape = "\\r"; break;
        case '\t': escape = "\\t"; break;
        default:
            if (u < 0x20) {
                std::snprintf(buf, sizeof buf, "\\u%04x", u);
                escape = buf;
            }
        }
        if (!escape)
            continue;
        appendUtf8(out, all.mid(runStart, i - runStart));
        out += escape;
        runStart = i + 1;
    }
    appendUtf8(out, all.mid(runStart));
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

bool isStdio(const QString &name)
{
    return name == QLatin1String("-");
}

enum class OutputFormat { Csv, Xml, Html, Xls, Unknown };

OutputFormat outputFormat(const QString &target)
{
    if (isStdio(target))
        return OutputFormat::Csv;
    const QString suffix = QFileInfo(target).suffix().toLower();
    if (suffix.isEmpty() || csvdialect::isCsvExtension(suffix))
        return OutputFormat::Csv;
    if (suffix == QLatin1String("xml"))
        return OutputFormat::Xml;
    if (suffix == QLatin1String("html"))
        return OutputFormat::Html;
    if (suffix == QLatin1String("xls"))
        return OutputFormat::Xls;
    return OutputFormat::Unknown;
}

struct Options {
    QString command;
    QStringList positional;
    std::optional<char> inSep;
    std::optional<char> outSep;
    std::optional<TextEncoding> inEncoding;
    std::optional<TextEncoding> outEncoding;
    std::optional<LineEnd> outEol;
};

// The command line without the program's name; nullopt after the message
// and exit code have been given in *code (usage errors and --help).
std::optional<Options> parseArguments(QStringList args, int *code)
{
    if (args.contains(QLatin1String("--help")) || args.contains(QLatin1String("-h"))) {
        *code = help();
        return std::nullopt;
    }
    if (args.isEmpty()) {
        *code = usage();
        return std::nullopt;
    }
    Options options;
    options.command = args.takeFirst();
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        // --sep=SEP as well as --sep SEP.
        const qsizetype equals = a.startsWith(QLatin1String("--")) ? a.indexOf(u'=') : -1;
        const QString name = equals < 0 ? a : a.left(equals);
        if (name == QLatin1String("--sep") || name == QLatin1String("--out-sep")) {
            if (equals < 0 && i + 1 >= args.size()) {
                *code = usage();
                return std::nullopt;
            }
            const auto sep = separatorArg(equals < 0 ? args[++i] : a.mid(equals + 1));
            if (!sep) {
                *code = fail(QStringLiteral("the separator must be one of %1").arg(csvdialect::cliNameList()),
                             ExitUsage);
                return std::nullopt;
            }
            (name == QLatin1String("--sep") ? options.inSep : options.outSep) = sep;
        } else if (a == QLatin1String("--encoding") || a == QLatin1String("--out-encoding")) {
            const auto encoding = i + 1 < args.size() ? encodingArg(args[i + 1]) : std::nullopt;
            if (!encoding) {
                *code = fail(QStringLiteral("unknown encoding %1").arg(args.value(i + 1)), ExitUsage);
                return std::nullopt;
            }
            ++i;
            (a == QLatin1String("--encoding") ? options.inEncoding : options.outEncoding) = encoding;
        } else if (a == QLatin1String("--out-eol")) {
            options.outEol = i + 1 < args.size() ? lineEndArg(args[i + 1]) : std::nullopt;
            if (!options.outEol) {
                *code = fail(QStringLiteral("the line end must be crlf, lf or cr"), ExitUsage);
                return std::nullopt;
            }
            ++i;
        } else if (a.startsWith(QLatin1String("--"))) {
            *code = fail(QStringLiteral("unknown option %1").arg(a), ExitUsage);
            return std::nullopt;
        } else {
            options.positional << a;
        }
    }
    const bool dump = options.command == QLatin1String("dump");
    const bool convert = options.command == QLatin1String("convert");
    if ((!dump && !convert) || options.positional.size() != (dump ? 1 : 2) || (dump && (options.outSep || options.outEncoding || options.outEol))) {
        *code = usage();
        return std::nullopt;
    }
    if (convert && outputFormat(options.positional[1]) == OutputFormat::Unknown) {
        *code = fail(QStringLiteral("cannot write \"%1\": the extension names no format this program writes "
                                    "(%2, .xml, .html, .xls)")
                         .arg(options.positional[1], csvdialect::extensionList()),
                     ExitUsage);
        return std::nullopt;
    }
    return options;
}

struct Input {
    bool empty = false; // no line at all: not even one empty row
    CsvFormat format;
};

// Reads path ("-": standard input) into grid.
Result<Input> readInput(const QString &path, const Options &options, StringGrid &grid)
{
    Input input;
    if (isStdio(path)) {
        QFile in;
        if (!in.open(stdin, QIODevice::ReadOnly))
            return failure(QStringLiteral("cannot read standard input"));
        const QByteArray text = in.readAll();
        input.format.separator = options.inSep ? *options.inSep : sniffSeparator(text);
        input.empty = !csvtogrid(grid, text, input.format.separator);
        return input;
    }
    const SeparatorRule rule = options.inSep ? csvdialect::forSeparator(*options.inSep)->rule : SeparatorRule::Sniff;
    Result<LoadedFile> loaded =
        readCsvFile(path, rule, nullptr, options.inEncoding ? &*options.inEncoding : nullptr);
    if (!loaded)
        return loaded.failed();
    input.format = CsvFormat{loaded->separator, loaded->encoding, loaded->lineEnd};
    input.empty = !csvtogrid(grid, std::move(loaded->table));
    return input;
}

int dumpJson(const StringGrid &grid, bool empty)
{
    if (empty) {
        std::fputs("[]\n", stdout);
        return std::fflush(stdout) == 0 ? ExitOk : fail(QStringLiteral("cannot write the output"));
    }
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
    return std::fflush(stdout) == 0 ? ExitOk : fail(QStringLiteral("cannot write the output"));
}

int writeOutput(StringGrid &grid, bool empty, const QString &source, const QString &target, const CsvFormat &format)
{
    if (outputFormat(target) == OutputFormat::Unknown)
        return usage();
    if (isStdio(target)) {
        SafeFile out(STDOUT_FILENO, QStringLiteral("standard output"));
        // Standard output cannot be taken back: characters the encoding lacks
        // are written as '?' at once.
        if (!out.open(QIODevice::WriteOnly) || (!empty && !gridtocsv(grid, format, out, true)) || !out.commit())
            return fail(QStringLiteral("cannot write to standard output: %1").arg(out.errorString()));
        return ExitOk;
    }
    const ExportFormat *exportFormat = exportFormatFor(target);
    if (!exportFormat) {
        if (empty) {
            // An empty table is an empty file, not the new blank grid.
            const Result<void> written = fileio::writeFileAtomic(target, QByteArray());
            return written ? ExitOk : fail(written.error());
        }
        Result<void> saved = saveCsvFile(grid, target, format, false);
        if (saved.fault() == Fault::CannotEncode) {
            // Scripts get the substitution, and are told so.
            saved = saveCsvFile(grid, target, format, true);
            if (saved)
                std::fprintf(stderr, "varnelo-cli: note: characters that %s cannot represent were written as '?'\n",
                             qPrintable(textencoding::displayName(format.encoding)));
        }
        return saved ? ExitOk : fail(saved.error());
    }
    HtmlExportOptions options;
    if (!isStdio(source))
        options.CurrentFile = QFileInfo(source).absoluteFilePath();
    const Result<ExportReport> written = exportFormat->write(grid, target, options);
    if (!written)
        return fail(written.error());
    if (written->lossyCells > 0)
        std::fprintf(stderr, "varnelo-cli: note: %lld cells held characters that Windows-1252 cannot "
                             "represent; they were written as '?'\n",
                     static_cast<long long>(written->lossyCells));
    return ExitOk;
}

} // namespace

int main(int argc, char *argv[])
{
    // Past a file-size limit (ulimit -f) a write fails with EFBIG and the
    // previous file stays, instead of the signal killing the program mid-save.
    ::signal(SIGXFSZ, SIG_IGN);
    QCoreApplication app(argc, argv);
    // The bytes of each argument, so that a file name that is not UTF-8 still
    // names its file (app.arguments() would replace those bytes).
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << filenames::decode(argv[i]);
    int code = ExitOk;
    const std::optional<Options> options = parseArguments(arguments, &code);
    if (!options)
        return code;

    StringGrid grid;
    const Result<Input> read = readInput(options->positional[0], *options, grid);
    if (!read)
        return fail(read.error());
    const Input &input = *read;
    if (input.empty) {
        // The exports of an empty table show one empty cell.
        grid.setColCount(1);
        grid.setRowCount(1);
    }

    if (options->command == QLatin1String("dump"))
        return dumpJson(grid, input.empty);
    CsvFormat format = input.format;
    // A .tsv or .tab output is tab-separated whatever the input was.
    const QString &target = options->positional[1];
    const CsvDialect *named = isStdio(target) ? nullptr : csvdialect::forFileName(target);
    format.separator = options->outSep.value_or(named ? named->separator : format.separator);
    format.encoding = options->outEncoding.value_or(format.encoding);
    format.lineEnd = options->outEol.value_or(format.lineEnd);
    return writeOutput(grid, input.empty, options->positional[0], options->positional[1], format);
}
