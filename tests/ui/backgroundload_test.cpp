// A large file shows its first lines while the rest is read; Cancel brings
// the previous table back; commands act only on the whole table.
#include "formfixture.h"

#include "ui/gridmodel.h"
#include "table/liverows.h"
#include "ui/backgroundload.h"
#include "ui/celldelegate.h"
#include "ui/gridview.h"

#include <QLabel>
#include <QLineEdit>
#include <QStatusBar>

#include <QScrollBar>
#include <QStringEncoder>
#include <QToolButton>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

constexpr int BigRows = 60000; // about 2 MB: larger than the head shown first

QByteArray bigFile()
{
    QByteArray text = "id,name,note\r\n";
    for (int i = 1; i <= BigRows; ++i)
        text += QByteArray::number(i) + ",name " + QByteArray::number(i) + ",\"a, \"\"quoted\"\" note\"\r\n";
    return text;
}

// Holds the reading worker at its start until released.
class BackgroundLoadTest : public FormTest
{
protected:
    void SetUp() override
    {
        FormTest::SetUp();
        TForm1::setBackgroundLoadFrom(64 << 10);
        BackgroundLoad::setStartHook([this] {
            while (!released.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        });
    }
    void TearDown() override
    {
        released = true;
        if (releaser.joinable())
            releaser.join();
        BackgroundLoad::setStartHook({});
        TForm1::setBackgroundLoadFrom(qint64(8) << 20);
        FormTest::TearDown();
        LiveRows::setPublishHook({});
    }
    // Lets the worker go on a little later, while the UI thread is blocked
    // in whatever it does next.
    void releaseSoon()
    {
        releaser = std::thread([this] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            released = true;
        });
    }
    void waitForLoad()
    {
        for (int i = 0; i < 500 && form->loadUnderWay(); ++i)
            QTest::qWait(10);
        ASSERT_FALSE(form->loadUnderWay());
    }

    std::atomic<bool> released{false};
    std::thread releaser;
};

TEST_F(BackgroundLoadTest, FirstRowsShowBeforeTheFileIsReadAndTheRowCountGrowsToAll)
{
    show();
    const QString file = write(QStringLiteral("big.csv"), bigFile());
    open(file);
    ASSERT_TRUE(form->loadUnderWay());
    const int shown = grid().RowCount();
    EXPECT_GT(shown, 100);
    EXPECT_LT(shown, BigRows + 1);
    EXPECT_EQ(cell(1, 1), QStringLiteral("name 1"));
    EXPECT_EQ(cell(2, 1), QStringLiteral("a, \"quoted\" note"));
    GridModel *model = form->StringGrid1->gridModel();
    EXPECT_EQ(model->rowCount(), shown);
    // The first lines are no table to edit yet.
    EXPECT_FALSE(model->flags(model->index(1, 1)) & Qt::ItemIsEditable);
    form->document().setCell(1, 1, "changed");
    EXPECT_EQ(cell(1, 1), QStringLiteral("name 1"));
    EXPECT_FALSE(form->document().isModified());

    released = true;
    waitForLoad();
    EXPECT_EQ(grid().RowCount(), BigRows + 1);
    EXPECT_EQ(model->rowCount(), BigRows + 1);
    EXPECT_EQ(cell(1, BigRows), QStringLiteral("name %1").arg(BigRows));
    EXPECT_EQ(form->document().CurrentFile(), file);
    EXPECT_EQ(panel(TForm1::FilePanel), file);
    EXPECT_TRUE(model->flags(model->index(1, 1)) & Qt::ItemIsEditable);
}

TEST_F(BackgroundLoadTest, RowsAppearAsTheReaderFinishesThem)
{
    constexpr int Rows = 4 * BigRows;
    QByteArray text = "id,name,note\r\n";
    for (int i = 1; i <= Rows; ++i)
        text += QByteArray::number(i) + ",name " + QByteArray::number(i) + ",\"a, \"\"quoted\"\" note\"\r\n";
    // The reader stops once it has finished a good way past the first lines.
    std::atomic<bool> held{false};
    std::atomic<bool> goOn{false};
    LiveRows::setPublishHook([&](std::uint64_t rows) {
        if (rows < Rows / 3 || held.exchange(true))
            return;
        while (!goOn.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    });
    released = true;
    show();
    open(write(QStringLiteral("bigger.csv"), text));
    const int head = grid().RowCount();
    for (int i = 0; i < 500 && grid().RowCount() == head; ++i)
        QTest::qWait(10);
    goOn = true;
    const int grown = grid().RowCount();
    EXPECT_TRUE(held.load());
    EXPECT_GE(grown, Rows / 3);
    EXPECT_LT(grown, Rows + 1);
    EXPECT_EQ(form->StringGrid1->verticalScrollBar()->maximum() + form->StringGrid1->verticalScrollBar()->pageStep(),
              grown);
    for (int r : {head - 1, head, grown - 1})
        EXPECT_EQ(cell(1, r), QStringLiteral("name %1").arg(r)) << r;
    EXPECT_EQ(cell(2, grown - 1), QStringLiteral("a, \"quoted\" note"));
    waitForLoad();
    EXPECT_EQ(grid().RowCount(), Rows + 1);
    EXPECT_EQ(cell(1, Rows), QStringLiteral("name %1").arg(Rows));
}

TEST_F(BackgroundLoadTest, AFirstLineLongerThanTheFirstLinesReadShowsItsFirstFields)
{
    constexpr int Fields = 200000; // about 1.4 MB
    QByteArray text;
    for (int c = 0; c < Fields; ++c)
        text += (c ? ",f" : "f") + QByteArray::number(c);
    text += "\r\nnext\r\n";
    show();
    open(write(QStringLiteral("wide.csv"), text));
    ASSERT_TRUE(form->loadUnderWay());
    const int shown = grid().ColCount();
    EXPECT_GT(shown, 1000);
    EXPECT_LT(shown, Fields);
    EXPECT_EQ(grid().RowCount(), 1);
    for (int c : {0, shown - 1})
        EXPECT_EQ(cell(c, 0), QStringLiteral("f%1").arg(c));

    released = true;
    waitForLoad();
    EXPECT_EQ(grid().ColCount(), Fields);
    EXPECT_EQ(grid().RowCount(), 2);
    EXPECT_EQ(cell(Fields - 1, 0), QStringLiteral("f%1").arg(Fields - 1));
}

TEST_F(BackgroundLoadTest, FilesInOtherEncodingsShowTheirFirstRowsAsTheWholeLoadWill)
{
    show();
    const QString text = QStringLiteral("id,name,note\r\n") + [] {
        QString rows;
        for (int i = 1; i <= BigRows; ++i)
            rows += QStringLiteral("%1,n\u00e9e %1,a longer note\r\n").arg(i);
        return rows;
    }();
    // Bytes that are not UTF-8 stay as they are, in the first rows as in the whole table.
    const struct {
        const char *name;
        QStringConverter::Encoding encoding;
        QByteArray bom;
        bool decoded;
    } cases[] = {
        {"utf16le.csv", QStringConverter::Utf16LE, "\xFF\xFE", true},
        {"utf16be.csv", QStringConverter::Utf16BE, "\xFE\xFF", true},
        {"latin.csv", QStringConverter::Latin1, "", false},
    };
    for (const auto &c : cases) {
        QStringEncoder encode(c.encoding);
        released = false;
        open(write(QString::fromLatin1(c.name), c.bom + QByteArray(encode(text))));
        ASSERT_TRUE(form->loadUnderWay()) << c.name;
        const int shown = grid().RowCount();
        EXPECT_GT(shown, 100) << c.name;
        EXPECT_LT(shown, BigRows + 1) << c.name;
        const QByteArray last = grid().Cells(1, shown - 1);
        if (c.decoded) {
            EXPECT_EQ(cell(1, shown - 1), QStringLiteral("n\u00e9e %1").arg(shown - 1)) << c.name;
        }
        released = true;
        waitForLoad();
        EXPECT_EQ(grid().RowCount(), BigRows + 1) << c.name;
        EXPECT_EQ(grid().Cells(1, shown - 1), last) << c.name;
        if (c.decoded) {
            EXPECT_EQ(cell(1, BigRows), QStringLiteral("n\u00e9e %1").arg(BigRows)) << c.name;
        }
    }
}

TEST_F(BackgroundLoadTest, CancelBringsBackThePreviousTableWithItsFileAndHistory)
{
    show();
    const QString small = write(QStringLiteral("small.csv"), "a,b\r\nc,d\r\n");
    open(small);
    ASSERT_FALSE(form->loadUnderWay());
    form->document().setCell(0, 1, "edited");
    ASSERT_TRUE(form->document().isModified());
    prompter->saveChoices.push_back(Prompter::SaveChoice::DontSave);
    form->dropfile({write(QStringLiteral("big.csv"), bigFile())});
    ASSERT_TRUE(form->loadUnderWay());
    ASSERT_NE(cell(0, 0), QStringLiteral("a"));

    // The status bar's button, the way the user stops it.
    auto *stop = form->findChild<QToolButton *>(QStringLiteral("LoadCancel"));
    ASSERT_NE(stop, nullptr);
    ASSERT_TRUE(stop->isVisible());
    releaseSoon();
    stop->click();
    EXPECT_FALSE(form->loadUnderWay());
    EXPECT_FALSE(stop->isVisible());
    EXPECT_FALSE(form->document().inPreview());
    EXPECT_EQ(grid().RowCount(), 2);
    EXPECT_EQ(cell(0, 0), QStringLiteral("a"));
    EXPECT_EQ(cell(0, 1), QStringLiteral("edited"));
    EXPECT_EQ(form->document().CurrentFile(), small);
    EXPECT_TRUE(form->document().isModified());
    form->document().undoStack().undo();
    EXPECT_EQ(cell(0, 1), QStringLiteral("c"));
}

// Save, like every command, waits for the whole file and writes all of it.
TEST_F(BackgroundLoadTest, ACommandDuringTheLoadWaitsForTheWholeTable)
{
    show();
    const QByteArray bytes = bigFile();
    const QString file = write(QStringLiteral("big.csv"), bytes);
    open(file);
    ASSERT_TRUE(form->loadUnderWay());
    releaseSoon();
    form->action(u"Save1")->trigger();
    EXPECT_FALSE(form->loadUnderWay());
    EXPECT_EQ(grid().RowCount(), BigRows + 1);
    EXPECT_EQ(read(QStringLiteral("big.csv")), bytes);
    ASSERT_FALSE(prompter->asked.empty());
    EXPECT_EQ(prompter->asked.back().kind, FakePrompter::Kind::Information);
}

// A file that fails to read after its first lines were shown: the error, and
// the previous table back.
TEST_F(BackgroundLoadTest, AFileThatTurnsOutUnreadableLeavesThePreviousTable)
{
    show();
    const QString file = write(QStringLiteral("big.csv"), bigFile());
    open(file);
    ASSERT_TRUE(form->loadUnderWay());
    QFile::remove(file);
    released = true;
    waitForLoad();
    ASSERT_FALSE(prompter->asked.empty());
    EXPECT_EQ(prompter->asked.back().kind, FakePrompter::Kind::Error);
    EXPECT_TRUE(prompter->asked.back().text.startsWith(QStringLiteral("Cannot open file")));
    EXPECT_EQ(grid().RowCount(), StringGrid::InitialRowCount);
    EXPECT_TRUE(form->document().CurrentFile().isEmpty());
}

// A file named on the command line (a double-click in the file manager)
// opens the way Open does: the window, the first rows, progress and Cancel.
TEST_F(BackgroundLoadTest, AFileNamedOnTheCommandLineShowsItsFirstRowsWhileTheRestIsRead)
{
    const QString file = write(QStringLiteral("big.csv"), bigFile());
    form->setCommandLine({file});
    show();
    ASSERT_TRUE(form->loadUnderWay());
    EXPECT_EQ(cell(0, 0), QStringLiteral("id"));
    EXPECT_EQ(cell(1, 1), QStringLiteral("name 1"));
    auto *stop = form->findChild<QToolButton *>(QStringLiteral("LoadCancel"));
    ASSERT_NE(stop, nullptr);
    EXPECT_TRUE(stop->isVisible());
    released = true;
    waitForLoad();
    EXPECT_EQ(grid().RowCount(), BigRows + 1);
    EXPECT_EQ(form->document().CurrentFile(), file);
}

// The title and the file panel name the file being read, not the previous
// one, and go back to that one when the load is cancelled.
TEST_F(BackgroundLoadTest, TheTitleAndTheStatusBarNameTheFileBeingRead)
{
    show();
    const QString small = write(QStringLiteral("small.csv"), "a,b\r\n");
    open(small);
    const QString big = write(QStringLiteral("big.csv"), bigFile());
    form->dropfile({big});
    ASSERT_TRUE(form->loadUnderWay());
    EXPECT_EQ(form->windowTitle(), QStringLiteral("big.csv - Varnelo"));
    EXPECT_EQ(panel(TForm1::FilePanel), big);

    releaseSoon();
    form->cancelLoad();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("small.csv - Varnelo"));
    EXPECT_EQ(panel(TForm1::FilePanel), small);
}

// A key typed into the preview waits for the whole table and then edits it;
// a change that reaches the preview anyway is refused with a note.
TEST_F(BackgroundLoadTest, TypingDuringTheLoadIsNeverDroppedSilently)
{
    show();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    open(write(QStringLiteral("big.csv"), bigFile()));
    ASSERT_TRUE(form->loadUnderWay());

    form->document().setCell(0, 1, "lost");
    EXPECT_EQ(cell(0, 1), QStringLiteral("1"));
    EXPECT_EQ(form->noteText(), QStringLiteral("The file is still being read: the change was not made"));

    GridView *view = form->StringGrid1;
    view->setFocus();
    releaseSoon();
    QTest::keyClick(view, Qt::Key_K);
    EXPECT_FALSE(form->loadUnderWay());
    auto *editor = qobject_cast<QLineEdit *>(view->cellDelegate()->currentEditor());
    ASSERT_NE(editor, nullptr);
    QTest::keyClicks(editor, QStringLiteral("ept"));
    view->finishEdit();
    EXPECT_EQ(cell(grid().Col(), grid().Row()), QStringLiteral("kept"));
    EXPECT_TRUE(form->document().isModified());
    EXPECT_EQ(grid().RowCount(), BigRows + 1);
}

} // namespace
