// A table read where its file lies, through the window: the status bar names
// the store, edits save, and another program cutting the file short is told.
#include "formfixture.h"

#include "base/memorybudget.h"
#include "table/cellcollator.h"
#include "table/cellsearch.h"
#include "table/filetable.h"
#include "ui/changedbar.h"
#include "ui/gridview.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QScrollBar>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// The file store for the tests of this file, whatever the file's size.
class FileStoreForm : public FormTest
{
protected:
    void SetUp() override
    {
        filestore::force(filestore::Choice::File);
        FileTable::setPageBytes(4096);
        FormTest::SetUp();
    }
    void TearDown() override
    {
        FormTest::TearDown();
        FileTable::setPublishHook({});
        TForm1::setBackgroundLoadFrom(qint64(8) << 20);
        FileTable::setPageBytes(0);
        filestore::force(filestore::Choice::Auto);
    }
};

// Longer than the window's tick that shows rows read meanwhile.
constexpr int LoadTickWait = 300;

QByteArray rows(int count)
{
    QByteArray text = "id;name\r\n";
    for (int r = 1; r < count; ++r)
        text += QByteArray::number(r) + ";\"name " + QByteArray::number(r) + "\"\r\n";
    return text;
}

} // namespace

TEST_F(FileStoreForm, TheStatusBarNamesTheStoreAndAnEditSavesAsTheFileWithThatField)
{
    show();
    const QByteArray text = rows(3000);
    const QString file = write(QStringLiteral("s.csv"), text);
    open(file, 1);
    ASSERT_NE(grid().fileTable(), nullptr);
    EXPECT_EQ(form->storeText(), QStringLiteral("Read from the file"));
    EXPECT_EQ(grid().RowCount(), 3000);
    EXPECT_EQ(grid().Cells(1, 2999), QByteArray("name 2999"));

    form->document().setCell(1, 1500, "edited");
    form->Save1Click();
    QByteArray expected = text;
    expected.replace("\"name 1500\"", "edited");
    EXPECT_EQ(read(QStringLiteral("s.csv")), expected);
    EXPECT_FALSE(form->document().isModified());
    // The save renamed a new file over the old: the table still reads the
    // one it indexed and shows the saved text.
    EXPECT_EQ(grid().Cells(1, 1500), QByteArray("edited"));
    EXPECT_EQ(grid().Cells(1, 2998), QByteArray("name 2998"));

    // Left to choose, a small file goes into memory, and one larger than
    // the memory left is read where it lies.
    filestore::force(filestore::Choice::Auto);
    open(write(QStringLiteral("m.csv"), "a;b\r\n"), 1);
    EXPECT_EQ(form->storeText(), QStringLiteral("In memory"));
    memorybudget::setCap(256 << 10);
    open(file, 1);
    memorybudget::setCap(memorybudget::Unlimited);
    EXPECT_EQ(form->storeText(), QStringLiteral("Read from the file"));
    EXPECT_EQ(grid().Cells(1, 1500), QByteArray("edited"));
}

TEST_F(FileStoreForm, AnotherProgramTruncatingTheFileDuringAScrollAndAFindIsToldAndNothingCrashes)
{
    show();
    const QString file = write(QStringLiteral("t.csv"), rows(20000));
    open(file, 1);
    ASSERT_NE(grid().fileTable(), nullptr);
    QProcess cut;
    cut.start(QStringLiteral("/bin/sh"),
              {QStringLiteral("-c"), QStringLiteral("sleep 0.05; truncate -s 1000 '%1'").arg(file)});
    // Scroll through the table and find, over and over, while the other
    // program cuts the file.
    const CellCollator collator;
    const CellMatcher matcher(QStringLiteral("name 19999"), SearchOptions{false, true, false}, collator);
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 10000) {
        const bool cutDone = cut.state() == QProcess::NotRunning;
        for (int r = 0; r < grid().RowCount(); r += 500) {
            grid().setRow(r);
            QCoreApplication::processEvents();
        }
        // Found or not, depending on what was read before the cut.
        (void)findFirstCell(grid(), nullptr, matcher);
        if (cutDone)
            break;
    }
    ASSERT_EQ(cut.exitCode(), 0);
    ASSERT_EQ(QFileInfo(file).size(), 1000);
    form->document().checkDisk();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->changedBar()->isVisible(); }, 5000));
    EXPECT_TRUE(form->changedBar()->message().contains(QStringLiteral("rows the file no longer holds")))
        << form->changedBar()->message().toStdString();
    // What is still there shows.
    EXPECT_EQ(grid().Cells(0, 1), QByteArray("1"));
}

// Another program writes the open file in place (same size, other bytes)
// after the first screen, or puts a new file in its place by a rename. Written
// in place, the table shows no row of the new file, and the bar tells that
// rows may show empty; replaced, the table reads on whole, and the bar says so.
TEST_F(FileStoreForm, AFileWrittenInPlaceIsToldAsDamagedAndOneReplacedByRenameReadsOn)
{
    struct Change {
        const char *name;
        bool inPlace;
        const char *told;
        const char *notTold;
    };
    for (const Change change : {Change{"in place", true, "rows the file no longer holds", "as it was opened"},
                                Change{"by rename", false, "as it was opened", "rows the file no longer holds"}}) {
        SCOPED_TRACE(change.name);
        show();
        FileTable::setCacheBudget(1);
        const QByteArray before = rows(20000);
        const QByteArray after = QByteArray(before).replace("name", "eman");
        const QString file = write(QStringLiteral("w.csv"), before);
        open(file, 1);
        ASSERT_NE(grid().fileTable(), nullptr);
        EXPECT_EQ(grid().Cells(1, 5), QByteArray("name 5"));
        // File times are kept in ticks of a few milliseconds.
        QTest::qWait(20);
        if (change.inPlace) {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            ASSERT_EQ(f.write(after), after.size());
        } else {
            write(QStringLiteral("new.csv"), after);
            ASSERT_EQ(::rename(QFile::encodeName(path(QStringLiteral("new.csv"))).constData(),
                               QFile::encodeName(file).constData()),
                      0);
        }
        // Scroll through and find.
        for (int r = 0; r < grid().RowCount(); r += 500) {
            grid().setRow(r);
            QCoreApplication::processEvents();
        }
        const CellCollator collator;
        const CellMatcher renamed(QStringLiteral("eman 19999"), SearchOptions{false, true, false}, collator);
        EXPECT_FALSE(findFirstCell(grid(), nullptr, renamed).has_value());
        const CellMatcher kept(QStringLiteral("name 19999"), SearchOptions{false, true, false}, collator);
        EXPECT_EQ(findFirstCell(grid(), nullptr, kept).has_value(), !change.inPlace);
        int shown = 0;
        for (int r = 1; r < grid().RowCount(); ++r) {
            const QByteArray name = grid().Cells(1, r);
            if (name.isEmpty() && change.inPlace)
                continue;
            ASSERT_EQ(name, "name " + QByteArray::number(r)) << r;
            ++shown;
        }
        EXPECT_EQ(shown == grid().RowCount() - 1, !change.inPlace);
        EXPECT_EQ(grid().fileTable()->damaged(), change.inPlace);
        form->document().checkDisk();
        ASSERT_TRUE(QTest::qWaitFor([&] { return form->changedBar()->isVisible(); }, 5000));
        const QString message = form->changedBar()->message();
        EXPECT_TRUE(message.contains(QStringLiteral("was changed by another program"))) << message.toStdString();
        EXPECT_TRUE(message.contains(QLatin1String(change.told))) << message.toStdString();
        EXPECT_FALSE(message.contains(QLatin1String(change.notTold))) << message.toStdString();
        FileTable::setCacheBudget(std::size_t(64) << 20);
    }
}

TEST_F(FileStoreForm, RowsShowAsTheyAreIndexedAndTheCountIsExactAtTheEnd)
{
    constexpr int Rows = 200000;
    const QByteArray text = rows(Rows + 1);
    TForm1::setBackgroundLoadFrom(64 << 10);
    FileTable::setPageBytes(64 << 10);
    // The indexer stops a good way into the file until the window has looked.
    std::atomic<bool> held{false};
    std::atomic<bool> goOn{false};
    FileTable::setPublishHook([&](std::uint64_t indexed) {
        if (indexed < Rows / 3 || held.exchange(true))
            return;
        while (!goOn.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    });
    show();
    open(write(QStringLiteral("grow.csv"), text), 1);
    for (int i = 0; i < 500 && !held.load(); ++i)
        QTest::qWait(10);
    QTest::qWait(LoadTickWait);
    const int grown = grid().RowCount();
    goOn = true;
    EXPECT_TRUE(held.load());
    EXPECT_GE(grown, Rows / 3);
    EXPECT_LT(grown, Rows + 1);
    EXPECT_EQ(form->StringGrid1->verticalScrollBar()->maximum() + form->StringGrid1->verticalScrollBar()->pageStep(),
              grown);
    EXPECT_EQ(grid().Cells(1, grown - 1), "name " + QByteArray::number(grown - 1));
    for (int i = 0; i < 500 && form->loadUnderWay(); ++i)
        QTest::qWait(10);
    ASSERT_FALSE(form->loadUnderWay());
    EXPECT_EQ(grid().RowCount(), Rows + 1);
    EXPECT_EQ(grid().Cells(1, Rows), "name " + QByteArray::number(Rows));
    EXPECT_EQ(form->storeText(), QStringLiteral("Read from the file"));
}
