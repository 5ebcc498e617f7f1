/*
 * Checks the text of the HTML export: colours, page frame, row classes and escaping. A test fills
 * the fixture's grid, then exportGrid() writes it to a temporary file and returns the bytes, which
 * crlfLines() splits so that lines can be compared by index. expectValidXhtml() needs an earlier
 * exportGrid(), because it runs xmllint on the path stored there.
 */
#include "export/htmlexport.h"

#include "exporttestsupport.h"
#include "table/stringgrid.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace exporttest;
using namespace Qt::Literals::StringLiterals;

namespace {

TEST(ColorToHtml, WritesNamesAndHexLikeTheStyleSheetExpects)
{
    // Red is in the lowest byte, while HTML wants it first: 0x00336699 becomes #996633. A plain
    // colour loses its top byte, so 0x12345678 gives #785634. With 0xFF on top, 0x15 has a name,
    // but 0x19 has none and falls back to the hex form #190000.
    const struct {
        TColor color;
        const char *html;
    } cases[] = {
        {colors::clBlack, "black"},
        {colors::DefaultLine1, "#eeeeee"},
        {colors::clWhite, "white"},
        {0x00336699, "#996633"},
        {0x00ABCDEF, "#efcdab"},
        {colors::clBtnFace, "btnface"},
        {0xFF000015, "3ddkshadow"},
        {0x00C0DCC0, "moneygreen"},
        {0xFF000019, "#190000"},
        {0x12345678, "#785634"},
    };
    for (const auto &tc : cases)
        EXPECT_EQ(colortohtml(tc.color), QLatin1String(tc.html)) << std::hex << tc.color;
}

class HtmlExport : public ::testing::Test
{
protected:
    QByteArray exportGrid(const HtmlExportOptions &options = {})
    {
        path = dir.filePath(u"out.html"_s);
        const QString error = gridtohtml(grid, path, options).error();
        // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a
        // value.
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        return readAll(path);
    }

    void expectValidXhtml()
    {
        const XmllintRun run = xmllint({u"--valid"_s, u"--noout"_s}, path);
        // GTEST_SKIP returns from this helper only and marks the test as skipped. Failures
        // recorded before it still count, so tests call this helper last.
        if (!run.available)
            GTEST_SKIP() << "xmllint is not installed";
        EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    }

    QTemporaryDir dir;
    QString path;
    StringGrid grid;
};

TEST_F(HtmlExport, TwoByThreeGridWithoutHeaderIsTheWholePage)
{
    fill(grid, 2, 3, {"a < b & c", "x", "", "y", "z", "\"q\""});
    // Cells come out 50 px wider than their columns: 64 gives 114 px and the default 100 gives 150
    // px. An empty cell gets no width at all, as in the first cell of the second row.
    grid.setColWidths(1, 64);
    HtmlExportOptions options;
    // The page shows the name without its directory and with the ampersand and angle brackets
    // escaped.
    options.CurrentFile = u"/data/R&D <1>.csv"_s;
    options.Line2Color = 0x00336699;

    const QList<QByteArray> lines = crlfLines(exportGrid(options));
    const QList<QByteArray> expected{
        "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
        "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">",
        "<html xmlns=\"http://www.w3.org/1999/xhtml\">",
        "<head>",
        "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\" />",
        "<title>Varnelo v2.2 export: R&amp;D &lt;1&gt;.csv</title>",
        "<style type=\"text/css\">",
        "<!--",
        "body{font-family: Verdana, Arial, Helvetica, sans-serif;font-size: 12px;color: black;}",
        "a,a:hover {text-decoration: underline; color: black;}",
        ".center {margin: auto;text-align: left; background: btnface; border: 1px solid #eee;}",
        ".bg1 {background: #eeeeee;}",
        ".bg1:hover {background: #eee;}",
        ".bg2 {background: #996633;}",
        ".bg2:hover {background: #eee;}",
        ".fix {background: #c0c0c0;}",
        "-->",
        "</style>",
        "</head>",
        "<body>",
        "<div style=\"text-align: center; font-size: 15px;\"><strong>R&amp;D &lt;1&gt;.csv</strong></div>",
        "<div style=\"text-align: center;\">",
        " <table class=\"center\" cellpadding=\"1\" cellspacing=\"1\">",
        "  <tr class=\"bg1\">",
        "   <td style=\"height: 15px; width: 150px;\">a &lt; b &amp; c</td>",
        "   <td style=\"height: 15px; width: 114px;\">x</td>",
        "  </tr>",
        "  <tr class=\"bg2\">",
        "   <td style=\"height: 15px;\"></td>",
        "   <td style=\"height: 15px; width: 114px;\">y</td>",
        "  </tr>",
        "  <tr class=\"bg1\">",
        "   <td style=\"height: 15px; width: 150px;\">z</td>",
        "   <td style=\"height: 15px; width: 114px;\">\"q\"</td>",
        "  </tr>",
        "  </table>",
        "<br />",
        "<br />",
        "<div style=\"text-align: center;\">Created <strong>Varnelo v2.2</strong> by: <a href=\""
        "https://varnelo.quennet.example/\">Quennet - Mira Quennet</a></div>",
        "</div>",
        "</body>",
        "</html>",
    };
    // 22 lines come before the rows and 7 after them. Each of the 3 rows takes an opening line,
    // two cells and a closing line: 29 + 3 * 4 = 41.
    EXPECT_EQ(lines.size(), 41);
    EXPECT_EQ(lines, expected);
    expectValidXhtml();
}

TEST_F(HtmlExport, HeaderRowIsFixThenRowsAlternate)
{
    fill(grid, 1, 4);
    grid.setFixedRows(1);
    const QList<QByteArray> lines = crlfLines(exportGrid());
    // With one column a row takes 3 lines, so row r starts at index 22 + 3 * r.
    ASSERT_EQ(lines.size(), 29 + 4 * 3);
    EXPECT_EQ(lines.at(22), "  <tr class=\"fix\">");
    // The alternation counts the header row too: row 1 takes bg2, and row 2 is back at bg1.
    EXPECT_EQ(lines.at(25), "  <tr class=\"bg2\">");
    EXPECT_EQ(lines.at(28), "  <tr class=\"bg1\">");
    EXPECT_EQ(lines.at(31), "  <tr class=\"bg2\">");
    expectValidXhtml();
}

TEST_F(HtmlExport, UnsavedDocumentHasEmptyTitleAndHeading)
{
    fill(grid, 1, 1);
    const QList<QByteArray> lines = crlfLines(exportGrid());
    ASSERT_EQ(lines.size(), 29 + 3);
    EXPECT_EQ(lines.at(4), "<title>Varnelo v2.2 export: </title>");
    EXPECT_EQ(lines.at(19), "<div style=\"text-align: center; font-size: 15px;\"><strong></strong></div>");
    expectValidXhtml();
}

TEST_F(HtmlExport, AwkwardCellTextsStayValidXhtml)
{
    // Line breaks become CR LF inside the cell; invalid UTF-8 is read as
    // Windows-1252; control characters become U+FFFD.
    fill(grid, 2, 2);
    // A lone CR, a lone LF and a CR LF each make one break, so this cell fills indexes 23 to 26
    // and the lines after it sit 3 lower.
    grid.setCells(0, 0, "one\rtwo\nthree\r\nfour");
    grid.setCells(1, 0, "caf\xE9 \x80");
    // The length is given because the array would otherwise end at the embedded NUL.
    grid.setCells(0, 1, QByteArray("bell\x07nul\0end", 12));
    // Cell text is not taken as markup, so the ampersand of a ready-made entity is escaped once
    // more.
    grid.setCells(1, 1, "<td>&amp;</td>");
    HtmlExportOptions options;
    options.CurrentFile = QString::fromUtf8("/data/\xC3\xBC\x01.csv");

    const QList<QByteArray> lines = crlfLines(exportGrid(options));
    EXPECT_EQ(lines.at(4), "<title>Varnelo v2.2 export: \xC3\xBC\xEF\xBF\xBD.csv</title>");
    EXPECT_EQ(lines.at(23), "   <td style=\"height: 15px; width: 150px;\">one");
    EXPECT_EQ(lines.at(24), "two");
    EXPECT_EQ(lines.at(25), "three");
    EXPECT_EQ(lines.at(26), "four</td>");
    EXPECT_EQ(lines.at(27), "   <td style=\"height: 15px; width: 150px;\">caf\xC3\xA9 \xE2\x82\xAC</td>");
    // The literal is split before "end" because e is a hex digit and would be read as part of the
    // escape before it.
    EXPECT_EQ(lines.at(30), "   <td style=\"height: 15px; width: 150px;\">bell\xEF\xBF\xBDnul\xEF\xBF\xBD" "end</td>");
    EXPECT_EQ(lines.at(31), "   <td style=\"height: 15px; width: 150px;\">&lt;td&gt;&amp;amp;&lt;/td&gt;</td>");
    expectValidXhtml();
}

} // namespace
