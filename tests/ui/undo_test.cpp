/*
 * Checks that undo and redo restore a table exactly, and that a changed table is not lost without
 * a question. The step tests load a table, take a Snapshot, run one step and compare snapshots
 * after undo, redo and a second undo; UndoTest does this through the whole window,
 * DocumentUndoTest on a TableDocument with its DocumentActions. Other tests follow the undo
 * stack's clean index into the title, and mix typing, drops and closing with edits and a running
 * save. FakePrompter gives queued answers, so these must be queued before the call that asks.
 */
#include "formfixture.h"

#include "ui/backgroundwork.h"
#include "ui/celldelegate.h"
#include "ui/documentactions.h"
#include "ui/gridview.h"
#include "ui/tabledocument.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QDropEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include <atomic>
#include <functional>

using Kind = FakePrompter::Kind;
using SaveChoice = Prompter::SaveChoice;

namespace {

// Everything an undo must put back: extent, header row, widths, current cell
// and the cells, including those stored beyond the extent.
struct Snapshot {
    int cols = 0;
    int rows = 0;
    int fixedRows = 0;
    int col = 0;
    int row = 0;
    QList<int> widths;
    QList<QByteArray> cells;

    bool operator==(const Snapshot &) const = default;
};

Snapshot snapshot(const StringGrid &grid)
{
    Snapshot s{grid.ColCount(), grid.RowCount(), grid.FixedRows(), grid.Col(), grid.Row(), {}, {}};
    for (int c = 0; c < grid.ColCount(); ++c)
        s.widths.append(grid.ColWidths(c));
    // Reads 8 rows by 6 columns whatever the grid's extent is. kHiding fills 5 rows by 4 columns,
    // so its hidden column and row are included, with room for an added one; a larger test table
    // would be compared only in part.
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 6; ++c)
            s.cells.append(grid.Cells(c, r));
    return s;
}

// googletest finds this by argument lookup to print a Snapshot in a failed comparison, so it has
// to stay in the namespace of Snapshot.
void PrintTo(const Snapshot &s, std::ostream *out)
{
    *out << s.cols << 'x' << s.rows << " fixed " << s.fixedRows << " at " << s.col << ',' << s.row << " widths";
    for (int w : s.widths)
        *out << ' ' << w;
    *out << " cells";
    for (const QByteArray &cell : s.cells)
        *out << " [" << cell.constData() << ']';
}

// The table both undo fixtures start from unless given another: text in a
// hidden column (3) and in a hidden row (4).
const QByteArray kHiding = "h,q,r,hid\r\n3,c,d,x3\r\n1,e,f,x1\r\n2,g,h,x2\r\nlow,y,z,x4\r\n";

// Hides what kHiding holds beyond the table shown, gives the columns
// distinct widths and makes (col, row) current.
void shapeFixture(StringGrid &grid, int col, int row, bool hiding)
{
    // kHiding comes in with 4 columns and 5 rows and leaves with 3 and 4; the cells cut off stay
    // stored. Other tables are passed with hiding off, since setColCount(3) would widen a
    // two-column one.
    if (hiding) {
        grid.setColCount(3);
        grid.setRowCount(grid.RowCount() - 1);
    }
    // Runs after the extent is set, so the shown columns of kHiding get 40, 41 and 42. Differing
    // widths reveal one that undo gives to the wrong column.
    for (int c = 0; c < grid.ColCount(); ++c)
        grid.setColWidths(c, 40 + c);
    grid.setCol(col);
    grid.setRow(row);
}

class UndoTest : public FormTest
{
protected:
    // kHiding (or content) opened in the window, shaped by shapeFixture.
    void loadFixture(int col, int row, const QByteArray &content = {})
    {
        open(write(QStringLiteral("t.csv"), content.isEmpty() ? kHiding : content), 1);
        shapeFixture(grid(), col, row, content.isEmpty());
    }

    void drop(const QString &file)
    {
        // The enter event goes first, as in a real drag. The mime data lives on this function's
        // stack, so a window that puts the drop off must have taken the file names before drop
        // returns.
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(file)});
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(form.get(), &enter);
        QDropEvent dropped(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(form.get(), &dropped);
    }

    QUndoStack &history() { return form->document().undoStack(); }
};

TEST_F(UndoTest, EveryStepUndoneAndRedoneLeavesTheTableExactlyAsBefore)
{
    show();
    form->activateWindow();
    // The delete step gives the grid the focus, which takes effect only in an active window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    struct Case {
        const char *caption; // Undo's caption after the step
        int col;
        int row;
        std::function<void()> step;
        bool label = false;
        QByteArray content = {};
    };
    const auto type = [this](const QString &text) {
        form->StringGrid1->model()->setData(form->StringGrid1->currentIndex(), text);
    };
    const auto deleteLine = [this] {
        form->StringGrid1->setFocus();
        form->DeleteSelected1Click();
    };
    const Case cases[] = {
        {"Undo Edit cell", 1, 2, [&] { type(QStringLiteral("typed")); }},
        {"Undo Paste", 2, 1, [&] {
             QGuiApplication::clipboard()->setText(QStringLiteral("pasted"));
             form->Paste1Click();
         }},
        {"Undo Add column", 2, 3, [&] { form->Add1Click(); }},
        {"Undo Delete line", 1, 1, deleteLine},
        {"Undo Sort", 0, 2, [&] { form->sortClick(); }, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.caption);
        SCOPED_TRACE(c.row);
        prompter->saveChoices.push_back(SaveChoice::DontSave);
        loadFixture(c.col, c.row, c.content);
        // Toggling Label is no undo step, so the stack is still empty below. The cases share one
        // window, which is why the toggle is taken back at the end of the round.
        if (c.label)
            form->Label1Click();
        ASSERT_FALSE(history().canUndo());
        const Snapshot before = snapshot(grid());
        c.step();
        const Snapshot after = snapshot(grid());
        // A step that did nothing would satisfy the comparisons that follow, so the test stops
        // here if the table is unchanged.
        ASSERT_NE(after, before);
        EXPECT_EQ(history().count(), 1);
        EXPECT_EQ(form->action(u"Undo1")->text(), QString::fromLatin1(c.caption));

        form->Undo1Click();
        EXPECT_EQ(snapshot(grid()), before);
        EXPECT_EQ(form->action(u"Redo1")->text(), QString::fromLatin1(c.caption).replace(0, 4, QStringLiteral("Redo")));
        // Redo must bring back the state after the step and leave it undoable again; a redo that
        // lost part of the old state would show in the last comparison.
        form->Redo1Click();
        EXPECT_EQ(snapshot(grid()), after);
        form->Undo1Click();
        EXPECT_EQ(snapshot(grid()), before);
        if (c.label)
            form->Label1Click();
    }
}

// A document alone, with the commands that act on it.
class DocumentUndoTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        actions.setDocument(&document);
    }

    // kHiding (or content) opened, shaped by shapeFixture.
    void loadFixture(int col, int row, const QByteArray &content = {})
    {
        const QString file = dir.filePath(QStringLiteral("t.csv"));
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(content.isEmpty() ? kHiding : content);
        out.close();
        ASSERT_TRUE(document.open(file, SeparatorRule::Comma));
        shapeFixture(document.grid(), col, row, content.isEmpty());
    }

    // Members are destroyed in reverse order, so actions goes before the document it works on, and
    // the folder goes last.
    QTemporaryDir dir;
    TableDocument document;
    // Captions stay language keys.
    DocumentActions actions{nullptr, [](QStringView key) { return key.toString(); }};
};

TEST_F(DocumentUndoTest, EveryStepUndoneAndRedoneLeavesTheTableExactlyAsBefore)
{
    struct Case {
        const char *stepKey; // the undo step's name
        int col;
        int row;
        std::function<void()> step;
        bool headerRow = false;
        QByteArray content = {};
    };
    StringGrid &grid = document.grid();
    const auto deleteLine = [&] {
        // Two calls that must still count as a single step, as the check on the stack's count
        // demands.
        document.deleteRow(grid.Row());
        document.keepCurrentRowVisible();
    };
    // In the shaped kHiding, (2, 3) is the last shown cell. Adding a column or row therefore
    // reaches into the hidden text, and removing one leaves 2 columns or 3 rows, where the current
    // cell no longer fits. Undo has to bring back both the text and the position.
    const Case cases[] = {
        {"stepaddcol", 2, 3, [&] { actions.addColumns(1); }},
        {"stepremovecol", 2, 3, [&] { actions.addColumns(-1); }},
        {"stepaddrow", 2, 3, [&] { actions.addRows(1); }},
        {"stepremoverow", 2, 3, [&] { actions.addRows(-1); }},
        // The last row below the header row: the header row goes and comes back.
        {"stepremoverow", 0, 1, [&] { actions.addRows(-1); }, true, "a,b\r\nc,d\r\n"},
        {"stepdelete", 0, 3, deleteLine}, // the last row
        {"stepdelete", 1, 0, deleteLine, false, "a,b\r\nc,d\r\n"}, // two rows: emptied
        {"stepsort", 0, 2, [&] { actions.sort(SortOrder::Column); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stepKey);
        SCOPED_TRACE(c.row);
        loadFixture(c.col, c.row, c.content);
        if (c.headerRow)
            grid.setFixedRows(1);
        ASSERT_FALSE(document.undoStack().canUndo());
        const Snapshot before = snapshot(grid);
        c.step();
        const Snapshot after = snapshot(grid);
        ASSERT_NE(after, before);
        EXPECT_EQ(document.undoStack().count(), 1);
        EXPECT_EQ(document.undoStack().undoText(), QString::fromLatin1(c.stepKey));
        EXPECT_TRUE(document.isModified());

        actions.undo();
        EXPECT_EQ(snapshot(grid), before);
        EXPECT_EQ(document.undoStack().redoText(), QString::fromLatin1(c.stepKey));
        // The table was clean when opened, so undoing its one step returns to the clean index.
        EXPECT_FALSE(document.isModified());
        actions.redo();
        EXPECT_EQ(snapshot(grid), after);
        actions.undo();
        EXPECT_EQ(snapshot(grid), before);
    }
}

TEST_F(UndoTest, TheTitleAndTheCommandsFollowTheCleanIndex)
{
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Varnelo"));
    EXPECT_FALSE(form->action(u"Undo1")->isEnabled());
    EXPECT_FALSE(form->action(u"Redo1")->isEnabled());
    EXPECT_FALSE(form->toolButton(u"ToolButton17")->isEnabled());
    EXPECT_EQ(form->action(u"Redo1")->shortcuts(),
              (QList<QKeySequence>{QKeySequence(Qt::CTRL | Qt::Key_Y), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)}));

    open(write(QStringLiteral("t.csv"), "a,b\r\n"), 1);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("t.csv - Varnelo"));
    QGuiApplication::clipboard()->setText(QStringLiteral("p"));
    form->Paste1Click();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("*t.csv - Varnelo"));
    EXPECT_TRUE(form->toolButton(u"ToolButton17")->isEnabled());
    // Label and Autoresize are no steps.
    form->Label1Click();
    form->Autoresize1Click();
    EXPECT_EQ(history().count(), 1);
    form->Undo1Click();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("t.csv - Varnelo"));
    EXPECT_TRUE(form->action(u"Redo1")->isEnabled());
    EXPECT_FALSE(form->action(u"Undo1")->isEnabled());
    EXPECT_EQ(form->action(u"Undo1")->text(), QStringLiteral("Undo"));
    // The clean index moves with the save: redo goes to index 1, saving marks 1 as clean, and the
    // undo further down goes back to index 0. That was the clean one at loading but now differs
    // from the file, so the star returns.
    form->Redo1Click();
    form->Save1Click();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("t.csv - Varnelo"));
    EXPECT_EQ(read(QStringLiteral("t.csv")), QByteArray("p,b\r\n"));
    // Undoing past the save is a change again.
    form->Undo1Click();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("*t.csv - Varnelo"));
    EXPECT_TRUE(form->document().isModified());

    // New drops the history with the table.
    prompter->saveChoices.push_back(SaveChoice::DontSave);
    form->Close1Click();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Varnelo"));
    EXPECT_FALSE(history().canUndo());
    EXPECT_FALSE(history().canRedo());
    EXPECT_FALSE(form->document().isModified());
}

// Each way of dropping the table, with each answer to the question.
TEST_F(UndoTest, NothingIsDroppedWithoutTheQuestionAndASaveThatWorked)
{
    enum class Way { New, Open, Drop, CloseBox, Exit };
    // SaveFails and SaveAsCancelled both answer Save; they differ in why no file gets written: a
    // path that cannot be written, or an untitled table whose file dialog is cancelled.
    enum class Answer { Save, SaveFails, SaveAsCancelled, DontSave, Cancel };
    const QString other = write(QStringLiteral("other.csv"), "o\r\n");
    for (const Way way : {Way::New, Way::Open, Way::Drop, Way::CloseBox, Way::Exit}) {
        for (const Answer answer :
             {Answer::Save, Answer::SaveFails, Answer::SaveAsCancelled, Answer::DontSave, Answer::Cancel}) {
            SCOPED_TRACE(int(way));
            SCOPED_TRACE(int(answer));
            // sub can be a folder or, after SaveFails, a plain file, so it is removed both ways.
            // settings.cfg has to go too, or the close box check would find the one from an
            // earlier round.
            QDir(path(QStringLiteral("sub"))).removeRecursively();
            QFile::remove(path(QStringLiteral("sub")));
            QFile::remove(path(QStringLiteral("settings.cfg")));
            form = newForm();
            auto fake = std::make_unique<FakePrompter>();
            prompter = fake.get();
            form->setPrompter(std::move(fake));
            show();

            QString file;
            // Without an opened file the document is untitled, and Save has to ask for a name.
            // file stays empty then, which is also what CurrentFile is expected to be at the end.
            if (answer != Answer::SaveAsCancelled) {
                ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("sub")));
                file = write(QStringLiteral("sub/t.csv"), "a,b\r\n");
                open(file, 1);
            }
            QGuiApplication::clipboard()->setText(QStringLiteral("changed"));
            form->Paste1Click();
            ASSERT_TRUE(form->document().isModified());
            if (answer == Answer::SaveFails) {
                // A folder that became a file: not even root can write there.
                QDir(path(QStringLiteral("sub"))).removeRecursively();
                write(QStringLiteral("sub"), "not a folder");
            }
            prompter->asked.clear();
            prompter->saveChoices.push_back(answer == Answer::DontSave ? SaveChoice::DontSave
                                            : answer == Answer::Cancel ? SaveChoice::Cancel
                                                                       : SaveChoice::Save);
            // Cancelling Save as is the unscripted file dialog.
            if (answer != Answer::SaveAsCancelled)
                prompter->files.push_back({other, 1});

            bool wentOn = false;
            switch (way) {
            case Way::New:
                form->Close1Click();
                // An untitled table has an empty file name from the start, so there the cell
                // decides whether the table was replaced.
                wentOn = form->document().CurrentFile().isEmpty() && grid().Cells(0, 0).isEmpty();
                break;
            case Way::Open:
                // The question comes before the file dialog, so a refusal leaves the queued file
                // unused; after consent the dialog returns other.
                form->Open1Click();
                wentOn = form->document().CurrentFile() == other;
                break;
            case Way::Drop:
                // A drop during background work is put off, and the file name read right after
                // drop() would then say nothing about the answer.
                ASSERT_FALSE(workUnderWay());
                drop(other);
                wentOn = form->document().CurrentFile() == other;
                break;
            case Way::CloseBox:
                wentOn = form->close();
                // The close box writes the settings; only when it closes.
                EXPECT_EQ(QFile::exists(path(QStringLiteral("settings.cfg"))), wentOn);
                break;
            case Way::Exit: {
                // A refused exit leaves exec() running, so the watchdog ends it 300 ms after
                // Exit1Click returned and records that the program stayed. When Exit does quit,
                // the loop ends first and stayed remains false.
                QTimer watchdog;
                watchdog.setSingleShot(true);
                bool stayed = false;
                QObject::connect(&watchdog, &QTimer::timeout, [&] {
                    stayed = true;
                    // Not quit(): that would ask the window again.
                    QCoreApplication::exit(0);
                });
                QTimer::singleShot(0, form.get(), [&] {
                    form->Exit1Click();
                    watchdog.start(300);
                });
                QCoreApplication::exec();
                watchdog.stop();
                wentOn = !stayed;
                EXPECT_FALSE(QFile::exists(path(QStringLiteral("settings.cfg"))));
                break;
            }
            }

            ASSERT_FALSE(prompter->asked.empty());
            const auto &question = prompter->asked.front();
            EXPECT_EQ(question.kind, Kind::SaveChanges);
            EXPECT_EQ(question.caption, QStringLiteral("Varnelo"));
            EXPECT_EQ(question.text, answer == Answer::SaveAsCancelled ? QStringLiteral("Save changes to \"Untitled\"?")
                                                                       : QStringLiteral("Save changes to \"t.csv\"?"));
            EXPECT_EQ(prompter->saveButtons.save, QStringLiteral("Save"));
            EXPECT_EQ(prompter->saveButtons.dontSave, QStringLiteral("Don't Save"));
            EXPECT_EQ(prompter->saveButtons.cancel, QStringLiteral("Cancel"));
            // Answering Save is not enough to go on: the save must also have worked, or the table
            // stays.
            const bool expectOn = answer == Answer::Save || answer == Answer::DontSave;
            EXPECT_EQ(wentOn, expectOn);
            if (answer == Answer::Save) {
                EXPECT_EQ(read(QStringLiteral("sub/t.csv")), QByteArray("changed,b\r\n"));
            }
            if (answer == Answer::DontSave) {
                EXPECT_EQ(read(QStringLiteral("sub/t.csv")), QByteArray("a,b\r\n"));
            }
            if (answer == Answer::SaveFails) {
                EXPECT_EQ(prompter->asked.back().kind, Kind::Error);
            }
            if (!expectOn) {
                // After a refusal the table is still the edited one, still modified and under its
                // old name, so the user can try again.
                EXPECT_EQ(grid().Cells(0, 0), QByteArray("changed"));
                EXPECT_TRUE(form->document().isModified());
                EXPECT_EQ(form->document().CurrentFile(), file);
            }
        }
    }
}

// Cutting typed text with Ctrl+X ended the program and lost the edit.
TEST_F(UndoTest, TextKeysInTheCellEditorActOnItsText)
{
    show();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    GridView *view = form->StringGrid1;
    view->setFocus();
    QTest::keyClick(view, Qt::Key_I);
    auto *editor = qobject_cast<QLineEdit *>(view->cellDelegate()->currentEditor());
    ASSERT_NE(editor, nullptr);
    QTest::keyClicks(editor, QStringLiteral("mportant edit"));

    // While the editor is open, its line edit takes these keys before the menu does: aotop stays
    // unchecked after Ctrl+A, and the window stays open without a question after Ctrl+X.
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(editor->selectedText(), QStringLiteral("important edit"));
    EXPECT_FALSE(form->action(u"aotop")->isChecked());
    QTest::keyClick(editor, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("important edit"));
    EXPECT_EQ(editor->text(), QString());
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(prompter->asked.empty());

    // This is the line edit's own undo and redo. The document's history stays empty until the text
    // is committed, as the count of 0 shows.
    QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(editor->text(), QStringLiteral("important edit"));
    QTest::keyClick(editor, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(editor->text(), QString());
    QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(editor->text(), QStringLiteral("important edit"));
    EXPECT_EQ(history().count(), 0);

    // Outside the editor the keys are the menu's again.
    QTest::keyClick(editor, Qt::Key_Return);
    // The editor closes through the event loop, and the pointer to it must not be used after this.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->isEditing(); }));
    EXPECT_EQ(grid().Cells(0, 0), QByteArray("important edit"));
    // Back in the grid the same keys work on the document: the commit was one step, so a single
    // undo empties the cell. Ctrl+Shift+Z is the second shortcut of Redo.
    QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(grid().Cells(0, 0), QByteArray());
    QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(grid().Cells(0, 0), QByteArray("important edit"));
}

// A file dropped during a save was loaded while the worker still wrote the
// table: rows of the saved file came out empty. A close then could end the
// program under the worker.
TEST_F(UndoTest, ADropOrACloseDuringASaveWaitsUntilTheSaveIsDone)
{
    show();
    const QByteArray content = "a,b\r\nc,d\r\ne,f\r\n";
    const QString file = write(QStringLiteral("t.csv"), content);
    const QString other = write(QStringLiteral("other.csv"), "x,y\r\n");
    open(file, 1);
    // The added column makes the saved rows end in an extra comma, so the file compared below can
    // be told from the content written above.
    form->Add1Click();

    // Set on the UI thread and polled on the worker, hence atomic. closedAtOnce starts as true so
    // that a lambda that did not run fails the check.
    std::atomic<bool> dropped{false};
    bool closedAtOnce = true;
    // Takes the hook out on an early return as well, since the hook refers to locals of this test.
    // Declared after them, reset is destroyed first.
    struct HookReset {
        ~HookReset() { setWorkerStartHook({}); }
    } reset;
    setWorkerStartHook([&] {
        // On the worker: the drop arrives on the UI thread while the save waits.
        QMetaObject::invokeMethod(form.get(), [&] {
            EXPECT_TRUE(workUnderWay());
            drop(other);
            closedAtOnce = form->close();
            dropped = true;
        }, Qt::QueuedConnection);
        // Holds the worker for up to 500 times 10 ms, about 5 seconds, so that the drop and the
        // close fall into the save. The limit keeps a lambda that does not come from hanging the
        // test.
        for (int i = 0; i < 500 && !dropped; ++i)
            QThread::msleep(10);
    });
    // Were the drop let through, nothing would stop it replacing the table.
    prompter->saveChoices.push_back(SaveChoice::DontSave);
    form->action(u"Save1")->trigger();
    // Cleared once the save is through, so that later background work does not post the drop
    // again.
    setWorkerStartHook({});

    EXPECT_TRUE(dropped);
    EXPECT_FALSE(closedAtOnce);
    EXPECT_EQ(read(QStringLiteral("t.csv")), QByteArray("a,b,\r\nc,d,\r\ne,f,\r\n"));
    ASSERT_FALSE(prompter->asked.empty());
    EXPECT_EQ(prompter->asked.back().text, QStringLiteral("File \"%1\" saved.").arg(file));
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->document().CurrentFile() == other; }));
    EXPECT_EQ(grid().Cells(0, 0), QByteArray("x"));
    EXPECT_EQ(read(QStringLiteral("t.csv")), QByteArray("a,b,\r\nc,d,\r\ne,f,\r\n"));
    // The close came after the drop, and the table it found was saved.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !form->isVisible(); }));
    // The settings file shows that the window was closed the ordinary way and not merely hidden.
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("settings.cfg"))));
}

TEST_F(UndoTest, LabelMovesTheCurrentCellOutOfTheHeaderRow)
{
    // The current cell starts in row 0, which Label turns into the header row; the cell moves to
    // row 1 and keeps column 2. Row 5 lies below the header and is left alone when Label goes off
    // and on.
    grid().setCol(2);
    form->Label1Click();
    EXPECT_EQ(grid().FixedRows(), 1);
    EXPECT_EQ(grid().Col(), 2);
    EXPECT_EQ(grid().Row(), 1);
    grid().setRow(5);
    form->Label1Click();
    form->Label1Click();
    EXPECT_EQ(grid().Row(), 5);
}

} // namespace

TEST_F(UndoTest, ALineEndChosenInTheStatusBarIsAStepThatExitAsksAbout)
{
    open(write(QStringLiteral("t.csv"), "a,b\r\n"), 1);
    const QList<QAction *> ends = form->lineEndButton()->menu()->actions();
    ASSERT_EQ(ends.size(), 3);
    // The file was opened with CR LF, so LF is a change and puts one step on the stack, though no
    // cell differs.
    ends[1]->trigger(); // LF
    EXPECT_EQ(form->document().lineEnd(), LineEnd::Lf);
    EXPECT_EQ(form->lineEndButton()->text(), QStringLiteral("LF"));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("*t.csv - Varnelo"));
    EXPECT_EQ(form->action(u"Undo1")->text(), QStringLiteral("Undo Change line end"));
    // The line end the document has already changes nothing.
    ends[1]->trigger();
    EXPECT_EQ(history().count(), 1);

    form->Undo1Click();
    EXPECT_EQ(form->document().lineEnd(), LineEnd::CrLf);
    EXPECT_EQ(form->lineEndButton()->text(), QStringLiteral("CR LF"));
    EXPECT_FALSE(form->document().isModified());

    form->Redo1Click();
    // Cleared so that the single record is the question from Exit, asked although the change is
    // only in the line end. Cancel keeps the redone LF in place.
    prompter->asked.clear();
    prompter->saveChoices.push_back(SaveChoice::Cancel);
    form->Exit1Click();
    ASSERT_EQ(prompter->asked.size(), 1u);
    EXPECT_EQ(prompter->asked[0].kind, Kind::SaveChanges);
    EXPECT_EQ(form->document().lineEnd(), LineEnd::Lf);
}

TEST_F(UndoTest, ATypedUntitledTableIsMarkedInTheTitle)
{
    // Without a file name the title is the program's alone, and the star goes straight in front of
    // it; undo returns to the clean index and takes it off again.
    QGuiApplication::clipboard()->setText(QStringLiteral("p"));
    form->Paste1Click();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("*Varnelo"));
    form->Undo1Click();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Varnelo"));
}
