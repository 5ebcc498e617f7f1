/*
 * Drives the window's file commands (open, save, save as, export, drop, command line, reopen) on
 * real files in a scratch folder, with a scripted prompter in place of the dialogs. A test queues
 * the answers first, runs a command, then compares the recorded questions, the document, the grid,
 * the panels and the bytes on disk. The prompter's record and its queues live on between commands,
 * so tests clear the record before a command whose questions they count. Separator, file name and
 * chosen filter entry also carry over from one command to the next, and several tests depend on
 * that.
 */
#include "formfixture.h"

#include "table/filetable.h"

#include "base/interruptedwrites.h"
#include "base/memorybudget.h"

#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QMenu>
#include <QToolButton>
#include <QMimeData>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using Kind = FakePrompter::Kind;

// The cases share one window on purpose: the filter entry chosen in one round is the entry the
// next round's dialog must open on.
TEST_F(FormTest, OpenAsksWithItsFiltersAndTakesTheSeparatorFromTheChosenOne)
{
    struct Case {
        int filterIndex;
        QByteArray content;
        char separator;
        int cols;
        const char *firstCell;
    };
    // Entries count from 1. Entry 1 sniffs, so "a;b,c" is split at ';' because it stands before
    // ',', giving the two cells "a" and "b,c". Entry 3 forces ';', so "a,b;c" gives "a,b" and "c"
    // although the comma comes first.
    const Case cases[] = {
        {1, "a;b,c\r\n", ';', 2, "a"}, // sniffing: whichever comes first
        {1, "a,b;c\r\n", ',', 2, "a"},
        {1, "abc\r\n", ';', 1, "abc"}, // neither gives ';'
        {2, "a;b;c\r\nd;e\r\n", ',', 1, "a;b;c"}, // comma entry on a semicolon file: whole lines
        {3, "a,b;c\r\n", ';', 2, "a,b"},
        {1, "a\tb|c\r\n", '\t', 2, "a"}, // neither ',' nor ';': tab or '|', whichever comes first
        {1, "a|b\tc\r\n", '|', 2, "a"},
        {4, "a,b\tc\r\n", '\t', 2, "a,b"},
        {5, "a;b|c\r\n", '|', 2, "a;b"},
        {6, "a;b,c\r\n", ';', 2, "a"}, // "All files" sniffs
    };
    // Written empty only to get the full path; each round puts its own content under the same
    // name, so the name cannot be what changes the separator.
    const QString file = write(QStringLiteral("t.csv"), {});
    // Zero is what a new window hands to its first dialog, before an entry has been chosen.
    int previousIndex = 0;
    for (const Case &c : cases) {
        write(QStringLiteral("t.csv"), c.content);
        prompter->asked.clear();
        open(file, c.filterIndex);
        // The file dialog is the only question: a load that succeeds shows no message box.
        ASSERT_EQ(prompter->asked.size(), 1u);
        const auto &asked = prompter->asked.front();
        EXPECT_EQ(asked.kind, Kind::OpenFile);
        EXPECT_EQ(asked.filters,
                  QStringList({QStringLiteral("Csv files [automatic recognition] (*.csv)"),
                               QStringLiteral("Comma-separated file (*.csv)"),
                               QStringLiteral("Semicolon-separated file (*.csv)"),
                               QStringLiteral("Tab separated (*.tsv *.tab *.txt)"),
                               QStringLiteral("Pipe separated (*.txt *.csv)"),
                               QStringLiteral("All files (*)")}));
        EXPECT_EQ(asked.filterIndex, previousIndex);
        EXPECT_EQ(form->document().Separator(), c.separator) << c.content.constData();
        EXPECT_EQ(form->state.OpenFilterIndex, c.filterIndex);
        EXPECT_EQ(grid().ColCount(), c.cols) << c.content.constData();
        // A tab would be invisible in the panel, so it is spelled out there; the other separators
        // show as themselves.
        EXPECT_EQ(panel(TForm1::SeparatorPanel), c.separator == '\t' ? QStringLiteral("TAB") : QString(QLatin1Char(c.separator)));
        EXPECT_EQ(panel(TForm1::FilePanel), file);
        EXPECT_EQ(form->document().CurrentFile(), file);
        EXPECT_EQ(cell(0, 0), QString::fromLatin1(c.firstCell));
        previousIndex = c.filterIndex;
    }
}

// Each file dialog opens where it last chose a file, else in the current
// file's folder, and remembers that across a restart.
TEST_F(FormTest, FileDialogsOpenInTheFolderLastUsedForThem)
{
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("in/sub")));
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("out")));
    const QString data = write(QStringLiteral("in/sub/data.csv"), "a,b\r\n");
    open(data);
    // There is no current file and no remembered folder yet, so the dialog is given an empty
    // folder.
    EXPECT_EQ(prompter->asked.back().folder, QString());
    EXPECT_EQ(form->state.OpenFolder, path(QStringLiteral("in/sub")));

    // Save as starts beside the current file until it has been used.
    prompter->files.push_back({path(QStringLiteral("out/copy")), 1});
    // The typed name has no extension, so the file becomes out/copy.csv. It also becomes the
    // current file, and its folder is remembered apart from the one for opening.
    form->Saveas1Click();
    EXPECT_EQ(prompter->asked.back().kind, Kind::SaveFile);
    EXPECT_EQ(prompter->asked.back().folder, path(QStringLiteral("in/sub")));
    EXPECT_EQ(form->state.SaveFolder, path(QStringLiteral("out")));

    // Nothing is queued for this dialog, so it counts as cancelled; only the folder it opened in
    // matters here.
    form->Export1Click();
    EXPECT_EQ(prompter->asked.back().folder, path(QStringLiteral("out")))
        << "the current file is out/copy.csv now";

    // The current file lies in "out" at this point, yet the dialog must open in "in/sub": the
    // remembered folder wins over that of the current file. Loading the data file again then puts
    // the current file back in "in/sub", which makes the next Save as a real test of its own
    // memory.
    open(data);
    EXPECT_EQ(prompter->asked.back().folder, path(QStringLiteral("in/sub")));
    prompter->asked.clear();
    form->Saveas1Click(); // cancelled: the folder stays
    EXPECT_EQ(prompter->asked.back().folder, path(QStringLiteral("out")));
    EXPECT_EQ(form->state.SaveFolder, path(QStringLiteral("out")));

    // Closing the window is what writes the settings. The check below looks for one unbroken run
    // of bytes, so the section, its two keys, their order and the CR LF line ends all have to
    // match.
    ASSERT_TRUE(form->FormClose());
    const QByteArray settings = read(QStringLiteral("settings.cfg"));
    EXPECT_TRUE(settings.contains("[Folders]\r\nOpen=" + path(QStringLiteral("in/sub")).toUtf8() + "\r\nSave="
                                  + path(QStringLiteral("out")).toUtf8() + "\r\n"))
        << settings.toStdString();
}

TEST_F(FormTest, AFailedExportIntoAMissingFolderOpensTheNextDialogInAFolderThatExists)
{
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("out")));
    // Neither "out/gone/deeper" nor "out/gone" exists. The next dialog is expected to climb from
    // the chosen folder to the nearest one that does, which is "out".
    prompter->files.push_back({path(QStringLiteral("out/gone/deeper/t")), 1});
    form->Export1Click();
    ASSERT_EQ(prompter->asked.back().kind, Kind::Error);
    form->Export1Click();
    EXPECT_EQ(prompter->asked.back().kind, Kind::SaveFile);
    EXPECT_EQ(prompter->asked.back().folder, path(QStringLiteral("out")));
}

TEST_F(FormTest, AFileThatCannotBeOpenedShowsTheErrorAndChangesNothing)
{
    struct Case {
        const char *what;
        QString file;
        std::uint64_t memory; // what the memory budget reports meanwhile
        QString reason;       // the message goes on with this
    };
    // The second file is 3,000,000 bytes against a budget of 1 << 20, that is 1,048,576 bytes. The
    // missing file has an empty reason, so for it only the fixed start of the message is compared.
    const Case cases[] = {
        {"missing", path(QStringLiteral("missing.csv")), memorybudget::Unlimited, QString()},
        {"larger than the memory left", write(QStringLiteral("big.csv"), QByteArray(3'000'000, 'x')), 1 << 20,
         QStringLiteral("Not enough memory")},
    };
    const QString good = write(QStringLiteral("good.csv"), "x,y\r\n");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each round starts from a good file loaded through entry 2 (comma). The failing open uses
        // entry 3 (semicolon), so an entry or separator taken over too early would show up below.
        open(good, 2);
        prompter->asked.clear();

        // In memory: left to choose, the window would read a file too
        // large for memory where it lies.
        memorybudget::setCap(c.memory);
        filestore::force(filestore::Choice::Memory);
        open(c.file, 3);
        // Both overrides are undone before the first assertion, because a failing ASSERT leaves
        // the test at once and would keep them set for whatever runs next.
        filestore::force(filestore::Choice::Auto);
        memorybudget::setCap(memorybudget::Unlimited);

        // Two questions are expected: the file dialog itself and then the error box.
        ASSERT_EQ(prompter->asked.size(), 2u);
        const auto &box = prompter->asked.back();
        EXPECT_EQ(box.kind, Kind::Error);
        EXPECT_EQ(box.caption, QStringLiteral("Varnelo"));
        EXPECT_TRUE(box.text.startsWith(QStringLiteral("Cannot open file \"%1\". %2").arg(c.file, c.reason)))
            << box.text.toStdString();
        EXPECT_EQ(form->document().CurrentFile(), good);
        EXPECT_EQ(form->document().Separator(), ',');
        EXPECT_EQ(form->state.OpenFilterIndex, 2);
        EXPECT_EQ(panel(TForm1::FilePanel), good);
        // Cells are addressed by column first, then row, so this is the second cell of the first
        // line "x,y".
        EXPECT_EQ(cell(1, 0), QStringLiteral("y"));
    }
}

// Keeping the old table under the empty file's name let the next Save write
// the old table into it.
TEST_F(FormTest, AnEmptyFileOpensAsTheEmptyTableOfNewUnderItsName)
{
    const QString empty = write(QStringLiteral("empty.csv"), {});
    // The drop and the dialog are separate ways into a load, and both must treat an empty file
    // alike.
    for (const bool dropped : {false, true}) {
        SCOPED_TRACE(dropped);
        open(write(QStringLiteral("full.csv"), "a,b,c\r\nd,e,f\r\n"), 1);
        // Turns the header row on while the full table is loaded. Without it, the later checks for
        // no fixed row and a cleared check mark would prove nothing.
        form->Label1Click();
        ASSERT_EQ(grid().FixedRows(), 1);
        if (dropped)
            form->dropfile({empty});
        else
            open(empty, 2);
        EXPECT_EQ(cell(0, 0), QString());
        EXPECT_EQ(cell(1, 1), QString());
        EXPECT_EQ(grid().RowCount(), StringGrid::InitialRowCount);
        EXPECT_EQ(grid().ColCount(), StringGrid::InitialColCount);
        EXPECT_EQ(grid().FixedRows(), 0);
        EXPECT_FALSE(form->action(u"Label1")->isChecked());
        EXPECT_EQ(form->document().CurrentFile(), empty);
        EXPECT_EQ(panel(TForm1::FilePanel), empty);
        EXPECT_EQ(form->windowTitle(), QStringLiteral("empty.csv - Varnelo"));
        EXPECT_FALSE(form->document().isModified());
    }
    // Saved untouched, the empty file stays empty.
    form->Save1Click();
    // The grid shows its initial blank rows and columns, but those must not reach the disk as
    // lines of separators.
    EXPECT_EQ(read(QStringLiteral("empty.csv")), QByteArray());
}

TEST_F(FormTest, SaveWritesTheCurrentFileAndConfirmsUnderTheSaveCaption)
{
    const QString file = write(QStringLiteral("s.csv"), "a;b\r\nc;d\r\n");
    open(file, 1);
    grid().setCells(1, 1, "Smith, John");
    prompter->asked.clear();

    form->Save1Click();

    // The save keeps the ';' the file was opened with. The cell holding a comma and a space is put
    // in quotes although the comma separates nothing here; the plain cells stay bare.
    EXPECT_EQ(read(QStringLiteral("s.csv")), QByteArray("a;b\r\nc;\"Smith, John\"\r\n"));
    ASSERT_EQ(prompter->asked.size(), 1u);
    EXPECT_EQ(prompter->asked[0].kind, Kind::Information);
    EXPECT_EQ(prompter->asked[0].caption, QStringLiteral("Save"));
    EXPECT_EQ(prompter->asked[0].text, QStringLiteral("File \"%1\" saved.").arg(file));
}

TEST_F(FormTest, SaveRightAfterNewRunsSaveAsWithTheChosenSeparator)
{
    const QString file = write(QStringLiteral("old.csv"), "a,b\r\n");
    open(file, 1);
    form->Close1Click();
    EXPECT_EQ(form->document().CurrentFile(), QString());
    EXPECT_EQ(panel(TForm1::FilePanel), QString());
    EXPECT_EQ(panel(TForm1::SeparatorPanel), QStringLiteral(",")); // New leaves it
    EXPECT_EQ(grid().ColCount(), StringGrid::InitialColCount);
    EXPECT_EQ(grid().RowCount(), StringGrid::InitialRowCount);
    EXPECT_EQ(cell(0, 0), QString());

    grid().setCells(0, 0, "x");
    grid().setCells(1, 0, "y");
    prompter->asked.clear();
    // The name is typed without an extension, and entry 2 means semicolon here; the table had a
    // comma until now, so the written file shows which of the two counted.
    prompter->files.push_back({path(QStringLiteral("fresh")), 2});
    form->Save1Click();

    ASSERT_EQ(prompter->asked.size(), 1u); // no confirmation after Save as
    EXPECT_EQ(prompter->asked[0].kind, Kind::SaveFile);
    // The save list has no sniffing entry and no "All files", so its numbers are one lower than
    // those of the open dialog: semicolon is 2 here and 3 there.
    EXPECT_EQ(prompter->asked[0].filters,
              QStringList({QStringLiteral("Comma-separated file (*.csv)"),
                           QStringLiteral("Semicolon-separated file (*.csv)"),
                           QStringLiteral("Tab separated (*.tsv *.tab *.txt)"),
                           QStringLiteral("Pipe separated (*.txt *.csv)")}));
    // The grid still has its initial size, so blank cells are written too: x, y and four empty
    // cells make five separators, and an untouched row is five separators alone.
    EXPECT_TRUE(read(QStringLiteral("fresh.csv")).startsWith("x;y;;;;\r\n;;;;;\r\n"));
    EXPECT_EQ(form->document().CurrentFile(), path(QStringLiteral("fresh.csv")));
    EXPECT_EQ(panel(TForm1::SeparatorPanel), QStringLiteral(";"));
    EXPECT_EQ(panel(TForm1::FilePanel), path(QStringLiteral("fresh.csv")));
}

// Save as: the typed name is taken as it is when such a file exists or it
// ends in ".csv", else ".csv" is appended; an existing target is only overwritten on Yes, and the
// dialog's separator and entry count whatever the answer.
TEST_F(FormTest, SaveAsNameRulesAndTheOverwriteQuestion)
{
    struct Case {
        const char *existing;  // a file there before (content "old")
        const char *typed;
        int filterIndex;
        bool answer;
        const char *asksAbout; // nullptr: no question
        const char *written;   // nullptr: nothing written
    };
    // "data" becomes "data.csv", so the question is about that file, not about the name as typed.
    // "notes" exists as it stands and gets no ending. "data.csv" already ends in ".csv", so the
    // neighbour "data.csv.csv" is neither asked about nor touched. The ending is matched without
    // regard to case, as "DATA.Csv" shows.
    const Case cases[] = {
        {nullptr, "data.csv", 1, false, nullptr, "data.csv"},
        {nullptr, "DATA.Csv", 1, false, nullptr, "DATA.Csv"},
        {"data.csv.csv", "data.csv", 1, false, nullptr, "data.csv"},
        {"Up.CSV", "Up.CSV", 1, true, "Up.CSV", "Up.CSV"},
        {"data.csv", "data", 1, false, "data.csv", nullptr},
        {"data.csv", "data", 2, true, "data.csv", "data.csv"},
        {"data.csv", "data.csv", 2, false, "data.csv", nullptr},
        {"notes", "notes", 1, true, "notes", "notes"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        // Empties the scratch folder, since a file written by an earlier case would bring up an
        // overwrite question this case does not expect.
        ASSERT_TRUE(dir.remove() && QDir().mkpath(dir.path()));
        form = newForm();
        auto fake = std::make_unique<FakePrompter>();
        // The plain pointer is taken before ownership moves to the form. A new form needs a new
        // prompter, and with it come empty queues and an empty record.
        prompter = fake.get();
        form->setPrompter(std::move(fake));
        if (c.existing)
            write(QString::fromLatin1(c.existing), "old");
        grid().setCells(0, 0, "v w");
        // The grid is cut to a single cell so that the written file is that cell and a line end,
        // without blank cells around it.
        grid().setColCount(1);
        grid().setRowCount(1);
        const QString before = form->document().CurrentFile();

        prompter->files.push_back({path(QString::fromLatin1(c.typed)), c.filterIndex});
        // Queued even where no question is expected; the unused answer disappears with this
        // round's prompter and cannot leak into the next case.
        prompter->answers.push_back(c.answer);
        form->Saveas1Click();

        const char separator = c.filterIndex == 1 ? ',' : ';';
        EXPECT_EQ(form->document().Separator(), separator);
        EXPECT_EQ(form->state.SaveFilterIndex, c.filterIndex);
        EXPECT_EQ(panel(TForm1::SeparatorPanel), QString(QLatin1Char(separator)));
        // One entry is the file dialog, a second can only be the overwrite question, since Save as
        // shows no confirmation after writing.
        const bool asked = prompter->asked.size() == 2;
        EXPECT_EQ(asked, c.asksAbout != nullptr);
        if (asked && c.asksAbout) {
            EXPECT_EQ(prompter->asked[1].caption, QStringLiteral("Save as..."));
            EXPECT_EQ(prompter->asked[1].text,
                      QStringLiteral("%1 exists. Overwrite this file?").arg(path(QString::fromLatin1(c.asksAbout))));
        }
        if (c.written) {
            // A cell with a space is quoted when the separator is ';' and left bare when it is
            // ',', so the content also shows which separator the write used.
            const QByteArray expected = separator == ';' ? "\"v w\"\r\n" : "v w\r\n";
            EXPECT_EQ(read(QString::fromLatin1(c.written)), expected);
            EXPECT_EQ(form->document().CurrentFile(), path(QString::fromLatin1(c.written)));
        } else {
            if (c.existing) {
                EXPECT_EQ(read(QString::fromLatin1(c.existing)), QByteArray("old"));
            }
            EXPECT_EQ(form->document().CurrentFile(), before);
        }
        // The panels are written also after No.
        EXPECT_EQ(panel(TForm1::FilePanel), form->document().CurrentFile());
    }
}

TEST_F(FormTest, SaveAsAnsweredNoStillSwitchesTheSeparatorForTheNextSave)
{
    const QString file = write(QStringLiteral("data.csv"), "a b,c\r\n");
    open(file, 1);
    // The file's own name is chosen again with the semicolon entry, and the No that follows keeps
    // the save from happening.
    prompter->files.push_back({file, 2});
    prompter->answers.push_back(false);
    form->Saveas1Click();
    EXPECT_EQ(read(QStringLiteral("data.csv")), QByteArray("a b,c\r\n"));
    EXPECT_EQ(panel(TForm1::SeparatorPanel), QStringLiteral(";"));

    // A plain Save asks for no separator and uses the document's, which the refused Save as has
    // already changed. The comma file is therefore rewritten with ';', and "a b" gains its quotes.
    form->Save1Click();
    EXPECT_EQ(read(QStringLiteral("data.csv")), QByteArray("\"a b\";c\r\n"));
}

TEST_F(FormTest, AFailedSaveShowsTheErrorAndLeavesTheFileAndPanels)
{
    const QString unwritable = path(QStringLiteral("no/such/folder/x.csv"));
    prompter->files.push_back({unwritable, 2});
    form->Saveas1Click();

    ASSERT_EQ(prompter->asked.size(), 2u);
    EXPECT_EQ(prompter->asked[1].kind, Kind::Error);
    EXPECT_EQ(prompter->asked[1].caption, QStringLiteral("Varnelo"));
    EXPECT_TRUE(prompter->asked[1].text.startsWith(QStringLiteral("Cannot create file \"")))
        << prompter->asked[1].text.toStdString();
    EXPECT_EQ(form->document().CurrentFile(), QString());
    EXPECT_EQ(form->document().Separator(), ';'); // the dialog's choice has taken effect
    // After a failed write the panels are not refreshed, unlike after No to the overwrite
    // question. The panel stays empty although the document already holds ';'.
    EXPECT_EQ(panel(TForm1::SeparatorPanel), QString());
    EXPECT_EQ(panel(TForm1::FilePanel), QString());
}

TEST_F(FormTest, DroppedFilesAreCheckedBeforeTheyLoad)
{
    struct Case {
        QStringList names;
        const char *warning; // nullptr: loads
    };
    // The number of files is checked before the extension: two good CSV files still get the
    // warning about one file. Case is ignored for the extension, so "x.CSV" loads.
    const Case cases[] = {
        {{QStringLiteral("a.csv"), QStringLiteral("b.csv")}, "Only one a file into the editor!"},
        {{QStringLiteral("notes.txt")}, "This is file extension not a CSV!"},
        {{QStringLiteral("x.CSV")}, nullptr},
        {{QStringLiteral("tablecsv")}, nullptr}, // only the last three characters count
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.names.join(QLatin1Char(' ')).toStdString());
        QStringList files;
        for (const QString &name : c.names)
            files.append(write(name, "p;q\r\n"));
        // Known values are set each round: entry 3 shows whether a drop changes the dialog's
        // choice, and the cleared name shows whether a refused file was taken over after all.
        form->state.OpenFilterIndex = 3;
        form->document().setCurrentFile(QString());
        prompter->asked.clear();

        form->dropfile(files);

        if (c.warning) {
            ASSERT_EQ(prompter->asked.size(), 1u);
            EXPECT_EQ(prompter->asked[0].kind, Kind::Warning);
            EXPECT_EQ(prompter->asked[0].caption, QStringLiteral("Warning"));
            EXPECT_EQ(prompter->asked[0].text, QString::fromLatin1(c.warning));
            EXPECT_EQ(form->document().CurrentFile(), QString());
        } else {
            EXPECT_TRUE(prompter->asked.empty());
            EXPECT_EQ(form->document().CurrentFile(), files.front());
            EXPECT_EQ(form->document().Separator(), ';');
            EXPECT_EQ(form->state.OpenFilterIndex, 3); // a drop leaves it
        }
    }
}

TEST_F(FormTest, TheCommandLineArgumentsJoinedNameTheFileToLoad)
{
    write(QStringLiteral("My Files a.csv"), "1;2\r\n");
    // The arguments are joined with single spaces, giving "My Files a.csv" in the scratch folder.
    // That is how an unquoted path with spaces, split up by the shell, is found again. They are
    // set before the window is shown, because showing it is what loads the file.
    form->setCommandLine({path(QStringLiteral("My")), QStringLiteral("Files"), QStringLiteral("a.csv")});
    show();
    EXPECT_EQ(form->document().CurrentFile(), path(QStringLiteral("My Files a.csv")));
    EXPECT_EQ(cell(1, 0), QStringLiteral("2"));
    EXPECT_EQ(panel(TForm1::SeparatorPanel), QStringLiteral(";"));
    EXPECT_TRUE(prompter->asked.empty());
}

TEST_F(FormTest, ACommandLineNamingNoFileOpensTheEmptyTableSilently)
{
    form->setCommandLine({path(QStringLiteral("nothing")), QStringLiteral("here.csv")});
    show();
    EXPECT_EQ(form->document().CurrentFile(), QString());
    EXPECT_EQ(grid().ColCount(), StringGrid::InitialColCount);
    EXPECT_EQ(grid().RowCount(), StringGrid::InitialRowCount);
    // A missing file gets an error box when it was chosen in the dialog, but none when it was
    // named on the command line.
    EXPECT_TRUE(prompter->asked.empty());
}

TEST_F(FormTest, FileUrlsDroppedOnTheWindowReachDropfile)
{
    const QString a = write(QStringLiteral("a.csv"), "1,2\r\n");
    const QString b = write(QStringLiteral("b.csv"), "3,4\r\n");
    // Imitates a real drag: the drop is sent only if the window accepted the drag on entering, and
    // the result says whether it did. The events keep only a pointer to the MIME data, which
    // therefore has to live until both have been handled; sendEvent returns after that.
    auto drop = [this](const QList<QUrl> &urls) {
        QMimeData mime;
        mime.setUrls(urls);
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(form.get(), &enter);
        if (!enter.isAccepted())
            return false;
        QDropEvent dropped(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(form.get(), &dropped);
        return true;
    };
    EXPECT_TRUE(form->acceptDrops());
    // A web address is already turned away when the drag enters, so dropfile never sees it and no
    // warning is recorded.
    EXPECT_FALSE(drop({QUrl(QStringLiteral("https://example.org/x.csv"))}));
    // Two local files pass the window's own check; it is dropfile that refuses them, hence the one
    // warning.
    EXPECT_TRUE(drop({QUrl::fromLocalFile(a), QUrl::fromLocalFile(b)}));
    ASSERT_EQ(prompter->asked.size(), 1u);
    EXPECT_EQ(prompter->asked[0].text, QStringLiteral("Only one a file into the editor!"));
    EXPECT_TRUE(drop({QUrl::fromLocalFile(b)}));
    EXPECT_EQ(form->document().CurrentFile(), b);
    EXPECT_EQ(cell(1, 0), QStringLiteral("4"));
}

// A file keeps its encoding and line ends through the window, and the status
// bar names them.
TEST_F(FormTest, OpenShowsTheEncodingAndAnUntouchedSaveGivesTheFileBack)
{
    // The byte order mark is given with its length and must come back on saving, since the whole
    // file is compared byte for byte.
    QByteArray utf16("\xFF\xFE", 2);
    const QString text = QStringLiteral("name\tcity\nJörg\tKöln\n");
    // The size counts 16-bit units, so it is doubled to get bytes. The units are copied in the
    // machine's own byte order, which matches the mark above on a little-endian machine.
    utf16 += QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    const QString file = write(QStringLiteral("u.txt"), utf16);
    open(file, 4);
    EXPECT_EQ(cell(0, 1), QStringLiteral("Jörg"));
    EXPECT_EQ(form->encodingText(), QStringLiteral("UTF-16 LE"));
    EXPECT_EQ(form->lineEndButton()->text(), QStringLiteral("LF"));
    EXPECT_EQ(panel(TForm1::SeparatorPanel), QStringLiteral("TAB"));
    form->Save1Click();
    EXPECT_EQ(read(QStringLiteral("u.txt")), utf16);

    // The line end menu decides the line end of the next save.
    const QList<QAction *> ends = form->lineEndButton()->menu()->actions();
    // The first of the three entries is CR LF, and the next line picks it by position, so
    // reordering the menu would change what this test does.
    ASSERT_EQ(ends.size(), 3);
    ends[0]->trigger();
    EXPECT_EQ(form->lineEndButton()->text(), QStringLiteral("CR LF"));
    form->Save1Click();
    const QString crlf = QStringLiteral("name\tcity\r\nJörg\tKöln\r\n");
    EXPECT_EQ(read(QStringLiteral("u.txt")),
              QByteArray("\xFF\xFE", 2) + QByteArray(reinterpret_cast<const char *>(crlf.utf16()), crlf.size() * 2));

    form->Close1Click();
    // New resets the encoding and the line end to their defaults, whereas it leaves the separator
    // as it was.
    EXPECT_EQ(form->encodingText(), QStringLiteral("UTF-8"));
    EXPECT_EQ(form->lineEndButton()->text(), QStringLiteral("CR LF"));
}

// Reopened in a legacy encoding, the file is saved back in it; a character
// the encoding lacks is asked about first, and No writes nothing.
TEST_F(FormTest, ALegacySaveAsksBeforeWritingQuestionMarks)
{
    const QByteArray original("\x8F\xA4\x95\x69,\x89\xBF\x8A\x69\r\n\x82\xE8\x82\xF1\x82\xB2,120\r\n");
    const QString file = write(QStringLiteral("sjis.csv"), original);
    open(file, 1);
    QAction *sjis = nullptr;
    for (QAction *a : form->menu(u"Reopen1")->actions())
        if (plainCaption(a) == QStringLiteral("Shift_JIS"))
            sjis = a;
    // The entry is searched for by its caption; this stops the test before a null pointer is
    // triggered when the menu lacks it.
    ASSERT_NE(sjis, nullptr);
    sjis->trigger();
    EXPECT_EQ(form->encodingText(), QStringLiteral("Shift_JIS"));
    EXPECT_EQ(cell(0, 1), QStringLiteral("りんご"));

    form->Save1Click();
    EXPECT_EQ(read(QStringLiteral("sjis.csv")), original);

    // Cells take UTF-8 bytes. The four bytes are one character and must come out as one question
    // mark, so the cell is saved as "? 1". The space also ends the last hex escape, which would
    // otherwise swallow the digit.
    form->document().setCell(1, 1, QByteArray("\xF0\x9F\x8D\x8D 1")); // no emoji in Shift_JIS
    prompter->asked.clear();
    prompter->answers.push_back(false);
    form->Save1Click();
    // After No there is only the question: nothing was written, so there is no confirmation
    // either.
    ASSERT_EQ(prompter->asked.size(), 1u);
    EXPECT_EQ(prompter->asked[0].kind, Kind::Question);
    EXPECT_EQ(prompter->asked[0].text,
              QStringLiteral("The encoding Shift_JIS cannot hold some characters of the table. Save them as \"?\"?"));
    EXPECT_EQ(read(QStringLiteral("sjis.csv")), original);

    prompter->asked.clear();
    prompter->answers.push_back(true);
    form->Save1Click();
    ASSERT_EQ(prompter->asked.size(), 2u);
    EXPECT_EQ(prompter->asked[1].kind, Kind::Information);
    EXPECT_EQ(read(QStringLiteral("sjis.csv")), QByteArray("\x8F\xA4\x95\x69,\x89\xBF\x8A\x69\r\n\x82\xE8\x82\xF1\x82\xB2,? 1\r\n"));
}

// A double-clicked .tsv arrives on the command line; it was split at the
// commas inside its cells.
TEST_F(FormTest, ATsvFileNamedOnTheCommandLineIsSplitAtTabs)
{
    const QString tsv = write(QStringLiteral("notes.tsv"), "name\tnote\r\nAnna\tHello, world\r\n");
    form->setCommandLine({tsv});
    show();
    EXPECT_EQ(form->document().Separator(), '\t');
    EXPECT_EQ(panel(TForm1::SeparatorPanel), QStringLiteral("TAB"));
    EXPECT_EQ(grid().ColCount(), 2);
    EXPECT_EQ(cell(1, 1), QStringLiteral("Hello, world"));

    // Saved through the tab entry under a new name, it opens as tab again.
    grid().setCells(0, 1, "Anna B");
    // Entry 3 of the save list is the tab entry, and it gives the bare name "copy" the ending
    // ".tsv".
    prompter->files.push_back({path(QStringLiteral("copy")), 3});
    form->Saveas1Click();
    // With tabs, a space alone does not call for quotes but a comma does: "Anna B" stays bare and
    // "Hello, world" is quoted.
    EXPECT_EQ(read(QStringLiteral("copy.tsv")), QByteArray("name\tnote\r\nAnna B\t\"Hello, world\"\r\n"));
    open(path(QStringLiteral("copy.tsv")));
    EXPECT_EQ(form->document().Separator(), '\t');
    EXPECT_EQ(cell(1, 1), QStringLiteral("Hello, world"));
}

// A save cut short while it overwrote a hard-linked file left it truncated,
// with nothing to put it back from.
TEST_F(FormTest, AFileWhoseSaveWasInterruptedIsOfferedBackAtStartAndAtOpen)
{
    const QByteArray old("a,b\r\nc,d\r\n");
    const QString file = write(QStringLiteral("t.csv"), old);
    const struct {
        bool atStart;
        bool putBack;
    } cases[] = {{false, true}, {false, false}, {true, true}};
    for (const auto &c : cases) {
        // Gives each case its own number in a failure message: 1, 0 and 3 in the order of the
        // table.
        SCOPED_TRACE(c.atStart * 2 + c.putBack);
        write(QStringLiteral("t.csv"), old);
        {
            // What a crash during the overwrite leaves: the kept copy, and
            // the file cut short.
            const int source = ::open(QFile::encodeName(file).constData(), O_RDONLY);
            // The keeper is gone at the end of this block, but the copy it made has to remain,
            // because the question below is about that copy.
            interruptedwrites::Keeper keeper;
            ASSERT_EQ(keeper.keep(QFile::encodeName(file), source), 0);
            ::close(source);
        }
        // The file is cut short only after the copy was taken; the other way round the copy would
        // hold "a," as well and putting it back would change nothing.
        write(QStringLiteral("t.csv"), "a,");
        prompter->asked.clear();
        // Assigned rather than appended, so that exactly one answer is waiting in each round.
        prompter->answers = {c.putBack};
        if (c.atStart)
            form->FormShow();
        else
            open(file);
        // At start the offer is the only question; when opening, the file dialog comes before it.
        ASSERT_EQ(prompter->asked.size(), c.atStart ? 1u : 2u);
        const auto &asked = prompter->asked.back();
        EXPECT_EQ(asked.kind, Kind::Question);
        EXPECT_EQ(asked.text,
                  QStringLiteral("An earlier save of \"%1\" was interrupted, so the file may be incomplete. "
                                 "Put back the file as it was before that save?")
                      .arg(file));
        EXPECT_EQ(read(QStringLiteral("t.csv")), c.putBack ? old : QByteArray("a,"));
        if (!c.atStart) {
            // The cut file has a single line, so the second row is blank unless the kept copy was
            // put back before the load.
            EXPECT_EQ(cell(1, 1), c.putBack ? QStringLiteral("d") : QString());
        }
        // Either answer uses up the kept copy. After No it is dropped too, so the next round
        // starts without a leftover.
        EXPECT_TRUE(interruptedwrites::listFor(file).empty()) << "asked once";
    }
}

// Opening a FIFO nobody writes to showed a progress box without Cancel, and
// the window could not be closed.
TEST_F(FormTest, OpeningAFifoWithoutAWriterCanBeCancelled)
{
    const QString fifo = path(QStringLiteral("pipe.csv"));
    // Opening a FIFO for reading normally waits until somebody opens it for writing, and nobody
    // does here, so the load cannot finish by itself.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    bool pressed = false;
    QTimer look;
    // The call to open below does not return until the load ends, so Cancel has to be pressed from
    // a timer that fires while the progress box is running. The box is clicked only once it is
    // visible and has a button, hence the repeated look every 50 milliseconds.
    QObject::connect(&look, &QTimer::timeout, [&] {
        for (QProgressDialog *box : form->findChildren<QProgressDialog *>()) {
            if (box->isVisible() && box->findChild<QPushButton *>()) {
                box->findChild<QPushButton *>()->click();
                pressed = true;
            }
        }
    });
    look.start(50);
    prompter->asked.clear();
    open(fifo);
    look.stop();
    EXPECT_TRUE(pressed);
    // The file dialog comes first, then the error box: a cancelled load is reported like a failed
    // one, with "Cancelled." as its reason.
    ASSERT_EQ(prompter->asked.size(), 2u);
    EXPECT_EQ(prompter->asked[1].kind, Kind::Error);
    EXPECT_EQ(prompter->asked[1].text, QStringLiteral("Cannot open file \"%1\". Cancelled.").arg(fifo));
}

// Reopen is a load like Open: the header row stays while the file has rows
// for it, and the check mark goes with it when the file turned out empty.
TEST_F(FormTest, ReopenWithAnEncodingKeepsTheHeaderRowSettingAsOpenDoes)
{
    const QString file = write(QStringLiteral("full.csv"), "a,b\r\nc,d\r\n");
    open(file, 1);
    form->Label1Click();
    ASSERT_EQ(grid().FixedRows(), 1);
    form->reopenWithEncoding("windows-1252");
    EXPECT_EQ(grid().FixedRows(), 1);
    EXPECT_TRUE(form->action(u"Label1")->isChecked());
    EXPECT_EQ(form->encodingText(), QStringLiteral("windows-1252"));

    // Emptied on disk behind the window's back. Reopen reads the file again, finds no row to serve
    // as header, and has to clear both the fixed row and the check mark.
    write(QStringLiteral("full.csv"), {});
    form->reopenWithEncoding("UTF-8");
    EXPECT_EQ(grid().FixedRows(), 0);
    EXPECT_FALSE(form->action(u"Label1")->isChecked());
    // An empty file offers nothing to sniff, so the comma from the earlier load stays.
    EXPECT_EQ(panel(TForm1::SeparatorPanel), QStringLiteral(","));
}

// An entry left from an earlier save (Tab) turned a typed "visible.csv"
// into "visible.csv.tsv" written with tabs.
TEST_F(FormTest, SaveAsTypeOverridesTheTypedName)
{
    grid().setCells(0, 0, "x");
    grid().setCells(1, 0, "y");
    // Two columns and one row leave exactly "x" and "y", so the expected files differ only in
    // their separator.
    grid().setColCount(2);
    grid().setRowCount(1);
    // Makes this a tab document, which is why the next dialog opens on entry 3 without anyone
    // choosing it.
    prompter->files.push_back({path(QStringLiteral("t.tsv")), 3});
    form->Saveas1Click();
    ASSERT_EQ(read(QStringLiteral("t.tsv")), QByteArray("x\ty\r\n"));
    prompter->files.push_back({path(QStringLiteral("visible.csv")), 3});
    form->SaveVisible1Click();
    EXPECT_EQ(prompter->asked.back().filterIndex, 3) << "the dialog opens on the document's own separator";
    EXPECT_EQ(read(QStringLiteral("visible.csv")), QByteArray("x,y\r\n"));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("visible.csv.tsv"))));

    // Typed name, dialog entry (1 comma, 2 semicolon, 3 tab, 4 pipe): what is written.
    struct Case {
        const char *typed;
        int entry;
        const char *written;
        QByteArray content;
    };
    // ".tsv" and ".TAB" mean tabs whatever the entry says. ".csv" follows the entry if that is
    // comma or semicolon and otherwise falls back to comma, as "d.csv" with the pipe entry shows.
    // ".txt" goes with the pipe entry, and a bare name takes its ending from the entry, so "e"
    // becomes "e.tsv".
    const Case cases[] = {
        {"a.tsv", 1, "a.tsv", "x\ty\r\n"},
        {"b.TAB", 2, "b.TAB", "x\ty\r\n"},
        {"c.csv", 2, "c.csv", "x;y\r\n"},
        {"d.csv", 4, "d.csv", "x,y\r\n"},
        {"e", 3, "e.tsv", "x\ty\r\n"},
        {"f.txt", 4, "f.txt", "x|y\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        prompter->files.push_back({path(QString::fromLatin1(c.typed)), c.entry});
        form->SaveVisible1Click();
        EXPECT_EQ(read(QString::fromLatin1(c.written)), c.content);
    }
    // Saving the visible part writes a copy on the side: after all these files the document still
    // belongs to the one from Save as.
    EXPECT_EQ(form->document().CurrentFile(), path(QStringLiteral("t.tsv")));
}
