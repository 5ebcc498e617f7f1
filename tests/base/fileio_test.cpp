#include "base/fileio.h"
#include "base/savetarget.h"
#include "tests/testfiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

TEST(FileIo, WriteFailingMidwayLeavesThePreviousFileIntact)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("keep.csv"));
    spit(path, "previous\r\n");
    const Result<void> written = fileio::writeFileAtomic(path, [](QIODevice &out) -> Result<void> {
        out.write("half of the new conte");
        return deviceFailure();
    });
    EXPECT_FALSE(written.error().isEmpty());
    EXPECT_EQ(slurp(path), QByteArray("previous\r\n"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("keep.csv")})
        << "no temporary file is left behind";
}

TEST(FileIo, ReadAtStopsAtTheEndAndReportsFailures)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ten.txt"));
    spit(path, "0123456789");
    const int fd = open(QFile::encodeName(path).constData(), O_RDONLY);
    ASSERT_GE(fd, 0);
    const struct {
        std::uint64_t offset, length;
        QByteArray read;
    } cases[] = {{0, 10, "0123456789"}, {3, 4, "3456"}, {7, 10, "789"}, {10, 5, ""}, {20, 5, ""}, {4, 0, ""}};
    for (const auto &c : cases) {
        QByteArray buffer(16, '.');
        const Result<std::size_t> n = fileio::readAt(fd, buffer.data(), c.offset, c.length);
        ASSERT_TRUE(n) << n.error().toStdString();
        EXPECT_EQ(buffer.left(static_cast<qsizetype>(*n)), c.read) << "at " << c.offset << " for " << c.length;
        EXPECT_TRUE(n.error().isEmpty());
    }
    close(fd);
    char byte;
    const Result<std::size_t> refused = fileio::readAt(fd, &byte, 0, 1);
    EXPECT_FALSE(refused) << "a closed descriptor";
    EXPECT_FALSE(refused.error().isEmpty());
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
