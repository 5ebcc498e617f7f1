// Every export of a table read from its file where it lies gives the bytes
// that the same table held in memory gives, however few of the file's pages
// stay alive.
#include "export/columnbands.h"
#include "export/htmlexport.h"
#include "export/xlsexport.h"
#include "export/xmlexport.h"
#include "table/csvfile.h"
#include "table/filetable.h"
#include "table/stringgrid.h"
#include "tests/testfiles.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

namespace {

struct ExportCase {
    const char *name;
    QByteArray text;
};

// googletest finds this by argument-dependent lookup and prints the name; without it a failure
// would show the struct's raw bytes.
void PrintTo(const ExportCase &shape, std::ostream *os)
{
    *os << shape.name;
}

// Row r of a file of many rows: each case repeats its shape with the row's
// number in it, so that rows differ and span many pages.
QByteArray repeated(int rows, const std::function<QByteArray(int)> &row)
{
    QByteArray text;
    for (int r = 0; r < rows; ++r)
        text += row(r);
    return text;
}

const ExportCase kCases[] = {
    {"quoted line breaks",
     repeated(120, [](int r) { return "a" + QByteArray::number(r) + ",\"two\r\nlines\",\"lone\rcr\"\r\n"; })},
    {"markup characters and bytes of another code page",
     repeated(120, [](int r) { return "<" + QByteArray::number(r) + "> & b,caf\xE9,\x01tab\t\r\n"; })},
    {"empty cells", repeated(150, [](int r) { return r % 3 ? QByteArray(",,x,\r\n") : QByteArray(",,,\r\n"); })},
    {"ragged rows",
     repeated(150, [](int r) { return QByteArray("c,").repeated(r % 6) + QByteArray::number(r) + "\r\n\r\n"; })},
    {"one column", repeated(400, [](int r) { return "\"v" + QByteArray::number(r) + "\"\n"; })},
    {"many columns", repeated(60, [](int r) {
         // Numbers run on from row to row: row 1 starts at 40 and row 59 ends at 2399. Even row 0
         // takes 111 bytes, more than one of the fixture's 64-byte pages.
         QByteArray row;
         for (int c = 0; c < 40; ++c)
             row += (c ? "," : "") + QByteArray::number(r * 40 + c);
         return row + "\r\n";
     })},
};

class FileStoreExport : public ::testing::TestWithParam<ExportCase>
{
protected:
    void SetUp() override
    {
        FileTable::setPageBytes(64);
        FileTable::setCacheBudget(1);
    }
    // These settings are static and outlast the test, so they are put back here, which googletest
    // runs even after a failed assertion.
    void TearDown() override
    {
        FileTable::setPageBytes(0);
        FileTable::setCacheBudget(std::size_t(64) << 20);
        ColumnBands::setDefaultMaxBytes(0);
        filestore::force(filestore::Choice::Auto);
    }
};

// Fills the grid from the file through the given store. A failed ASSERT returns from this function
// only, not from the test that called it.
void load(filestore::Choice store, const QString &path, StringGrid &grid)
{
    filestore::force(store);
    Result<LoadedFile> loaded = readCsvFile(path, SeparatorRule::Comma);
    // Set back before the assertions, since a failing one returns at once and would leave the
    // store forced.
    filestore::force(filestore::Choice::Auto);
    ASSERT_TRUE(loaded.ok()) << loaded.error().toStdString();
    // Makes sure the forced store was really taken; otherwise the test could compare two tables of
    // the same kind.
    ASSERT_EQ(loaded->file != nullptr, store == filestore::Choice::File);
    loadTable(grid, *loaded);
}

TEST_P(FileStoreExport, GivesTheBytesOfTheTableInMemory)
{
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("in.csv"));
    spit(in, GetParam().text);
    StringGrid memory;
    StringGrid file;
    load(filestore::Choice::Memory, in, memory);
    load(filestore::Choice::File, in, file);
    ASSERT_GT(file.RowCount(), 40);
    for (StringGrid *grid : {&memory, &file}) {
        // Both grids get the same edits, so the exporters must also combine edited cells with
        // those read from the file. The row count check above ensures that row 7 exists.
        grid->setCells(0, 7, "edited & <new>");
        grid->setCells(grid->ColCount() - 1, grid->RowCount() - 1, "last");
    }
    // The file store widens columns from its first page only.
    for (int c = 0; c < memory.ColCount(); ++c)
        file.setColWidths(c, memory.ColWidths(c));

    // A fixed date goes to both XML exports, so they cannot differ because the day changed between
    // them.
    const QDate date(2026, 1, 2);
    const HtmlExportOptions page{in};
    const auto exported = [&](const StringGrid &grid, const char *name) {
        const QString out = dir.filePath(QLatin1String(name));
        const QString extension = QFileInfo(out).suffix();
        // The suffix of the output name picks the exporter. What is neither xml nor html goes to
        // XLS, whose result carries a value and is reduced here to success or its failure.
        Result<void> written = extension == u"xml"    ? gridtoxml(grid, out, date)
                             : extension == u"html" ? gridtohtml(grid, out, page)
                                                    : [&]() -> Result<void> {
            if (Result<XlsWritten> xls = gridtoxls(grid, out); !xls)
                return xls.failed();
            return {};
        }();
        EXPECT_TRUE(written.ok()) << name << ": " << written.error().toStdString();
        return slurp(out);
    };
    for (const char *extension : {"xml", "html", "xls"}) {
        SCOPED_TRACE(extension);
        const QByteArray expected = exported(memory, (QByteArray("m.") + extension).constData());
        // Two exports that both came out empty would compare equal, so the expected bytes must
        // exist first.
        ASSERT_FALSE(expected.isEmpty());
        EXPECT_EQ(exported(file, (QByteArray("f.") + extension).constData()), expected);
    }
    // Bands of a column or a few, each copied in a pass of its own.
    for (const std::size_t bound : {std::size_t(1), std::size_t(2000)}) {
        // The exporters take no bound as an argument, so it is set as the class default;
        // TearDown() resets it with 0.
        ColumnBands::setDefaultMaxBytes(bound);
        EXPECT_EQ(exported(file, "f.xml"), exported(memory, "m.xml")) << bound;
    }
    EXPECT_FALSE(file.fileTable()->damaged());
}

INSTANTIATE_TEST_SUITE_P(Shapes, FileStoreExport, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ExportCase> &info) {
                             std::string name;
                             // googletest accepts only letters, digits and underscores here, so
                             // "one column" becomes one_column. Names in kCases must stay distinct
                             // after this. The cast keeps std::isalnum() defined for negative char
                             // values.
                             for (const char *p = info.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

} // namespace
