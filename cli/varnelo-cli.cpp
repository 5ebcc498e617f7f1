// varnelo-cli: Varnelo's table core for scripts.
//
//   varnelo-cli dump FILE [--sep SEP] [--encoding ENC]
//   varnelo-cli convert IN OUT [--sep SEP] [--encoding ENC] [--out-sep SEP]
//                       [--out-encoding ENC] [--out-eol crlf|lf|cr]
//   varnelo-cli --help | --version
//
// SEP is ",", ";", "tab" or "|" (or comma, semicolon, pipe). ENC is utf-8,
// utf-8-bom, utf-16le, utf-16be or a legacy encoding (windows-1252,
// ISO-8859-2, Shift_JIS, ...) under any of its usual names (cp1252, latin1,
// ...). Every option also takes the form --option=value.
// convert writes XML, XHTML or Excel when OUT ends in .xml, .html, .htm or
// .xls, and CSV when it ends in .csv, .tsv, .tab or .txt or has no extension
// (.tsv and .tab tab-separated unless --out-sep says otherwise); any other
// extension is refused. "-" as FILE or IN reads standard input, with the same
// reader as a named file, "-" as OUT writes CSV to standard output.
// A CSV output keeps the input's encoding, line ends and untouched rows unless
// an --out option asks for another. Reading sniffs the separator and detects
// the encoding exactly as the editor does unless --sep or --encoding names them.
// Every write is checked; a reader that closes the pipe early (head) ends the
// command quietly with exit code 0.
// dump and a CSV or XHTML convert read the input in pieces of whole rows
// (CsvStream), so that a file of any size passes in bounded memory. The XML
// export, written column by column, reads a file larger than memory where it
// lies, a band of columns per pass over its rows; Excel's holds the table.

#include "base/fileio.h"
#include "base/filenames.h"
#include "base/textcodec.h"
#include "base/safefile.h"
#include "base/textencoding.h"
#include "base/version.h"
#include "export/exportformats.h"
#include "table/csvdialect.h"
#include "table/csvfile.h"
#include "table/csvstream.h"
#include "table/filetable.h"
#include "table/stringgrid.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <signal.h>
#include <unicode/ucnv.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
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
    "       varnelo-cli --help | --version\n"
    "\n"
    "dump     prints the table as JSON: an array of rows, each an array of strings\n"
    "convert  writes OUT as XML (.xml), XHTML (.html, .htm), Excel (.xls), or CSV\n"
    "         (.csv, .tsv, .tab, .txt or no extension; .tsv and .tab with tabs);\n"
    "         other extensions are refused\n"
    "-        as FILE or IN reads standard input; as OUT writes CSV to standard output\n"
    "--sep    the input's separator (default: found as the editor finds it)\n"
    "--out-sep  the CSV output's separator (default: tab for .tsv and .tab, else\n"
    "         the input's)\n"
    "--encoding, --out-encoding  the input's and the CSV output's encoding\n"
    "         (default: found as the editor finds it; the output keeps the input's)\n"
    "--out-eol  crlf, lf or cr (default: the input's)\n"
    "--store  memory or file: hold the input's table in memory or read it from\n"
    "         the file as it is needed (default: memory when it fits)\n"
    "--option=value is the same as --option value; -- ends the options.\n"
    "SEP is , ; tab or | (also comma, semicolon, pipe)\n";

const char HelpEnd[] =
    "\n"
    "exit codes: 0 done, 1 the input could not be read or the output not written,\n"
    "            2 wrong command line (nothing read or written); a reader of\n"
    "            standard output that stops early (head) is no failure: 0\n";

// The raw bytes of the command line's arguments (argv[1]...) and the text
// they were read as, so that messages show a file name as the file system
// spells it, also when it is not UTF-8.
QList<QByteArray> rawArguments;
QStringList readArguments;

// The message in the bytes of the terminal, with every argument the message
// quotes given as it was typed.
QByteArray spelled(const QString &message)
{
    QByteArray bytes = message.toLocal8Bit();
    for (qsizetype i = 0; i < readArguments.size() && i < rawArguments.size(); ++i) {
        const QByteArray shown = readArguments[i].toLocal8Bit();
        if (!shown.isEmpty() && shown != rawArguments[i])
            bytes.replace(shown, rawArguments[i]);
    }
    return bytes;
}

int fail(const QString &message, int code = ExitFailed)
{
    const QByteArray line = "varnelo-cli: " + spelled(message) + '\n';
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stderr);
    return code;
}

int usageError(const QString &what)
{
    return fail(what + QStringLiteral(" (see varnelo-cli --help)"), ExitUsage);
}


QString quoted(const QString &text)
{
    return u'"' + text + u'"';
}

// The names --encoding takes, for --help.
QString encodingList()
{
    QStringList names{QStringLiteral("utf-8"), QStringLiteral("utf-8-bom"), QStringLiteral("utf-16le"),
                      QStringLiteral("utf-16be")};
    for (const QByteArray &name : textencoding::legacyEncodings())
        names << QString::fromLatin1(name);
    QString text = QStringLiteral("ENC is");
    qsizetype column = text.size();
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QString item = u' ' + names[i] + (i + 1 < names.size() ? QStringLiteral(",") : QString());
        if (column + item.size() > 78) {
            text += QStringLiteral("\n      ");
            column = 6;
        }
        text += item;
        column += item.size();
    }
    return text + QStringLiteral("\n       in any case, or under another common name (utf8, latin1, cp1252,\n"
                                 "       sjis, ...)\n");
}

int help()
{
    std::fputs(HelpText, stdout);
    std::fputs(encodingList().toUtf8().constData(), stdout);
    std::fputs(HelpEnd, stdout);
    return std::fflush(stdout) == 0 ? ExitOk : fail(QStringLiteral("cannot write to standard output: %1")
                                                         .arg(QString::fromLocal8Bit(std::strerror(errno))));
}

int version()
{
    std::fputs("varnelo-cli " VARNELO_VERSION "\n", stdout);
    return std::fflush(stdout) == 0 ? ExitOk : fail(QStringLiteral("cannot write to standard output: %1")
                                                         .arg(QString::fromLocal8Bit(std::strerror(errno))));
}

std::optional<char> separatorArg(const QString &value)
{
    const CsvDialect *dialect = csvdialect::forCliName(value);
    if (!dialect)
        return std::nullopt;
    return dialect->separator;
}

// ICU's own name for an encoding name or alias; empty when ICU knows none.
QByteArray icuCanonicalName(const QByteArray &name)
{
    if (name.isEmpty())
        return {};
    UErrorCode status = U_ZERO_ERROR;
    UConverter *converter = ucnv_open(name.constData(), &status);
    if (U_FAILURE(status))
        return {};
    const QByteArray canonical(ucnv_getName(converter, &status));
    ucnv_close(converter);
    return U_FAILURE(status) ? QByteArray() : canonical;
}

std::optional<TextEncoding> encodingArg(const QString &value)
{
    // Case, '-' and '_' make no difference: utf8, UTF-8 and utf_8 are one.
    QString v = value.toLower();
    v.remove(u'-').remove(u'_');
    if (v == QLatin1String("utf8"))
        return TextEncoding{EncodingKind::Utf8, {}};
    if (v == QLatin1String("utf8bom"))
        return TextEncoding{EncodingKind::Utf8Bom, {}};
    if (v == QLatin1String("utf16le") || v == QLatin1String("utf16"))
        return TextEncoding{EncodingKind::Utf16LE, {}};
    if (v == QLatin1String("utf16be"))
        return TextEncoding{EncodingKind::Utf16BE, {}};
    for (const QByteArray &name : textencoding::legacyEncodings()) {
        if (QString::fromLatin1(name).compare(value, Qt::CaseInsensitive) == 0)
            return TextEncoding{EncodingKind::Legacy, name};
    }
    // Another name of one of them (latin1, cp1252, sjis, ...), as ICU knows it.
    const QByteArray canonical = icuCanonicalName(value.toLatin1());
    if (canonical.isEmpty() || value.contains(u'\0'))
        return std::nullopt;
    for (const QByteArray &name : textencoding::legacyEncodings()) {
        if (icuCanonicalName(name) == canonical)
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

// Standard output, written in pieces of a buffer: every write is checked, and
// none is tried after the first failure.
class Output
{
public:
    Output() : m_file(STDOUT_FILENO, QStringLiteral("standard output")) { m_buffer.reserve(kBuffer); }
    bool open() { return m_file.open(QIODevice::WriteOnly); }
    bool failed() const { return m_file.systemError() != 0; }
    SafeFile &file() { return m_file; }

    void put(char c)
    {
        m_buffer.push_back(c);
        if (m_buffer.size() >= kBuffer)
            flush();
    }
    void put(const char *data, std::size_t size)
    {
        if (m_buffer.size() + size < kBuffer) {
            m_buffer.append(data, size);
            return;
        }
        flush();
        if (size >= kBuffer)
            write(data, size);
        else
            m_buffer.append(data, size);
    }
    void put(const char *text) { put(text, std::strlen(text)); }
    void flush()
    {
        write(m_buffer.data(), m_buffer.size());
        m_buffer.clear();
    }
    bool commit()
    {
        flush();
        return m_file.commit();
    }

private:
    static constexpr std::size_t kBuffer = std::size_t(1) << 20;
    void write(const char *data, std::size_t size)
    {
        if (size > 0 && !failed())
            m_file.write(data, static_cast<qint64>(size));
    }
    SafeFile m_file;
    std::string m_buffer;
};

void putEscape(Output &out, unsigned char c)
{
    switch (c) {
    case '"': out.put("\\\""); return;
    case '\\': out.put("\\\\"); return;
    case '\n': out.put("\\n"); return;
    case '\r': out.put("\\r"); return;
    case '\t': out.put("\\t"); return;
    default: break;
    }
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\u%04x", c);
    out.put(buf);
}

bool needsEscape(unsigned char c)
{
    return c < 0x20 || c == '"' || c == '\\';
}

// A cell as a JSON string, in pieces, so that a cell of any size costs no
// copy of itself. A cell that is not UTF-8 is read as Windows-1252, as the
// editor shows it.
void putCell(Output &out, QByteArrayView cell)
{
    out.put('"');
    const char *p = cell.data();
    const char *end = p + cell.size();
    if (textcodec::isValidUtf8(cell)) {
        const char *run = p;
        for (; p < end; ++p) {
            const auto c = static_cast<unsigned char>(*p);
            if (!needsEscape(c))
                continue;
            out.put(run, static_cast<std::size_t>(p - run));
            putEscape(out, c);
            run = p + 1;
        }
        out.put(run, static_cast<std::size_t>(end - run));
    } else {
        for (; p < end; ++p) {
            const char16_t u = textcodec::cp1252ToUnicode(static_cast<unsigned char>(*p));
            char utf8[3];
            if (u < 0x80) {
                if (needsEscape(static_cast<unsigned char>(u)))
                    putEscape(out, static_cast<unsigned char>(u));
                else
                    out.put(static_cast<char>(u));
            } else if (u < 0x800) {
                utf8[0] = static_cast<char>(0xC0 | (u >> 6));
                utf8[1] = static_cast<char>(0x80 | (u & 0x3F));
                out.put(utf8, 2);
            } else {
                utf8[0] = static_cast<char>(0xE0 | (u >> 12));
                utf8[1] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
                utf8[2] = static_cast<char>(0x80 | (u & 0x3F));
                out.put(utf8, 3);
            }
        }
    }
    out.put('"');
}

// The end of a command that wrote standard output: a reader that stopped
// reading is no failure (dump | head), any other refused write is.
int outputResult(SafeFile &out, bool committed)
{
    if (committed)
        return ExitOk;
    if (out.systemError() == EPIPE)
        return ExitOk;
    return fail(QStringLiteral("cannot write to standard output: %1").arg(out.errorString()));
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
    if (suffix == QLatin1String("html") || suffix == QLatin1String("htm"))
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
// and exit code have been given in *code (usage errors, --help, --version).
std::optional<Options> parseArguments(QStringList args, int *code)
{
    readArguments = args;
    const int dashes = static_cast<int>(args.indexOf(QLatin1String("--")));
    const QStringList options = dashes < 0 ? args : args.first(dashes);
    if (options.contains(QLatin1String("--help")) || options.contains(QLatin1String("-h"))) {
        *code = help();
        return std::nullopt;
    }
    if (options.contains(QLatin1String("--version")) || options.contains(QLatin1String("-V"))) {
        *code = version();
        return std::nullopt;
    }
    const auto refuse = [code](const QString &what) {
        *code = usageError(what);
        return std::nullopt;
    };
    // No command at all: the short usage, with every separator the options take.
    if (args.isEmpty())
        return refuse(QStringLiteral("no command given: dump or convert; usage: varnelo-cli dump FILE [--sep SEP] | "
                                     "varnelo-cli convert IN OUT [--sep SEP] [--out-sep SEP] (SEP: %1)")
                          .arg(csvdialect::cliNameList()));
    Options result;
    result.command = args.takeFirst();
    const bool dump = result.command == QLatin1String("dump");
    const bool convert = result.command == QLatin1String("convert");
    if (!dump && !convert)
        return refuse(QStringLiteral("unknown command %1: dump or convert").arg(quoted(result.command)));
    bool optionsEnd = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        if (optionsEnd || a == QLatin1String("-") || !a.startsWith(u'-')) {
            result.positional << a;
            continue;
        }
        if (a == QLatin1String("--")) {
            optionsEnd = true;
            continue;
        }
        // --name=value or --name value.
        const qsizetype equals = a.startsWith(QLatin1String("--")) ? a.indexOf(u'=') : -1;
        const QString name = equals < 0 ? a : a.left(equals);
        const bool known = name == QLatin1String("--sep") || name == QLatin1String("--out-sep")
            || name == QLatin1String("--encoding") || name == QLatin1String("--out-encoding")
            || name == QLatin1String("--out-eol") || name == QLatin1String("--store");
        if (!known)
            return refuse(QStringLiteral("unknown option %1").arg(quoted(name)));
        if (dump && name.startsWith(QLatin1String("--out-")))
            return refuse(QStringLiteral("%1 is an option of convert, not of dump").arg(name));
        if (equals < 0 && i + 1 >= args.size())
            return refuse(QStringLiteral("%1 needs a value").arg(name));
        const QString value = equals < 0 ? args[++i] : a.mid(equals + 1);
        if (name == QLatin1String("--sep") || name == QLatin1String("--out-sep")) {
            const auto sep = separatorArg(value);
            if (!sep)
                return refuse(QStringLiteral("the separator must be one of %1, not %2")
                                  .arg(csvdialect::cliNameList(), quoted(value)));
            (name == QLatin1String("--sep") ? result.inSep : result.outSep) = sep;
        } else if (name == QLatin1String("--encoding") || name == QLatin1String("--out-encoding")) {
            const auto encoding = encodingArg(value);
            if (!encoding)
                return refuse(QStringLiteral("unknown encoding %1").arg(quoted(value)));
            (name == QLatin1String("--encoding") ? result.inEncoding : result.outEncoding) = encoding;
        } else if (name == QLatin1String("--store")) {
            if (value != QLatin1String("memory") && value != QLatin1String("file"))
                return refuse(QStringLiteral("the store must be memory or file, not %1").arg(quoted(value)));
            filestore::force(value == QLatin1String("file") ? filestore::Choice::File : filestore::Choice::Memory);
        } else {
            result.outEol = lineEndArg(value);
            if (!result.outEol)
                return refuse(QStringLiteral("the line end must be crlf, lf or cr, not %1").arg(quoted(value)));
        }
    }
    const qsizetype wanted = dump ? 1 : 2;
    if (result.positional.size() < wanted)
        return refuse(dump ? QStringLiteral("dump needs a FILE") : QStringLiteral("convert needs IN and OUT"));
    if (result.positional.size() > wanted)
        return refuse(QStringLiteral("%1 is one argument too many for %2")
                          .arg(quoted(result.positional[wanted]), result.command));
    if (convert && outputFormat(result.positional[1]) == OutputFormat::Unknown) {
        return refuse(QStringLiteral("cannot write %1: the extension names no format this program writes "
                                     "(%2, .xml, .html, .htm, .xls)")
                          .arg(quoted(result.positional[1]), csvdialect::extensionList()));
    }
    return result;
}

struct Input {
    bool empty = false; // no line at all: not even one empty row
    CsvFormat format;
};

// Reads path ("-": standard input) into grid, with the same reader, encoding
// detection and memory budget for both.
Result<Input> readInput(const QString &path, const Options &options, StringGrid &grid)
{
    Input input;
    const SeparatorRule rule = options.inSep ? csvdialect::forSeparator(*options.inSep)->rule : SeparatorRule::Sniff;
    const TextEncoding *encoding = options.inEncoding ? &*options.inEncoding : nullptr;
    Result<LoadedFile> loaded = failure(QString());
    if (isStdio(path)) {
        QFile in;
        if (!in.open(STDIN_FILENO, QIODevice::ReadOnly))
            return failure(QStringLiteral("cannot read standard input: %1").arg(in.errorString()));
        loaded = readCsvFile(in, QStringLiteral("standard input"), rule, nullptr, encoding);
    } else {
        loaded = readCsvFile(path, rule, nullptr, encoding);
    }
    if (!loaded)
        return loaded.failed();
    input.format = CsvFormat{loaded->separator, loaded->encoding, loaded->lineEnd};
    input.empty = loaded->file ? !csvtogrid(grid, std::move(loaded->file)) : !csvtogrid(grid, std::move(loaded->table));
    return input;
}

Result<std::unique_ptr<CsvStream>> openStream(const QString &path, const Options &options)
{
    const SeparatorRule rule = options.inSep ? csvdialect::forSeparator(*options.inSep)->rule : SeparatorRule::Sniff;
    const TextEncoding *encoding = options.inEncoding ? &*options.inEncoding : nullptr;
    if (!isStdio(path))
        return CsvStream::open(path, rule, encoding);
    QFile in;
    if (!in.open(STDIN_FILENO, QIODevice::ReadOnly))
        return failure(QStringLiteral("cannot read standard input: %1").arg(in.errorString()));
    return CsvStream::open(in, QStringLiteral("standard input"), rule, encoding);
}

// Row by row into a buffer of standard output: the JSON is never held whole.
int dumpJson(CsvStream &stream)
{
    const Result<CsvStream::Shape> shape = stream.measure();
    if (!shape)
        return fail(shape.error());
    Output out;
    if (!out.open())
        return outputResult(out.file(), false);
    if (shape->rows == 0) {
        out.put("[]\n");
        return outputResult(out.file(), out.commit());
    }
    const int cols = std::max(shape->maxFields, 1);
    std::vector<QByteArrayView> views;
    std::uint64_t row = 0;
    StringGrid grid;
    out.put('[');
    const Result<void> read = stream.forEachPiece(grid, [&](const StringGrid &piece) {
        for (int r = 0; r < piece.RowCount() && !out.failed(); ++r, ++row) {
            piece.rowViews(r, cols, views);
            out.put(row ? ",\n[" : "\n[");
            for (int c = 0; c < cols; ++c) {
                if (c)
                    out.put(',');
                putCell(out, views[static_cast<std::size_t>(c)]);
            }
            out.put(']');
        }
        return !out.failed();
    });
    if (!read)
        return fail(read.error());
    out.put("\n]\n");
    return outputResult(out.file(), out.commit());
}

// convert to CSV, piece by piece through the writer the editor saves with.
int convertCsv(CsvStream &stream, const Options &options, const QString &target)
{
    CsvOutputChoice choice{options.outSep, options.outEncoding, options.outEol};
    // A .tsv or .tab output is tab-separated whatever the input was.
    const CsvDialect *named = isStdio(target) ? nullptr : csvdialect::forFileName(target);
    if (!choice.separator && named)
        choice.separator = named->separator;
    bool empty = false;
    const Result<CsvFormat> format = stream.outputFormat(choice, &empty);
    if (!format)
        return fail(format.error());
    QString readError;
    // False when the output refused (or the reader failed: readError).
    const auto writeAll = [&](QIODevice &out, bool substitute, bool *lacking) {
        const Result<bool> written = stream.writeCsv(*format, out, substitute, lacking);
        if (!written)
            readError = written.error();
        return written && *written;
    };
    if (isStdio(target)) {
        SafeFile out(STDOUT_FILENO, QStringLiteral("standard output"));
        // Standard output cannot be taken back: characters the encoding lacks
        // are written as '?' at once.
        if (!out.open(QIODevice::WriteOnly))
            return outputResult(out, false);
        const bool written = empty || writeAll(out, true, nullptr);
        if (!readError.isEmpty())
            return fail(readError);
        return outputResult(out, written && out.commit());
    }
    if (empty) {
        // An empty table is an empty file, not the new blank grid.
        const Result<void> written = fileio::writeFileAtomic(target, QByteArray());
        return written ? ExitOk : fail(written.error());
    }
    const auto save = [&](bool substitute) {
        return fileio::writeFileAtomic(target, [&](QIODevice &out) -> Result<void> {
            bool lacking = false;
            if (writeAll(out, substitute, &lacking))
                return {};
            if (!readError.isEmpty())
                return failure(readError);
            if (lacking)
                return failure(QStringLiteral("The encoding %1 cannot hold every character of the table.")
                                   .arg(textencoding::displayName(format->encoding)),
                               Fault::CannotEncode);
            return deviceFailure();
        });
    };
    Result<void> saved = save(false);
    if (saved.fault() == Fault::CannotEncode) {
        // Scripts get the substitution, and are told so.
        saved = save(true);
        if (saved)
            fail(QStringLiteral("note: characters that %1 cannot represent were written as '?'")
                     .arg(textencoding::displayName(format->encoding)));
    }
    return saved ? ExitOk : fail(saved.error());
}

const ExportFormat *exportFormatOf(OutputFormat format)
{
    switch (format) {
    case OutputFormat::Xml: return exportFormatFor(u"t.xml");
    case OutputFormat::Html: return exportFormatFor(u"t.html");
    case OutputFormat::Xls: return exportFormatFor(u"t.xls");
    case OutputFormat::Csv:
    case OutputFormat::Unknown: break;
    }
    return nullptr;
}

int writeExport(StringGrid &grid, const QString &source, const QString &target)
{
    const ExportFormat *exportFormat = exportFormatOf(outputFormat(target));
    HtmlExportOptions options;
    if (!isStdio(source))
        options.CurrentFile = QFileInfo(source).absoluteFilePath();
    const Result<ExportReport> written = exportFormat->write(grid, target, options);
    if (!written)
        return fail(written.error());
    if (written->lossyCells > 0)
        fail(QStringLiteral("note: %1 cells held characters that Windows-1252 cannot represent; they were "
                            "written as '?'")
                 .arg(written->lossyCells));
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
    for (int i = 1; i < argc; ++i) {
        rawArguments << QByteArray(argv[i]);
        arguments << filenames::decode(argv[i]);
    }
    int code = ExitOk;
    const std::optional<Options> options = parseArguments(arguments, &code);
    if (!options)
        return code;

    const QString &source = options->positional[0];
    const OutputFormat format = options->command == QLatin1String("convert") ? outputFormat(options->positional[1])
                                                                             : OutputFormat::Csv;
    if (format == OutputFormat::Xml || format == OutputFormat::Xls) {
        StringGrid grid;
        const Result<Input> read = readInput(source, *options, grid);
        if (!read)
            return fail(read.error());
        if (read->empty) {
            // The exports of an empty table show one empty cell.
            grid.setColCount(1);
            grid.setRowCount(1);
        }
        return writeExport(grid, source, options->positional[1]);
    }
    Result<std::unique_ptr<CsvStream>> stream = openStream(source, *options);
    if (!stream)
        return fail(stream.error());
    if (options->command == QLatin1String("dump"))
        return dumpJson(**stream);
    if (format == OutputFormat::Html) {
        HtmlExportOptions page;
        if (!isStdio(source))
            page.CurrentFile = QFileInfo(source).absoluteFilePath();
        const Result<void> written = streamtohtml(**stream, options->positional[1], page);
        return written ? ExitOk : fail(written.error());
    }
    return convertCsv(**stream, *options, options->positional[1]);
}
