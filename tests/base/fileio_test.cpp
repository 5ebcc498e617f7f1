#include "base/fileio.h"
#include "base/savetarget.h"
#include "tests/testfiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(FileIo, WriteFailingMidwayLeavesThePreviousFileIntact)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("keep.csv"));
    spit(path, "previous\r\n");
    const Result<void> written = fileio::writeFileAtomic(path, [](QIODevice &out) -> Result<void> {
        out.write("half of the new conte");
        return failure(QString());
    });
    EXPECT_FALSE(written.error().isEmpty());
    EXPECT_EQ(slurp(path), QByteArray("previous\r\n"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("keep.csv")})
        << "no temporary file is left behind";
}

TEST(SaveTarget, NameRules)
{
    QTemporaryDir dir;
    const QString data = dir.filePath(QStringLiteral("data"));
    // A new name gets the extension whatever it ends with.
    EXPECT_EQ(saveTarget(data + QStringLiteral(".csv"), QStringLiteral(".csv")).path, data + QStringLiteral(".csv.csv"));
    spit(data + QStringLiteral(".csv"), "x");
    SaveTarget t = saveTarget(data, QStringLiteral(".csv"));
    EXPECT_EQ(t.path, data + QStringLiteral(".csv"));
    EXPECT_TRUE(t.askOverwrite) << "the question names data.csv";
    t = saveTarget(data + QStringLiteral(".csv"), QStringLiteral(".csv"));
    EXPECT_EQ(t.path, data + QStringLiteral(".csv"));
    EXPECT_TRUE(t.askOverwrite);
    t = saveTarget(dir.filePath(QStringLiteral("fresh")), QStringLiteral(".csv"));
    EXPECT_FALSE(t.askOverwrite);
}

} // namespace
