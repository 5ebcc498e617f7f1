/*
 * Checks the XML export against fixed bytes, line by line and through an XML reader. A shared
 * fixture writes a grid to a temporary file with a fixed date and, where xmllint is available, has
 * it judge the result. A second fixture runs a table of cell texts through it and compares each
 * twice: the bytes between the tags, and the text a reader gets back. The last test writes 160000
 * cells, so that the output spans several chunks.
 */
#include "export/xmlexport.h"

#include "exporttestsupport.h"
#include "table/stringgrid.h"

#include <QLocale>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

using namespace exporttest;

namespace {

const QDate kDate(2024, 3, 7);

QByteArray commentLine()
{
    // The date is written in the system locale's short format, so the expected line is built at
    // run time and not spelled out. Passing the same fixed date to the export keeps the two equal
    // on any day.
    return "<!-- Creator: Varnelo v2.2 "
        + QLocale::system().toString(kDate, QLocale::ShortFormat).toUtf8() + " -->";
}

class XmlExport : public ::testing::Test
{
protected:
    QString exportGrid(const StringGrid &grid)
    {
        const QString path = dir.filePath(u"out.xml"_s);
        const QString error = gridtoxml(grid, path, kDate).error();
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        return path;
    }

    static void expectWellFormed(const QString &path)
    {
        // Without xmllint this check passes silently, and well-formedness is then tested only by
        // the reader in the cell text cases.
        const XmllintRun run = xmllint({u"--noout"_s}, path);
        if (run.available) {
            EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
        }
    }

    QTemporaryDir dir;
    StringGrid grid;
};

TEST_F(XmlExport, EmptyOneByOneGridIsFiveLines)
{
    fill(grid, 1, 1);
    const QString path = exportGrid(grid);
    const QByteArray expected = "<?xml version=\"1.0\" standalone=\"yes\"?>\r\n" + commentLine()
        + "\r\n<Grid cols=\"1\" rows=\"1\">\r\n <Cell col=\"1\" row=\"1\" />\r\n</Grid>\r\n";
    EXPECT_EQ(readAll(path), expected);
    expectWellFormed(path);
}

TEST_F(XmlExport, CellsRunDownEachColumnFirstAndHeaderRowIsUnmarked)
{
    fill(grid, 2, 3, {"a", "b", "c", "", "   ", "f"});
    grid.setFixedRows(1);
    const QString path = exportGrid(grid);
    const QList<QByteArray> lines = crlfLines(readAll(path));
    const QList<QByteArray> expected{
        "<?xml version=\"1.0\" standalone=\"yes\"?>",
        commentLine(),
        "<Grid cols=\"2\" rows=\"3\">",
        " <Cell col=\"1\" row=\"1\">a</Cell>",
        " <Cell col=\"1\" row=\"2\">c</Cell>",
        " <Cell col=\"1\" row=\"3\">   </Cell>",
        " <Cell col=\"2\" row=\"1\">b</Cell>",
        " <Cell col=\"2\" row=\"2\" />",
        " <Cell col=\"2\" row=\"3\">f</Cell>",
        "</Grid>",
    };
    EXPECT_EQ(lines, expected);
    expectWellFormed(path);
}

struct CellCase {
    const char *name;
    QByteArray cell;
    QByteArray written;  // between the tags
    QString readBack;    // what an XML reader reports (line ends normalised to LF)
};

// GoogleTest finds this by argument type, so it must stay in the namespace of CellCase. A failure
// then shows the case's name instead of raw bytes.
void PrintTo(const CellCase &tc, std::ostream *os)
{
    *os << tc.name;
}

class XmlCellText : public XmlExport, public ::testing::WithParamInterface<CellCase>
{
};

TEST_P(XmlCellText, IsWrittenEscapedAndReadsBack)
{
    const CellCase &tc = GetParam();
    fill(grid, 1, 1);
    grid.setCells(0, 0, tc.cell);
    const QString path = exportGrid(grid);
    const QByteArray file = readAll(path);

    const QByteArray open = " <Cell col=\"1\" row=\"1\">";
    // When the opening tag is missing, indexOf gives -1 and from ends up one below open.size(),
    // which the first assertion catches. A missing end gives to = -1 and fails the second.
    const qsizetype from = file.indexOf(open) + open.size();
    const qsizetype to = file.lastIndexOf("</Cell>\r\n</Grid>\r\n");
    ASSERT_GE(from, open.size());
    ASSERT_GE(to, from);
    EXPECT_EQ(file.mid(from, to - from), tc.written);

    QXmlStreamReader reader(file);
    QString text;
    // The error test is needed to leave the loop: after an error readNext keeps returning Invalid
    // and does not reach EndDocument.
    while (reader.readNext() != QXmlStreamReader::EndDocument && !reader.hasError()) {
        if (reader.isStartElement() && reader.name() == QLatin1String("Cell"))
            text = reader.readElementText();
    }
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    EXPECT_EQ(text, tc.readBack);
    expectWellFormed(path);
}

// The controls case passes its length, 9, because the text holds a NUL, and splits the literal so
// that \x01 does not take the b as a further hex digit. In breaks, the bytes LF, CR, CR LF, LF are
// four line ends, as CR LF counts once.
INSTANTIATE_TEST_SUITE_P(
    Cases, XmlCellText,
    ::testing::Values(
        CellCase{"markup", "a & b < c > d", "a &amp; b &lt; c &gt; d", u"a & b < c > d"_s},
        CellCase{"quotes", "say \"hi\" 'x'", "say \"hi\" 'x'", u"say \"hi\" 'x'"_s},
        CellCase{"crlf", "a\r\nb", "a\r\nb", u"a\nb"_s},
        CellCase{"lonecr", "a\rb", "a\r\nb", u"a\nb"_s},
        CellCase{"lonelf", "a\nb", "a\r\nb", u"a\nb"_s},
        CellCase{"breaks", "\n\r\r\n\n", "\r\n\r\n\r\n\r\n", u"\n\n\n\n"_s},
        CellCase{"utf8", "caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC", u"café €"_s},
        CellCase{"windows1252", "caf\xE9 \x80", "caf\xC3\xA9 \xE2\x82\xAC", u"café €"_s},
        CellCase{"controls", QByteArray("a\x01" "b\0c\x1F\td\x7F", 9),
                 "a\xEF\xBF\xBD" "b\xEF\xBF\xBD" "c\xEF\xBF\xBD\td\x7F",
                 u"a\uFFFDb\uFFFDc\uFFFD\td\x7F"_s},
        CellCase{"noncharacters", "x\xEF\xBF\xBEy\xEF\xBF\xBF", "x\xEF\xBF\xBDy\xEF\xBF\xBD",
                 u"x\uFFFDy\uFFFD"_s},
        CellCase{"cdataend", "]]>", "]]&gt;", u"]]>"_s}),
    [](const ::testing::TestParamInfo<CellCase> &info) { return std::string(info.param.name); });

TEST_F(XmlExport, LargeGridStreamsAcrossChunksIntact)
{
    // Well past one write chunk, with text that needs escaping throughout.
    const int cols = 40;
    const int rows = 4000;
    fill(grid, cols, rows);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c)
            grid.setCells(c, r, "r" + QByteArray::number(r) + " & c" + QByteArray::number(c) + " <\xE9>");
    }
    const QString path = exportGrid(grid);
    const QByteArray file = readAll(path);
    const QList<QByteArray> lines = crlfLines(file);
    ASSERT_EQ(lines.size(), cols * rows + 4);
    // Three lines come before the cells, so index 3 + 17 * 4000 + 2345 = 70348 is column 18, row
    // 2346, both counted from 1.
    EXPECT_EQ(lines.at(3 + 17 * rows + 2345),
              " <Cell col=\"18\" row=\"2346\">r2345 &amp; c17 &lt;\xC3\xA9&gt;</Cell>");
    EXPECT_EQ(lines.constLast(), "</Grid>");
    expectWellFormed(path);
}

} // namespace
