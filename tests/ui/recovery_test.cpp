/*
 * Checks that edits left unsaved when the program ends are given back from a journal file. A
 * killed child process, or a window destroyed without being asked, leaves a journal in
 * RecoveryJournal::folder(); another window takes it up through offerRecovery or by opening the
 * file, and the result is compared with what the edits should give. The child and the comparing
 * runs share one script, applyStep, and cells flattens a table into a comparable value. The
 * windows of a test share the journal folder, so a journal that one leaves there is what the next
 * is offered.
 */
#include "formfixture.h"

#include "base/journalfile.h"
#include "table/cellsearch.h"
#include "ui/documentmanager.h"
#include "ui/documentactions.h"
#include "ui/findreplacedialog.h"
#include "ui/gridview.h"
#include "ui/recoveryjournal.h"
#include "ui/rowformdialog.h"
#include "ui/sortkeysdialog.h"

#include <QCoreApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QMenu>
#include <QToolButton>
#include <QPushButton>
#include <QRadioButton>
#include <QProcess>
#include <QRandomGenerator>

#include <csignal>

namespace {

using Choice = Prompter::SaveChoice;

// Four rows of two columns. The figures 2, 10 and 1 come out differently by number (1, 2, 10) and
// by text (1, 10, 2), so a sort replayed in the wrong order shows.
const QByteArray Original = "name;n\r\nbeta;2\r\nalpha;10\r\ngamma;1\r\n";

// Works the replace dialog as a user would. A match inside a cell counts, so "a" is found in
// "alpha", and the scope is the whole table, so the current cell and selection do not limit it.
void replaceAll(TForm1 &form, const QString &find, const QString &with)
{
    form.Replace1Click();
    FindReplaceDialog *dialog = form.findReplaceDialog();
    dialog->findEdit()->setText(find);
    dialog->replaceEdit()->setText(with);
    dialog->partCellButton()->setChecked(true);
    dialog->scopeBox()->setCurrentIndex(FindReplaceDialog::WholeTable);
    dialog->replaceAllButton()->click();
    dialog->hide();
}

// The scripted edits: each is one journaled step, as a user makes them.
constexpr int StepCount = 17;
// Must give the same result in each run, because the child's table is compared with one built here
// by the same steps. A step works on what the earlier ones left (rows, current column, selection,
// undo stack), so they run in order from 0. Cases 0 to 15 and the default make up the 17 of
// StepCount; a new step has to change both.
void applyStep(TForm1 &form, int step)
{
    TableDocument &d = form.document();
    switch (step) {
    case 0: d.setCell(1, 1, "typed \xc3\xa9"); break;
    // Six values for three rows of two columns. Row 4 lies one past the last row of Original, so
    // this step also makes the table grow. The texts hold a separator, a line break, nothing at
    // all and quotes, which the journal must give back unchanged.
    case 1: d.setRange(0, 2, {2, 3, 4}, {"p;1", "q\r\nr", "", "7", "x", "\"y\""}, u"steppaste", 2, 5); break;
    case 2: form.document().grid().setCol(0); form.sortBy(int(SortOrder::TextDesc)); break;
    case 3: replaceAll(form, QStringLiteral("a"), QStringLiteral("A!")); break;
    // Takes back the replacement of step 3, so that step 5 is made while something stands undone.
    case 4: form.Undo1Click(); break;
    case 5: d.insertRows(1, 2, u"stepinsertrow"); break;
    case 6: d.setCell(0, 1, "after undo"); break;
    case 7: form.document().grid().setCol(1); form.sortBy(int(SortOrder::NumberAsc)); break;
    case 8: form.Undo1Click(); break;
    // Puts back the sort that step 8 took back. Undo and redo count as steps of the script, so
    // recovery has to follow them too.
    case 9: form.Redo1Click(); break;
    case 10: d.removeCols(0, 1, u"stepdeletecol"); break;
    case 11: d.setCell(2, 0, "last"); break;
    case 12: d.insertCols(1, 1, u"stepinsertcol"); break;
    // The rectangle is x, y, width, height: columns 0 and 1 of rows 1 to 3.
    case 13: form.StringGrid1->selectArea(QRect(0, 1, 2, 3)); form.FillDown1Click(); break;
    case 14: form.StringGrid1->selectArea(QRect(0, 1, 1, 3)); form.MoveColsRight1Click(); break;
    // Changes the line ending, which cells does not look at; the test that runs the whole script
    // in one window checks it through lineEnd().
    case 15: form.findChild<QToolButton *>(QStringLiteral("LineEndButton"))->menu()->actions().at(1)->trigger(); break;
    // Step 16. It selects nothing itself and works on the selection it finds.
    default: form.MoveRowsDown1Click(); break;
    }
}

// Flattens the table row by row with a "|" after each row, so that tables of the same texts but
// another shape differ: one row of a and b gives a, b, |, while two rows of one column give a, |,
// b, |.
std::vector<QByteArray> cells(const StringGrid &grid)
{
    std::vector<QByteArray> all;
    for (int r = 0; r < grid.RowCount(); ++r) {
        for (int c = 0; c < grid.ColCount(); ++c)
            all.push_back(grid.Cells(c, r));
        all.push_back("|");
    }
    return all;
}

} // namespace

// Run as a child by the test below: makes the scripted edits on the file
// named in VARNELO_JOURNAL_CHILD and says after each one that it is done,
// then waits to be killed.
TEST(JournalChild, MakesTheScriptedEdits)
{
    const QString file = qEnvironmentVariable("VARNELO_JOURNAL_CHILD");
    // Without the variable this is an ordinary run of the whole test program, where the endless
    // loop below would hang it.
    if (file.isEmpty())
        GTEST_SKIP() << "runs only as the child of the kill test";
    JournalWriter::syncOnTermination();
    DocumentManager formDocuments;
    TForm1 form(formDocuments.newDocument());
    auto *prompter = new FakePrompter;
    // The form owns the prompter from here on. The raw pointer is kept to queue answers and may be
    // used just as long as the form lives.
    form.setPrompter(std::unique_ptr<Prompter>(prompter));
    prompter->files.push_back({file, 1});
    form.Open1Click();
    for (int step = 0; step < StepCount; ++step) {
        applyStep(form, step);
        // Printed after the step has returned, so a line the parent reads stands for a finished
        // step. Output to a pipe is held back in blocks; without the flush the parent would wait
        // for a line still sitting in the child's buffer.
        std::printf("step %d\n", step);
        std::fflush(stdout);
        QCoreApplication::processEvents();
    }
    // Leaves a signal as the way out: returning would destroy the form in good order, which is not
    // the ending under test.
    for (;;)
        QTest::qWait(100);
}

TEST_F(FormTest, AProgramKilledAtAnyMomentOfItsEditsIsRecoveredToTheTableItsStepsGive)
{
    const QString file = write(QStringLiteral("kill.csv"), Original);
    // The point of the kill is drawn anew in each run. The seed goes into the failure messages so
    // that the same draws can be made again.
    const quint32 seed = QRandomGenerator::global()->generate();
    QRandomGenerator random(seed);
    for (int round = 0; round < 4; ++round) {
        // From 0 to 16: the number of the step whose line the parent waits for before it kills.
        const int killAfter = random.bounded(StepCount);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Points the child at the fixture's own directory, so that its journal ends up where the
        // window created below looks for one.
        env.insert(QStringLiteral("VARNELO_HOME"), dir.path());
        env.insert(QStringLiteral("VARNELO_JOURNAL_CHILD"), file);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        child.setProcessEnvironment(env);
        // Starts this same test program again, with the filter leaving only the child's test to
        // run.
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=JournalChild.MakesTheScriptedEdits")});
        ASSERT_TRUE(child.waitForStarted());
        // The line break belongs to the search: without it "step 1" would already be found in
        // "step 10".
        const QByteArray wanted = "step " + QByteArray::number(killAfter) + "\n";
        QByteArray out;
        // Output arrives in pieces, so it is gathered until the line is complete. A wait that
        // times out just goes round again; a child that has ended stops the loop, and the
        // assertion below then reports what it printed.
        while (!out.contains(wanted) && child.state() == QProcess::Running) {
            child.waitForReadyRead(200);
            out += child.readAllStandardOutput();
        }
        ASSERT_TRUE(out.contains(wanted)) << "seed " << seed << " " << out.constData();
        // A kill leaves what reached the system; a termination syncs it first
        // and still ends the program.
        ::kill(pid_t(child.processId()), round % 2 ? SIGTERM : SIGKILL);
        ASSERT_TRUE(child.waitForFinished(10000));
        // QProcess reports death by a signal as CrashExit. In the SIGTERM rounds this shows that
        // the handling of the signal did not turn it into a normal exit.
        EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);

        // The program starts again and is given the file's journal back.
        DocumentManager againDocuments;
        TForm1 again(againDocuments.newDocument());
        auto *answers = new FakePrompter;
        again.setPrompter(std::unique_ptr<Prompter>(answers));
        // The recovery question is asked through the three-way save prompt with other captions:
        // Save stands for Recover, DontSave for Discard and Cancel for Later.
        answers->saveChoices = {Choice::Save};
        // With an empty name the journal is found although it belongs to a named file.
        ASSERT_TRUE(again.offerRecovery(QString())) << "seed " << seed << " round " << round;
        ASSERT_EQ(answers->asked.at(0).text,
                  QStringLiteral("Varnelo ended without saving changes to \"%1\". Recover them?").arg(file));
        EXPECT_EQ(answers->saveButtons.save, QStringLiteral("Recover"));
        // Every step was given again: no word of a damaged or partial journal.
        EXPECT_EQ(answers->asked.size(), 1u);

        // What the steps give: as many as the journal held, at least those
        // the child had finished.
        out += child.readAllStandardOutput();
        int done = 0;
        // Counts the unbroken run of lines from step 0: with steps 0, 1 and 2 printed, done is 3.
        while (done < StepCount && out.contains("step " + QByteArray::number(done) + "\n"))
            ++done;
        DocumentManager expectedDocuments;
        TForm1 expected(expectedDocuments.newDocument());
        auto *opener = new FakePrompter;
        expected.setPrompter(std::unique_ptr<Prompter>(opener));
        opener->files.push_back({file, 1});
        expected.Open1Click();
        // Its own steps are no journal to recover.
        expected.journal().discard();
        // states[k] is the table after k steps, so states[0] is the file as opened and there are
        // 18 entries in the end.
        std::vector<std::vector<QByteArray>> states{cells(expected.document().grid())};
        for (int step = 0; step < StepCount; ++step) {
            applyStep(expected, step);
            states.push_back(cells(expected.document().grid()));
        }
        const std::vector<QByteArray> got = cells(again.document().grid());
        // The search starts at done, so losing a finished step fails the test, while a later state
        // is accepted: a step may have reached the journal before its line was printed. With steps
        // 0 to 5 printed, done is 6 and states[6] is the earliest table allowed.
        const auto match = std::find(states.begin() + done, states.end(), got);
        EXPECT_NE(match, states.end()) << "seed " << seed << " round " << round << " killed after " << killAfter;
        EXPECT_GE(done, killAfter + 1);
        EXPECT_TRUE(again.document().isModified());
        // Recovery changes the document and leaves the file alone. The later rounds need that as
        // well, since each opens the same file.
        EXPECT_EQ(read(QStringLiteral("kill.csv")), Original);
        // The old journal went; the recovered document keeps its own, which
        // Don't Save drops.
        answers->saveChoices = {Choice::DontSave};
        again.Close1Click();
        // An empty folder is also the start the next round needs; a journal left here could be
        // offered there instead of the new child's.
        EXPECT_TRUE(QDir(RecoveryJournal::folder()).entryList(QDir::Files).isEmpty());
    }
}

namespace {

// Journals files left by a program that ended with its edits unsaved.
QStringList journals()
{
    // Gives bare names without the folder; a folder that does not exist yet gives an empty list.
    return QDir(RecoveryJournal::folder()).entryList(QDir::Files);
}

// A window that opens file (none: stays untitled), makes edits, and goes
// without being asked, as a killed program does.
void leaveJournal(const QString &file, const std::function<void(TableDocument &)> &edits)
{
    // Declared before the form and so destroyed after it, as the form works on a document that the
    // manager made.
    DocumentManager formDocuments;
    TForm1 form(formDocuments.newDocument());
    auto *answers = new FakePrompter;
    form.setPrompter(std::unique_ptr<Prompter>(answers));
    if (!file.isEmpty()) {
        answers->files.push_back({file, 1});
        form.Open1Click();
    }
    // The form is destroyed right after the edits, with no call of Close1Click, so the question
    // that could drop the journal is not put.
    edits(form.document());
}

// Three steps that can be told apart after recovery. The arguments are column, row and text, so
// the third edit goes to the first cell of the second row.
void threeEdits(TableDocument &d)
{
    d.setCell(0, 0, "one");
    d.setCell(1, 0, "two");
    d.setCell(0, 1, "three");
}

} // namespace

TEST_F(FormTest, ATornJournalRecoversUpToItsLastWholeStepAndSaysSo)
{
    const QString file = write(QStringLiteral("t.csv"), "a;b\r\nc;d\r\n");
    leaveJournal(file, threeEdits);
    ASSERT_EQ(journals().size(), 1);
    const QString journal = QDir(RecoveryJournal::folder()).filePath(journals()[0]);
    QFile torn(journal);
    // Cuts into the end of the last record, so the third edit is no longer whole while the first
    // two are untouched.
    ASSERT_TRUE(torn.resize(torn.size() - 3));

    prompter->saveChoices = {Choice::Save};
    // Opening the file is enough to be offered its journal; offerRecovery is not called here.
    open(file);
    EXPECT_EQ(cell(0, 0), QStringLiteral("one"));
    EXPECT_EQ(cell(1, 0), QStringLiteral("two"));
    // The lost third edit leaves the cell as the file has it.
    EXPECT_EQ(cell(0, 1), QStringLiteral("c"));
    // The recovered edits come back as two separate steps that can be undone one by one.
    EXPECT_EQ(form->document().undoStack().count(), 2);
    EXPECT_TRUE(form->document().isModified());
    ASSERT_FALSE(prompter->asked.empty());
    EXPECT_EQ(prompter->asked.back().kind, FakePrompter::Kind::Warning);
    EXPECT_EQ(prompter->asked.back().text,
              QStringLiteral("The record of the unsaved changes was cut short or damaged. The first 2 steps were "
                             "recovered."));

    // Saving ends the recovered document's journal.
    ASSERT_EQ(journals().size(), 1);
    form->Save1Click();
    EXPECT_TRUE(journals().isEmpty());
}

TEST_F(FormTest, AJournalIsNeverRecoveredOntoAFileThatChangedSinceAndStaysForLater)
{
    const QString file = write(QStringLiteral("c.csv"), "a;b\r\n");
    leaveJournal(file, threeEdits);
    // As long as the old content, five bytes, so the size alone does not give the change away.
    write(QStringLiteral("c.csv"), "a;B\r\n");

    // Recover stands ready as the answer, so it is not the user's choice that keeps the edits out.
    prompter->saveChoices = {Choice::Save};
    open(file);
    EXPECT_EQ(cell(1, 0), QStringLiteral("B"));
    EXPECT_FALSE(form->document().isModified());
    ASSERT_FALSE(prompter->asked.empty());
    EXPECT_EQ(prompter->asked.back().text,
              QStringLiteral("\"%1\" was changed since the unsaved changes were made. They were not recovered and "
                             "are kept for later.")
                  .arg(file));
    EXPECT_EQ(journals().size(), 1);
}

TEST_F(FormTest, AnUntitledTableRecoversIntoAnUntitledDocumentAndLaterAndDiscardAreKept)
{
    leaveJournal(QString(), threeEdits);

    // Later keeps the journal for the next start; Discard drops it.
    prompter->saveChoices = {Choice::Cancel};
    // Later and Discard both return false, so the result only tells whether edits were recovered;
    // what became of the journal has to be read from the folder.
    EXPECT_FALSE(form->offerRecovery(QString()));
    EXPECT_EQ(prompter->asked.back().text,
              QStringLiteral("Varnelo ended without saving changes to \"Untitled\". Recover them?"));
    EXPECT_EQ(prompter->saveButtons.dontSave, QStringLiteral("Discard"));
    EXPECT_EQ(prompter->saveButtons.cancel, QStringLiteral("Later"));
    EXPECT_EQ(journals().size(), 1);

    prompter->saveChoices = {Choice::Save};
    ASSERT_TRUE(form->offerRecovery(QString()));
    EXPECT_TRUE(form->document().CurrentFile().isEmpty());
    EXPECT_EQ(cell(0, 1), QStringLiteral("three"));
    EXPECT_TRUE(form->document().isModified());

    prompter->saveChoices = {Choice::DontSave};
    form->Close1Click();
    EXPECT_TRUE(journals().isEmpty());
    leaveJournal(QString(), threeEdits);
    prompter->saveChoices = {Choice::DontSave};
    EXPECT_FALSE(form->offerRecovery(QString()));
    EXPECT_TRUE(journals().isEmpty());
}

TEST_F(FormTest, TheJournalReachesTheDiskWhenTheWindowLosesTheFocus)
{
    show();
    const QString file = write(QStringLiteral("f.csv"), "a;b\r\n");
    open(file);
    form->activateWindow();
    // The window must really be active first, or there would be no focus to lose and the check
    // below would mean nothing.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    form->document().setCell(0, 0, "typed");
    // Written to the system at once; the periodic sync is seconds away.
    ASSERT_TRUE(form->journal().syncPending());

    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    EXPECT_FALSE(form->isActiveWindow());
    // The sync has run by the time the other window is active, with no wait for the periodic one.
    EXPECT_FALSE(form->journal().syncPending());
}

TEST_F(FormTest, EveryScriptedStepIsJournaledSoThatRecoveryGivesItAgain)
{
    const QString file = write(QStringLiteral("all.csv"), Original);
    // Kept outside the block because the edited window has to be gone, leaving its journal behind,
    // before the fixture's window can recover it.
    std::vector<QByteArray> wanted;
    int steps = 0;
    LineEnd lineEnd = LineEnd::CrLf;
    {
        DocumentManager formDocuments;
        TForm1 edited(formDocuments.newDocument());
        auto *answers = new FakePrompter;
        edited.setPrompter(std::unique_ptr<Prompter>(answers));
        answers->files.push_back({file, 1});
        edited.Open1Click();
        for (int step = 0; step < StepCount; ++step)
            applyStep(edited, step);
        wanted = cells(edited.document().grid());
        steps = edited.document().undoStack().count();
        lineEnd = edited.document().lineEnd();
    }
    prompter->saveChoices = {Choice::Save};
    ASSERT_TRUE(form->offerRecovery(QString()));
    // No word of a step that could not be given again.
    EXPECT_EQ(prompter->asked.size(), 1u);
    EXPECT_EQ(cells(grid()), wanted);
    EXPECT_EQ(form->document().undoStack().count(), steps);
    EXPECT_EQ(form->document().lineEnd(), lineEnd);
    // Makes sure that step 15 did change the line ending; otherwise the comparison above would
    // pass without the journal holding it.
    EXPECT_NE(lineEnd, LineEnd::CrLf);
}

TEST_F(FormTest, AJournalReopensTheFileInTheEncodingAndHeaderRowItWasEditedIn)
{
    // The byte E9 is a different letter in different single-byte encodings, so the recovered text
    // shows which one the file was read in.
    const QString file = write(QStringLiteral("e.csv"), "caf\xE9;n\r\nb\xE9ta;2\r\nalpha;1\r\n");
    const TextEncoding greek{EncodingKind::Legacy, "ISO-8859-7"};
    {
        DocumentManager formDocuments;
        TForm1 edited(formDocuments.newDocument());
        auto *answers = new FakePrompter;
        edited.setPrompter(std::unique_ptr<Prompter>(answers));
        answers->files.push_back({file, 1});
        edited.Open1Click();
        // Comes before the sort, so that the journaled step belongs to the table as read in Greek.
        ASSERT_TRUE(edited.document().reopen(greek).ok());
        edited.Label1Click();
        ASSERT_EQ(edited.document().grid().FixedRows(), 1);
        edited.document().grid().setCol(0);
        edited.sortBy(int(SortOrder::TextAsc));
    }
    // The recovering window starts without a header row, so the one found afterwards must come
    // from the journal.
    ASSERT_EQ(grid().FixedRows(), 0);
    prompter->saveChoices = {Choice::Save};
    ASSERT_TRUE(form->offerRecovery(QString()));
    EXPECT_EQ(prompter->asked.size(), 1u);
    EXPECT_EQ(form->document().encoding(), greek);
    EXPECT_EQ(grid().FixedRows(), 1);
    EXPECT_TRUE(form->action(u"Label1")->isChecked());
    // The header row stayed on top; the rest sorted as read in Greek.
    EXPECT_EQ(grid().Cells(0, 0), QByteArray("caf\xCE\xB9"));
    EXPECT_EQ(grid().Cells(0, 1), QByteArray("alpha"));
    EXPECT_EQ(grid().Cells(0, 2), QByteArray("b\xCE\xB9ta"));
}

// Journals as the first version wrote them, without encoding and header row.
TEST_F(FormTest, AJournalOfTheFirstVersionIsStillRecoveredAndOneOfALaterVersionIsKept)
{
    const QString file = write(QStringLiteral("v.csv"), "a;b\r\n");
    const FileSource source = FileSource::of(file);
    // Writes a journal by hand: the given header, then one record that sets the first cell. The
    // name is appended to folder() as it is, so folder() has to end with a separator.
    const auto leave = [&](const QByteArray &name, JournalRecord header) {
        QDir().mkpath(RecoveryJournal::folder());
        JournalWriter writer;
        ASSERT_TRUE(writer.create(RecoveryJournal::folder() + QString::fromLatin1(name), header).ok());
        ASSERT_TRUE(writer.append({"cell", "0", "0", "typed", "stepedit"}).ok());
        writer.close();
    };
    // Describes the file as it is on the disk now, by size, time, inode and hash; a header that
    // did not match would make the file count as changed. The order of the fields is part of the
    // format.
    const JournalRecord first{"varnelo",
                              file.toUtf8(),
                              journalfile::number(source.size),
                              journalfile::number(source.modified.toMSecsSinceEpoch()),
                              journalfile::number(qint64(source.inode)),
                              journalfile::versionHash(file),
                              ";"};
    JournalRecord later = first;
    // The later header is the first one with six more fields at its end; the seven old ones stay
    // as they were.
    later.insert(later.end(), {"3", "0", "", "0", "0", "0"});
    leave("later.journal", later);
    prompter->saveChoices = {Choice::Save};
    EXPECT_FALSE(form->offerRecovery(file));
    EXPECT_EQ(prompter->asked.back().text,
              QStringLiteral("The unsaved changes to \"%1\" were kept by a newer version of Varnelo and cannot be "
                             "recovered by this one. They are kept for it.")
                  .arg(file));
    EXPECT_EQ(journals().size(), 1);
    // Removed by hand because the refusal keeps it; the second half must find the first version's
    // journal alone.
    QFile::remove(RecoveryJournal::folder() + QStringLiteral("later.journal"));

    leave("first.journal", first);
    prompter->asked.clear();
    prompter->saveChoices = {Choice::Save};
    ASSERT_TRUE(form->offerRecovery(file));
    EXPECT_EQ(prompter->asked.size(), 1u);
    EXPECT_EQ(cell(0, 0), QStringLiteral("typed"));
    EXPECT_TRUE(form->document().isModified());
}

// The column tools that the scripted run leaves out, each journaled in a
// window that goes without being asked and recovered in another.
TEST_F(FormTest, EachColumnToolIsJournaledSoThatRecoveryGivesItAgain)
{
    // Rows 1 and 3 are alike, so there is a duplicate to remove, and the hyphen gives the split
    // something to cut at.
    const QString file = write(QStringLiteral("tools.csv"), "k;v\r\nb-1;x\r\na-2;y\r\nb-1;x\r\n");
    const struct {
        const char *name;
        std::function<void(TForm1 &, FakePrompter &)> apply;
    } cases[] = {
        {"remove duplicates", [](TForm1 &f, FakePrompter &) { f.RemoveDuplicates1Click(); }},
        {"sort on several columns",
         [](TForm1 &f, FakePrompter &p) {
             // Runs in place of the user once the dialog is up. Setting the result to Accepted
             // stands in for pressing OK.
             p.dialogAction = [](QDialog &dialog) {
                 dynamic_cast<SortKeysDialog &>(dialog).setKeys({SortKey{1, SortKind::Text, true},
                                                                 SortKey{0, SortKind::Text, false}});
                 dialog.setResult(QDialog::Accepted);
             };
             f.SortKeys1Click();
         }},
        {"split column",
         [](TForm1 &f, FakePrompter &p) {
             p.dialogAction = [](QDialog &dialog) {
                 dialog.findChild<QLineEdit *>()->setText(QStringLiteral("-"));
                 dialog.setResult(QDialog::Accepted);
             };
             f.document().grid().setCol(0);
             f.SplitColumn1Click();
         }},
        {"join columns",
         [](TForm1 &f, FakePrompter &p) {
             p.inputs.push_back(QStringLiteral("+"));
             // Columns 0 and 1 of row 0, the two columns to join.
             f.StringGrid1->selectArea(QRect(0, 0, 2, 1));
             f.JoinColumns1Click();
         }},
        {"row form",
         [](TForm1 &f, FakePrompter &p) {
             p.dialogAction = [](QDialog &dialog) {
                 auto &form = dynamic_cast<RowFormDialog &>(dialog);
                 form.field(1)->setPlainText(QStringLiteral("z"));
                 // Setting the text from code leaves the field marked as unmodified, unlike
                 // typing, so the mark is set by hand.
                 form.field(1)->document()->setModified(true);
                 form.accept();
             };
             f.RowForm1Click();
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<QByteArray> wanted;
        std::vector<QByteArray> before;
        {
            DocumentManager formDocuments;
            TForm1 edited(formDocuments.newDocument());
            auto *answers = new FakePrompter;
            edited.setPrompter(std::unique_ptr<Prompter>(answers));
            answers->files.push_back({file, 1});
            edited.Open1Click();
            before = cells(edited.document().grid());
            c.apply(edited, *answers);
            wanted = cells(edited.document().grid());
            // A tool must count as one step, however many cells it changes.
            ASSERT_EQ(edited.document().undoStack().count(), 1);
        }
        // A tool that did nothing would make the comparison after recovery pass for no reason.
        ASSERT_NE(wanted, before);
        DocumentManager againDocuments;
        TForm1 again(againDocuments.newDocument());
        auto *answers = new FakePrompter;
        again.setPrompter(std::unique_ptr<Prompter>(answers));
        answers->saveChoices = {Choice::Save};
        ASSERT_TRUE(again.offerRecovery(file));
        EXPECT_EQ(answers->asked.size(), 1u);
        EXPECT_EQ(cells(again.document().grid()), wanted);
        answers->saveChoices = {Choice::DontSave};
        again.Close1Click();
        // The next case uses the same file, so a journal left over would be offered there.
        ASSERT_TRUE(journals().isEmpty());
    }
}
