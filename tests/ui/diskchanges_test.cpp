#include "formfixture.h"

#include "ui/changedbar.h"

#include <QProcess>
#include <QPushButton>

namespace {

using Kind = FakePrompter::Kind;

// Runs a shell command as another program would.
void runShell(const QString &command)
{
    QProcess shell;
    shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
    ASSERT_TRUE(shell.waitForFinished(10000));
    ASSERT_EQ(shell.exitCode(), 0);
}

bool barShown(TForm1 &form)
{
    return QTest::qWaitFor([&] { return form.changedBar()->isVisible(); }, 5000);
}

} // namespace

TEST_F(FormTest, AnotherProgramRewritingTheModifiedFileShowsTheBarAndSaveAsksWithCancelWritingNothing)
{
    show();
    const QString file = write(QStringLiteral("w.csv"), "a;b\r\nc;d\r\n");
    open(file, 1);
    form->document().setCell(1, 1, "mine");
    ASSERT_TRUE(form->document().isModified());

    runShell(QStringLiteral("printf 'x;y;z\\r\\n' > '%1'").arg(file));

    ASSERT_TRUE(barShown(*form));
    EXPECT_EQ(form->changedBar()->message(), QStringLiteral("\"%1\" was changed by another program.").arg(file));
    EXPECT_TRUE(form->changedBar()->reloadButton()->isVisible());
    // The bar is no modal box: the grid keeps the keyboard.
    EXPECT_FALSE(form->changedBar()->reloadButton()->hasFocus());

    prompter->asked.clear();
    prompter->answers = {false};
    form->Save1Click();
    ASSERT_EQ(prompter->asked.size(), 1u);
    EXPECT_EQ(prompter->asked[0].kind, Kind::Question);
    EXPECT_EQ(prompter->asked[0].text,
              QStringLiteral("\"%1\" was changed by another program. Overwrite it?").arg(file));
    EXPECT_EQ(read(QStringLiteral("w.csv")), QByteArray("x;y;z\r\n"));
    EXPECT_TRUE(form->document().isModified());

    prompter->answers = {true};
    form->Save1Click();
    EXPECT_EQ(read(QStringLiteral("w.csv")), QByteArray("a;b\r\nc;mine\r\n"));
    EXPECT_FALSE(form->document().isModified());
    EXPECT_FALSE(form->changedBar()->isVisible());

    // Once saved over, the file is ours again: the next save asks nothing.
    form->document().setCell(0, 0, "again");
    prompter->asked.clear();
    form->Save1Click();
    ASSERT_EQ(prompter->asked.size(), 1u);
    EXPECT_EQ(prompter->asked[0].kind, Kind::Information);
}

TEST_F(FormTest, TheBarFollowsAFileReplacedByRenameAndTellsOfADeletedOne)
{
    show();
    const QString file = write(QStringLiteral("r.csv"), "a;b\r\n");
    open(file, 1);

    // An editor's save: a new file renamed over the old one.
    runShell(QStringLiteral("printf 'n;m\\r\\n' > '%1.new' && mv '%1.new' '%1'").arg(file));
    ASSERT_TRUE(barShown(*form));
    EXPECT_TRUE(form->changedBar()->reloadButton()->isVisible());

    // Unmodified: Reload reads the new file without asking and the bar goes.
    prompter->asked.clear();
    form->ReloadChangedClick();
    EXPECT_TRUE(prompter->asked.empty());
    EXPECT_EQ(cell(0, 0), QStringLiteral("n"));
    EXPECT_FALSE(form->changedBar()->isVisible());

    // The watch was re-armed on the new file: a second change is seen too.
    runShell(QStringLiteral("printf 'p;q\\r\\n' >> '%1'").arg(file));
    ASSERT_TRUE(barShown(*form));

    // Modified: Reload asks, and No keeps the table.
    form->document().setCell(0, 0, "kept");
    prompter->answers = {false};
    form->ReloadChangedClick();
    ASSERT_FALSE(prompter->asked.empty());
    EXPECT_EQ(prompter->asked.back().text,
              QStringLiteral("The table has unsaved changes. Reload the file from the disk and lose them?"));
    EXPECT_EQ(cell(0, 0), QStringLiteral("kept"));

    form->changedBar()->hide();
    runShell(QStringLiteral("rm '%1'").arg(file));
    ASSERT_TRUE(barShown(*form));
    EXPECT_EQ(form->changedBar()->message(),
              QStringLiteral("\"%1\" was deleted or moved by another program.").arg(file));
    EXPECT_FALSE(form->changedBar()->reloadButton()->isVisible());
    // Nothing is there to lose: Save writes without asking.
    prompter->asked.clear();
    form->Save1Click();
    ASSERT_EQ(prompter->asked.size(), 1u);
    EXPECT_EQ(prompter->asked[0].kind, Kind::Information);
    EXPECT_EQ(read(QStringLiteral("r.csv")), QByteArray("kept;m\r\n"));
}
