// varnelo-cli: Varnelo's table core for scripts.
//
//   varnelo-cli dump FILE [--sep SEP] [--encoding ENC]
//   varnelo-cli convert IN OUT [--sep SEP] [--encoding ENC] [--out-sep SEP]
//                       [--out-encoding ENC] [--out-eol crlf|lf|cr]
//
// SEP is ",", ";", "tab" or "|". ENC is utf-8, utf-8-bom, utf-16le, utf-16be
// or a legacy encoding (windows-1252, ISO-8859-2, Shift_JIS, ...).
// convert writes XML, XHTML or Excel when OUT ends in .xml, .html or .xls, and
// CSV otherwise, keeping the input's encoding, line ends and untouched rows
// unless an --out option asks for another; OUT "-" writes CSV to standard
// output.
// Reading sniffs the separator and detects the encoding exactly as the editor
// does unless --sep or --encoding names them.

#include "base/safefile.h"
#include "base/textcodec.h"
#include "base/textencoding.h"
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
    return fail(QStringLiteral("usage: varnelo-cli dump FILE [--sep ,|;|tab|'|'] [--encoding ENC] | "
                               "varnelo-cli convert IN OUT [--sep ,|;|tab|'|'] [--encoding ENC] "
                               "[--out-sep ,|;|tab|'|'] [--out-encoding ENC] [--out-eol crlf|lf|cr]"));
}

std::optional<char> separatorArg(const QString &value)
{
    if (value == QLatin1String(","))
        return ',';
    if (value == QLatin1String(";"))
        return ';';
    if (value == QLatin1String("tab") || value == QLatin1String("\t"))
        return '\t';
    if (value == QLatin1String("|"))
        return '|';
    return std::nullopt;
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
    std::optional<TextEncoding> inEncoding;
    std::optional<TextEncoding> outEncoding;
    std::optional<LineEnd> outEol;
    QStringList positional;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        if (a == QLatin1String("--sep") || a == QLatin1String("--out-sep")) {
            if (i + 1 >= args.size())
                return usage();
            const auto sep = separatorArg(args[++i]);
            if (!sep)
                return fail(QStringLiteral("the separator must be \",\", \";\", \"tab\" or \"|\""));
            (a == QLatin1String("--sep") ? inSep : outSep) = sep;
        } else if (a == QLatin1String("--encoding") || a == QLatin1String("--out-encoding")) {
            if (i + 1 >= args.size())
                return usage();
            const auto encoding = encodingArg(args[++i]);
            if (!encoding)
                return fail(QStringLiteral("unknown encoding %1").arg(args[i]));
            (a == QLatin1String("--encoding") ? inEncoding : outEncoding) = encoding;
        } else if (a == QLatin1String("--out-eol")) {
            if (i + 1 >= args.size())
                return usage();
            outEol = lineEndArg(args[++i]);
            if (!outEol)
                return fail(QStringLiteral("the line end must be crlf, lf or cr"));
        } else if (a.startsWith(QLatin1String("--"))) {
            return fail(QStringLiteral("unknown option %1").arg(a));
        } else {
            positional << a;
        }
    }

    const bool dump = command == QLatin1String("dump");
    const bool convert = command == QLatin1String("convert");
    if ((!dump && !convert) || positional.size() != (dump ? 1 : 2)
        || (dump && (outSep || outEncoding || outEol)))
        return usage();

    SeparatorRule rule = SeparatorRule::Sniff;
    if (inSep) {
        switch (*inSep) {
        case ',': rule = SeparatorRule::Comma; break;
        case ';': rule = SeparatorRule::Semicolon; break;
        case '\t': rule = SeparatorRule::Tab; break;
        default: rule = SeparatorRule::Pipe; break;
        }
    }
    Result<LoadedFile> loaded = readCsvFile(positional[0], rule, nullptr, inEncoding ? &*inEncoding : nullptr);
    if (!loaded)
        return fail(loaded.error());
    const char separator = loaded->separator;
    CsvFormat format{separator, loaded->encoding, loaded->lineEnd};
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
    format.separator = outSep.value_or(separator);
    format.encoding = outEncoding.value_or(format.encoding);
    format.lineEnd = outEol.value_or(format.lineEnd);
    if (target == QLatin1String("-")) {
        // Standard output cannot be taken back: characters the encoding
        // lacks are written as '?' at once.
        SafeFile out(STDOUT_FILENO, QStringLiteral("standard output"));
        if (!out.open(QIODevice::WriteOnly) || !gridtocsv(grid, format, out, true) || !out.commit())
            return fail(QStringLiteral("cannot write to standard output: %1").arg(out.errorString()));
        return 0;
    }
    const ExportFormat *exportFormat = exportFormatFor(target);
    if (!exportFormat) {
        bool unrepresentable = false;
        Result<void> saved = saveCsvFile(grid, target, format, false, &unrepresentable);
        if (unrepresentable) {
            // Scripts get the substitution, and are told so.
            saved = saveCsvFile(grid, target, format, true);
            if (saved)
                std::fprintf(stderr, "varnelo-cli: note: characters that %s cannot represent were written as '?'\n",
                             qPrintable(textencoding::displayName(format.encoding)));
        }
        return saved ? 0 : fail(saved.error());
    }
    HtmlExportOptions options;
    options.CurrentFile = QFileInfo(positional[0]).absoluteFilePath();
    const Result<ExportReport> written = exportFormat->write(grid, target, options);
    if (!written)
        return fail(written.error());
    if (written->lossyCells > 0)
        std::fprintf(stderr, "varnelo-cli: note: %lld cells held characters that Windows-1252 cannot "
                             "represent; they were written as '?'\n",
                     static_cast<long long>(written->lossyCells));
    return 0;
}
