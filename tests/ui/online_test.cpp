/*
 * Drives the form's online commands and .csv association, then checks what reached the desktop,
 * the disk and the message boxes. The fixture registers a catcher for four URL schemes, so an
 * address the form opens ends up in a list instead of a browser. A scripted prompter stands in for
 * the user: its dialogAction runs against the dialog, and each prompt is recorded in asked. The
 * search tests write search.egs first, then start and activate a form, because the menu is built
 * at the first activation. The association tests also move the home and XDG folders to a temporary
 * place.
 */
#include "formfixture.h"

#include "base/maker.h"
#include "online/association.h"
#include "online/searchengines.h"
#include "ui/Unit2.h"
#include "ui/aboutbox.h"

#include <QAction>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QUrl>

using namespace Qt::Literals::StringLiterals;

namespace {

// Takes the addresses the window asks the desktop to open.
class UrlCatcher final : public QObject
{
    Q_OBJECT

public:
    // In the order of opening. It grows for the whole test, so a test with several steps clears it
    // in between.
    QList<QUrl> urls;

public slots:
    // QDesktopServices calls this by the name given at registration, so it must stay a slot called
    // open that takes one QUrl.
    void open(const QUrl &url) { urls.append(url); }
};

// Handlers are registered for one scheme at a time. An address with a scheme missing here would go
// to the real desktop while the tests run.
const QStringList kSchemes{u"http"_s, u"https"_s, u"mailto"_s, u"file"_s};

// Each test gets a fresh fixture and so a fresh catcher with an empty list.
class OnlineTest : public FormTest
{
protected:
    void SetUp() override
    {
        // The base goes first here and last in TearDown, so the handlers are in place for the body
        // of the test and removed before the base cleans up.
        FormTest::SetUp();
        for (const QString &scheme : kSchemes)
            QDesktopServices::setUrlHandler(scheme, &catcher, "open");
    }

    void TearDown() override
    {
        // The registration is process-wide and points at this fixture's catcher, so it has to go
        // before the catcher is destroyed.
        for (const QString &scheme : kSchemes)
            QDesktopServices::unsetUrlHandler(scheme);
        FormTest::TearDown();
    }

    // A window started over the given search.egs, its menu built as at the
    // first activation.
    void startWithEngines(const QByteArray &file, int engineIndex = 0)
    {
        // The file must be on disk before FormActivate below, which reads it to build the menu.
        write(u"search.egs"_s, file);
        form = newForm();
        // A new form needs its own prompter. The form takes over ownership, and the raw pointer
        // kept here is for scripting answers and reading what was asked.
        auto fake = std::make_unique<FakePrompter>();
        prompter = fake.get();
        form->setPrompter(std::move(fake));
        // Set before the activation, because that step uses the index to choose the checked item
        // and the search address.
        form->state.engines.EngineIndex = engineIndex;
        form->FormActivate();
    }

    void setCell(const QByteArray &text)
    {
        // The search takes its text from the selected cell, so filling the cell is not enough:
        // column and row are moved to it as well.
        grid().setCells(0, 0, text);
        grid().setCol(0);
        grid().setRow(0);
    }

    QStringList openedAddresses() const
    {
        // The fully encoded form keeps %26 or %20 visible. A decoded form could hide a character
        // that was sent unescaped.
        QStringList out;
        for (const QUrl &url : catcher.urls)
            out.append(url.toString(QUrl::FullyEncoded));
        return out;
    }

    // One menu item reduced to what the tests compare. The defaulted equality lets whole vectors
    // be compared at once, and GoogleTest finds PrintTo by argument lookup, so a mismatch prints
    // readable items.
    struct MenuEntry {
        QString caption; // "-" for a separator
        // Taken from the action's data. The engine menu stores the one-based line number of
        // search.egs here, so lines that make no item leave gaps.
        int tag;
        bool checked;
        bool operator==(const MenuEntry &) const = default;
        friend void PrintTo(const MenuEntry &e, std::ostream *out)
        {
            *out << e.caption.toStdString() << '/' << e.tag << (e.checked ? "/checked" : "");
        }
    };

    std::vector<MenuEntry> menuEntries() const
    {
        // Menu order is kept. A separator's own text is ignored and replaced by "-".
        std::vector<MenuEntry> out;
        for (const QAction *a : form->PopupMenu1->actions())
            out.push_back({a->isSeparator() ? u"-"_s : a->text(), a->data().toInt(), a->isChecked()});
        return out;
    }

    size_t count(FakePrompter::Kind kind) const
    {
        // Looks at the current prompter's record, which starts again whenever startWithEngines
        // replaces the form.
        return size_t(std::count_if(prompter->asked.begin(), prompter->asked.end(),
                                    [kind](const FakePrompter::Asked &a) { return a.kind == kind; }));
    }

    // The registered handlers hold its address, so it lives as long as the fixture.
    UrlCatcher catcher;
};

// The built-in engine list in its file form. It makes four menu items: Google at 0, a separator at
// 1, Bing at 2 and Yahoo at 3.
const QByteArray kDefaultFile = searchengines::engineFileBytes(searchengines::defaultLines());

TEST_F(OnlineTest, EveryOnlineCommandIsEnabled)
{
    for (const char16_t *name : {u"Searchonline1", u"SearchEngines1", u"Associatedcsvfiles1", u"About1",
                                 u"Homepage1", u"Email1", u"Checkversion1"})
        EXPECT_TRUE(form->action(name)->isEnabled()) << QString::fromUtf16(name).toStdString();
    EXPECT_TRUE(form->toolButton(u"ToolButton14")->isEnabled());
    // The pointers are compared: the button must open the very menu that is rebuilt later, not a
    // copy that would go stale.
    EXPECT_EQ(form->toolButton(u"ToolButton14")->menu(), form->PopupMenu1);
}

struct SearchCase {
    int engineIndex;
    QByteArray cell;
    QString address;
};

// Each case starts a new window, since the engine index is read at activation. In the first case
// "a&b #1" must arrive as a%26b%20%231: left bare, the & would start a second query key and the #
// a fragment.
TEST_F(OnlineTest, SearchOnlineOpensTheEngineWithTheCellPercentEncoded)
{
    const SearchCase cases[] = {
        // The cell cannot add a query key or a fragment, and an https engine stays https.
        {0, "a&b #1", u"https://www.google.com/search?q=a%26b%20%231"_s},
        {2, "x/y?z=1", u"https://www.bing.com/results.aspx?q=x%2Fy%3Fz%3D1"_s},
        // The engine written without a scheme gets http://; text is sent as UTF-8.
        {3, "M\xc3\xbcller", u"http://search.yahoo.com/search?p=M%C3%BCller"_s},
    };
    for (const SearchCase &c : cases) {
        SCOPED_TRACE(c.engineIndex);
        startWithEngines(kDefaultFile, c.engineIndex);
        setCell(c.cell);
        // The list is shared by the cases, so without this the second comparison would also see
        // the first address.
        catcher.urls.clear();
        form->Searchonline1Click();
        EXPECT_EQ(openedAddresses(), QStringList{c.address});
    }
}

TEST_F(OnlineTest, ToolbarButtonSearchesAndShortcutIsCtrlI)
{
    startWithEngines(kDefaultFile);
    setCell("csv");
    // Clicking the button must give the same result as calling the menu command directly.
    form->toolButton(u"ToolButton14")->click();
    EXPECT_EQ(openedAddresses(), QStringList{u"https://www.google.com/search?q=csv"_s});
    EXPECT_EQ(form->action(u"Searchonline1")->shortcut(), QKeySequence(u"Ctrl+I"_s));
}

TEST_F(OnlineTest, NothingOpensForAnEmptyCellOrWithoutEngines)
{
    startWithEngines(kDefaultFile);
    setCell("");
    // The engine is valid here, so the empty cell alone is what stops the search.
    form->Searchonline1Click();
    EXPECT_TRUE(catcher.urls.isEmpty());

    // No search.egs: no menu, no engine, nothing to open.
    QFile::remove(path(u"search.egs"_s));
    form = newForm();
    form->FormActivate();
    EXPECT_TRUE(form->PopupMenu1->actions().isEmpty());
    // This time the cell has text, so the lack of an engine is what stops the search.
    setCell("text");
    form->Searchonline1Click();
    EXPECT_TRUE(catcher.urls.isEmpty());
}

TEST_F(OnlineTest, EngineMenuFollowsTheFileLines)
{
    // A line of blanks makes no item but keeps the later tags. Each item
    // searches with its own line: "Go" is not taken for the Google line, and
    // "A&B" (shown with a literal "&") is not taken for "AB docs".
    startWithEngines("Go|https://go.example/?q=\r\n\r\n   \r\nA&B|https://amp.example/?q=\r\n"
                     "Google|https://google.example/?q=\r\nno bar here\r\nAB docs|https://ab.example/?q=\r\n");
    // The tags are line numbers: the empty second line becomes the separator, the blank third is
    // skipped, and the sixth has no bar and makes no item, hence the step from 5 to 7. The
    // ampersand is doubled so that the menu shows it instead of taking it as a shortcut mark.
    const std::vector<MenuEntry> built{{u"Go"_s, 1, true},    {u"-"_s, 2, false},
                                       {u"A&&B"_s, 4, false}, {u"Google"_s, 5, false},
                                       {u"AB docs"_s, 7, false}};
    EXPECT_EQ(menuEntries(), built);
    EXPECT_EQ(form->engines().EngineIndex, 0);
    EXPECT_EQ(form->engines().SearchUrl, u"https://go.example/?q="_s);

    // Position 2 counts the separator: Go is 0, the separator 1, A&B 2.
    form->PopupMenu1->actions().at(2)->trigger();
    EXPECT_EQ(form->engines().SearchUrl, u"https://amp.example/?q="_s);
    // EngineIndex is the position in the menu, not the tag: A&B has tag 4 but index 2.
    EXPECT_EQ(form->engines().EngineIndex, 2);
    const std::vector<MenuEntry> afterClick{{u"Go"_s, 1, false},  {u"-"_s, 2, false},
                                            {u"A&&B"_s, 4, true}, {u"Google"_s, 5, false},
                                            {u"AB docs"_s, 7, false}};
    EXPECT_EQ(menuEntries(), afterClick);
    // Lines that make no item are still kept in the list. The seven include the empty line, the
    // blank one and the one without a bar.
    EXPECT_EQ(form->engines().EngineLines.size(), 7);

    setCell("x");
    form->Searchonline1Click();
    EXPECT_EQ(openedAddresses(), QStringList{u"https://amp.example/?q=x"_s});
}

TEST_F(OnlineTest, StoredEngineIndexOnASeparatorOrOutOfRangeSelectsNothing)
{
    // With the four default items, 1 is the separator, 4 is one past the end and -1 lies before
    // the start.
    for (const int index : {1, 4, -1}) {
        SCOPED_TRACE(index);
        startWithEngines(kDefaultFile, index);
        for (const MenuEntry &entry : menuEntries())
            EXPECT_FALSE(entry.checked);
        EXPECT_TRUE(form->engines().SearchUrl.isEmpty());
        // The stored value is left as it was, not reset to a valid engine.
        EXPECT_EQ(form->engines().EngineIndex, index);
    }
}

TEST_F(OnlineTest, LaterActivationsLeaveTheMenuAlone)
{
    startWithEngines(kDefaultFile);
    // A rebuild from this file would leave a single item, so the count of four below shows that
    // the second activation did not read it.
    write(u"search.egs"_s, "Other|https://other.example/?q=\r\n");
    form->FormActivate();
    EXPECT_EQ(form->PopupMenu1->actions().size(), 4);
}

TEST_F(OnlineTest, SearchEngineDialogLayout)
{
    TForm2 *dialog = form->Form2;
    ASSERT_NE(dialog, nullptr);
    // The dialog already exists before the command is used, but stays hidden.
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->windowTitle(), u"Varnelo - Search Engines"_s);
    EXPECT_EQ(dialog->size(), QSize(304, 227));
    // Equal minimum and maximum sizes mean the user cannot resize the dialog, so the fixed
    // geometry below holds.
    EXPECT_EQ(dialog->minimumSize(), dialog->maximumSize());
    EXPECT_EQ(dialog->Label1->pos(), QPoint(8, 8));
    EXPECT_EQ(plainCaption(dialog->Label1), u"Format: Name|Url"_s);
    EXPECT_TRUE(dialog->Label1->font().bold());
    EXPECT_EQ(dialog->Memo1->geometry(), QRect(0, 32, 304, 153));
    EXPECT_EQ(dialog->Button1->geometry(), QRect(48, 192, 89, 25));
    EXPECT_EQ(plainCaption(dialog->Button1), u"Save"_s);
    EXPECT_EQ(dialog->Button2->geometry(), QRect(160, 192, 97, 25));
    EXPECT_EQ(plainCaption(dialog->Button2), u"Cancel"_s);
    EXPECT_EQ(dialog->font(), form->font());
    // The memo separates lines with a single line feed, while the file uses CR LF.
    EXPECT_EQ(dialog->Memo1->toPlainText(), searchengines::defaultLines().join(u'\n'));
}

TEST_F(OnlineTest, SavingTheEngineListRebuildsTheMenu)
{
    // Runs in place of the user while the dialog is up. The cast is unchecked, so it holds only as
    // long as this command shows a TForm2.
    prompter->dialogAction = [](QDialog &d) {
        auto &dialog = static_cast<TForm2 &>(d);
        dialog.Memo1->setPlainText(u"Wiki|https://wiki.example/?s=\nDocs|docs.example/?q="_s);
        dialog.Button1->click();
    };
    form->SearchEngines1Click();
    ASSERT_EQ(count(FakePrompter::Kind::Dialog), 1u);
    EXPECT_EQ(prompter->asked.front().caption, u"Varnelo - Search Engines"_s);
    // The memo's line feeds become CR LF, and the last line gets one too although the memo text
    // did not end with a break.
    EXPECT_EQ(read(u"search.egs"_s), QByteArray("Wiki|https://wiki.example/?s=\r\nDocs|docs.example/?q=\r\n"));
    const std::vector<MenuEntry> built{{u"Wiki"_s, 1, true}, {u"Docs"_s, 2, false}};
    EXPECT_EQ(menuEntries(), built);
    EXPECT_EQ(form->engines().SearchUrl, u"https://wiki.example/?s="_s);

    // A second save replaces the items instead of adding to them.
    prompter->dialogAction = [](QDialog &d) { static_cast<TForm2 &>(d).Button1->click(); };
    // The index is kept across the rebuild, so the second item, Docs, becomes the checked one.
    form->state.engines.EngineIndex = 1;
    form->SearchEngines1Click();
    const std::vector<MenuEntry> rebuilt{{u"Wiki"_s, 1, false}, {u"Docs"_s, 2, true}};
    EXPECT_EQ(menuEntries(), rebuilt);
    EXPECT_EQ(form->engines().SearchUrl, u"http://docs.example/?q="_s);
}

// The dialog object is reused between openings, which is why unsaved text is still in the memo the
// second time.
TEST_F(OnlineTest, CancelKeepsFileAndMenuButTheEditedTextStays)
{
    startWithEngines(kDefaultFile);
    QString seenAtSecondOpening;
    prompter->dialogAction = [](QDialog &d) {
        auto &dialog = static_cast<TForm2 &>(d);
        dialog.Memo1->setPlainText(u"Edited|https://edited.example/?q="_s);
        dialog.Button2->click();
    };
    form->SearchEngines1Click();
    // This action reads the memo and presses neither button. It captures by reference, so the
    // string has to outlive the second call below.
    prompter->dialogAction = [&](QDialog &d) {
        seenAtSecondOpening = static_cast<TForm2 &>(d).Memo1->toPlainText();
    };
    form->SearchEngines1Click();
    EXPECT_EQ(seenAtSecondOpening, u"Edited|https://edited.example/?q="_s);
    // Compared byte for byte, so even a rewrite with other line ends would show.
    EXPECT_EQ(read(u"search.egs"_s), kDefaultFile);
    EXPECT_EQ(form->PopupMenu1->actions().size(), 4);
    EXPECT_EQ(form->engines().SearchUrl, u"https://www.google.com/search?q="_s);
}

TEST_F(OnlineTest, FailedSaveShowsTheErrorAndKeepsTheDialogOpen)
{
    // A folder where the file should be cannot be replaced by a file.
    ASSERT_TRUE(QDir(dir.path()).mkdir(u"search.egs"_s));
    // Neither Accepted nor Rejected has this value, so a result of Rejected also proves that the
    // action ran.
    int result = -1;
    prompter->dialogAction = [&](QDialog &d) {
        auto &dialog = static_cast<TForm2 &>(d);
        dialog.Memo1->setPlainText(u"Mine|https://mine.example/?q="_s);
        dialog.Button1->click();
        // Read inside the action, right after the click. Accepted here would mean that Save had
        // closed the dialog in spite of the error.
        result = dialog.result();
    };
    form->SearchEngines1Click();
    EXPECT_EQ(result, int(QDialog::Rejected));
    ASSERT_EQ(count(FakePrompter::Kind::Error), 1u);
    // Entry 0 is the dialog itself. The error comes second because it is raised while the dialog
    // is still open.
    const FakePrompter::Asked &error = prompter->asked.at(1);
    EXPECT_EQ(error.caption, u"Varnelo"_s);
    EXPECT_TRUE(error.text.startsWith(u"Cannot create file \""_s + path(u"search.egs"_s) + u"\". "_s))
        << error.text.toStdString();
    EXPECT_EQ(form->Form2->Memo1->toPlainText(), u"Mine|https://mine.example/?q="_s);
}

TEST_F(OnlineTest, ContactLinks)
{
    form->Homepage1Click();
    form->Email1Click();
    // Stops the test here if an address is missing, because the lines below index the list.
    ASSERT_EQ(catcher.urls.size(), 2);
    EXPECT_EQ(catcher.urls[0], QUrl(QString::fromUtf8(maker::WebAddress)));
    EXPECT_EQ(catcher.urls[1].scheme(), u"mailto"_s);
    EXPECT_EQ(catcher.urls[1].path(), QString::fromUtf8(maker::EmailAddress));
    // Decoded, so the space in the subject compares as a space and not as %20.
    EXPECT_EQ(catcher.urls[1].query(QUrl::FullyDecoded), u"subject=Varnelo v2.0"_s);
}

TEST_F(OnlineTest, AboutBox)
{
    // What one label must look like; the array below lists them from top to bottom.
    struct Expected {
        // The smallest y allowed, not an exact one, since a wrapped line above may push the label
        // down.
        int top;
        int points;
        bool underline;
        QColor color;
        QString text;
    };
    const Expected expected[] = {
        {10, 14, false, QColor(1, 96, 199), u"Varnelo v2.2"_s},
        {40, 10, false, QColor(240, 116, 1), u"Quennet - "_s + QString::fromUtf8(maker::AuthorName)},
        {60, 10, true, QColor(0, 0, 0), u"Thanks to:"_s},
        {80, 8, false, QColor(102, 102, 102), QString::fromUtf8(maker::ThanksLine1)},
        {95, 8, false, QColor(102, 102, 102), QString::fromUtf8(maker::ThanksLine2)},
    };
    // The box takes its caption from the action's text without the shortcut mark, so "&About..."
    // must show up as "Varnelo About..." below.
    form->action(u"About1")->setText(u"&About..."_s);
    // The checks sit inside the action, so without this flag the test would pass if the box were
    // never shown.
    bool inspected = false;
    prompter->dialogAction = [&](QDialog &d) {
        inspected = true;
        auto &box = static_cast<AboutBox &>(d);
        EXPECT_EQ(box.palette().color(QPalette::Window), QColor(238, 238, 238));
        EXPECT_EQ(box.minimumSize(), box.maximumSize());
        // The expected array is indexed by the same counter, so it needs an entry for each of the
        // LabelCount labels.
        for (int i = 0; i < AboutBox::LabelCount; ++i) {
            SCOPED_TRACE(i);
            const QLabel *label = box.labels[size_t(i)];
            const Expected &e = expected[i];
            EXPECT_EQ(label->x(), 0);
            // A line that wraps pushes the ones below it down instead of hiding them.
            EXPECT_GE(label->y(), e.top);
            if (i > 0) {
                EXPECT_GT(label->y(), box.labels[size_t(i - 1)]->geometry().bottom());
            }
            if (label->wordWrap()) {
                EXPECT_GE(label->height(), label->heightForWidth(label->width()));
            }
            EXPECT_EQ(label->width(), 290);
            EXPECT_EQ(label->font().pointSize(), e.points);
            EXPECT_TRUE(label->font().bold());
            EXPECT_EQ(label->font().underline(), e.underline);
            EXPECT_EQ(label->palette().color(QPalette::WindowText), e.color);
            // Tested as a bit, because the alignment value may carry a vertical flag too.
            EXPECT_TRUE(label->alignment() & Qt::AlignHCenter);
            EXPECT_EQ(label->text(), e.text);
            EXPECT_LE(label->geometry().bottom(), box.height());
        }
    };
    form->About1Click();
    EXPECT_TRUE(inspected);
    ASSERT_EQ(count(FakePrompter::Kind::Dialog), 1u);
    EXPECT_EQ(prompter->asked.front().caption, u"Varnelo About..."_s);
    // Built for each showing and gone afterwards.
    EXPECT_EQ(form->findChild<AboutBox *>(), nullptr);
}

// Association under a temporary home, with the XDG places inside it.
class AssociationTest : public OnlineTest
{
protected:
    void SetUp() override
    {
        // The form is set up before the variables change, so the association has to look up its
        // folders when the command runs, not when the form is made.
        OnlineTest::SetUp();
        ASSERT_TRUE(home.isValid());
        for (const char *name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"})
            saved.push_back({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
        qputenv("HOME", home.path().toLocal8Bit());
        qputenv("XDG_DATA_HOME", (home.path() + u"/data"_s).toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", (home.path() + u"/config"_s).toLocal8Bit());
    }

    // GoogleTest calls this even if SetUp stopped at its assertion. The saved list is then empty
    // and nothing is restored.
    void TearDown() override
    {
        // The environment belongs to the whole process, so later tests would otherwise write to a
        // deleted folder. A variable that was not set is removed, not left empty.
        for (const Saved &s : saved) {
            if (s.set)
                qputenv(s.name, s.value);
            else
                qunsetenv(s.name);
        }
        OnlineTest::TearDown();
    }

    // A missing file and an empty one both give an empty array, so callers that need the file to
    // exist check the content as well.
    QByteArray homeFile(const QString &relative) const
    {
        QFile file(home.filePath(relative));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    struct Saved {
        // Not a copy; it points at the string literals in SetUp, which live as long as the
        // program.
        const char *name;
        QByteArray value;
        // Needed because qgetenv gives an empty value both for an unset variable and for one set
        // to nothing.
        bool set;
    };
    std::vector<Saved> saved;
    // The folder and what the association wrote there are deleted together with the fixture.
    QTemporaryDir home;
};

// The tests use these by position: 0 is the desktop entry, 1 the application icon, 2 the icon for
// the file type and 3 the list of defaults.
const QStringList kAssociationFiles{u"data/applications/example.quennet.varnelo.desktop"_s,
                                    u"data/icons/hicolor/scalable/apps/varnelo.svg"_s,
                                    u"data/icons/hicolor/scalable/mimetypes/text-csv.svg"_s,
                                    u"config/mimeapps.list"_s};

TEST_F(AssociationTest, WritesTheEntryTheDefaultAndTheIconsTheSameEachTime)
{
    // Another type's default stays.
    QDir(home.path()).mkpath(u"config"_s);
    QFile list(home.filePath(u"config/mimeapps.list"_s));
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    list.write("[Default Applications]\ntext/plain=editor.desktop\n");
    // Closing flushes the text, so the command finds the full file to merge into.
    list.close();

    form->Associatedcsvfiles1Click();
    ASSERT_EQ(prompter->asked.size(), 1u);
    EXPECT_EQ(prompter->asked[0].kind, FakePrompter::Kind::Information);
    EXPECT_EQ(prompter->asked[0].caption, u"File Association"_s);
    EXPECT_EQ(prompter->asked[0].text, u"The (*.csv) files successfully Varnelo they were associated."_s);

    const QByteArray entry = homeFile(kAssociationFiles[0]);
    // The template is read from the source tree and filled with this test program's path, since
    // that is the running application here.
    QFile desktopTemplate(QStringLiteral(VARNELO_SOURCE_DIR "/resources/varnelo.desktop.in"));
    ASSERT_TRUE(desktopTemplate.open(QIODevice::ReadOnly));
    EXPECT_EQ(entry, association::desktopEntry(desktopTemplate.readAll(), QCoreApplication::applicationFilePath()))
        << "the package's entry and the user's come from one template";
    EXPECT_TRUE(entry.contains("MimeType=text/csv;")) << entry.constData();
    QFile appIcon(u":/icons/varnelo.svg"_s);
    ASSERT_TRUE(appIcon.open(QIODevice::ReadOnly));
    EXPECT_EQ(homeFile(kAssociationFiles[1]), appIcon.readAll());
    EXPECT_FALSE(homeFile(kAssociationFiles[2]).isEmpty());
    const QByteArray mimeApps = homeFile(kAssociationFiles[3]);
    EXPECT_TRUE(mimeApps.contains("text/plain=editor.desktop\n")) << mimeApps.constData();
    EXPECT_TRUE(mimeApps.contains("text/csv=example.quennet.varnelo.desktop")) << mimeApps.constData();

    // The second run must leave each file byte for byte the same; a default or section added twice
    // would show up here.
    std::vector<QByteArray> first;
    for (const QString &file : kAssociationFiles)
        first.push_back(homeFile(file));
    form->Associatedcsvfiles1Click();
    EXPECT_EQ(count(FakePrompter::Kind::Information), 2u);
    for (size_t i = 0; i < first.size(); ++i)
        EXPECT_EQ(homeFile(kAssociationFiles[qsizetype(i)]), first[i]) << i;
}

TEST_F(AssociationTest, AnUnwritableApplicationsFolderShowsTheErrorAndNoSuccess)
{
    QDir(home.path()).mkpath(u"data"_s);
    // A plain file takes the place of the applications folder, so the folder cannot be made.
    QFile blocker(home.filePath(u"data/applications"_s));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    form->Associatedcsvfiles1Click();
    ASSERT_EQ(prompter->asked.size(), 1u);
    EXPECT_EQ(prompter->asked[0].kind, FakePrompter::Kind::Error);
    EXPECT_EQ(prompter->asked[0].caption, u"Varnelo"_s);
    EXPECT_FALSE(prompter->asked[0].text.isEmpty());
    EXPECT_EQ(count(FakePrompter::Kind::Information), 0u);
    // The failure has to come before the default is written, or the list would name a desktop
    // entry that does not exist.
    EXPECT_FALSE(QFile::exists(home.filePath(u"config/mimeapps.list"_s)));
}

} // namespace

#include "online_test.moc"

TEST_F(OnlineTest, TheAboutBoxIs300By150OutsideWithOneLineLabels)
{
    bool shown = false;
    prompter->dialogAction = [&](QDialog &d) {
        auto &box = static_cast<AboutBox &>(d);
        for (const QLabel *label : box.labels) {
            SCOPED_TRACE(label->text().toStdString());
            const QFontMetrics metrics(label->font());
            // A height of exactly one text line shows that the label has not wrapped, and the next
            // check that its text fits the width.
            EXPECT_EQ(label->height(), metrics.height());
            EXPECT_LE(metrics.horizontalAdvance(label->text()), label->width());
        }
        // The outer size includes the window frame, which is known only once the window is on
        // screen, so the box is really shown.
        box.show();
        shown = QTest::qWaitForWindowExposed(&box);
        // The window system may report the frame a little after the window appears, so the
        // comparison is retried for a while.
        QTRY_COMPARE(box.frameGeometry().size(), QSize(300, 150));
        box.hide();
    };
    form->About1Click();
    EXPECT_TRUE(shown);
}
