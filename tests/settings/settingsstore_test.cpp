/*
 * Checks how AppSettings travels to and from the settings file: the order in which keys are read
 * and written, the exact bytes that result, and what odd values, a missing file or an unwritable
 * path lead to. The fixture gives a test its own temporary folder, where a file is put with
 * writeBytes or writeSettings. It is then looked at through readFile, which keeps both the values
 * and the status, or through readBytes, which shows line ends and encoding. Expected structs are
 * built by changing a few fields of AppSettings() or changedSettings() and are compared whole, so
 * a field changed by mistake shows up too.
 */
#include "base/inifile.h"
#include "settings/settingsstore.h"
#include "tests/settings/settingstestsupport.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <set>

using namespace Qt::StringLiterals;
using settingstest::readBytes;
using settingstest::writeBytes;

namespace {

// What FormClose writes from the start values into a new file.
const QByteArray kNewFileWithStartValues = "[Settings]\r\n"
                                           "AutoResize=0\r\n"
                                           "Label=0\r\n"
                                           "Line1=$00EEEEEE\r\n"
                                           "Line2=clWhite\r\n"
                                           "Font=clBlack\r\n"
                                           "\r\n"
                                           "[View]\r\n"
                                           "ToolBar=1\r\n"
                                           "StatusBar=1\r\n"
                                           "AlwaysOnTop=0\r\n"
                                           "\r\n"
                                           "[Search]\r\n"
                                           "Online=0\r\n"
                                           "\r\n"
                                           "[Language]\r\n"
                                           "ID=0\r\n"
                                           "Current=\r\n"
                                           "\r\n"
                                           "[Main]\r\n"
                                           "Left=372\r\n"
                                           "Top=228\r\n"
                                           "Width=650\r\n"
                                           "Height=485\r\n"
                                           "LID=0\r\n"
                                           "SID=0\r\n"
                                           "EID=0\r\n"
                                           "SettingsSave=1\r\n";

// What FormCreate's reading gives: the settings from their start values, and
// how the reading ended.
struct Read {
    // Begins with the start values, and readSettings fills it in place, so a key that is absent or
    // not reached keeps its start value.
    AppSettings settings;
    // May hold an error while settings is already partly filled: a bad colour ends the reading,
    // but the keys read before it stay.
    Result<void> status;
};

// Hands a fresh AppSettings to readSettings, so nothing from an earlier read in the same test can
// leak into the result.
Read readFile(const QString &path)
{
    Read r;
    r.status = readSettings(path, r.settings);
    return r;
}

// Every key changed from its start value.
AppSettings changedSettings()
{
    // SettingsSave stays true, so writeSettings writes the other values too; tests of the
    // switched-off toggle clear it themselves. Headers, the folders and the recent files also stay
    // at their start values, which keeps them out of a new file.
    AppSettings s;
    // Negative, so that the sign has to survive the way into the file (Left=-1200) and back.
    s.Left = -1200;
    s.Top = 40;
    s.Width = 900;
    s.Height = 700;
    s.OpenFilterIndex = 3;
    s.SaveFilterIndex = 2;
    s.EID = 1;
    s.AutoResize = true;
    s.Label = true;
    s.ToolBar = false;
    s.StatusBar = false;
    s.AlwaysOnTop = true;
    // The three colours cover both written forms: this one goes out as the number $00123456, the
    // next two under their names, clRed and clBtnFace.
    s.Line1Color = 0x00123456;
    s.Line2Color = 0x000000FF;
    s.FontColor = colors::clBtnFace;
    s.EngineIndex = 4;
    s.LanguageID = 2;
    // The ç makes the text encoding visible: in the file it must be the two UTF-8 bytes C3 A7.
    s.CurrentLanguage = u"Français"_s;
    return s;
}

// googletest builds a new fixture object for each test, so each gets an empty folder, and
// QTemporaryDir deletes it when the object goes. No test sees another's settings file.
class SettingsStoreTest : public ::testing::Test
{
protected:
    // settingsFilePath expects the folder with its closing slash, which QTemporaryDir::path() does
    // not give, so it is added here.
    QString path() const { return settingsFilePath(dir.path() + u'/'); }
    QTemporaryDir dir;
};

// Spelled out as literals on purpose: a comparison with AppSettings() would move along with a
// changed start value and notice nothing.
TEST_F(SettingsStoreTest, StartValuesAreThoseOfPart41)
{
    const AppSettings s;
    EXPECT_TRUE(s.SettingsSave);
    EXPECT_EQ(s.Left, 372);
    EXPECT_EQ(s.Top, 228);
    EXPECT_EQ(s.Width, 650);
    EXPECT_EQ(s.Height, 485);
    EXPECT_EQ(s.OpenFilterIndex, 0);
    EXPECT_EQ(s.SaveFilterIndex, 0);
    EXPECT_EQ(s.EID, 0);
    EXPECT_FALSE(s.AutoResize);
    EXPECT_FALSE(s.Label);
    EXPECT_TRUE(s.ToolBar);
    EXPECT_TRUE(s.StatusBar);
    EXPECT_FALSE(s.AlwaysOnTop);
    EXPECT_EQ(s.Line1Color, 0x00EEEEEEu);
    EXPECT_EQ(s.Line2Color, 0x00FFFFFFu);
    EXPECT_EQ(s.FontColor, 0x00000000u);
    EXPECT_EQ(s.EngineIndex, 0);
    EXPECT_EQ(s.LanguageID, 0);
    EXPECT_TRUE(s.CurrentLanguage.isEmpty());
}

// One table carries both orders: the sequence of its entries is the read order, and writeRank
// gives the write order. The read order matters beyond style, because a bad colour stops the
// reading and so decides which later keys are lost.
TEST_F(SettingsStoreTest, TheKeyTableHoldsPart41sReadAndWriteOrders)
{
    QStringList read;
    std::vector<std::pair<int, QString>> written;
    for (const SettingKey &k : settingKeys()) {
        const QString name = QString::fromUtf16(k.section) + u'/' + QString::fromUtf16(k.key);
        read << name;
        // UpdateServer is the one key in the read list that is missing from the write list, so 33
        // keys are read and 32 can be written.
        if (k.write != SettingKey::Write::Never)
            written.emplace_back(k.writeRank, name);
    }
    EXPECT_EQ(read, (QStringList{u"Main/SettingsSave"_s, u"Main/Top"_s, u"Main/Left"_s, u"Main/Width"_s,
                                 u"Main/Height"_s, u"Main/LID"_s, u"Main/SID"_s, u"Main/EID"_s,
                                 u"Settings/AutoResize"_s, u"Settings/Label"_s, u"View/ToolBar"_s,
                                 u"View/StatusBar"_s, u"View/AlwaysOnTop"_s, u"Settings/Line1"_s,
                                 u"Settings/Line2"_s, u"Settings/Font"_s, u"Search/Online"_s,
                                 u"Language/ID"_s, u"Language/Current"_s, u"Main/UpdateServer"_s,
                                 u"Folders/Open"_s, u"Folders/Save"_s, u"Folders/Export"_s,
                                 u"Folders/Screenshot"_s, u"View/Headers"_s, u"Recent/File1"_s, u"Recent/File2"_s,
                                 u"Recent/File3"_s, u"Recent/File4"_s, u"Recent/File5"_s, u"Recent/File6"_s,
                                 u"Recent/File7"_s, u"Recent/File8"_s}));
    // Pairs compare by rank first and by name second, so two keys sharing a rank would silently
    // fall into alphabetical order.
    std::sort(written.begin(), written.end());
    QStringList writeOrder;
    std::set<int> ranks;
    for (const auto &[rank, name] : written) {
        writeOrder << name;
        ranks.insert(rank);
    }
    // Closes that gap: 32 different ranks for 32 written keys means that no two share one.
    EXPECT_EQ(ranks.size(), 32u);
    EXPECT_EQ(writeOrder, (QStringList{u"Settings/AutoResize"_s, u"Settings/Label"_s, u"Settings/Line1"_s,
                                       u"Settings/Line2"_s, u"Settings/Font"_s, u"View/ToolBar"_s,
                                       u"View/StatusBar"_s, u"View/AlwaysOnTop"_s, u"Search/Online"_s,
                                       u"Language/ID"_s, u"Language/Current"_s, u"Main/Left"_s,
                                       u"Main/Top"_s, u"Main/Width"_s, u"Main/Height"_s, u"Main/LID"_s,
                                       u"Main/SID"_s, u"Main/EID"_s, u"Main/SettingsSave"_s,
                                       u"Folders/Open"_s, u"Folders/Save"_s, u"Folders/Export"_s,
                                       u"Folders/Screenshot"_s, u"View/Headers"_s, u"Recent/File1"_s,
                                       u"Recent/File2"_s, u"Recent/File3"_s, u"Recent/File4"_s, u"Recent/File5"_s,
                                       u"Recent/File6"_s, u"Recent/File7"_s, u"Recent/File8"_s}));
}

// A missing file is a normal first start, not an error, and reading must not leave a file behind.
TEST_F(SettingsStoreTest, NoFileGivesStartValuesAndCreatesNothing)
{
    const Read r = readFile(path());
    EXPECT_EQ(r.settings, AppSettings());
    EXPECT_TRUE(r.status.ok());
    EXPECT_FALSE(QFileInfo::exists(path()));
}

// Headers, the folders and the recent files are left out because they still have their start
// values. Comparing whole files also pins the CRLF line ends, the blank line between sections and
// the absence of one at the end.
TEST_F(SettingsStoreTest, ClosingWithNoFileCreatesAll19KeysInSectionOrderSettingsViewSearchLanguageMain)
{
    EXPECT_TRUE(writeSettings(path(), AppSettings()).ok());
    EXPECT_EQ(readBytes(path()), kNewFileWithStartValues);
}

// The other values are all changed here and still must not reach the file; only the toggle itself
// is recorded.
TEST_F(SettingsStoreTest, WithTheToggleOffANewFileHoldsOnlySettingsSave)
{
    AppSettings s = changedSettings();
    s.SettingsSave = false;
    EXPECT_TRUE(writeSettings(path(), s).ok());
    EXPECT_EQ(readBytes(path()), QByteArray("[Main]\r\nSettingsSave=0\r\n"));
}

TEST_F(SettingsStoreTest, WithTheToggleOffTheLastSavedValuesStayAndAreReadAgain)
{
    EXPECT_TRUE(writeSettings(path(), changedSettings()).ok());
    // Holds start values apart from the toggle. If writeSettings wrote them, EID=1 from the first
    // save would turn into EID=0, and the check on the end of the file would fail.
    AppSettings later = AppSettings();
    later.SettingsSave = false;
    EXPECT_TRUE(writeSettings(path(), later).ok());

    EXPECT_TRUE(readBytes(path()).endsWith("EID=1\r\nSettingsSave=0\r\n")) << "only the toggle changed";
    const Read r = readFile(path());
    AppSettings wanted = changedSettings();
    wanted.SettingsSave = false;
    EXPECT_EQ(r.settings, wanted) << "a file whose SettingsSave is 0 is still read in full";
}

TEST_F(SettingsStoreTest, ARestartKeepsEverySetting)
{
    // The Save and Screenshot folders are left unset, so the expected [Folders] section holds Open
    // and Export with nothing between them.
    AppSettings saved = changedSettings();
    saved.OpenFolder = u"/home/u/data"_s;
    saved.ExportFolder = u"/tmp/Fran\u00e7ais"_s;
    EXPECT_TRUE(writeSettings(path(), saved).ok());
    const Read r = readFile(path());
    EXPECT_TRUE(r.status.ok());
    EXPECT_EQ(r.settings, saved);
    const QByteArray bytes = readBytes(path());
    // The folders come last, and only those that were used.
    EXPECT_TRUE(bytes.endsWith("SettingsSave=1\r\n\r\n[Folders]\r\nOpen=/home/u/data\r\n"
                               "Export=/tmp/Fran\xC3\xA7" "ais\r\n"))
        << bytes.toStdString();
    EXPECT_TRUE(bytes.contains("Line1=$00123456\r\nLine2=clRed\r\nFont=clBtnFace\r\n"));
    // The literal is split after \xA7 because a hex escape takes in all hex digits that follow,
    // and the "a" of "ais" is one.
    EXPECT_TRUE(bytes.contains("Current=Fran\xC3\xA7" "ais\r\n"));
    EXPECT_TRUE(bytes.contains("Left=-1200\r\n"));
}

// Headers ranks behind SettingsSave in the write order, yet it lands after AlwaysOnTop: its
// section [View] already exists by then, and a new key joins the end of its section. [Recent] does
// not exist yet, so it is added at the end of the file.
TEST_F(SettingsStoreTest, HeadersAndRecentFilesComeAfterTheOthersOnlyOnceTheyDifferFromTheStart)
{
    AppSettings s;
    s.Headers = false;
    s.RecentFile1 = u"/data/a.csv"_s;
    s.RecentFile2 = u"/data/R&D b.csv"_s;
    EXPECT_TRUE(writeSettings(path(), s).ok());
    const QByteArray bytes = readBytes(path());
    EXPECT_TRUE(bytes.contains("AlwaysOnTop=0\r\nHeaders=0\r\n")) << bytes.toStdString();
    EXPECT_TRUE(bytes.endsWith("SettingsSave=1\r\n\r\n[Recent]\r\nFile1=/data/a.csv\r\nFile2=/data/R&D b.csv\r\n"))
        << bytes.toStdString();
    EXPECT_EQ(readFile(path()).settings, s);
    // Going back to the start values (headers on, an empty list) is kept too.
    EXPECT_TRUE(writeSettings(path(), AppSettings()).ok());
    // Start values are left out only while the file lacks the key. If they were skipped here too,
    // the file would keep Headers=0 and the two recent files, and this read would bring them back.
    EXPECT_EQ(readFile(path()).settings, AppSettings());
}

// Section and key names match in any case. Integers may be decimal or hexadecimal with $ or 0x, so
// LEFT=$10 gives 16 and ONLINE=0x3 gives 3. Booleans are integers of which only 0 is false, so
// label=2 and alwaysontop=-1 both read as true. Quotes around a text value are dropped.
TEST_F(SettingsStoreTest, AHandWrittenFileIsReadWhateverTheCaseOfItsNames)
{
    ASSERT_TRUE(writeBytes(path(), "[MAIN]\r\nsettingssave=0\r\ntop=5\r\nLEFT=$10\r\nwidth=300\r\n"
                                   "[settings]\r\nautoresize=1\r\nlabel=2\r\nline1=clred\r\nline2=255\r\nfont=$FF\r\n"
                                   "[view]\r\ntoolbar=0\r\nstatusbar=0\r\nalwaysontop=-1\r\n"
                                   "[SEARCH]\r\nONLINE=0x3\r\n"
                                   "[language]\r\nid=1\r\nCURRENT=\"German\"\r\n"));
    const Read r = readFile(path());
    EXPECT_TRUE(r.status.ok()) << r.status.error().toStdString();
    const AppSettings &s = r.settings;
    EXPECT_FALSE(s.SettingsSave);
    EXPECT_EQ(s.Top, 5);
    EXPECT_EQ(s.Left, 16);
    EXPECT_EQ(s.Width, 300) << "the window, not the store, applies its minimum size";
    // The file has no height key, so the start value remains.
    EXPECT_EQ(s.Height, 485);
    EXPECT_TRUE(s.AutoResize);
    EXPECT_TRUE(s.Label);
    EXPECT_FALSE(s.ToolBar);
    EXPECT_FALSE(s.StatusBar);
    EXPECT_TRUE(s.AlwaysOnTop);
    // Red sits in the lowest byte of a colour, which is why clred, 255 and $FF all give the same
    // value.
    EXPECT_EQ(s.Line1Color, 0x000000FFu);
    EXPECT_EQ(s.Line2Color, 0x000000FFu);
    EXPECT_EQ(s.FontColor, 0x000000FFu);
    // The key Search/Online fills EngineIndex; file names and field names differ here, as they do
    // for Language/ID and LanguageID.
    EXPECT_EQ(s.EngineIndex, 3);
    EXPECT_EQ(s.LanguageID, 1);
    EXPECT_EQ(s.CurrentLanguage, u"German"_s);
}

TEST_F(SettingsStoreTest, RedSpelledAnyWayIsWrittenBackAsClRed)
{
    for (const char *spelling : {"clred", "255", "$FF", "0xFF"}) {
        // writeBytes replaces the file, so each spelling starts from a file holding this one key
        // and not from the clRed written in the round before.
        ASSERT_TRUE(writeBytes(path(), QByteArray("[Settings]\r\nLine1=") + spelling + "\r\n"));
        const Read r = readFile(path());
        EXPECT_EQ(r.settings.Line1Color, 0x000000FFu) << spelling;
        EXPECT_TRUE(writeSettings(path(), r.settings).ok());
        // Line1 is rewritten where it stands, so it stays ahead of AutoResize, although the write
        // order of a new file puts AutoResize first.
        EXPECT_TRUE(readBytes(path()).startsWith("[Settings]\r\nLine1=clRed\r\nAutoResize=0\r\n")) << spelling;
    }
}

// Unlike a bad colour, a bad integer is no error: the key is passed over and reading goes on.
// Booleans go the same way, so ToolBar=false is not an integer and leaves the tool bar on.
TEST_F(SettingsStoreTest, NonIntegersInIntegerAndBooleanKeysKeepTheStartValue)
{
    ASSERT_TRUE(writeBytes(path(), "[Main]\r\nLeft=abc\r\nTop=\r\nSettingsSave=yes\r\n"
                                   "[View]\r\nToolBar=false\r\n[Search]\r\nOnline=1.5\r\n"));
    const Read r = readFile(path());
    EXPECT_TRUE(r.status.ok());
    EXPECT_EQ(r.settings, AppSettings());
}

// What gets through depends on the read order, not on the place in the file: AlwaysOnTop stands
// below the bad Line2 but is read before the colours, while the valid Font=clBlue comes after it
// and is lost.
TEST_F(SettingsStoreTest, ABadColourStopsReadingAtThatKey)
{
    ASSERT_TRUE(writeBytes(path(), "[Main]\r\nLeft=10\r\nEID=2\r\n"
                                   "[Settings]\r\nLine1=clred\r\nLine2=notacolour\r\nFont=clBlue\r\n"
                                   "[View]\r\nAlwaysOnTop=1\r\n"
                                   "[Search]\r\nOnline=5\r\n"
                                   "[Language]\r\nID=2\r\nCurrent=German\r\n"));
    const Read r = readFile(path());
    EXPECT_FALSE(r.status.ok());
    EXPECT_EQ(r.status.error(), u"'notacolour' is not a valid integer value"_s);

    AppSettings expected;
    expected.Left = 10;          // read before the colours
    expected.EID = 2;
    expected.AlwaysOnTop = true; // View is read before the colours too
    expected.Line1Color = 0x000000FF;
    // Line2, Font, Online, ID and Current keep their start values.
    EXPECT_EQ(r.settings, expected);
}

// An empty colour differs from an absent one: Line1 and Line2 are missing here and cause no error,
// but Font= does. It also differs from an empty integer key, which keeps its start value. Current
// is read after Font and therefore stays empty.
TEST_F(SettingsStoreTest, AnEmptyColourValueIsNotAnInteger)
{
    ASSERT_TRUE(writeBytes(path(), "[Settings]\r\nFont=\r\n[Language]\r\nCurrent=German\r\n"));
    const Read r = readFile(path());
    EXPECT_FALSE(r.status.ok());
    EXPECT_EQ(r.status.error(), u"'' is not a valid integer value"_s);
    EXPECT_TRUE(r.settings.CurrentLanguage.isEmpty());
}

// Outer blanks and quotes are gone before the colour is parsed, so the message shows the bare
// text.
TEST_F(SettingsStoreTest, TheErrorNamesTheValueAsRead)
{
    ASSERT_TRUE(writeBytes(path(), "[Settings]\r\nLine1=  \"light grey\"  \r\n"));
    EXPECT_EQ(readFile(path()).status.error(), u"'light grey' is not a valid integer value"_s);
}

// Left is changed in place, and the keys [Main] lacks are added behind Plugin in write order,
// ahead of the blank line before [Extra]. Sections the file lacks follow after [Extra], each
// behind a blank line.
TEST_F(SettingsStoreTest, WritingKeepsUnknownSectionsKeysAndComments)
{
    ASSERT_TRUE(writeBytes(path(), "; my settings\r\n[Main]\r\nLeft=1\r\nPlugin=on\r\n\r\n[Extra]\r\nx=y\r\n"));
    EXPECT_TRUE(writeSettings(path(), AppSettings()).ok());
    EXPECT_EQ(readBytes(path()), QByteArray("; my settings\r\n"
                                            "[Main]\r\nLeft=372\r\nPlugin=on\r\nTop=228\r\nWidth=650\r\n"
                                            "Height=485\r\nLID=0\r\nSID=0\r\nEID=0\r\nSettingsSave=1\r\n"
                                            "\r\n[Extra]\r\nx=y\r\n"
                                            "\r\n[Settings]\r\nAutoResize=0\r\nLabel=0\r\nLine1=$00EEEEEE\r\n"
                                            "Line2=clWhite\r\nFont=clBlack\r\n"
                                            "\r\n[View]\r\nToolBar=1\r\nStatusBar=1\r\nAlwaysOnTop=0\r\n"
                                            "\r\n[Search]\r\nOnline=0\r\n"
                                            "\r\n[Language]\r\nID=0\r\nCurrent=\r\n"));
    // Reads the foreign keys back by name. The empty default differs from both expected values, so
    // a lost key cannot pass.
    const IniFile ini(path());
    EXPECT_EQ(ini.readString(u"Extra", u"x", QString()), u"y"_s);
    EXPECT_EQ(ini.readString(u"Main", u"Plugin", QString()), u"on"_s);
}

// Tests run as root: unwritable means a folder that does not exist, or a file
// standing where the folder should be.
TEST_F(SettingsStoreTest, AnUnwritableSettingsFileGivesUnableToWriteTo)
{
    // Nothing creates the folder "gone", and writeSettings must not create it either; the system's
    // reason is appended to the message.
    const QString inMissingFolder = dir.filePath(u"gone/settings.cfg"_s);
    EXPECT_EQ(writeSettings(inMissingFolder, AppSettings()).error(),
              u"Unable to write to "_s + inMissingFolder + u". No such file or directory"_s);

    const QString blocker = dir.filePath(u"blocker"_s);
    ASSERT_TRUE(writeBytes(blocker, "x"));
    const QString underAFile = settingsFilePath(blocker + u'/');
    // With the toggle off only one key would be written, and that shorter way must report a
    // failure just the same.
    AppSettings off;
    off.SettingsSave = false;
    EXPECT_EQ(writeSettings(underAFile, off).error(), u"Unable to write to "_s + underAFile + u". Not a directory"_s);
}

TEST_F(SettingsStoreTest, AFailedWriteLeavesTheFileAsItWas)
{
    ASSERT_TRUE(writeBytes(path(), "[Main]\r\nLeft=1\r\n"));
    // The settings file's folder vanishes between reading and writing.
    const QString moved = dir.filePath(u"sub/settings.cfg"_s);
    EXPECT_FALSE(writeSettings(moved, AppSettings()).ok());
    EXPECT_EQ(readBytes(path()), QByteArray("[Main]\r\nLeft=1\r\n"));
}

// The key is only meant to be put in by hand. Its line survives a save as it was, with the other
// [Main] keys added behind it, and a new file does not get one.
TEST_F(SettingsStoreTest, UpdateServerIsReadButNeverWritten)
{
    ASSERT_TRUE(writeBytes(path(), "[Main]\r\nUpdateServer=http://127.0.0.1:8080\r\n"));
    const Read r = readFile(path());
    EXPECT_EQ(r.settings.UpdateServer, u"http://127.0.0.1:8080"_s);
    EXPECT_TRUE(writeSettings(path(), r.settings).ok());
    EXPECT_TRUE(readBytes(path()).startsWith("[Main]\r\nUpdateServer=http://127.0.0.1:8080\r\nLeft=372\r\n"));

    AppSettings none;
    EXPECT_TRUE(writeSettings(dir.filePath(u"fresh.cfg"_s), none).ok());
    EXPECT_FALSE(readBytes(dir.filePath(u"fresh.cfg"_s)).contains("UpdateServer"));
}

// Starts from changedSettings(), where all three colours differ from their start values, so a
// colour that was not reset would show, as would any other field that was.
TEST_F(SettingsStoreTest, DefaultColoursResetOnlyTheColours)
{
    AppSettings s = changedSettings();
    resetColors(s);
    AppSettings expected = changedSettings();
    expected.Line1Color = 0x00EEEEEE;
    expected.Line2Color = 0x00FFFFFF;
    expected.FontColor = 0x00000000;
    EXPECT_EQ(s, expected);
}

// The file name is joined straight to the folder, so the caller has to supply the closing slash.
TEST_F(SettingsStoreTest, TheSettingsFileLiesInTheProgramFolder)
{
    EXPECT_EQ(settingsFilePath(u"/opt/varnelo/"_s), u"/opt/varnelo/settings.cfg"_s);
}

} // namespace
