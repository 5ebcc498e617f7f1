/*
 * Checks that a journal of framed records can be read back after a crash, up to the first record
 * that is incomplete or altered. Most tests build journals in memory from one shared list of
 * records and hand damaged copies to the parser; another drives JournalWriter on a real file
 * through create, append, sync, close and remove. The rest cover the hash that tells file versions
 * apart and the text form of row lists.
 */
#include "base/journalfile.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The second record holds a NUL, a line end and a quote, so framing cannot rely on any of them as
// a separator. Its length of 6 is given because the literal would otherwise end at the NUL. The
// third has an empty field, which must not vanish.
const std::vector<JournalRecord> Steps = {
    {"head", "/tmp/a.csv", "42"},
    {"cell", "1", "2", QByteArray("a\0b\r\n\"", 6)},
    {"empty", ""},
    {"sort", "3", "0"},
};

// Builds the expected bytes by hand, the header line followed by each framed record, so parse is
// tested without the writer.
QByteArray journalOf(const std::vector<JournalRecord> &records)
{
    QByteArray bytes("VARNELO-JOURNAL-1\n");
    for (const JournalRecord &r : records)
        bytes += journalfile::framed(r);
    return bytes;
}

} // namespace

TEST(JournalFile, ATornTailGivesEveryWholeRecordBeforeItAndSaysItWasDamaged)
{
    const QByteArray whole = journalOf(Steps);
    const journalfile::Contents all = journalfile::parse(whole);
    EXPECT_EQ(all.records, Steps);
    EXPECT_FALSE(all.damaged);

    // Cut anywhere: exactly the records that end before the cut come back.
    std::vector<qsizetype> ends;
    // ends[n] is the size of a journal with n records, so ends[0] is the header alone and the last
    // entry is the whole journal.
    for (std::size_t n = 0; n <= Steps.size(); ++n)
        ends.push_back(journalOf({Steps.begin(), Steps.begin() + qsizetype(n)}).size());
    for (qsizetype cut = ends.front(); cut < whole.size(); ++cut) {
        const journalfile::Contents part = journalfile::parse(whole.left(cut));
        // upper_bound finds the first end beyond the cut, and one less is the number of whole
        // records. A cut exactly at ends[2] finds index 3 and gives 2, as does a cut one byte
        // later.
        const auto whole_records = std::size_t(std::upper_bound(ends.begin(), ends.end(), cut) - ends.begin() - 1);
        ASSERT_EQ(part.records.size(), whole_records) << "cut at " << cut;
        // A cut exactly between two records looks like a shorter but intact journal, so it is not
        // reported as damage.
        EXPECT_EQ(part.damaged, cut != ends[whole_records]) << "cut at " << cut;
    }
}

TEST(JournalFile, AChangedByteEndsTheJournalAtTheRecordItHits)
{
    const QByteArray whole = journalOf(Steps);
    const qsizetype secondEnds = journalOf({Steps[0], Steps[1]}).size();
    // Starts behind the second record, so the first two must always survive, while the flipped
    // byte must cost at least one of the others.
    for (qsizetype at = secondEnds; at < whole.size(); ++at) {
        QByteArray bytes = whole;
        // Flipping one bit changes the byte whatever its value was, so no round of the loop tests
        // an unchanged journal.
        bytes[at] = char(bytes[at] ^ 0x20);
        const journalfile::Contents part = journalfile::parse(bytes);
        EXPECT_TRUE(part.damaged) << "byte " << at;
        ASSERT_GE(part.records.size(), 2u) << "byte " << at;
        EXPECT_LT(part.records.size(), Steps.size()) << "byte " << at;
    }
    EXPECT_TRUE(journalfile::parse("not a journal").damaged);
    EXPECT_TRUE(journalfile::parse("not a journal").records.empty());
}

TEST(JournalFile, TheWriterAppendsLocksAndRemoves)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("j.journal"));
    {
        // The inner block ends the writer's life without remove(), which is how a program that
        // stops leaves its journal. Liveness must end with the writer although the file stays.
        JournalWriter writer;
        ASSERT_TRUE(writer.create(path, Steps[0]));
        ASSERT_TRUE(writer.append(Steps[1]));
        ASSERT_TRUE(writer.sync());
        EXPECT_TRUE(JournalWriter::isLive(path));
        const Result<journalfile::Contents> read = journalfile::read(path);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->records, std::vector<JournalRecord>(Steps.begin(), Steps.begin() + 2));
    }
    // Closed (the program ended): the file stays, no longer live.
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_FALSE(JournalWriter::isLive(path));

    JournalWriter again;
    ASSERT_TRUE(again.create(path, Steps[2]));
    // One record, not three: create on an existing path starts the journal anew and does not
    // append.
    ASSERT_EQ(journalfile::read(path)->records.size(), 1u);
    again.remove();
    EXPECT_FALSE(QFile::exists(path));
}

TEST(JournalFile, TheVersionHashSeesAChangeAtEitherEndOfALargeFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.csv"));
    const auto writeFile = [&](const QByteArray &bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    // 3 MiB with one changed byte and the same length, so neither the size nor a sample from the
    // middle could show the difference.
    QByteArray bytes(3 << 20, 'x');
    writeFile(bytes);
    const QByteArray original = journalfile::versionHash(path);
    ASSERT_FALSE(original.isEmpty());
    EXPECT_EQ(journalfile::versionHash(path), original);
    for (const qsizetype at : {qsizetype(0), bytes.size() - 1}) {
        QByteArray changed = bytes;
        changed[at] = 'y';
        writeFile(changed);
        EXPECT_NE(journalfile::versionHash(path), original) << at;
    }
}

TEST(JournalFile, RowsGoAsRunsAndComeBackAndABrokenListIsRefused)
{
    const struct {
        std::vector<int> rows;
        const char *field;
    } cases[] = {
        {{}, ""},
        {{7}, "7"},
        {{0, 1, 2, 3, 9, 11, 12}, "0-3,9,11-12"},
        // Out of order stays as given.
        {{5, 4, 3}, "5,4,3"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(journalfile::runs(c.rows), QByteArray(c.field));
        // Starts with a wrong entry, so the comparison also proves that fromRuns replaces the old
        // content and does not add to it.
        std::vector<int> back{99};
        EXPECT_TRUE(journalfile::fromRuns(c.field, &back));
        EXPECT_EQ(back, c.rows);
    }
    // In turn: a run that goes backwards, a run without a start, no number, an empty item, and an
    // end too large for an int.
    for (const char *broken : {"3-1", "-2", "a", "1,,2", "0-99999999999"}) {
        std::vector<int> rows;
        EXPECT_FALSE(journalfile::fromRuns(broken, &rows)) << broken;
    }
}
