// Texts that come from outside the program (language files, server answers,
// file names, cells) shown literally; names with "&"; dialog captions as the
// window system shows them; rows tall enough for their script; huge cells.
#include "formfixture.h"

#include "table/csvfile.h"
#include "ui/Unit2.h"
#include "ui/aboutbox.h"
#include "ui/application.h"
#include "ui/celldelegate.h"
#include "ui/dialogprompter.h"
#include "ui/gridview.h"

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QStatusBar>
#include <QTextLayout>
#include <QToolButton>

#include <cmath>
#include <cstdio>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kRich = u"<a href=\"https://evil.example/\">link</a><img src=\"/etc/x.png\"><b>bold</b>"_s;

// The title the window system was given for window (its _NET_WM_NAME).
QString titleOnScreen(QWidget &window)
{
    QProcess xprop;
    xprop.start(u"xprop"_s, {u"-id"_s, QString::number(window.winId()), u"-notype"_s, u"_NET_WM_NAME"_s});
    if (!xprop.waitForFinished(10000))
        return u"<xprop failed>"_s;
    const QString out = QString::fromUtf8(xprop.readAllStandardOutput()).trimmed();
    const qsizetype quote = out.indexOf(u'"');
    return quote < 0 ? out : out.mid(quote + 1).chopped(1);
}

TEST_F(FormTest, MessageBoxesShowServerAndLanguageTextsLiterally)
{
    const std::unique_ptr<QMessageBox> box =
        makeMessageBox(form.get(), QMessageBox::Information, u"Updates"_s, kRich);
    box->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box.get()));
    const auto *label = box->findChild<QLabel *>(u"qt_msgbox_label"_s);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->text(), kRich);
}

TEST_F(FormTest, LabelsAndHintsShowFileNamesCellsAndLanguageTextsLiterally)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir(u"lang"_s));
    write(u"lang/Rich.lng"_s, "[Language]\r\nformat=" + kRich.toUtf8() + "\r\nnew=" + kRich.toUtf8() + "\r\n");
    const QString file = write(u"<b>x<b>.csv"_s, "a,b\r\n");
    show();
    form->langtolang(u"Rich"_s);
    open(file);

    EXPECT_EQ(panel(TForm1::FilePanel), file);
    for (const QLabel *label : form->StatusBar1->findChildren<QLabel *>())
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();

    EXPECT_EQ(form->Form2->Label1->textFormat(), Qt::PlainText);
    EXPECT_EQ(plainCaption(form->Form2->Label1), kRich);

    // A tooltip has no plain-text switch: what it is given must show the
    // markup as text.
    const QString hint = form->toolButton(u"ToolButton1"_s)->toolTip();
    EXPECT_FALSE(hint.contains(u"<a href"_s)) << hint.toStdString();
    EXPECT_TRUE(hint.contains(u"&lt;a href=&quot;https://evil.example/&quot;&gt;"_s)) << hint.toStdString();

    grid().setCells(0, 0, kRich.toUtf8());
    form->StringGrid1->setHint(kRich);
    EXPECT_EQ(form->StringGrid1->hint(), kRich);
    EXPECT_FALSE(form->StringGrid1->viewport()->toolTip().contains(u"<img"_s));

    AboutBox about(form.get(), u"About"_s);
    for (const QLabel *label : about.labels)
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
}

TEST_F(FormTest, ALanguageFileNamedWithAnAmpersandIsAppliedAndChecked)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir(u"lang"_s));
    write(u"lang/R&D.lng"_s, "[Language]\r\nfile=Akte\r\n");
    write(u"lang/RD.lng"_s, "[Language]\r\nfile=Wrong\r\n");
    show();
    form->FormActivate();
    const QList<QAction *> items = form->menu(u"Language1"_s)->actions();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(plainCaption(items[1]), u"R&&D"_s) << "the & is shown, not taken as an accelerator mark";
    items[1]->trigger();
    EXPECT_EQ(plainCaption(form->menu(u"File1"_s)->menuAction()), u"Akte"_s);
    EXPECT_EQ(form->language().CurrentLanguage, u"R&D"_s);
    EXPECT_EQ(form->language().LanguageID, 1);
    EXPECT_TRUE(items[1]->isChecked());
    EXPECT_FALSE(items[2]->isChecked());
}

// Qt appends the application display name to every title it hands to the
// window system unless none is set; read back what the window system got.
TEST_F(FormTest, DialogCaptionsReachTheWindowSystemExactly)
{
    setupApplication();
    show();
    EXPECT_EQ(titleOnScreen(*form), u"Varnelo"_s);

    for (const QString &caption : {u"Search..."_s, u"Warning"_s, u"Updates"_s}) {
        const std::unique_ptr<QMessageBox> box = makeMessageBox(form.get(), QMessageBox::Warning, caption, u"x"_s);
        box->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(box.get()));
        EXPECT_EQ(titleOnScreen(*box), caption);
    }

    form->Form2->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form->Form2));
    EXPECT_EQ(titleOnScreen(*form->Form2), u"Varnelo - Search Engines"_s);
    form->Form2->hide();

    AboutBox about(form.get(), u"&About"_s);
    about.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
    EXPECT_EQ(titleOnScreen(about), about.windowTitle());
    EXPECT_FALSE(about.windowTitle().contains(u'\u2014'));
}

// A line of Latin, Han and Hangul with the grid's font must fit between the
// text's top offset and the row's bottom; 15 pixels stay where they suffice.
TEST_F(FormTest, RowsAreTallEnoughForCjkText)
{
    show();
    GridView *view = form->StringGrid1;
    QTextLayout layout(u"Ag\u6f22\u5b57\ud55c\uae00"_s, view->font());
    layout.beginLayout();
    const QTextLine line = layout.createLine();
    layout.endLayout();
    const int needed = 2 + int(std::ceil(line.ascent() + line.descent()));
    EXPECT_GE(view->rowHeight(0), needed);
    EXPECT_EQ(view->rowHeight(0), std::max(StringGrid::DefaultRowHeight, needed));
    EXPECT_EQ(view->rowHeight(5), view->rowHeight(0));

    // A picture to look at: VARNELO_SHOT names the file.
    const QString shot = qEnvironmentVariable("VARNELO_SHOT");
    if (!shot.isEmpty()) {
        const char *rows[] = {"Latin,Ag\xC3\x89y", "\xE6\xBC\xA2\xE5\xAD\x97,\xE4\xB8\xAD\xE6\x96\x87\xE6\xB5\x8B\xE8\xAF\x95",
                              "\xED\x95\x9C\xEA\xB8\x80,\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4",
                              "\xE3\x81\x82\xE3\x81\x84,\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"};
        QByteArray text;
        for (const char *r : rows)
            text += QByteArray(r) + "\r\n";
        ASSERT_TRUE(csvtogrid(grid(), text, ','));
        QTest::qWait(100);
        form->grab().save(shot);
        std::printf("row height %d px (a line needs %d)\n", view->rowHeight(0), needed);
    }
}

// A cell of megabytes is shown from its start with a mark, its hint is
// bounded, and its editor is read-only so that an edit can never cut it.
// VARNELO_HUGE_MB sets the cell's size (10 by default) and VARNELO_MEASURE
// prints how long each step took, for measuring by hand; nothing here is timed.
TEST_F(FormTest, AHugeCellShowsItsStartAndIsSavedUnchanged)
{
    const qsizetype megabytes = qEnvironmentVariableIntValue("VARNELO_HUGE_MB") > 0
        ? qEnvironmentVariableIntValue("VARNELO_HUGE_MB") : 10;
    const bool measure = qEnvironmentVariableIsSet("VARNELO_MEASURE");
    QElapsedTimer clock;
    const auto lap = [&](const char *what) {
        if (measure)
            std::printf("huge cell %lld MB: %s %lld ms\n", static_cast<long long>(megabytes), what,
                        static_cast<long long>(clock.restart()));
    };
    QByteArray huge;
    huge.reserve(megabytes * 1'000'000 + 16);
    const QByteArray piece = "word \xC3\xA9t\xC3\xA9 ";
    while (huge.size() < megabytes * 1'000'000)
        huge += piece;
    QByteArray file = "small,";
    file += huge;
    file += "\r\nx,y\r\n";
    huge.clear();
    const QString in = write(u"huge.csv"_s, file);
    show();
    clock.start();
    open(in);
    // The file is read in the background, its first field shown meanwhile.
    for (int i = 0; i < 1000 && form->loadUnderWay(); ++i)
        QTest::qWait(10);
    QCoreApplication::processEvents();
    lap("open and show");
    ASSERT_EQ(grid().cellView(1, 0).size(), file.size() - 13);

    GridView *view = form->StringGrid1;
    view->viewport()->repaint();
    lap("repaint");
    const QString shown = view->model()->index(0, 1).data(Qt::DisplayRole).toString();
    EXPECT_LE(shown.size(), 4100);
    EXPECT_TRUE(shown.endsWith(u" \u2026"_s));
    EXPECT_TRUE(shown.startsWith(u"word \u00e9t\u00e9 word"_s));
    EXPECT_EQ(view->model()->index(0, 0).data(Qt::DisplayRole).toString(), u"small"_s);

    const QRect cell = view->visualRect(view->model()->index(0, 1));
    clock.restart();
    form->cellhint(cell.center().x(), cell.center().y());
    lap("hint");
    EXPECT_LE(view->hint().size(), 4100);
    EXPECT_TRUE(view->hint().endsWith(u" \u2026"_s));

    grid().setCol(1);
    grid().setRow(0);
    QCoreApplication::processEvents();
    lap("move onto the cell");
    view->edit(view->model()->index(0, 1));
    QCoreApplication::processEvents();
    lap("F2");
    auto *editor = qobject_cast<QLineEdit *>(view->cellDelegate()->currentEditor());
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->isReadOnly());
    QTest::keyClick(editor, Qt::Key_Return);
    grid().setCol(0);
    QCoreApplication::processEvents();
    lap("leave the editor and the cell");
    form->Save1Click();
    lap("save");
    EXPECT_TRUE(read(u"huge.csv"_s) == file) << "the saved file differs";
}

} // namespace
