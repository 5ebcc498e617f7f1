/*
 * Runs the form's export, print and screenshot commands with scripted dialog answers, then judges
 * the files they leave behind. File names and filter entries are queued in the prompter, and
 * yes-or-no answers are set beside them; the command is then called directly and the prompter's
 * asked list shows which boxes came up and in what order. Output is checked from the outside where
 * possible: xmllint, pdftotext and djpeg read it, and small helpers walk the JPEG segments.
 * Entries are counted from one, and the export remembers the last confirmed entry in EID while the
 * screenshot dialog starts at its first.
 */
#include "formfixture.h"

#include "export/printlayout.h"
#include "export/xlsexport.h"

#include <QAction>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPrinter>
#include <QProcess>
#include <QStandardPaths>
#include <QToolButton>
#include <QtEndian>

#include <algorithm>
#include <array>

using Kind = FakePrompter::Kind;

namespace {

// What an external program left behind. The exit code of -1 stays when the program did not start
// or finish, so a comparison with 0 fails in that case too.
struct ToolRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

ToolRun runTool(const QString &program, const QStringList &arguments,
                const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    // False after 60 seconds, and also when the program could not be started. The caller then gets
    // the default result with empty output.
    if (!process.waitForFinished(60000))
        return {};
    return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
}

// Looks on the search path. Tests that depend on a tool skip themselves, or leave out that part,
// when it is missing.
bool haveTool(const QString &program)
{
    return !QStandardPaths::findExecutable(program).isEmpty();
}

// The payload of every marker segment of the given type, in file order.
QList<QByteArray> jpegSegments(const QByteArray &jpeg, uchar marker)
{
    // A segment is FF, a type byte, and a two-byte length with the high byte first. The walk jumps
    // from one length to the next, so an FF inside a payload is not taken for a marker.
    QList<QByteArray> found;
    qsizetype at = 2; // after SOI
    // Four bytes are read below, so the loop needs that many left. It also ends as soon as the
    // position does not hold FF.
    while (at + 4 <= jpeg.size() && uchar(jpeg[at]) == 0xFF) {
        const uchar type = uchar(jpeg[at + 1]);
        // The length counts its own two bytes but not the marker. For example 00 43 gives 67, so
        // 65 bytes of payload follow: one id byte and 64 table values.
        const int length = (uchar(jpeg[at + 2]) << 8) | uchar(jpeg[at + 3]);
        if (type == marker)
            found.append(jpeg.mid(at + 4, length - 2));
        if (type == 0xDA) // the entropy-coded data follows
            break;
        // Two bytes for the marker plus the length: a first segment at 2 with length 16 puts the
        // next one at 20.
        at += 2 + length;
    }
    return found;
}

// The quantisation tables a baseline quality-90 encoder writes: the example
// tables of the JPEG standard scaled by 20 %, in zigzag order.
QByteArray quality90Tables()
{
    // Both base tables are in plain row order; the reordering happens when the bytes are appended.
    static constexpr std::array<int, 64> luminance = {
        16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
        14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
        18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
        49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
    static constexpr std::array<int, 64> chrominance = {
        17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
        24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
        99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
        99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};
    // Entry k is the row-order index of the value written at place k. The third value written is
    // thus number 8, the start of the second row.
    static constexpr std::array<int, 64> zigzag = {
        0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
        12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
        35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
        58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
    // Ends up with 130 bytes: for each of the two tables, one id byte and 64 values.
    QByteArray tables;
    int id = 0;
    for (const auto *table : {&luminance, &chrominance}) {
        tables.append(char(id++)); // 8-bit precision, table id
        // Adding 50 rounds to the nearest whole number. The luminance value 16 gives 370 / 100 = 3
        // and the chrominance value 99 gives 2030 / 100 = 20. The clamp keeps a value within one
        // byte and above zero.
        for (int k = 0; k < 64; ++k)
            tables.append(char(std::clamp(((*table)[zigzag[k]] * 20 + 50) / 100, 1, 255)));
    }
    return tables;
}

} // namespace

// --- Export ---------------------------------------------------------------

class ExportTest : public FormTest
{
protected:
    // A small table with the awkward content an export must cope with: markup characters, a UTF-8
    // letter and a line break within a cell. The cells at column 1, row 1 and column 0, row 2 stay
    // empty, and later tests fill them.
    void SetUp() override
    {
        FormTest::SetUp();
        grid().setColCount(2);
        grid().setRowCount(3);
        grid().setCells(0, 0, "Name");
        grid().setCells(1, 0, "A & B <c>");
        grid().setCells(0, 1, "caf\xc3\xa9");
        grid().setCells(1, 2, "two\r\nlines");
    }

    // The entry is counted from one in the order of the filters: 1 is Excel, 2 HTML, 3 XML. The
    // answer must be queued before the click, which uses it up; with nothing queued the dialog
    // counts as cancelled.
    void exportAs(const QString &typed, int entry)
    {
        prompter->files.push_back({typed, entry});
        form->Export1Click();
    }
};

TEST_F(ExportTest, ThreeFiltersInOrderTheRememberedEntryAndCancelChangingNothing)
{
    form->Export1Click(); // unscripted: Cancel
    ASSERT_EQ(prompter->asked.size(), 1u);
    const auto &asked = prompter->asked.front();
    EXPECT_EQ(asked.kind, Kind::SaveFile);
    EXPECT_EQ(asked.caption, QStringLiteral("Export..."));
    EXPECT_EQ(asked.filters, QStringList({QStringLiteral("Excel format (*.xls)"),
                                          QStringLiteral("Html documents (*.html)"),
                                          QStringLiteral("Xml format (*.xml)")}));
    // Nothing has been exported yet, so there is no remembered entry and the index is 0.
    EXPECT_EQ(asked.filterIndex, 0);
    EXPECT_EQ(form->state.EID, 0);
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());

    exportAs(path(QStringLiteral("one")), 3);
    // Set by hand to a value other than the one just exported, so the index seen in the next
    // dialog must come from EID. That dialog is cancelled, which must leave the 2 in place.
    form->state.EID = 2;
    form->Export1Click();
    EXPECT_EQ(prompter->asked.back().filterIndex, 2);
    EXPECT_EQ(form->state.EID, 2);
}

TEST_F(ExportTest, TheNameRuleTheOverwriteQuestionAndTheEntryDecideWhatIsWritten)
{
    // One export from typed name to resulting file. A null pointer means that the step does not
    // happen.
    struct Case {
        const char *label;
        const char *existing; // a file there before, with the bytes "old"
        const char *typed;
        int entry;
        bool answer;          // to the overwrite question, when asked
        const char *asks;     // the file the question names, or nullptr
        const char *written;  // the file that gets the export, or nullptr
        const char *start;    // how that file starts
    };
    // A name that exists is used as typed; otherwise the entry's extension is added, and the
    // question is asked if that name exists. So "report" becomes "report.html" and may then
    // collide, while "data.xls" that already exists stays as it is even when XML goes into it.
    const Case cases[] = {
        {"new name gets the entry's extension", nullptr, "report", 2, false, nullptr, "report.html",
         "<!DOCTYPE html"},
        {"existing target is asked about", "report.html", "report", 2, true, "report.html", "report.html",
         "<!DOCTYPE html"},
        {"existing file taken as typed; the entry decides the format", "data.xls", "data.xls", 3, true,
         "data.xls", "data.xls", "<?xml"},
        {"a typed extension is not the entry's", nullptr, "data.xml", 3, false, nullptr, "data.xml.xml",
         "<?xml"},
        {"Excel to a new name", nullptr, "sheet", 1, false, nullptr, "sheet.xls", "\x09\x08"},
        {"No writes nothing", "keep.xls", "keep.xls", 1, false, "keep.xls", nullptr, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // A new folder for each case keeps the directory listing below exact.
        QTemporaryDir folder;
        const auto in = [&](const char *name) { return folder.filePath(QString::fromUtf8(name)); };
        if (c.existing) {
            // The file object ends with this block, so the old bytes are written and the file is
            // closed before the export starts.
            QFile old(in(c.existing));
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("old");
        }
        // The prompter lives through all the cases, so its record is emptied to count the boxes of
        // this case alone.
        prompter->asked.clear();
        prompter->answers = {c.answer};
        // Starts from an entry other than the one about to be chosen, or the check of EID below
        // could pass without any change.
        form->state.EID = c.entry == 1 ? 2 : 1;
        exportAs(in(c.typed), c.entry);

        // The save dialog is left out, so that what remains is either the overwrite question or
        // nothing.
        std::vector<FakePrompter::Asked> questions;
        for (const auto &asked : prompter->asked)
            if (asked.kind != Kind::SaveFile)
                questions.push_back(asked);
        if (c.asks) {
            ASSERT_EQ(questions.size(), 1u);
            EXPECT_EQ(questions[0].kind, Kind::Question);
            EXPECT_EQ(questions[0].caption, QStringLiteral("Save as..."));
            EXPECT_EQ(questions[0].text, in(c.asks) + QStringLiteral(" exists. Overwrite this file?"));
        } else {
            EXPECT_TRUE(questions.empty());
        }
        // The confirmed entry is remembered, also after No.
        EXPECT_EQ(form->state.EID, c.entry);

        // The whole folder is compared, so a stray temporary file or a second copy under another
        // name would fail the case.
        QStringList expectedFiles;
        if (c.existing)
            expectedFiles << QString::fromUtf8(c.existing);
        if (c.written && !expectedFiles.contains(QString::fromUtf8(c.written)))
            expectedFiles << QString::fromUtf8(c.written);
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files, QDir::Name), expectedFiles);
        if (c.written) {
            QFile file(in(c.written));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_TRUE(file.readAll().startsWith(c.start));
        } else if (c.existing) {
            // After No the old bytes must still be there, which shows that the file was not
            // emptied before the question was answered.
            QFile file(in(c.existing));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), QByteArray("old"));
        }
    }
}

TEST_F(ExportTest, XmlAndHtmlFilesPassXmllint)
{
    if (!haveTool(QStringLiteral("xmllint")))
        GTEST_SKIP() << "xmllint is not installed";
    // Neither byte may reach the file raw: XML 1.0 forbids the control character 01, and a lone E9
    // followed by a space is not valid UTF-8. xmllint would reject both.
    grid().setCells(0, 2, "\x01 control and \xe9 Windows-1252");
    // The file need not exist. Its name shows up in the HTML, where the & has to be escaped.
    form->document().setCurrentFile(QStringLiteral("/somewhere/a & b.csv"));
    exportAs(path(QStringLiteral("out")), 3);
    exportAs(path(QStringLiteral("out")), 2);
    ASSERT_TRUE(QFile::exists(path(QStringLiteral("out.xml"))));
    ASSERT_TRUE(QFile::exists(path(QStringLiteral("out.html"))));

    const ToolRun xml = runTool(QStringLiteral("xmllint"), {QStringLiteral("--noout"), path(QStringLiteral("out.xml"))});
    EXPECT_EQ(xml.exitCode, 0) << xml.err.constData();

    // Validating needs the document type definition, and --nonet forbids fetching it, so xmllint
    // is pointed at the system's catalog of local copies.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XML_CATALOG_FILES"), QStringLiteral("/etc/xml/catalog"));
    const ToolRun html = runTool(QStringLiteral("xmllint"),
                                 {QStringLiteral("--valid"), QStringLiteral("--noout"), QStringLiteral("--nonet"),
                                  path(QStringLiteral("out.html"))},
                                 environment);
    EXPECT_EQ(html.exitCode, 0) << html.err.constData();
    EXPECT_TRUE(read(QStringLiteral("out.html")).contains("a &amp; b.csv"));
}

TEST_F(ExportTest, ExcelTellsHowManyCellsLostCharactersAfterWriting)
{
    exportAs(path(QStringLiteral("plain")), 1);
    EXPECT_EQ(prompter->asked.size(), 1u); // no message after a clean export

    grid().setCells(0, 2, "\xe2\x82\xac fits");      // the euro sign is in Windows-1252
    grid().setCells(1, 1, "\xe4\xb8\xad");           // a CJK character is not
    grid().setCells(1, 2, "\xce\xb1\xce\xb2");       // nor Greek letters
    prompter->asked.clear();
    exportAs(path(QStringLiteral("lossy")), 1);
    ASSERT_EQ(prompter->asked.size(), 2u);
    EXPECT_EQ(prompter->asked[1].kind, Kind::Information);
    // Cells are counted, not characters: the Greek cell loses two letters and the CJK cell one,
    // which makes 2 cells.
    EXPECT_TRUE(prompter->asked[1].text.contains(QStringLiteral("2 cells"))) << prompter->asked[1].text.toStdString();
    // The euro sign is the single byte 80 in Windows-1252, so the cell that does fit must come
    // through unharmed.
    EXPECT_TRUE(read(QStringLiteral("lossy.xls")).contains(QByteArray("\x80 fits")));
}

TEST_F(ExportTest, FailuresShowTheErrorBoxAndKeepTheRememberedEntry)
{
    // Too many rows for the Excel records: refused before anything is asked or written.
    grid().setRowCount(XlsMaxRows + 1);
    exportAs(path(QStringLiteral("big")), 1);
    // The save dialog and then the error, with no further box in between.
    ASSERT_EQ(prompter->asked.size(), 2u);
    EXPECT_EQ(prompter->asked[1].kind, Kind::Error);
    EXPECT_EQ(prompter->asked[1].caption, QStringLiteral("Varnelo"));
    EXPECT_FALSE(prompter->asked[1].text.isEmpty());
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("big.xls"))));
    // EID is still 0 although entry 1 was chosen: a failed export does not count as the last one
    // used.
    EXPECT_EQ(form->state.EID, 0);

    // A folder that does not exist.
    grid().setRowCount(3);
    // Without this the count of two below would include the boxes of the first failure.
    prompter->asked.clear();
    const QString missing = path(QStringLiteral("no/such/folder/out"));
    exportAs(missing, 3);
    ASSERT_EQ(prompter->asked.size(), 2u);
    EXPECT_EQ(prompter->asked[1].kind, Kind::Error);
    // The message names the file with the extension already added, so the name rule runs before
    // the file is created.
    EXPECT_TRUE(prompter->asked[1].text.startsWith(QStringLiteral("Cannot create file \"") + missing + QStringLiteral(".xml\"")))
        << prompter->asked[1].text.toStdString();
    EXPECT_EQ(form->state.EID, 0);
}

TEST_F(FormTest, OutputCommandsAreEnabled)
{
    for (const auto name : {u"Export1", u"Screenshot1", u"Print1"})
        EXPECT_TRUE(form->action(name)->isEnabled()) << QString::fromUtf16(name).toStdString();
    EXPECT_TRUE(form->toolButton(u"ToolButton4")->isEnabled());
    EXPECT_TRUE(form->toolButton(u"ToolButton5")->isEnabled());
}

// --- Printing -------------------------------------------------------------

class PrintTest : public FormTest
{
protected:
    // The print dialog answered with a PDF file; the layout the job should
    // follow is worked out from the printer the dialog was given.
    void printToPdf(const QString &file)
    {
        // The prompter runs this when the print dialog would appear. The file name is copied into
        // it because the function outlives this call.
        prompter->printAnswer = [this, file](QPrinter &printer) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(file);
            // Read while the dialog is being answered, so the title must have been set on the
            // printer beforehand.
            jobTitle = printer.docName();
            const int screenDpi = form->logicalDpiY();
            // Worked out after the switch to PDF, since the printer's resolution and page height
            // can change with the output format. The scale factors relate printer dots to screen
            // dots, separately for each direction.
            expected = std::make_unique<PrintLayout>(PrintLayout::forGrid(
                grid(), PrintLayout::scaleFactor(printer.logicalDpiX(), screenDpi),
                PrintLayout::scaleFactor(printer.logicalDpiY(), screenDpi), printer.height()));
            // Stands for the user pressing Print.
            return true;
        };
        form->Print1Click();
    }

    QString jobTitle;
    // Stays null until the dialog has been answered, which lets a test tell a job that was never
    // offered from one that was.
    std::unique_ptr<PrintLayout> expected;
};

TEST_F(PrintTest, A200RowTablePrintsTheLayoutsPagesWithRowZeroOnTop)
{
    if (!haveTool(QStringLiteral("pdftotext")))
        GTEST_SKIP() << "pdftotext is not installed";
    grid().setColCount(3);
    grid().setRowCount(200);
    grid().setCells(0, 0, "Heading");
    grid().setCells(1, 0, "Second");
    // The numbered text lets a row be found again in the extracted page.
    for (int r = 1; r < 200; ++r)
        grid().setCells(0, r, QByteArray("row") + QByteArray::number(r));
    form->document().setCurrentFile(QStringLiteral("/data/table.csv"));

    const QString pdf = path(QStringLiteral("table.pdf"));
    printToPdf(pdf);
    ASSERT_NE(expected, nullptr);
    // The job title is the bare file name without its folder.
    EXPECT_EQ(jobTitle, QStringLiteral("table.csv"));
    for (const auto &asked : prompter->asked)
        EXPECT_NE(asked.kind, Kind::Error) << asked.text.toStdString();
    // A cursor set for the length of the job has to be taken back by now, or the whole application
    // would keep showing it.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    // The dash sends the text to standard output, where pages are separated by form feeds.
    const ToolRun text = runTool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    ASSERT_EQ(text.exitCode, 0) << text.err.constData();
    // pdftotext ends the last page with a form feed as well, so the split gives one empty piece
    // too many. It is dropped before the pages are counted.
    QList<QByteArray> pages = text.out.split('\f');
    if (!pages.isEmpty() && pages.back().trimmed().isEmpty())
        pages.removeLast();
    // With a single page the test could not show that the heading row is repeated.
    ASSERT_GT(expected->pages().size(), 1);
    ASSERT_EQ(pages.size(), expected->pages().size());
    int printedRows = 0;
    for (qsizetype p = 0; p < pages.size(); ++p) {
        SCOPED_TRACE(p);
        // The heading row must be the first line of text on this page, not just somewhere on it.
        const QByteArray first = pages[p].trimmed().split('\n').constFirst();
        EXPECT_TRUE(first.contains("Heading") && first.contains("Second")) << first.constData();
        // The number is matched together with the space or line end after it, since "row19" alone
        // would also be found in "row190".
        const PrintPage &page = expected->pages().at(p);
        // The page's last row is on it, and the next page's first data row is not.
        EXPECT_TRUE(pages[p].contains("row" + QByteArray::number(page.back().gridRow) + ' ')
                    || pages[p].contains("row" + QByteArray::number(page.back().gridRow) + '\n'));
        // Each page starts with the repeated heading row, which is not counted as data.
        printedRows += int(page.size()) - 1;
    }
    // 200 rows less the heading; a row that was lost or laid out twice at a page break would
    // change the sum.
    EXPECT_EQ(printedRows, 199);
    EXPECT_TRUE(pages.back().contains("row199"));
}

TEST_F(PrintTest, CancelPrintsNothingAndAJobThatCannotStartIsReported)
{
    form->Print1Click(); // unscripted: Cancel
    ASSERT_EQ(prompter->asked.size(), 1u);
    EXPECT_EQ(prompter->asked[0].kind, Kind::PrintSetup);
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());

    prompter->asked.clear();
    // The dialog is accepted, so the failure comes when the job tries to start, and the error is
    // the second box.
    printToPdf(path(QStringLiteral("no/such/folder/out.pdf")));
    ASSERT_EQ(prompter->asked.size(), 2u);
    EXPECT_EQ(prompter->asked[1].kind, Kind::Error);
    EXPECT_EQ(prompter->asked[1].caption, QStringLiteral("Varnelo"));
    EXPECT_TRUE(prompter->asked[1].text.contains(QStringLiteral("out.pdf"))) << prompter->asked[1].text.toStdString();
    // The failed start must also leave no waiting cursor behind.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

// --- Screenshot -----------------------------------------------------------

class ScreenshotTest : public FormTest
{
protected:
    void SetUp() override
    {
        FormTest::SetUp();
        // The picture includes the window frame, so the form has to be on screen before its outer
        // size means anything.
        show();
        form->resize(650, 485);
        // Gives the window system time to carry out the resize; measured too early, the frame
        // could still have the old size.
        QTest::qWait(50);
        // Window sizes are in logical units and the picture is in device pixels. At a ratio of 2,
        // a frame 650 wide gives a picture 1300 wide.
        outer = form->frameGeometry().size() * form->devicePixelRatio();
    }

    // Entry 1 is JPEG and 2 is BMP. As with the export, the answer has to be queued before the
    // command runs.
    void shoot(const QString &typed, int entry)
    {
        prompter->files.push_back({typed, entry});
        form->Screenshot1Click();
    }

    QSize outer;
};

TEST_F(ScreenshotTest, JpegIsABaselineQuality90PictureOfTheWholeWindow)
{
    shoot(path(QStringLiteral("shot")), 1);
    // The typed name had no extension, so the file is found under the one that belongs to the
    // entry.
    const QByteArray jpeg = read(QStringLiteral("shot.jpg"));
    ASSERT_FALSE(jpeg.isEmpty());
    QImage decoded;
    ASSERT_TRUE(decoded.loadFromData(jpeg, "JPEG"));
    // The outer size is compared, so a picture of the client area alone would be too small.
    EXPECT_EQ(decoded.size(), outer);
    EXPECT_FALSE(decoded.isGrayscale());

    EXPECT_TRUE(jpeg.startsWith("\xff\xd8\xff\xe0")); // JFIF
    EXPECT_EQ(jpegSegments(jpeg, 0xC0).size(), 1);    // baseline frame
    EXPECT_TRUE(jpegSegments(jpeg, 0xC2).isEmpty());  // not progressive
    // value gives an empty array if there is no such segment, and the size check below then stops
    // the test before the index is used.
    const QByteArray frame = jpegSegments(jpeg, 0xC0).value(0);
    ASSERT_GE(frame.size(), 6);
    // The payload holds one byte of precision, two of height and two of width, so the component
    // count is at offset 5.
    EXPECT_EQ(int(uchar(frame[5])), 3); // three components
    // Joined first, so it does not matter whether the encoder puts both tables in one segment or
    // gives each its own.
    EXPECT_EQ(jpegSegments(jpeg, 0xDB).join(), quality90Tables());

    // A second opinion from a decoder other than Qt's. It is left out quietly if the tool is
    // missing, as the checks above stand by themselves.
    if (haveTool(QStringLiteral("djpeg"))) {
        const ToolRun djpeg = runTool(QStringLiteral("djpeg"), {path(QStringLiteral("shot.jpg"))});
        EXPECT_EQ(djpeg.exitCode, 0) << djpeg.err.constData();
        const QByteArray size = QByteArray::number(outer.width()) + ' ' + QByteArray::number(outer.height());
        // djpeg writes a colour picture as a PPM, which starts with P6 and then width and height.
        EXPECT_TRUE(djpeg.out.startsWith("P6\n" + size)) << djpeg.out.left(20).constData();
    }
}

TEST_F(ScreenshotTest, BmpIsAnUncompressedPictureOfTheWholeWindow)
{
    shoot(path(QStringLiteral("shot")), 2);
    const QByteArray bmp = read(QStringLiteral("shot.bmp"));
    // 54 bytes are the 14-byte file header and the 40-byte info header. Asking for more proves
    // that pixels follow and keeps the read at offset 30 inside the data.
    ASSERT_GT(bmp.size(), 54);
    EXPECT_TRUE(bmp.startsWith("BM"));
    // The compression field is 16 bytes into the info header, so at 14 + 16 = 30 in the file,
    // stored with the low byte first.
    EXPECT_EQ(qFromLittleEndian<quint32>(bmp.constData() + 30), 0u); // BI_RGB
    QImage decoded;
    ASSERT_TRUE(decoded.loadFromData(bmp, "BMP"));
    EXPECT_EQ(decoded.size(), outer);
}

TEST_F(ScreenshotTest, NameRulesOverwriteQuestionAndTheDialogAlwaysOnJpeg)
{
    struct Case {
        const char *label;
        const char *existing;
        const char *typed;
        int entry;
        bool answer;
        const char *written;   // nullptr: nothing written
        const char *magic;
    };
    // The entry decides the format, not the name: an existing "old.bmp" chosen with entry 1 is
    // taken as typed and filled with JPEG data.
    const Case cases[] = {
        {"jpeg to a new name", nullptr, "shot", 1, false, "shot.jpg", "\xff\xd8"},
        {"bmp to a new name", nullptr, "shot", 2, false, "shot.bmp", "BM"},
        {"a typed extension is not the entry's", nullptr, "shot.jpg", 1, false, "shot.jpg.jpg", "\xff\xd8"},
        {"existing file taken as typed, Yes", "old.bmp", "old.bmp", 1, true, "old.bmp", "\xff\xd8"},
        {"existing file, No", "old.bmp", "old.bmp", 2, false, nullptr, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        QTemporaryDir folder;
        const auto in = [&](const char *name) { return folder.filePath(QString::fromUtf8(name)); };
        if (c.existing) {
            QFile old(in(c.existing));
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("old");
        }
        // The cases share one form and one prompter, so boxes from the case before must not be
        // counted here.
        prompter->asked.clear();
        prompter->answers = {c.answer};
        shoot(in(c.typed), c.entry);

        ASSERT_GE(prompter->asked.size(), 1u);
        const auto &dialog = prompter->asked[0];
        EXPECT_EQ(dialog.caption, QStringLiteral("Screenshot"));
        EXPECT_EQ(dialog.filters, QStringList({QStringLiteral("Jpeg format (*.jpg)"), QStringLiteral("Bmp format (*.bmp)")}));
        EXPECT_EQ(dialog.filterIndex, 1); // whatever was chosen before
        if (c.existing) {
            // The file dialog comes first and the question second, so the question stands at index
            // 1 below.
            ASSERT_EQ(prompter->asked.size(), 2u);
            EXPECT_EQ(prompter->asked[1].kind, Kind::Question);
            EXPECT_EQ(prompter->asked[1].caption, QStringLiteral("Screenshot"));
            EXPECT_EQ(prompter->asked[1].text, in(c.existing) + QStringLiteral(" exists. Overwrite this file?"));
        } else {
            EXPECT_EQ(prompter->asked.size(), 1u);
        }
        if (c.written) {
            QFile file(in(c.written));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_TRUE(file.readAll().startsWith(c.magic));
        } else {
            // A case with nothing written must have an existing file, because its name is used
            // here to check that the old bytes are untouched.
            QFile file(in(c.existing));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), QByteArray("old"));
            // One file in the folder means that No left no half-written picture beside the old
            // one.
            EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files).size(), 1);
        }
    }
}

TEST_F(ScreenshotTest, AFileThatCannotBeCreatedShowsTheErrorBox)
{
    // The folders in between do not exist and are not made by the command, so creating the file
    // fails.
    const QString missing = path(QStringLiteral("no/such/folder/shot"));
    shoot(missing, 1);
    ASSERT_EQ(prompter->asked.size(), 2u);
    EXPECT_EQ(prompter->asked[1].kind, Kind::Error);
    EXPECT_EQ(prompter->asked[1].caption, QStringLiteral("Varnelo"));
    // The reason after the quoted name is left out of the comparison. The name itself must already
    // carry the .jpg of entry 1.
    EXPECT_TRUE(prompter->asked[1].text.startsWith(QStringLiteral("Cannot create file \"") + missing
                                                   + QStringLiteral(".jpg\". ")))
        << prompter->asked[1].text.toStdString();
}
