/*
 * Checks how the window lists language files, switches its texts and takes up a stored choice. The
 * tests write small .lng files, or copy the shipped ones, into the lang folder of the test
 * directory; activating the form then adds them to the Language menu after English.
 * expectEveryText() goes through the text table and compares what the main window shows for a
 * target with what the language should give. Files must be in place before the form lists them,
 * and a test that starts from stored settings writes settings.cfg first and then calls restart().
 */
#include "formfixture.h"

#include "table/filetable.h"

#include "language/languagetexts.h"
#include "base/fileio.h"
#include "base/memorybudget.h"
#include "language/texttable.h"
#include "ui/Unit2.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

#include <functional>
#include <utility>

namespace {

using namespace Qt::Literals::StringLiterals;
using language::TargetKind;

// The item, caption and mark lists all follow menu order, so a position means the same item in
// each of them. English is at 0, and the position of a chosen file is the LanguageID the tests
// expect.
class LanguageTest : public FormTest
{
protected:
    void SetUp() override
    {
        FormTest::SetUp();
        // The folder starts out empty, so a test lists just the languages it puts there itself.
        ASSERT_TRUE(QDir(dir.path()).mkdir(u"lang"_s));
    }

    // The name serves as file name and as menu caption. The section line is added here, so the
    // body holds nothing but key=text lines.
    void writeLanguage(const QString &name, const QByteArray &body)
    {
        write(u"lang/"_s + name + u".lng"_s, "[Language]\r\n" + body);
    }

    // A file that gives every key the text prefix + key.
    void writeEveryKey(const QString &name, const QString &prefix)
    {
        // With the prefix "it:" the key file becomes the line file=it:file. A text then tells both
        // its language and its key, which exposes a target wired to the wrong key.
        QByteArray body;
        for (const language::TextEntry &entry : language::textTable())
            body += (entry.key.toString() + u'=' + prefix + entry.key.toString() + u"\r\n"_s).toUtf8();
        writeLanguage(name, body);
    }

    // Reads the menu afresh on each call, because activation adds items to it.
    QList<QAction *> languageItems() const { return form->menu(u"Language1")->actions(); }

    QStringList languageCaptions() const
    {
        QStringList out;
        for (const QAction *item : languageItems())
            out.append(plainCaption(item));
        return out;
    }

    // Comparing the whole list proves that the right item is checked and that no other one is.
    QList<bool> languageMarks() const
    {
        QList<bool> out;
        for (const QAction *item : languageItems())
            out.append(item->isChecked());
        return out;
    }

    // Where the window shows the target's text now; empty name: not a
    // component of the main window.
    QString shown(const language::TextTarget &target) const
    {
        // A caption can belong to an action or to a submenu, so both are looked up in turn. Hints
        // are read from tool button tooltips, and messages through the form's own text().
        switch (target.kind) {
        case TargetKind::Caption:
            if (QAction *item = form->findAction(target.name))
                return plainCaption(item);
            if (QMenu *submenu = form->menu(target.name))
                return plainCaption(submenu->menuAction());
            // A marker instead of an empty string lets a failure tell an unknown name from a text
            // that is blank.
            return u"<missing>"_s;
        case TargetKind::Hint:
            if (QToolButton *button = form->toolButton(target.name))
                return button->toolTip();
            return u"<missing>"_s;
        case TargetKind::Message:
            return form->text(target.name);
        }
        return {};
    }

    // Every target of the main window against expected(key); the search
    // dialog's own components are checked where it is.
    void expectEveryText(const std::function<QString(const language::TextEntry &)> &expected) const
    {
        for (const language::TextEntry &entry : language::textTable()) {
            for (const language::TextTarget &target : entry.targets()) {
                if (target.name.startsWith(u"Form2."))
                    continue;
                // EXPECT, not ASSERT, so one run reports all the targets that differ, each by
                // name.
                EXPECT_EQ(shown(target), expected(entry)) << target.name.toString().toStdString();
            }
        }
    }

    // A new window that reads the settings.cfg written since.
    void restart()
    {
        // The old window is destroyed before the new one is built, so the two do not exist side by
        // side.
        form.reset();
        form = newForm();
        auto fake = std::make_unique<FakePrompter>();
        // The plain pointer is taken before the move, since fake is empty afterwards and the form
        // owns the prompter from then on.
        prompter = fake.get();
        form->setPrompter(std::move(fake));
    }

    // Shows the window first, as the stored language is applied at show, then calls the activation
    // handler itself so that the files are listed whatever the window manager does.
    void activate()
    {
        show();
        form->FormActivate();
    }
};

} // namespace

TEST_F(LanguageTest, FilesAreListedInOrderAndChoosingOneSwitchesEveryText)
{
    // Italian is written before German, so the order expected below cannot come from the order of
    // writing.
    writeEveryKey(u"Italian"_s, u"it:"_s);
    writeEveryKey(u"German"_s, u"de:"_s);
    activate();
    EXPECT_EQ(languageCaptions(), (QStringList{u"English"_s, u"German"_s, u"Italian"_s}));
    EXPECT_EQ(languageMarks(), (QList<bool>{true, false, false}));
    EXPECT_TRUE(form->action(u"English1")->isEnabled());

    // Position 2 is Italian, after English at 0 and German at 1.
    languageItems().at(2)->trigger();
    EXPECT_EQ(form->language().LanguageID, 2);
    EXPECT_EQ(form->language().CurrentLanguage, u"Italian"_s);
    EXPECT_EQ(languageMarks(), (QList<bool>{false, false, true}));
    expectEveryText([](const language::TextEntry &e) { return u"it:"_s + e.key.toString(); });
    ASSERT_NE(form->Form2, nullptr);
    // The title keeps its fixed start and takes just the part after it from the language file. The
    // search dialog's texts are checked here because expectEveryText() skips them.
    EXPECT_EQ(form->Form2->windowTitle(), u"Varnelo - it:searchengines"_s);
    EXPECT_EQ(plainCaption(form->Form2->Label1), u"it:format"_s);
    EXPECT_EQ(plainCaption(form->Form2->Button1), u"it:save"_s);
    EXPECT_EQ(plainCaption(form->Form2->Button2), u"it:cancel"_s);

    // Switches from one file to another without English in between, so no Italian text may be left
    // over.
    languageItems().at(1)->trigger();
    EXPECT_EQ(form->language().LanguageID, 1);
    EXPECT_EQ(languageMarks(), (QList<bool>{false, true, false}));
    expectEveryText([](const language::TextEntry &e) { return u"de:"_s + e.key.toString(); });

    form->action(u"English1")->trigger();
    EXPECT_EQ(form->language().LanguageID, 0);
    EXPECT_EQ(form->language().CurrentLanguage, u"English"_s);
    EXPECT_EQ(languageMarks(), (QList<bool>{true, false, false}));
    expectEveryText([](const language::TextEntry &e) { return e.english.toString(); });
    EXPECT_EQ(form->Form2->windowTitle(), u"Varnelo - Search Engines"_s);
    EXPECT_EQ(plainCaption(form->Form2->Button2), u"Cancel"_s);

    // Later activations leave the menu as it is.
    form->FormActivate();
    EXPECT_EQ(languageItems().size(), 3);
}

TEST_F(LanguageTest, AFileHoldingOnlySavedChangesThatMessageAlone)
{
    writeLanguage(u"Short"_s, "saved=Gespeichert: %s\r\n");
    activate();
    languageItems().at(1)->trigger();
    EXPECT_EQ(form->text(u"saved"), u"Gespeichert: %s"_s);
    // Keys the file does not give must fall back to English, not to an empty text.
    expectEveryText([](const language::TextEntry &e) {
        return e.key == u"saved" ? u"Gespeichert: %s"_s : e.english.toString();
    });
}

TEST_F(LanguageTest, AChosenFileThatHasGoneGivesEnglishUnderItsName)
{
    writeEveryKey(u"Gone"_s, u"x:"_s);
    activate();
    // The file goes after it was listed, so the menu still offers it.
    ASSERT_TRUE(QFile::remove(path(u"lang/Gone.lng"_s)));
    languageItems().at(1)->trigger();
    // The choice keeps its name, position and check mark although the texts shown are the English
    // ones.
    EXPECT_EQ(form->language().CurrentLanguage, u"Gone"_s);
    EXPECT_EQ(form->language().LanguageID, 1);
    EXPECT_EQ(languageMarks(), (QList<bool>{false, true}));
    expectEveryText([](const language::TextEntry &e) { return e.english.toString(); });
}

TEST_F(LanguageTest, TheStoredLanguageIsAppliedAtShowAndItsItemCheckedAtActivation)
{
    writeEveryKey(u"German"_s, u"de:"_s);
    writeEveryKey(u"Italian"_s, u"it:"_s);
    // Section and keys are in a different case here than in the tests below, so reading them must
    // not depend on case.
    write(u"settings.cfg"_s, "[language]\r\nCURRENT=Italian\r\nid=2\r\n");
    restart();
    // A window manager would otherwise activate the window as it maps it.
    form->setAttribute(Qt::WA_ShowWithoutActivating);
    show();
    expectEveryText([](const language::TextEntry &e) { return u"it:"_s + e.key.toString(); });
    // Only English is listed before the first activation, and it is not the
    // language. A window manager may still have activated the window as it
    // mapped it; then that first activation has come already.
    if (!form->isActiveWindow()) {
        // Italian is in use but has no item yet, so the single English item has to be unchecked.
        EXPECT_EQ(languageMarks(), QList<bool>{false});
    }
    form->FormActivate();
    EXPECT_EQ(languageMarks(), (QList<bool>{false, false, true}));
    EXPECT_EQ(form->language().LanguageID, 2);
}

TEST_F(LanguageTest, AfterTheFilesChangedTheLanguageInUseIsChecked)
{
    // Italian was item 2 when the settings were saved; French came since.
    writeEveryKey(u"French"_s, u"fr:"_s);
    writeEveryKey(u"German"_s, u"de:"_s);
    writeEveryKey(u"Italian"_s, u"it:"_s);
    write(u"settings.cfg"_s, "[Language]\r\nCurrent=Italian\r\nID=2\r\n");
    restart();
    activate();
    EXPECT_EQ(languageMarks(), (QList<bool>{false, false, false, true}));
    // The ID follows the item to its new place.
    EXPECT_EQ(form->language().LanguageID, 3);
    EXPECT_EQ(plainCaption(form->menu(u"File1")->menuAction()), u"it:file"_s);
}

TEST_F(LanguageTest, AStoredPositionThatIsNoItemChecksNothing)
{
    // The language in use has lost its file, and its position is past the end.
    writeEveryKey(u"German"_s, u"de:"_s);
    // No file bears the stored name, and position 5 lies beyond the two items at 0 and 1.
    write(u"settings.cfg"_s, "[Language]\r\nCurrent=Gone\r\nID=5\r\n");
    restart();
    activate();
    EXPECT_EQ(languageMarks(), (QList<bool>{false, false}));
    // The stored position is left as it was, neither clamped to the last item nor reset to 0.
    EXPECT_EQ(form->language().LanguageID, 5);
    EXPECT_EQ(plainCaption(form->menu(u"File1")->menuAction()), u"File"_s);
}

TEST_F(LanguageTest, FirstRunIsEnglishWithTheEnglishItemChecked)
{
    writeEveryKey(u"German"_s, u"de:"_s);
    activate();
    // Before any choice the name is empty, unlike after a click on the English item, which sets it
    // to "English". English is checked in both cases.
    EXPECT_EQ(form->language().CurrentLanguage, QString());
    EXPECT_EQ(form->language().LanguageID, 0);
    EXPECT_EQ(languageMarks(), (QList<bool>{true, false}));
    expectEveryText([](const language::TextEntry &e) { return e.english.toString(); });
}

TEST_F(LanguageTest, OpeningTheMenuBeforeTheWindowIsActiveListsTheFiles)
{
    writeEveryKey(u"German"_s, u"de:"_s);
    show();
    // Emitting the signal stands in for opening the menu. The second emission and the activation
    // after it must not list the file again.
    emit form->menu(u"Language1")->aboutToShow();
    EXPECT_EQ(languageCaptions(), (QStringList{u"English"_s, u"German"_s}));
    emit form->menu(u"Language1")->aboutToShow();
    form->FormActivate();
    EXPECT_EQ(languageItems().size(), 2);
}

// Qt's own buttons and dialogs follow the language file's language; one Qt
// has no translation for keeps English.
TEST_F(LanguageTest, QtsOwnTextsFollowTheLanguage)
{
    // The files translate a single key, so the change in Qt's own texts has to follow from the
    // language's name.
    writeLanguage(u"German"_s, "file=Datei\r\n");
    writeLanguage(u"French"_s, "file=Fichier\r\n");
    writeLanguage(u"Klingon"_s, "file=De'wI'\r\n");
    // A function, not a stored string, because the translation has to be looked up again after
    // each switch.
    const auto cancel = [] { return QCoreApplication::translate("QPlatformTheme", "Cancel"); };
    activate();
    form->langtolang(u"German"_s);
    EXPECT_EQ(cancel(), u"Abbrechen"_s);
    form->langtolang(u"French"_s);
    EXPECT_EQ(cancel(), u"Annuler"_s);
    form->langtolang(u"Klingon"_s);
    EXPECT_EQ(cancel(), u"Cancel"_s);
    // German is chosen once more so that English has a real translation to take away.
    form->langtolang(u"German"_s);
    form->English1Click();
    EXPECT_EQ(cancel(), u"Cancel"_s);
}

TEST_F(LanguageTest, TheShippedTranslationsLoad)
{
    for (const QString &name : {u"French"_s, u"German"_s}) {
        const QString from = QStringLiteral(VARNELO_SOURCE_DIR "/lang/") + name + u".lng"_s;
        ASSERT_TRUE(QFile::copy(from, path(u"lang/"_s + name + u".lng"_s))) << from.toStdString();
    }
    activate();
    EXPECT_EQ(languageCaptions(), (QStringList{u"English"_s, u"French"_s, u"German"_s}));

    // Positions 1 and 2 are French and German. German comes last and is still in use after the
    // loop, which the final check relies on.
    for (const int item : {1, 2}) {
        languageItems().at(item)->trigger();
        const QString name = languageCaptions().at(item);
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(form->language().CurrentLanguage, name);
        const LanguageTexts texts = loadLanguage(path(u"lang/"_s + name + u".lng"_s));
        int translated = 0;
        for (const language::TextEntry &entry : language::textTable()) {
            EXPECT_FALSE(texts.text(entry.key).isEmpty()) << entry.key.toString().toStdString();
            // The replacement character marks bytes that did not decode, such as a file saved in
            // another encoding.
            EXPECT_FALSE(texts.text(entry.key).contains(QChar::ReplacementCharacter));
            if (texts.text(entry.key) != entry.english)
                ++translated;
        }
        // Some words are the same in both languages, so not all entries have to differ. With 80
        // entries the bound is 80 * 3 / 4 = 60, and at least 61 must be translated.
        EXPECT_GT(translated, int(language::textTable().size()) * 3 / 4);
        expectEveryText([&texts](const language::TextEntry &e) { return texts.text(e.key); });
    }
    EXPECT_EQ(plainCaption(form->action(u"Open1")), u"Öffnen..."_s);
}

TEST_F(LanguageTest, TheAddedTextsAreTranslatedAndTheUndoCaptionNamesTheStepInTheLanguage)
{
    for (const QString &name : {u"French"_s, u"German"_s}) {
        const QString from = QStringLiteral(VARNELO_SOURCE_DIR "/lang/") + name + u".lng"_s;
        ASSERT_TRUE(QFile::copy(from, path(u"lang/"_s + name + u".lng"_s))) << from.toStdString();
        const LanguageTexts texts = loadLanguage(path(u"lang/"_s + name + u".lng"_s));
        // Leaves out as many leading entries as textTable() has, since the test before this one
        // covers that table. The entries after them must all differ from English.
        for (const language::TextEntry &entry : language::allTexts().subspan(language::textTable().size()))
            EXPECT_NE(texts.text(entry.key), entry.english) << name.toStdString() << ' ' << entry.key.toString().toStdString();
    }
    activate();
    QGuiApplication::clipboard()->setText(u"x"_s);
    // The paste creates the undo step whose name appears in the caption.
    form->Paste1Click();
    EXPECT_EQ(plainCaption(form->action(u"Undo1")), u"Undo Paste"_s);
    languageItems().at(2)->trigger();
    // The step was made while English was in use, so its name has to be translated when the
    // language changes, not fixed when the step is made.
    EXPECT_EQ(plainCaption(form->action(u"Undo1")), u"Rückgängig: Einfügen"_s);
    // Nothing has been undone, so Redo shows the bare word without a step name.
    EXPECT_EQ(plainCaption(form->action(u"Redo1")), u"Wiederholen"_s);
    EXPECT_EQ(form->toolButton(u"ToolButton17")->toolTip(), u"Rückgängig"_s);
}

TEST_F(LanguageTest, MessagesBeyondTheDocumentedOnesSpeakTheLanguage)
{
    const QString from = QStringLiteral(VARNELO_SOURCE_DIR "/lang/German.lng");
    ASSERT_TRUE(QFile::copy(from, path(u"lang/German.lng"_s)));
    activate();
    form->langtolang(u"German"_s);
    // Each case pairs the start of the expected message with the action that provokes it. Amounts
    // that can vary come later in the text, so the start is enough.
    const std::pair<const char *, std::function<void()>> cases[] = {
        {"Nicht genug Speicher: Dies braucht etwa ", [&] {
             // A budget of 1 makes the sort ask for more than it may have. It is lifted again at
             // once, before the next case runs.
             memorybudget::setCap(1);
             form->sortClick();
             memorybudget::setCap(memorybudget::Unlimited);
         }},
        {"Die Tabelle hat 6 Spalten und 65537 Zeilen.", [&] {
             // One row more than 65536, which the export answers with a message giving the table's
             // size.
             grid().setRowCount(65537);
             prompter->files.push_back({path(u"big"_s), 1});
             form->Export1Click();
             grid().setRowCount(24);
         }},
    };
    for (const auto &[start, run] : cases) {
        SCOPED_TRACE(start);
        // Cleared for each case, so that back() cannot return the message of the case before.
        prompter->asked.clear();
        run();
        // ASSERT, because back() on an empty list is undefined.
        ASSERT_FALSE(prompter->asked.empty());
        EXPECT_TRUE(prompter->asked.back().text.startsWith(QString::fromUtf8(start)))
            << prompter->asked.back().text.toStdString();
    }
}

// The core gave the reason a file could not be read in English only.
TEST_F(LanguageTest, AFileThatCannotBeReadGivesItsReasonInTheLanguage)
{
    const QString from = QStringLiteral(VARNELO_SOURCE_DIR "/lang/German.lng");
    ASSERT_TRUE(QFile::copy(from, path(u"lang/German.lng"_s)));
    activate();
    form->langtolang(u"German"_s);
    // Three million bytes, against a budget of 1 << 20 = 1048576 in the first case below.
    const QString big = write(u"big.csv"_s, QByteArray(3'000'000, 'x'));
    // Raises the failure signal directly, so these faults can be tested without bringing about the
    // real conditions.
    const auto refused = [&](Fault fault) { emit form->document().loadFailed(fileio::openRefused(big, fault)); };
    const std::pair<const char *, std::function<void()>> cases[] = {
        {"Nicht genug Speicher: Die Tabelle braucht etwa ", [&] {
             memorybudget::setCap(1 << 20);
             // Forces the table into memory, where the budget counts, instead of leaving the
             // choice of storage open. Both settings are put back afterwards for the cases that
             // follow.
             filestore::force(filestore::Choice::Memory);
             open(big);
             filestore::force(filestore::Choice::Auto);
             memorybudget::setCap(memorybudget::Unlimited);
         }},
        {"Nicht genug Speicher.", [&] { refused(Fault::OutOfMemory); }},
        {"Die Datei hat zu viele Zeilen.", [&] { refused(Fault::TooManyLines); }},
        {"Abgebrochen.", [&] { refused(Fault::Cancelled); }},
    };
    for (const auto &[reason, run] : cases) {
        SCOPED_TRACE(reason);
        prompter->asked.clear();
        run();
        ASSERT_FALSE(prompter->asked.empty());
        const QString text = prompter->asked.back().text;
        // The sentence around the reason is still English here; the part after the file name must
        // be in German.
        EXPECT_TRUE(text.startsWith(u"Cannot open file \""_s + big + u"\". "_s + QString::fromUtf8(reason)))
            << text.toStdString();
        // Looks for words of the English reasons, in case one was appended after the German text.
        EXPECT_FALSE(text.contains(u"memory"_s) || text.contains(u"lines"_s)) << text.toStdString();
    }
}
