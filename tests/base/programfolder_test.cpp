/*
 * Checks where the program keeps its settings, shipped files, user data and downloads, and how a
 * Windows version maps to a code. The folder choice is tested in two halves: folderFacts gathers
 * facts from the environment and the disk, and resolveProgramFolders turns given facts into
 * folders without needing a real installation. Tests that change environment variables first
 * create a guard object that restores them, since the environment is shared by the whole process.
 * The version codes come from a table of platform, version and service pack text.
 */
#include "base/programfolder.h"
#include "base/winversion.h"
#include "tests/settings/settingstestsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Puts back one environment variable as it was when the test ends.
class SavedVariable
{
public:
    // The old state is taken while the members are initialised, so the guard has to be created
    // before the test changes the variable.
    explicit SavedVariable(const char *name)
        : m_name(name)
        , m_wasSet(qEnvironmentVariableIsSet(name))
        , m_old(qgetenv(name))
    {
    }
    // Runs on a failed ASSERT too, as that only returns from the test body, so later tests still
    // find the variable as it was.
    ~SavedVariable()
    {
        if (m_wasSet)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name must outlive the guard; string literals do.
    const char *m_name;
    // qgetenv gives empty bytes both for an unset and for an empty variable, so this flag is
    // needed to put back the right one of the two.
    bool m_wasSet;
    QByteArray m_old;
};

class HomeVariable : public SavedVariable
{
public:
    HomeVariable() : SavedVariable("VARNELO_HOME") {}
};

// The result ends in exactly one slash whether or not the variable does, so callers can append a
// file name directly.
TEST(ProgramFolder, VarneloHomeNamesItWithATrailingSeparator)
{
    HomeVariable restore;
    qputenv("VARNELO_HOME", "/srv/varnelo");
    EXPECT_EQ(programFolder(), u"/srv/varnelo/"_s);
    qputenv("VARNELO_HOME", "/srv/varnelo/");
    EXPECT_EQ(programFolder(), u"/srv/varnelo/"_s);
}

TEST(ProgramFolder, OtherwiseTheExecutablesFolder)
{
    HomeVariable restore;
    qunsetenv("VARNELO_HOME");
    EXPECT_EQ(programFolder(), QCoreApplication::applicationDirPath() + u'/');
    qputenv("VARNELO_HOME", "");
    EXPECT_EQ(programFolder(), QCoreApplication::applicationDirPath() + u'/') << "empty counts as unset";
}

// Facts in and folders out, with a text that names the case when a comparison fails.
struct FolderCase {
    const char *what;
    FolderFacts facts;
    ProgramFolders expected;
};

class ProgramFolderRule : public ::testing::TestWithParam<FolderCase>
{
};

// Compares the four folders one by one, so a failure shows which of them is wrong.
TEST_P(ProgramFolderRule, PicksTheFirstMatchingPlace)
{
    const FolderCase &c = GetParam();
    const ProgramFolders got = resolveProgramFolders(c.facts);
    EXPECT_EQ(got.home, c.expected.home) << c.what;
    EXPECT_EQ(got.shipped, c.expected.shipped) << c.what;
    EXPECT_EQ(got.userData, c.expected.userData) << c.what;
    EXPECT_EQ(got.downloads, c.expected.downloads) << c.what;
}

// The facts of an installed copy, changed by each case.
FolderFacts installed(bool writable, const QString &varneloHome = {}, const QString &install = u"/usr/share/varnelo"_s)
{
    // The values go to the fields by position, and several are strings, so a change in the order
    // of the FolderFacts fields could compile and still mix them up here.
    return {varneloHome, u"/usr/bin"_s, writable, install, u"/home/ann/.config"_s,
            u"/home/ann/.local/share"_s, u"/home/ann/Downloads"_s};
}

// Shared by two cases, because an installed copy must give the same folders whether or not its
// program folder is writable.
const ProgramFolders PerUserInstalled{u"/home/ann/.config/varnelo/"_s, u"/usr/share/varnelo/"_s,
                                      u"/home/ann/.local/share/varnelo/"_s, u"/home/ann/Downloads/"_s};

// The cases fix the order of precedence: VARNELO_HOME first, then an install folder, then a
// writable program folder, and last the user's own folders with shipped files beside the program.
// Where one folder holds everything, userData stays empty. The root case matters because /usr/bin
// is writable for root and would otherwise pass for a portable copy.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProgramFolderRule,
    ::testing::Values(
        FolderCase{"VARNELO_HOME wins even over an installed copy", installed(false, u"/srv/v"_s),
                   {u"/srv/v/"_s, u"/srv/v/"_s, {}, u"/srv/v/"_s}},
        FolderCase{"a writable build or portable folder keeps everything",
                   installed(true, {}, {}),
                   {u"/usr/bin/"_s, u"/usr/bin/"_s, {}, u"/usr/bin/"_s}},
        FolderCase{"an installed copy is per user", installed(false), PerUserInstalled},
        FolderCase{"an installed copy is per user for root too", installed(true), PerUserInstalled},
        FolderCase{"a read-only portable copy ships from its own folder", installed(false, {}, {}),
                   {u"/home/ann/.config/varnelo/"_s, u"/usr/bin/"_s, u"/home/ann/.local/share/varnelo/"_s,
                    u"/home/ann/Downloads/"_s}}));

TEST(ProgramFolder, FactsFindTheInstallFolderAndTheXdgFolders)
{
    // Three guards, one for each variable changed below.
    SavedVariable config("XDG_CONFIG_HOME");
    SavedVariable data("XDG_DATA_HOME");
    HomeVariable varneloHome;
    QTemporaryDir root;
    ASSERT_TRUE(QDir(root.path()).mkpath(u"usr/bin"_s));
    ASSERT_TRUE(QDir(root.path()).mkpath(u"portable"_s));
    ASSERT_TRUE(QDir(root.path()).mkpath(u"usr/share/varnelo"_s));
    // The doubled slash at the end must be gone from configHome, as the comparison below expects.
    qputenv("XDG_CONFIG_HOME", (root.path() + u"/cfg//"_s).toLocal8Bit());
    qputenv("XDG_DATA_HOME", "relative/ignored");
    qunsetenv("VARNELO_HOME");

    // The install folder is found relative to the program's folder: from usr/bin it is
    // usr/share/varnelo, which was created above. The portable folder has no such neighbour, so
    // its fact stays empty.
    const FolderFacts facts = folderFacts(root.path() + u"/usr/bin"_s);
    EXPECT_EQ(facts.installFolder, root.path() + u"/usr/share/varnelo"_s);
    EXPECT_EQ(facts.configHome, root.path() + u"/cfg"_s);
    EXPECT_EQ(facts.dataHome, QDir::homePath() + u"/.local/share"_s) << "a relative value is ignored";
    EXPECT_FALSE(facts.downloadFolder.isEmpty());
    EXPECT_TRUE(folderFacts(root.path() + u"/portable"_s).installFolder.isEmpty());
}

TEST(ProgramFolder, ReadsTheUsersCopyElseTheShippedOne)
{
    QTemporaryDir root;
    const ProgramFolders folders{root.path() + u"/home/"_s, root.path() + u"/shipped/"_s, {}, {}};
    QDir(root.path()).mkpath(u"home"_s);
    QDir(root.path()).mkpath(u"shipped"_s);
    // With neither file present the path in the home folder is returned, so the result names a
    // place and does not prove that a file exists.
    EXPECT_EQ(readablePath(folders, u"search.egs"_s), folders.home + u"search.egs"_s) << "neither has it";
    ASSERT_TRUE(settingstest::writeBytes(folders.shipped + u"search.egs"_s, "A|a\r\n"));
    EXPECT_EQ(readablePath(folders, u"search.egs"_s), folders.shipped + u"search.egs"_s);
    // Both copies exist now, and the user's must win over the shipped one.
    ASSERT_TRUE(settingstest::writeBytes(folders.home + u"search.egs"_s, "B|b\r\n"));
    EXPECT_EQ(readablePath(folders, u"search.egs"_s), folders.home + u"search.egs"_s);
}

TEST(ProgramFolder, TheFolderIsCreatedOnlyWhenWritten)
{
    HomeVariable restore;
    QTemporaryDir root;
    const QString home = root.path() + u"/config/varnelo/"_s;
    qputenv("VARNELO_HOME", home.toLocal8Bit());
    // Asking for the folder has no side effect on the disk; the next steps show that
    // writableProgramFolder is the call that creates it.
    EXPECT_EQ(programFolder(), home);
    EXPECT_FALSE(QFileInfo::exists(home));
    EXPECT_EQ(writableProgramFolder(), home);
    EXPECT_TRUE(QFileInfo(home).isDir());
}

TEST(WinVersion, IsMinusOneOffWindows)
{
#ifndef Q_OS_WIN
    EXPECT_EQ(winversion(), -1);
#endif
}

// The three version numbers and the service pack text go in, and code is the expected answer, with
// -1 for a version the table does not know.
struct VersionCase {
    unsigned platform, major, minor;
    const char *csd;
    int code;
};

class WinVersionCode : public ::testing::TestWithParam<VersionCase>
{
};

// Calls the pure mapping with given numbers, so Windows versions can be checked on any platform.
TEST_P(WinVersionCode, FollowsPart41sTable)
{
    const VersionCase &c = GetParam();
    EXPECT_EQ(winversionCode(c.platform, c.major, c.minor, QByteArrayView(c.csd)), c.code)
        << c.platform << ' ' << c.major << '.' << c.minor << " '" << c.csd << "'";
}

// The service pack text matters for 4.10 on platform 1: " A" gives 2, while " B" or nothing gives
// 1. On platform 2, 3.51 and 4.0 share code 4, and 6.0 and 6.3 share 7. Near misses such as 4.20,
// 5.2 and 10.0, and the platforms 0 and 3, must give -1 and not the closest known code.
INSTANTIATE_TEST_SUITE_P(
    Table, WinVersionCode,
    ::testing::Values(VersionCase{1, 4, 0, "", 0}, VersionCase{1, 4, 10, "", 1}, VersionCase{1, 4, 10, " B", 1},
                      VersionCase{1, 4, 10, " A", 2}, VersionCase{1, 4, 90, "", 3}, VersionCase{1, 4, 20, "", -1},
                      VersionCase{1, 5, 0, "", -1}, VersionCase{2, 3, 51, "", 4}, VersionCase{2, 4, 0, "", 4},
                      VersionCase{2, 5, 0, "", 5}, VersionCase{2, 5, 1, "Service Pack 3", 6},
                      VersionCase{2, 5, 2, "", -1}, VersionCase{2, 6, 0, "", 7}, VersionCase{2, 6, 3, "", 7},
                      VersionCase{2, 10, 0, "", -1}, VersionCase{0, 4, 0, "", -1}, VersionCase{3, 6, 0, "", -1}));

} // namespace
