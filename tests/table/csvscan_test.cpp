// The reader's three ways of finding the bytes that matter (64-byte blocks on
// this CPU's vector unit, the same blocks in plain code, and byte by byte)
// must give the same table on every input.
#include "table/csvparser.h"
#include "table/liverows.h"
#include "table/parsedtable.h"
#include "table/structuralscan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

struct Rng {
    std::uint64_t state;
    std::uint64_t next()
    {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    std::uint64_t below(std::uint64_t n) { return next() % n; }
};

// Everything a caller can learn from a parsed table, as one string.
std::string describe(const ParsedTable &t)
{
    std::string out = "rows " + std::to_string(t.rowCount) + " fields " + std::to_string(t.maxFields) + " ends "
        + std::to_string(t.lineEnds[0]) + "/" + std::to_string(t.lineEnds[1]) + "/" + std::to_string(t.lineEnds[2])
        + " widths";
    for (auto w : t.colMaxChars)
        out += " " + std::to_string(w);
    out += "\n";
    std::vector<QByteArrayView> cells(static_cast<std::size_t>(t.maxFields));
    std::string original;
    for (std::uint64_t r = 0; r < t.rowCount; ++r) {
        t.rowViews(r, t.maxFields, cells.data());
        for (const QByteArrayView &c : cells) {
            out += std::to_string(c.size()) + ":";
            out.append(c.data(), static_cast<std::size_t>(c.size()));
            out += "|";
        }
        original.resize(t.originalRowSize(r));
        const char *end = t.copyOriginalRow(r, original.data());
        out += " as read " + std::to_string(end - original.data()) + ":" + original + "\n";
    }
    return out;
}

std::string parse(const QByteArray &text, char sep, CsvScan scan, std::uint64_t start = 0)
{
    HugeArray<char> bytes;
    bytes.resize(static_cast<std::size_t>(text.size()));
    if (!text.isEmpty())
        std::memcpy(bytes.data(), text.constData(), static_cast<std::size_t>(text.size()));
    return describe(*parseCsv(std::move(bytes), sep, nullptr, INT_MAX, start, nullptr, scan));
}

// Text made of the pieces where the ways could part: quotes at field starts
// and in the middle of fields, doubled quotes, every line end, separators,
// odd bytes, and fields long enough to cross 32- and 64-byte boundaries.
QByteArray randomText(Rng &rng, std::size_t size, char sep, int quoteWeight)
{
    static const char *const pieces[] = {"\"", "\"\"", "\r", "\n", "\r\n", "a", "bc", "x y", "\xC3\xA9", "\xE9",
                                         std::string_view("\0", 1).data(), ",", ";", "\t", "|"};
    QByteArray text;
    while (static_cast<std::size_t>(text.size()) < size) {
        const auto pick = rng.below(16 + quoteWeight);
        if (pick >= 16) {
            // A well-formed quoted field, sometimes long.
            text += '"';
            const auto n = rng.below(rng.below(4) == 0 ? 150 : 12);
            for (std::uint64_t i = 0; i < n; ++i) {
                const auto k = rng.below(10);
                text += k == 0 ? QByteArray("\"\"") : k == 1 ? QByteArray(1, sep) : k == 2 ? QByteArray("\r\n")
                                                                                        : QByteArray(1, 'q');
            }
            text += '"';
            text += rng.below(3) == 0 ? QByteArray("\r\n") : QByteArray(1, sep);
        } else if (pick == 15) {
            text.append(QByteArray(static_cast<qsizetype>(rng.below(100)), 'L'));
        } else if (pick == 10) {
            text += '\0';
        } else {
            text += pieces[pick];
        }
    }
    return text;
}

void expectSameEverywhere(const QByteArray &text, char sep, std::uint64_t start = 0)
{
    const std::string bytewise = parse(text, sep, CsvScan::Bytewise, start);
    EXPECT_EQ(parse(text, sep, CsvScan::Portable, start), bytewise) << "portable blocks on: " << text.toStdString();
    if (structuralscan::scanner(structuralscan::Kind::Avx2)) {
        EXPECT_EQ(parse(text, sep, CsvScan::Avx2, start), bytewise) << "vector blocks on: " << text.toStdString();
    }
}

TEST(CsvScan, HandPickedQuotingAgreesWithTheByteLoop)
{
    const char *const cases[] = {
        "a,b\r\nc,d\r\n", "\"a,b\",c\n", "\"a\"\"b\",c", "\"ab\"c,d\n", "ab\"c,d\n", "\"ab\"\"\",x\n",
        "\"unclosed,a\nb,c\n", "\"\"\"\n", "\"\",\"\"\r\n", "a,\"b\r\nc\"\r", "x,\"y\"", "x,\"y\"\"", "\"",
        "\"\"", ",,,\n\n\r\r\n", "a,\"b\"c\"d\",e\n", "\"a\"\"\"\"b\"\n",
        // A quoted field closing exactly at a block boundary, and one crossing it.
        "0123456789012345678901234567890123456789012345678901234567890\"\",x\n",
        "\"012345678901234567890123456789012345678901234567890123456789012\",x\n",
        "\"01234567890123456789012345678901234567890123456789012345678901\"\",\"\"\nz\n"};
    for (const char *text : cases)
        expectSameEverywhere(QByteArray(text), ',');
}

TEST(CsvScan, RandomTextsAgreeForEverySeparatorAndStart)
{
    Rng rng{17};
    for (int i = 0; i < 400; ++i) {
        const char sep = ",;\t|"[i % 4];
        const QByteArray text = randomText(rng, 1 + rng.below(600), sep, i % 3 == 0 ? 0 : 8);
        expectSameEverywhere(text, sep, rng.below(4) == 0 ? rng.below(static_cast<std::uint64_t>(text.size())) : 0);
        if (HasFailure())
            return;
    }
}

// Records of unquoted fields go through a loop of their own, which hands
// back to the general one whatever it cannot take (a quote at a field start
// or inside a field, a field too long for its entry, a last record without a
// line end). Mostly plain texts, single-column ones among them, with such
// records now and then; two are large enough for the thread split.
TEST(CsvScan, PlainRecordsAgreeWithTheByteLoopAroundWhatTheyHandBack)
{
    Rng rng{5};
    static const char *const ends[] = {"\r\n", "\r\n", "\n", "\r", ""};
    for (int i = 0; i < 300; ++i) {
        const char sep = ",;\t|"[i % 4];
        const std::uint64_t columns = i % 3 == 0 ? 1 : 1 + rng.below(6);
        const std::uint64_t size = i % 150 == 1 ? (3 << 20) : 1 + rng.below(3000);
        QByteArray text;
        while (static_cast<std::uint64_t>(text.size()) < size) {
            const std::uint64_t fields = rng.below(40) == 0 ? rng.below(8) : columns;
            for (std::uint64_t f = 0; f < fields; ++f) {
                if (f > 0)
                    text += sep;
                const auto k = rng.below(400);
                if (k == 0)
                    text += "\"q" + QByteArray(1, sep) + "\"";
                else if (k == 1)
                    text += "a\"b";
                else if (k == 2 && text.size() < 100000)
                    text += QByteArray(static_cast<qsizetype>(0x7FFE + rng.below(3)), 'L');
                else if (k == 3)
                    text += "\xC3\xA9\xE9";
                else if (k == 4)
                    text += QByteArray(static_cast<qsizetype>(rng.below(200)), 'M');
                else if (k >= 20)
                    text += QByteArray(static_cast<qsizetype>(1 + rng.below(9)), static_cast<char>('a' + k % 26));
            }
            text += ends[rng.below(100) == 0 ? 2 + rng.below(3) : 0];
        }
        if (rng.below(3) == 0)
            text.chop(static_cast<qsizetype>(rng.below(3)));
        expectSameEverywhere(text, sep, rng.below(8) == 0 ? rng.below(static_cast<std::uint64_t>(text.size()) + 1) : 0);
        if (HasFailure())
            return;
    }
}

// Large enough for the two-thread parse, with the split landing anywhere.
TEST(CsvScan, LargeRandomTextsAgreeAcrossTheThreadSplit)
{
    Rng rng{99};
    expectSameEverywhere(randomText(rng, 9 << 20, ',', 6), ',');
}

// Every field quoted and holding separators, line breaks and doubled quotes:
// the second thread can be sure where a record ends, and both threads decode
// as they go. With a stray quote early on it can only guess. Either way each
// cell must come out as written.
TEST(CsvScan, LargeQuotedTextsKeepEveryCellAcrossTheThreadSplit)
{
    static const char *const pieces[] = {"a", "bc", ",", "\r\n", "\n", "\"", "\xC3\xA9", "x y"};
    for (std::uint64_t seed = 0; seed < 4; ++seed) {
        const bool strayQuote = seed % 2 == 1;
        Rng rng{seed};
        QByteArray text;
        std::vector<std::vector<std::string>> rows;
        while (text.size() < (3 << 20)) {
            std::vector<std::string> row(1 + rng.below(8));
            for (std::size_t f = 0; f < row.size(); ++f) {
                if (f > 0)
                    text += ',';
                if (strayQuote && rows.size() == 3 && f == 0) {
                    row[f] = "ab\"c";
                    text += "ab\"c";
                    continue;
                }
                const auto n = rng.below(rng.below(20) == 0 ? 300 : 12);
                text += '"';
                for (std::uint64_t i = 0; i < n; ++i) {
                    const char *piece = pieces[rng.below(8)];
                    row[f] += piece;
                    text += std::string_view(piece) == "\"" ? "\"\"" : piece;
                }
                text += '"';
            }
            const char *const lineEnds[] = {"\r\n", "\n", "\r"};
            text += lineEnds[rng.below(seed == 2 ? 3 : 2)];
            rows.push_back(std::move(row));
        }
        for (const CsvScan scan : {CsvScan::Auto, CsvScan::Portable, CsvScan::Bytewise}) {
            HugeArray<char> bytes;
            bytes.resize(static_cast<std::size_t>(text.size()));
            std::memcpy(bytes.data(), text.constData(), static_cast<std::size_t>(text.size()));
            // The rows shown while the parse goes on must be the same too.
            LiveRows live;
            const auto table = parseCsv(std::move(bytes), ',', nullptr, INT_MAX, 0, nullptr, scan, &live);
            ASSERT_EQ(table->rowCount, rows.size());
            EXPECT_GT(live.rows(), rows.size() / 4);
            std::vector<QByteArrayView> cells(8);
            for (std::size_t r = 0; r < rows.size(); ++r) {
                table->rowViews(r, 8, cells.data());
                for (std::size_t f = 0; f < 8; ++f) {
                    const std::string want = f < rows[r].size() ? rows[r][f] : std::string();
                    ASSERT_EQ(std::string(cells[f].data(), static_cast<std::size_t>(cells[f].size())), want)
                        << "seed " << seed << " way " << static_cast<int>(scan) << " row " << r << " field " << f;
                    if (r < live.rows()) {
                        ASSERT_EQ(live.cell(r, static_cast<int>(f)), cells[f]) << "shown row " << r;
                    }
                }
            }
        }
    }
}

// The width count works on the raw bytes in pieces; a character or a doubled
// quote that falls where two pieces meet must count as in the decoded text.
TEST(CsvScan, ColumnWidthsCountDecodedCharactersAcrossPieces)
{
    const QByteArray run(65535, 'a');
    const QByteArray accent("\xC3\xA9");
    struct Case {
        const char *name;
        QByteArray text;
        std::int64_t width;
    } cases[] = {
        {"pairs are one character", "\"\xC3\xA9\"\"x\"\r\n", 3},
        {"invalid UTF-8 counts bytes", "\"a\xC3\"\"b\"\r\n", 4},
        {"bytes after the closing quote join the text", "\"\xC3\"\xA9\r\n", 1},
        {"letter where pieces meet", run + accent + "b\r\n", 65537},
        {"quoted letter where pieces meet", '"' + run + accent + "\"\"\"\r\n", 65537},
        {"pair where pieces meet", "\"" + run + "\"\"" + accent + "\"\r\n", 65537},
        {"invalid byte in a later piece", run + accent + QByteArray(70000, 'a') + "\xE9\r\n", 65535 + 2 + 70000 + 1},
        {"invalid quoted byte in a later piece", '"' + run + "\xE9" + accent + "\"\r\n", 65535 + 3},
        // Valid text is checked in long stretches ahead of the fields.
        {"invalid field after a megabyte of valid text", (accent + accent + "\r\n").repeated(200000) + "\xC3\xA9\xA9\r\n", 3},
        {"invalid field in the second half", (accent + accent + "\r\n").repeated(500000) + "\"\xC3\xA9\xA9\"\r\n" + (accent + "\r\n").repeated(9), 3},
    };
    for (const Case &c : cases) {
        for (const CsvScan scan : {CsvScan::Auto, CsvScan::Bytewise}) {
            HugeArray<char> bytes;
            bytes.resize(static_cast<std::size_t>(c.text.size()));
            std::memcpy(bytes.data(), c.text.constData(), bytes.size());
            const auto t = parseCsv(std::move(bytes), ',', nullptr, INT_MAX, 0, nullptr, scan);
            ASSERT_EQ(t->colMaxChars.size(), 1u) << c.name;
            EXPECT_EQ(t->colMaxChars[0], c.width) << c.name << (scan == CsvScan::Auto ? " (blocks)" : " (bytes)");
        }
    }
}

// A decoded quoted row is quoted again when saved; long fields go in runs
// between their quotes and must come back byte for byte.
TEST(CsvScan, LongQuotedFieldsAreGivenBackAsRead)
{
    const QByteArray run(40, 'x');
    const QByteArray texts[] = {
        "\"" + run + "\"\"\",b\r\n",
        "\"\"\"" + run + "\",\"" + run + "\"\"\"\"" + run + "\"\r\n",
        "a,\"" + run + "\r\n" + run + "\"\"\"\"\"\"\"\nnext\n",
        "\"" + run + "\"",
    };
    for (const QByteArray &text : texts) {
        HugeArray<char> bytes;
        bytes.resize(static_cast<std::size_t>(text.size()));
        std::memcpy(bytes.data(), text.constData(), bytes.size());
        const auto t = parseCsv(std::move(bytes), ',', nullptr, INT_MAX, 0, nullptr, CsvScan::Auto);
        std::string whole;
        for (std::uint64_t r = 0; r < t->rowCount; ++r) {
            std::string row(t->originalRowSize(r), '\0');
            row.resize(static_cast<std::size_t>(t->copyOriginalRow(r, row.data()) - row.data()));
            whole += row;
        }
        EXPECT_EQ(whole, text.toStdString());
    }
}

} // namespace

// A row read a stretch at a time, from where the last stretch ended, gives
// the cells of the whole row: quoted and decoded cells, empty ones, a span
// too long for its entry, rows shorter than the stretch asked for, a walk
// that starts again further left. Moving the small index arrays out of their
// huge pages changes nothing either.
TEST(CsvScan, StretchesOfARowGiveTheCellsOfTheWholeRow)
{
    QByteArray text;
    for (int r = 0; r < 6; ++r) {
        for (int c = 0; c < 40 + 17 * r; ++c) {
            if (c > 0)
                text += ',';
            switch ((c + r) % 5) {
            case 0: text += "\"q,\"\"" + QByteArray::number(c) + "\""; break;
            case 1: break;
            case 2: text += c == 21 && r == 2 ? QByteArray(40000, 'L') : QByteArray::number(c * r); break;
            default: text += "x";
            }
        }
        text += "\r\n";
    }
    HugeArray<char> bytes;
    bytes.resize(static_cast<std::size_t>(text.size()));
    std::memcpy(bytes.data(), text.constData(), static_cast<std::size_t>(text.size()));
    auto table = parseCsv(std::move(bytes), ',', nullptr, INT_MAX, 0, nullptr, CsvScan::Auto);
    const std::string before = describe(*table);
    table->shrinkSmallIndex();
    EXPECT_EQ(describe(*table), before);
    const int width = table->maxFields + 5;
    std::vector<QByteArrayView> whole(static_cast<std::size_t>(width));
    std::vector<QByteArrayView> got(static_cast<std::size_t>(width));
    for (const int stretch : {1, 3, 7, 1024}) {
        ParsedTable::RowCursor cursor;
        for (std::uint64_t r = 0; r < table->rowCount; ++r) {
            table->rowViews(r, width, whole.data());
            // Left to right, then once more from the middle.
            for (const int start : {0, width / 2}) {
                for (int c = start; c < width; c += stretch) {
                    const int n = std::min(stretch, width - c);
                    table->rowViews(r, c, n, got.data() + c, cursor);
                }
                for (int c = start; c < width; ++c) {
                    ASSERT_EQ(got[c].size(), whole[c].size()) << "row " << r << " cell " << c << " by " << stretch;
                    ASSERT_TRUE(got[c] == whole[c]) << "row " << r << " cell " << c << " by " << stretch;
                }
            }
        }
    }
}

// The rows of a table split into two segments at row `at`, as the parser
// makes them past 4 GiB: the second holds the rest, its offsets its own.
void splitSegment(ParsedTable &t, std::uint64_t at)
{
    ParsedTable::Segment &first = t.segments.front();
    ParsedTable::Segment second;
    second.firstRow = at;
    second.baseOffset = first.baseOffset + first.rowOffset[at];
    const std::uint32_t cellBase = first.rowFirstCell[at];
    for (std::uint64_t r = at; r < first.rows(); ++r)
        second.rowOffset.push_back(first.rowOffset[r] - first.rowOffset[at]);
    for (std::uint64_t r = at; r <= first.rows(); ++r)
        second.rowFirstCell.push_back(first.rowFirstCell[r] - cellBase);
    for (std::uint32_t c = cellBase; c < first.cellSpan.size(); ++c)
        second.cellSpan.push_back(first.cellSpan[c]);
    for (const auto &[cell, span] : first.longSpans) {
        if (cell >= cellBase)
            second.longSpans.emplace(cell - cellBase, span);
    }
    first.rowOffset.resize(at);
    first.rowFirstCell.resize(at + 1);
    t.segments.push_back(std::move(second));
}

// Many rows read in one pass give each row's cells as reading each cell gives them: an
// empty first field of the file, decoded fields whose freed count takes one
// byte and those where it takes five, a span too long for its entry, short
// rows, an empty last field with no line end, a segment's edge inside the
// rows read, and rows asked for past the table's end.
TEST(CsvScan, RowsReadTogetherGiveEachRowsCells)
{
    QByteArray text = ",\"a\"\"b\",plain\r\n";
    for (int r = 0; r < 40; ++r) {
        for (int c = 0; c < 3 + r % 5; ++c) {
            if (c > 0)
                text += ',';
            switch ((r + c) % 6) {
            case 0: text += "\"q,\"\"" + QByteArray::number(r) + "\""; break;
            case 1: break;
            case 2: text += "\"" + QByteArray(r == 7 ? 300 : 3, '"') + QByteArray(r == 7 ? 300 : 3, '"') + "x\""; break;
            case 3: text += r == 12 ? QByteArray(40000, 'L') : QByteArray::number(c * r); break;
            case 4: text += "\xC3\xA9t\xC3\xA9"; break;
            default: text += "\"\xE6\x9D\xB1\n\""; break;
            }
        }
        text += "\n";
    }
    text += "last,";
    for (const bool split : {false, true}) {
        HugeArray<char> bytes;
        bytes.resize(static_cast<std::size_t>(text.size()));
        std::memcpy(bytes.data(), text.constData(), static_cast<std::size_t>(text.size()));
        auto table = parseCsv(std::move(bytes), ',', nullptr, INT_MAX, 0, nullptr, CsvScan::Auto);
        ASSERT_EQ(table->segments.size(), 1u);
        if (split)
            splitSegment(*table, 17);
        const auto rows = static_cast<int>(table->rowCount);
        for (const int cols : {1, 4, table->maxFields + 2}) {
            for (const auto &[from, count] : {std::pair{0, rows}, std::pair{15, 5}, std::pair{17, 1},
                                              std::pair{rows - 3, 6}, std::pair{rows + 2, 2}}) {
                std::vector<QByteArrayView> got(static_cast<std::size_t>(count * cols), QByteArrayView("stale"));
                table->rowsViews(from, count, cols, got.data());
                std::vector<QByteArrayView> want(static_cast<std::size_t>(cols));
                for (int i = 0; i < count; ++i) {
                    // Cell by cell, through the reading of one cell.
                    for (int c = 0; c < cols; ++c)
                        want[static_cast<std::size_t>(c)] = table->cell(static_cast<std::uint64_t>(from + i), c);
                    for (int c = 0; c < cols; ++c) {
                        const QByteArrayView cell = got[static_cast<std::size_t>(i * cols + c)];
                        ASSERT_EQ(cell.size(), want[c].size()) << "split " << split << " row " << from + i << " cell " << c;
                        ASSERT_TRUE(cell == want[c]) << "split " << split << " row " << from + i << " cell " << c;
                    }
                }
            }
        }
    }
}

// An array moves out of its huge pages only below half of one, keeps its
// items either way and grows on from there.
TEST(CsvScan, SmallArraysLeaveTheirHugePagesAndGrowOn)
{
    constexpr std::size_t kHalf = (std::size_t(1) << 20) / sizeof(std::uint32_t);
    for (const std::size_t items : {std::size_t(0), std::size_t(1), kHalf - 1, kHalf}) {
        HugeArray<std::uint32_t> a(items + 10);
        for (std::size_t i = 0; i < items; ++i)
            a.push_back(static_cast<std::uint32_t>(i * 7));
        const std::size_t capacity = a.capacity();
        a.shrinkToFit();
        // Moved, it holds as many items as its ordinary pages do.
        EXPECT_EQ(a.capacity() != capacity, items < kHalf) << items;
        for (std::size_t i = 0; i < items + 5000; ++i) {
            if (i >= items)
                a.push_back(static_cast<std::uint32_t>(i * 7));
            ASSERT_EQ(a[i], i * 7) << items;
        }
        EXPECT_EQ(a.size(), items + 5000);
    }
}
