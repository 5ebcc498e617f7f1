// The exports of a fuzzed table: the XML document and the XHTML page parsed
// back with libxml2, the Excel records read back by a small reader; each
// must give every cell's text in its place.

#include "base/textcodec.h"
#include "base/version.h"
#include "export/htmlexport.h"
#include "export/xlsexport.h"
#include "export/xmlexport.h"
#include "fuzzsupport.h"
#include "table/csvfile.h"
#include "table/stringgrid.h"

#include <QFileInfo>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstring>
#include <vector>

using fuzzsupport::Input;

namespace {

// Indexed with mode & 3, so it must keep four entries.
constexpr char kSeparators[] = {',', ';', '\t', '|'};

// Filled by the libxml2 callback and printed by parse() when a document is refused; parse() clears
// it first, so no message from an earlier document shows.
QByteArray lastXmlError;

// libxml2 may call this several times for one document; each call overwrites the last message.
void keepXmlError(void *, xmlErrorPtr error)
{
    lastXmlError = QByteArray(error && error->message ? error->message : "?");
}

// What a parser reads back from a cell written as character data: its text
// (UTF-8, or Windows-1252 when not valid UTF-8) with line breaks as LF (the
// parser's own normalisation) and the characters XML cannot hold as U+FFFD.
QString readBack(const QString &text)
{
    QString out = text;
    // The pair has to go before the lone CR: "a\r\nb" becomes "a\nb", while the other order would
    // give two line breaks.
    out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    out.replace(u'\r', u'\n');
    for (QChar &ch : out) {
        // The test works on UTF-16 units, so surrogate pairs pass unchanged. CR is already gone
        // here, which leaves tab and LF as the control characters kept below 0x20.
        const char16_t u = ch.unicode();
        if ((u < 0x20 && u != u'\t' && u != u'\n') || u == 0xFFFE || u == 0xFFFF)
            ch = QChar(0xFFFD);
    }
    return out;
}

// libxml2 hands over an allocated copy, which is freed once converted. A null node, as find() may
// return, gives an empty string, so the caller's comparison fails instead of crashing.
QString content(xmlNode *node)
{
    xmlChar *text = xmlNodeGetContent(node);
    const QString out = QString::fromUtf8(reinterpret_cast<const char *>(text));
    xmlFree(text);
    return out;
}

// A missing attribute reads as empty, the same as one with an empty value.
QByteArray attribute(xmlNode *node, const char *name)
{
    xmlChar *value = xmlGetProp(node, reinterpret_cast<const xmlChar *>(name));
    const QByteArray out(value ? reinterpret_cast<const char *>(value) : "");
    xmlFree(value);
    return out;
}

bool named(xmlNode *node, const char *name)
{
    return node && node->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char *>(node->name), name) == 0;
}

// Looks at direct children only and skips text such as indentation. An element of another name
// fails the run, so the size of the result is the exact number of child elements, in document
// order.
std::vector<xmlNode *> elements(xmlNode *parent, const char *name)
{
    std::vector<xmlNode *> out;
    for (xmlNode *n = parent->children; n; n = n->next)
        if (n->type == XML_ELEMENT_NODE) {
            FUZZ_CHECK(named(n, name));
            out.push_back(n);
        }
    return out;
}

// Searches depth first: the node, its descendants, then its following siblings. The first match in
// document order wins, and null means none was found.
xmlNode *find(xmlNode *node, const char *name)
{
    for (; node; node = node->next) {
        if (named(node, name))
            return node;
        if (xmlNode *inner = find(node->children, name))
            return inner;
    }
    return nullptr;
}

// Never returns null, because a document that is not well formed ends the run. The caller owns the
// result and must free it with xmlFreeDoc, after its last use of any node taken from it.
xmlDoc *parse(const QByteArray &bytes)
{
    lastXmlError.clear();
    xmlDoc *doc = xmlReadMemory(bytes.constData(), int(bytes.size()), "export.xml", nullptr, XML_PARSE_NONET);
    if (!doc) {
        std::fprintf(stderr, "libxml2: %s\n", lastXmlError.constData());
        fuzzsupport::fail("the export parses as XML", __FILE__, __LINE__);
    }
    return doc;
}

void checkXml(const StringGrid &grid, const std::vector<std::vector<QString>> &expected)
{
    const QString path = fuzzsupport::scratchPath(QStringLiteral("x.xml"));
    FUZZ_CHECK(gridtoxml(grid, path, QDate(2026, 1, 2)));
    xmlDoc *doc = parse(fuzzsupport::readScratch(path));
    xmlNode *root = xmlDocGetRootElement(doc);
    FUZZ_CHECK(named(root, "Grid"));
    FUZZ_CHECK(attribute(root, "cols") == QByteArray::number(grid.ColCount()));
    FUZZ_CHECK(attribute(root, "rows") == QByteArray::number(grid.RowCount()));
    const std::vector<xmlNode *> cells = elements(root, "Cell");
    FUZZ_CHECK(cells.size() == std::size_t(grid.ColCount()) * std::size_t(grid.RowCount()));
    // Cells are stored column by column, while expected is indexed by row first. With 2 columns
    // and 3 rows, cells[3] is column 2, row 1, both counted from 1 in the attributes.
    std::size_t i = 0;
    for (int c = 0; c < grid.ColCount(); ++c)
        for (int r = 0; r < grid.RowCount(); ++r, ++i) {
            FUZZ_CHECK(attribute(cells[i], "col") == QByteArray::number(c + 1));
            FUZZ_CHECK(attribute(cells[i], "row") == QByteArray::number(r + 1));
            FUZZ_CHECK(content(cells[i]) == expected[std::size_t(r)][std::size_t(c)]);
        }
    xmlFreeDoc(doc);
}

void checkHtml(const StringGrid &grid, const std::vector<std::vector<QString>> &expected, const QString &file)
{
    const QString path = fuzzsupport::scratchPath(QStringLiteral("x.html"));
    HtmlExportOptions options;
    options.CurrentFile = file;
    FUZZ_CHECK(gridtohtml(grid, path, options));
    xmlDoc *doc = parse(fuzzsupport::readScratch(path));
    xmlNode *root = xmlDocGetRootElement(doc);
    FUZZ_CHECK(named(root, "html"));
    // The title carries the file name without its folders, and it passes through readBack because
    // the parser changes it as it does cell text.
    const QString name = file.isEmpty() ? QString() : QFileInfo(file).fileName();
    FUZZ_CHECK(content(find(root, "title"))
               == QStringLiteral("Varnelo v" VARNELO_VERSION " export: ") + readBack(name));
    xmlNode *table = find(root, "table");
    FUZZ_CHECK(table);
    const std::vector<xmlNode *> rows = elements(table, "tr");
    FUZZ_CHECK(rows.size() == std::size_t(grid.RowCount()));
    for (int r = 0; r < grid.RowCount(); ++r) {
        // Odd rows are "bg2" and even ones "bg1", except that row 0 is "fix" when the grid has one
        // fixed row.
        const QByteArray cls = r % 2 ? "bg2" : (r == 0 && grid.FixedRows() == 1) ? "fix" : "bg1";
        FUZZ_CHECK(attribute(rows[std::size_t(r)], "class") == cls);
        const std::vector<xmlNode *> cells = elements(rows[std::size_t(r)], "td");
        FUZZ_CHECK(cells.size() == std::size_t(grid.ColCount()));
        for (int c = 0; c < grid.ColCount(); ++c)
            FUZZ_CHECK(content(cells[std::size_t(c)]) == expected[std::size_t(r)][std::size_t(c)]);
    }
    xmlFreeDoc(doc);
}

// Reads two bytes, low byte first: 09 08 gives 0x0809. The bounds check makes a truncated file
// fail here before any byte is read.
unsigned word(const QByteArray &b, qsizetype at)
{
    FUZZ_CHECK(at + 2 <= b.size());
    return uchar(b[at]) | unsigned(uchar(b[at + 1])) << 8;
}

void checkXls(const StringGrid &grid)
{
    const QString path = fuzzsupport::scratchPath(QStringLiteral("x.xls"));
    const Result<XlsWritten> written = gridtoxls(grid, path);
    FUZZ_CHECK(written);
    const QByteArray b = fuzzsupport::readScratch(path);
    // BOF, one LABEL per cell (columns outer), EOF, nothing after.
    FUZZ_CHECK(word(b, 0) == 0x0809 && word(b, 2) == 8);
    // The first record takes 12 bytes: two header words and a body of 8.
    qsizetype at = 12;
    qint64 lossy = 0;
    for (int c = 0; c < grid.ColCount(); ++c)
        for (int r = 0; r < grid.RowCount(); ++r) {
            FUZZ_CHECK(word(b, at) == 0x0204);
            const unsigned length = word(b, at + 2);
            FUZZ_CHECK(word(b, at + 4) == unsigned(r) && word(b, at + 6) == unsigned(c) && word(b, at + 8) == 0);
            const unsigned textLength = word(b, at + 10);
            // The length leaves out the 4-byte record header but counts four words before the
            // text. For "abc" it is 8 + 3 = 11, and the next record starts 12 + 3 = 15 bytes on.
            // The size is checked here because mid() would silently shorten a text that is cut
            // off.
            FUZZ_CHECK(length == 8 + textLength && at + 12 + qsizetype(textLength) <= b.size());
            bool lost = false;
            // The raw cell is compared, not the readBack form, so line breaks and control
            // characters must survive as the codec gives them. Cells that lose characters are
            // counted once each, for comparison with the exporter's own count.
            FUZZ_CHECK(b.mid(at + 12, textLength) == textcodec::toWindows1252(grid.Cells(c, r), &lost));
            lossy += lost ? 1 : 0;
            at += 12 + textLength;
        }
    FUZZ_CHECK(word(b, at) == 0x000A && word(b, at + 2) == 0 && at + 4 == b.size());
    FUZZ_CHECK(written->lossyCells == lossy);
}

} // namespace

// libFuzzer calls this once before the first input, so the parser and its error callback are ready
// for every run.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    xmlInitParser();
    xmlSetStructuredErrorFunc(nullptr, keepXmlError);
    return 0;
}

// The mode byte holds the separator in bits 0-1, the fixed row in bit 2 and the column change in
// bits 3-4, where 3 drops a column but keeps at least one. Mode 13 means ';', one fixed row and
// one extra column. The expected texts are collected after these changes, so they match the
// exported shape; grids above 4096 cells are skipped.
FUZZ_TARGET
{
    Input in(data, size);
    const std::uint8_t mode = in.byte();
    const QString file = QString::fromUtf8(in.bytes(24));
    StringGrid grid;
    csvtogrid(grid, in.rest(), kSeparators[mode & 3]);
    grid.setFixedRows((mode >> 2) & 1);
    // Columns beyond the widest row, and hidden ones, are exported as they show.
    const int extra = (mode >> 3) & 3;
    grid.setColCount(extra == 3 ? std::max(1, grid.ColCount() - 1) : grid.ColCount() + extra);
    if (qint64(grid.ColCount()) * grid.RowCount() > 4096)
        return 0;

    std::vector<std::vector<QString>> expected(std::size_t(grid.RowCount()));
    for (int r = 0; r < grid.RowCount(); ++r)
        for (int c = 0; c < grid.ColCount(); ++c)
            expected[std::size_t(r)].push_back(readBack(textcodec::decodeCell(grid.Cells(c, r))));
    checkXml(grid, expected);
    checkHtml(grid, expected, file);
    checkXls(grid);
    return 0;
}
