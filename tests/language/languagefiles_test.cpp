/*
 * Checks how language files are found, listed, read and matched to a menu, and that the shipped
 * translations are complete. Most reading tests write a small file into a temporary program
 * folder, load it through loadLanguage or LanguageTexts::load and compare single texts with the
 * English defaults. The listing tests fill one or two lang folders and compare names and paths.
 * The last suite runs once per shipped file and checks its raw bytes before its texts.
 */
#include "base/inifile.h"
#include "base/programfolder.h"
#include "language/languagefiles.h"
#include "language/languagetexts.h"
#include "language/texttable.h"
#include "tests/settings/settingstestsupport.h"

#include <QDir>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using settingstest::readBytes;
using settingstest::writeBytes;

namespace {

// Google Test builds a new fixture for each test, so every test starts with an empty temporary
// folder in the role of the program folder, and no file leaks into the next.
class LanguageFileTest : public ::testing::Test
{
protected:
    // The trailing slash matters: the path functions get the folder in this form, as in "/opt/v/"
    // giving "/opt/v/lang/German.lng".
    QString program() const { return dir.path() + u'/'; }
    // Writes the bytes unchanged, so a test controls line ends and encoding itself. Calling it
    // again with the same name replaces the file. A failed write is recorded by the EXPECT, but
    // the path is still returned and the test goes on.
    QString lang(const QByteArray &bytes, const QString &name = u"Test"_s)
    {
        QDir(dir.path()).mkpath(u"lang"_s);
        const QString path = language::languageFilePath(program(), name);
        EXPECT_TRUE(writeBytes(path, bytes));
        return path;
    }
    QTemporaryDir dir;
};

// tests/data/lang/Broken.lng: a key before any section, the section name in
// lower case, a Windows-1252 text, an empty text, a quoted text, and a second
// [Language] section.
TEST(LanguageFileFixture, ABrokenFileGivesWhatTheProfileRulesRead)
{
    const LanguageTexts texts = loadLanguage(QStringLiteral(VARNELO_TEST_DATA "/lang/Broken.lng"));
    EXPECT_EQ(texts.text(u"save"), u"Save"_s) << "a key outside the section is no text";
    EXPECT_EQ(texts.text(u"open"), u"\u00D6ffnen..."_s);
    EXPECT_EQ(texts.text(u"new"), QString());
    EXPECT_EQ(texts.text(u"saved"), u"Datei %s gespeichert."_s);
    EXPECT_EQ(texts.text(u"exit"), u"Exit"_s) << "only the first section counts";
    EXPECT_EQ(texts.text(u"file"), u"File"_s);
}

// Walking the whole table shows that a key missing from the file falls back to its own default.
// The quotes around %s stay because they do not enclose the whole value.
TEST_F(LanguageFileTest, AFileHoldingOnlySavedChangesOnlyThatMessage)
{
    const LanguageTexts english;
    const LanguageTexts texts = loadLanguage(lang("[Language]\r\nsaved=Datei \"%s\" gespeichert.\r\n"));
    for (const language::TextEntry &e : language::textTable()) {
        if (e.key == u"saved")
            EXPECT_EQ(texts.text(e.key), u"Datei \"%s\" gespeichert."_s);
        else
            EXPECT_EQ(texts.text(e.key), english.text(e.key)) << e.key.toString().toStdString();
    }
}

// A key that is present with nothing after "=" counts as translated to an empty text; only an
// absent key gives the default. The two blanks after "saved=" are trimmed away, so it ends up
// empty too.
TEST_F(LanguageFileTest, AnEmptyValueGivesEmptyTextNotTheDefault)
{
    const LanguageTexts texts = loadLanguage(lang("[Language]\r\nfile=\r\nsaved=  \r\n"));
    EXPECT_TRUE(texts.text(u"file").isEmpty());
    EXPECT_TRUE(texts.text(u"saved").isEmpty());
    EXPECT_EQ(texts.text(u"edit"), u"Edit"_s);
}

// Loading must start again from the defaults instead of merging: "Datei" from the first load has
// to vanish when the second file does not exist.
TEST_F(LanguageFileTest, AMissingFileGivesEveryDefaultAndReplacesAnEarlierLanguage)
{
    LanguageTexts texts;
    texts.load(lang("[Language]\r\nfile=Datei\r\n"));
    EXPECT_EQ(texts.text(u"file"), u"Datei"_s);
    texts.load(language::languageFilePath(program(), u"Gone"_s));
    EXPECT_EQ(texts.text(u"file"), u"File"_s);
    texts.load(language::languageFilePath(program(), QString()));
    EXPECT_EQ(texts.text(u"file"), u"File"_s) << "a first run asks for lang/.lng";
}

// Section and key names match in any case, and a key may share its section's name. The quotes
// enclosing the whole "Format" value are removed.
TEST_F(LanguageFileTest, OnlyTheSectionLanguageIsReadWhateverTheCase)
{
    const LanguageTexts texts = loadLanguage(lang("[Other]\r\nedit=Nope\r\n[LANGUAGE]\r\nFILE=Datei\r\n"
                                                  "language=Sprache\r\nFormat=\"Format: Name|Adresse\"\r\n"));
    EXPECT_EQ(texts.text(u"edit"), u"Edit"_s);
    EXPECT_EQ(texts.text(u"file"), u"Datei"_s);
    EXPECT_EQ(texts.text(u"Language"), u"Sprache"_s);
    EXPECT_EQ(texts.text(u"format"), u"Format: Name|Adresse"_s);
}

// The byte C0 never occurs in valid UTF-8, so the file has to be read in the eight-bit encoding,
// where it is "À". The space after it also ends the hex escape in the literal.
TEST_F(LanguageFileTest, LegacyEightBitFilesStillRead)
{
    const LanguageTexts texts = loadLanguage(lang("[Language]\r\nfile=Fichier\r\nabout=\xC0 propos...\r\n"));
    EXPECT_EQ(texts.text(u"about"), u"À propos..."_s);
}

// The stored text keeps its "&" marks for the menu; they are removed only when the caption is
// built.
TEST_F(LanguageFileTest, TheDialogCaptionHasNoAcceleratorMarks)
{
    const LanguageTexts texts = loadLanguage(lang("[Language]\r\nsearchengines=&Such&maschinen\r\n"));
    EXPECT_EQ(texts.text(u"searchengines"), u"&Such&maschinen"_s);
    EXPECT_EQ(texts.searchEngineDialogCaption(), u"Varnelo - Suchmaschinen"_s);
}

// Here "&&" is not an escape for a literal ampersand: both characters go, so "E&n&&glish&" becomes
// "English".
TEST(LanguageNames, StripAcceleratorsRemovesEveryAmpersand)
{
    EXPECT_EQ(language::stripAccelerators(u"&German"_s), u"German"_s);
    EXPECT_EQ(language::stripAccelerators(u"E&n&&glish&"_s), u"English"_s);
    EXPECT_EQ(language::stripAccelerators(u"Plain"_s), u"Plain"_s);
}

TEST(LanguageNames, TheFileLiesInTheLangFolder)
{
    EXPECT_EQ(language::languageFilePath(u"/opt/v/"_s, u"German"_s), u"/opt/v/lang/German.lng"_s);
    EXPECT_EQ(language::languageFilePath(u"/opt/v/"_s, QString()), u"/opt/v/lang/.lng"_s);
    EXPECT_EQ(language::languageFolder(u"/opt/v/"_s), u"/opt/v/lang/"_s);
}

TEST_F(LanguageFileTest, TheListingIsSortedAndKeepsOddNamesHiddenFilesAndFolders)
{
    // The helper appends ".lng" to each name, so "double.lng" is stored as "double.lng.lng".
    for (const QString &name : {u"Italian"_s, u"German"_s, u"pt-BR"_s, u"2 Deutsch (Schweiz)"_s,
                                u"Español"_s, u".hidden"_s, u"double.lng"_s})
        lang("[Language]\r\n", name);
    writeBytes(dir.filePath(u"lang/Upper.LNG"_s), "[Language]\r\n");
    QDir(dir.path()).mkpath(u"lang/Folder.lng"_s);
    writeBytes(dir.filePath(u"lang/readme.txt"_s), "not a language");
    writeBytes(dir.filePath(u"lang/German.lng.bak"_s), "not a language");

    // The order ignores case, which puts "pt-BR" before "Upper.LNG". The suffix is matched in any
    // case but removed only in lower case, and "double.lng.lng" comes out as "double".
    // "German.lng.bak" is left out because the suffix must stand at the end.
    EXPECT_EQ(language::listLanguageNames(language::languageFolder(program())),
              (QStringList{u".hidden"_s, u"2 Deutsch (Schweiz)"_s, u"double"_s, u"Español"_s, u"Folder"_s,
                           u"German"_s, u"Italian"_s, u"pt-BR"_s, u"Upper.LNG"_s}));
}

// Two cases in turn: first the lang folder does not exist, then it exists but is empty.
TEST_F(LanguageFileTest, NoFolderOrNoMatchListsNothing)
{
    EXPECT_TRUE(language::listLanguageNames(language::languageFolder(program())).isEmpty());
    QDir(dir.path()).mkpath(u"lang"_s);
    EXPECT_TRUE(language::listLanguageNames(language::languageFolder(program())).isEmpty());
}

TEST(LanguageNames, PerUserTheUsersFilesAreListedBesideTheShippedOnesAndWin)
{
    QTemporaryDir root;
    const ProgramFolders folders{root.path() + u"/cfg/"_s, root.path() + u"/usr/"_s, root.path() + u"/data/"_s,
                                 {}};
    const QStringList langFolders = language::languageFolders(folders);
    // The per-user folder must come first, since the order decides which file wins. This is an
    // ASSERT because the lines below index both entries.
    ASSERT_EQ(langFolders, (QStringList{root.path() + u"/data/lang/"_s, root.path() + u"/usr/lang/"_s}));
    for (const QString &folder : langFolders)
        QDir().mkpath(folder);
    for (const char *name : {"German.lng", "French.lng"})
        writeBytes(langFolders[1] + QLatin1StringView(name), "[Language]\r\n");
    for (const char *name : {"german.lng", "German.lng", "Klingon.lng"})
        writeBytes(langFolders[0] + QLatin1StringView(name), "[Language]\r\n");

    // "German" lies in both folders and is listed once, while "german" differs in case and stays
    // an entry of its own.
    EXPECT_EQ(language::listLanguageNames(langFolders),
              (QStringList{u"French"_s, u"German"_s, u"german"_s, u"Klingon"_s}));
    EXPECT_EQ(language::findLanguageFile(langFolders, u"German"_s), langFolders[0] + u"German.lng"_s);
    EXPECT_EQ(language::findLanguageFile(langFolders, u"French"_s), langFolders[1] + u"French.lng"_s);
    // A name found in neither folder still gives a path, the one in the last folder; loading that
    // missing file then yields the defaults.
    EXPECT_EQ(language::findLanguageFile(langFolders, u"Gone"_s), langFolders[1] + u"Gone.lng"_s);

    // With no per-user data folder only one lang folder results, so the same files are not
    // searched twice.
    const ProgramFolders portable{u"/opt/v/"_s, u"/opt/v/"_s, {}, u"/opt/v/"_s};
    EXPECT_EQ(language::languageFolders(portable), QStringList{u"/opt/v/lang/"_s});
}

// Menu items are compared without their "&" marks, so "It&alian" matches "Italian". The id is the
// position in the menu, here 2; the third argument comes back only when nothing matches.
TEST(LanguageChecks, TheMatchingItemIsCheckedAndGivesLanguageId)
{
    const QStringList menu = {u"&English"_s, u"German"_s, u"It&alian"_s};
    auto r = language::languageChecks(menu, u"Italian"_s, 0);
    EXPECT_EQ(r.checked, (QList<bool>{false, false, true}));
    EXPECT_EQ(r.languageId, 2);

    r = language::languageChecks(menu, u"English"_s, 2);
    EXPECT_EQ(r.checked, (QList<bool>{true, false, false}));
    EXPECT_EQ(r.languageId, 0);

    // First show: only English is in the menu, so LanguageID stays as read.
    r = language::languageChecks({u"English"_s}, u"German"_s, 1);
    EXPECT_EQ(r.checked, QList<bool>{false});
    EXPECT_EQ(r.languageId, 1);

    r = language::languageChecks(menu, QString(), 1);
    EXPECT_EQ(r.checked, (QList<bool>{false, false, false}));
    EXPECT_EQ(r.languageId, 1);
}

// The shipped translations: every key, CR LF, UTF-8, placeholders kept.
class ShippedLanguage : public ::testing::TestWithParam<const char *>
{
};

TEST_P(ShippedLanguage, TranslatesEveryKey)
{
    // tests/data need not exist, so the path is cleaned as text.
    const QString path = QDir::cleanPath(QStringLiteral(VARNELO_TEST_DATA "/../../lang/") + QString::fromLatin1(GetParam()));
    const QByteArray bytes = readBytes(path);
    ASSERT_FALSE(bytes.isEmpty()) << path.toStdString();

    QStringDecoder utf8(QStringDecoder::Utf8);
    // The decoder works only when its result is turned into a QString, so this must come before
    // hasError is asked.
    const QString text = utf8(bytes);
    EXPECT_FALSE(utf8.hasError()) << "UTF-8";
    EXPECT_FALSE(bytes.startsWith("\xEF\xBB\xBF")) << "no byte-order mark";
    // Equal counts of LF and of CR LF mean that no LF stands alone; the next line says the same of
    // CR.
    EXPECT_EQ(bytes.count('\n'), bytes.count("\r\n"));
    EXPECT_EQ(bytes.count('\r'), bytes.count("\r\n"));
    EXPECT_TRUE(bytes.endsWith("\r\n"));

    const IniFile ini(path);
    const LanguageTexts english;
    const LanguageTexts texts = loadLanguage(path);
    int same = 0;
    for (const language::TextEntry &e : language::textTable()) {
        const std::string key = e.key.toString().toStdString();
        // Asked of the file itself, because LanguageTexts would cover a missing key with the
        // English default and hide the gap.
        EXPECT_TRUE(ini.valueExists(u"Language", e.key)) << key;
        const QString t = texts.text(e.key);
        EXPECT_FALSE(t.isEmpty()) << key;
        EXPECT_EQ(t.count(u"%s"_s), english.text(e.key).count(u"%s"_s)) << key;
        // Counting every "%" also catches a placeholder damaged into something else or a stray
        // percent sign, which the "%s" count alone would miss.
        EXPECT_EQ(t.count(u'%'), english.text(e.key).count(u'%')) << key;
        same += t == english.text(e.key) ? 1 : 0;
    }
    // Some words are the same in both languages, so up to seven texts may equal the English ones.
    EXPECT_LT(same, 8) << "a real translation, not a copy";
    EXPECT_TRUE(texts.text(u"format").contains(u'|'));
    EXPECT_TRUE(texts.text(u"associated").contains(u"(*.csv)"_s));
}

// A further shipped translation is checked only once its file name is added here.
INSTANTIATE_TEST_SUITE_P(Files, ShippedLanguage, ::testing::Values("German.lng", "French.lng"));

} // namespace
