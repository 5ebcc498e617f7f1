#include "base/programfolder.h"
#include "base/winversion.h"
#include "tests/settings/settingstestsupport.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Sets VARNELO_HOME for one test and puts back what was there.
class HomeVariable
{
public:
    HomeVariable()
        : m_wasSet(qEnvironmentVariableIsSet("VARNELO_HOME"))
        , m_old(qgetenv("VARNELO_HOME"))
    {
    }
    ~HomeVariable()
    {
        if (m_wasSet)
            qputenv("VARNELO_HOME", m_old);
        else
            qunsetenv("VARNELO_HOME");
    }

private:
    bool m_wasSet;
    QByteArray m_old;
};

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

TEST(WinVersion, IsMinusOneOffWindows)
{
#ifndef Q_OS_WIN
    EXPECT_EQ(winversion(), -1);
#endif
}

struct VersionCase {
    unsigned platform, major, minor;
    const char *csd;
    int code;
};

class WinVersionCode : public ::testing::TestWithParam<VersionCase>
{
};

TEST_P(WinVersionCode, FollowsPart41sTable)
{
    const VersionCase &c = GetParam();
    EXPECT_EQ(winversionCode(c.platform, c.major, c.minor, QByteArrayView(c.csd)), c.code)
        << c.platform << ' ' << c.major << '.' << c.minor << " '" << c.csd << "'";
}

INSTANTIATE_TEST_SUITE_P(
    Table, WinVersionCode,
    ::testing::Values(VersionCase{1, 4, 0, "", 0}, VersionCase{1, 4, 10, "", 1}, VersionCase{1, 4, 10, " B", 1},
                      VersionCase{1, 4, 10, " A", 2}, VersionCase{1, 4, 90, "", 3}, VersionCase{1, 4, 20, "", -1},
                      VersionCase{1, 5, 0, "", -1}, VersionCase{2, 3, 51, "", 4}, VersionCase{2, 4, 0, "", 4},
                      VersionCase{2, 5, 0, "", 5}, VersionCase{2, 5, 1, "Service Pack 3", 6},
                      VersionCase{2, 5, 2, "", -1}, VersionCase{2, 6, 0, "", 7}, VersionCase{2, 6, 3, "", 7},
                      VersionCase{2, 10, 0, "", -1}, VersionCase{0, 4, 0, "", -1}, VersionCase{3, 6, 0, "", -1}));

} // namespace
