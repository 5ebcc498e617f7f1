/*
 * Checks the dialog that tells, before saving, how the file on the disk would change. The review
 * helper triggers the menu action while the fake prompter reads the dialog's summary and list into
 * a Shown, which the tests then compare with known edits. One test follows a file through edit,
 * save and another edit; the other takes a table that never had a file.
 */
#include "formfixture.h"

#include "ui/reviewchangesdialog.h"

#include <QAction>
#include <QMenu>
#include <QString>
#include <QTableWidget>

namespace {

// A copy of the dialog's texts, so that they can be checked after the dialog is gone.
struct Shown {
    QString summary;
    std::vector<QStringList> rows;
};

// Runs File > Review changes... and takes down what its dialog shows.
Shown review(TForm1 &form, FakePrompter &prompter)
{
    Shown shown;
    prompter.dialogAction = [&shown](QDialog &dialog) {
        auto &review = dynamic_cast<ReviewChangesDialog &>(dialog);
        shown.summary = review.summary();
        const QTableWidget *list = review.list();
        for (int r = 0; r < list->rowCount(); ++r) {
            QStringList row;
            // Reads each cell without a null check, so the list has to hold an item even where the
            // text is empty, as the old row number of an added row is.
            for (int c = 0; c < ReviewChangesDialog::ColumnCount; ++c)
                row << list->item(r, c)->text();
            shown.rows.push_back(row);
        }
    };
    form.action(u"ReviewChanges1")->trigger();
    // The action holds a reference to the local shown, so it must not outlive this call.
    prompter.dialogAction = nullptr;
    return shown;
}

} // namespace

TEST_F(FormTest, ReviewChangesListsWhatSaveWouldWriteAndWritesNothing)
{
    const QByteArray text = "a;b\r\nc;d\r\ne;f\r\n";
    const QString file = write(QStringLiteral("r.csv"), text);
    open(file, 1);

    // Placed with the save commands, before Export.
    ASSERT_NE(form->menu(u"File1"), nullptr);
    const QList<QAction *> items = form->menu(u"File1")->actions();
    const qsizetype at = items.indexOf(form->action(u"ReviewChanges1"));
    ASSERT_GE(at, 0);
    // value() gives a null pointer outside the list, so a command placed first or last fails the
    // comparison and does not crash.
    EXPECT_EQ(items.value(at - 1), form->action(u"SaveVisible1"));
    EXPECT_EQ(items.value(at + 1), form->action(u"Export1"));
    EXPECT_EQ(plainCaption(form->action(u"ReviewChanges1")), u"Review changes..."_qs);

    // Row 1 is changed and a row 3 added behind the last, so rows 0 and 2 are the two that stay
    // byte for byte.
    form->document().setCell(1, 1, "mine \"x\"");
    form->document().insertRows(3, 1, u"stepinsertrow");
    form->document().setCell(0, 3, "new");
    const Shown edited = review(*form, *prompter);
    EXPECT_TRUE(edited.summary.contains(u"Rows that stay byte for byte: 2"_qs)) << edited.summary.toStdString();
    EXPECT_TRUE(edited.summary.contains(u"Rows written anew: 1"_qs)) << edited.summary.toStdString();
    EXPECT_TRUE(edited.summary.contains(u"Rows added: 1"_qs)) << edited.summary.toStdString();
    EXPECT_TRUE(edited.summary.contains(u"Rows removed: 0"_qs)) << edited.summary.toStdString();
    ASSERT_EQ(edited.rows.size(), 2u);
    // The list counts rows from 1, so document row 1 is shown as 2. The new text is written as in
    // the file: quoted, with the inner quotes doubled. An added row has no old number and no old
    // text.
    EXPECT_EQ(edited.rows[0], (QStringList{u"Rewritten"_qs, u"2"_qs, u"2"_qs, u"c;d"_qs, u"c;\"mine \"\"x\"\"\""_qs}));
    EXPECT_EQ(edited.rows[1], (QStringList{u"Added"_qs, QString(), u"4"_qs, QString(), u"new;"_qs}));
    EXPECT_EQ(read(QStringLiteral("r.csv")), text);
    EXPECT_TRUE(form->document().isModified());

    // Saved, the file is what Save would write again.
    form->Save1Click();
    const Shown saved = review(*form, *prompter);
    EXPECT_TRUE(saved.summary.contains(u"Save would write the file exactly as it is on the disk."_qs)) << saved.summary.toStdString();
    EXPECT_TRUE(saved.rows.empty());

    // Changed after the save, the figures say what they compare with.
    form->document().setCell(0, 0, "A");
    const Shown again = review(*form, *prompter);
    EXPECT_TRUE(again.summary.startsWith(
        u"The table was saved since it was read; the rows are compared with the file as it was read."_qs))
        << again.summary.toStdString();
}

TEST_F(FormTest, ReviewChangesOfAnUntitledTableCountsEveryRowAsAdded)
{
    form->document().setCell(0, 0, "x");
    const Shown shown = review(*form, *prompter);
    EXPECT_TRUE(shown.summary.startsWith(u"The table was not read from a file: Save writes every row anew.\nRows added: 24"_qs))
        << shown.summary.toStdString();
    // One cell was typed, yet the 24 rows of a new table count as added, the empty ones too. The
    // first has six columns, hence five commas after the x.
    ASSERT_EQ(shown.rows.size(), 24u);
    EXPECT_EQ(shown.rows[0][ReviewChangesDialog::NewTextColumn], u"x,,,,,"_qs);
}
