#include "base/filenames.h"
#include "base/savetarget.h"
#include "table/csvfile.h"
#include "table/stringgrid.h"

#include <QDir>
#include <QUrl>
#include <QTemporaryDir>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Entries of a folder by their bytes (QDir skips names it cannot decode).
int entriesIn(const QByteArray &folder)
{
    int count = 0;
    DIR *dir = ::opendir(folder.constData());
    while (const dirent *entry = dir ? ::readdir(dir) : nullptr) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            ++count;
    }
    if (dir)
        ::closedir(dir);
    return count;
}

TEST(FileNames, EveryByteSequenceComesBackUnchanged)
{
    const QByteArray cases[] = {
        "plain.csv",
        "caf\xc3\xa9.csv",          // valid UTF-8
        "\xff.csv",                  // a byte no UTF-8 has
        "caf\xe9.csv",               // Windows-1252
        "\xc3",                      // a sequence cut short at the end
        "\xed\xb2\x80",              // a surrogate spelt in UTF-8 bytes
        "\xf0\x9f\x98\x80\xff",      // a 4-byte character before a stray byte
        "\xc0\xaf/x",                // an overlong '/'
    };
    for (const QByteArray &bytes : cases) {
        SCOPED_TRACE(bytes.toHex().toStdString());
        EXPECT_EQ(filenames::encode(filenames::decode(bytes)), bytes);
    }
    // Valid UTF-8 reads as Qt reads it, and text goes out as UTF-8.
    EXPECT_EQ(filenames::decode("caf\xc3\xa9"), u"café"_s);
    EXPECT_EQ(filenames::encode(u"\U0001F600x"_s), QByteArray("\xf0\x9f\x98\x80x"));
}

TEST(FileNames, ADroppedAddressKeepsTheBytesOfItsName)
{
    EXPECT_EQ(filenames::encode(filenames::fromLocalUrl(QUrl(u"file:///tmp/a%FFb%20c.csv"_s))),
              QByteArray("/tmp/a\xff" "b c.csv"));
    EXPECT_EQ(filenames::fromLocalUrl(QUrl::fromLocalFile(u"/tmp/caf\u00e9.csv"_s)), u"/tmp/caf\u00e9.csv"_s);
    EXPECT_EQ(filenames::fromLocalUrl(QUrl(u"https://example.com/x.csv"_s)), QString());
}

// Qt turned byte 0xFF into U+FFFD, so a file that exists was "No such file or
// directory" to the editor and to the CLI.
TEST(FileNames, AFileWhoseNameIsNotUtf8OpensAndSavesUnderItsOwnName)
{
    QTemporaryDir dir;
    const QByteArray raw = QFile::encodeName(dir.path()) + "/\xff\xfe.csv";
    const int fd = ::open(raw.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0)
        GTEST_SKIP() << "the file system refuses the name";
    ASSERT_EQ(::write(fd, "a,b\r\n", 5), 5);
    ::close(fd);

    const QString path = filenames::decode(raw);
    EXPECT_TRUE(filenames::isFile(path));
    EXPECT_TRUE(saveTarget(path, u".csv"_s).askOverwrite);
    Result<LoadedFile> loaded = readCsvFile(path, SeparatorRule::Sniff);
    ASSERT_TRUE(loaded.ok()) << loaded.error().toStdString();
    StringGrid grid;
    grid.setColCount(1);
    grid.setRowCount(1);
    grid.setCells(0, 0, "new");
    ASSERT_EQ(saveCsvFile(grid, path, ',').error(), QString());
    EXPECT_EQ(entriesIn(QFile::encodeName(dir.path())), 1) << "no second file";
    char got[16] = {};
    const int in = ::open(raw.constData(), O_RDONLY);
    ASSERT_GE(in, 0);
    EXPECT_EQ(::read(in, got, sizeof got), 5);
    ::close(in);
    EXPECT_STREQ(got, "new\r\n");
    ::unlink(raw.constData()); // QTemporaryDir cannot remove what QDir cannot name
}

} // namespace
