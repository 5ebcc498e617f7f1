#include "base/textcodec.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Qt::Literals::StringLiterals;

namespace {

// The start of a huge cell: cut at a character boundary and at a line limit,
// and exactly the whole text when the cell fits.
TEST(TextCodec, CellPrefixCutsAtCharacterAndLineLimits)
{
    struct Case {
        const char *name;
        QByteArray bytes;
        qsizetype maxBytes;
        qsizetype maxLines;
        QString shown;
        bool cut;
    } cases[] = {
        {"fits", "abc", 3, 5, u"abc"_s, false},
        {"one byte over", "abcd", 3, 5, u"abc"_s, true},
        {"empty", "", 3, 5, QString(), false},
        {"two-byte letter across the limit", "a\xC3\xA9", 2, 5, u"a"_s, true},
        {"two-byte letter inside", "a\xC3\xA9z", 3, 5, u"a\u00e9"_s, true},
        {"four-byte letter across the limit", "\xF0\x9F\x98\x80!", 3, 5, QString(), true},
        {"four-byte letter inside", "\xF0\x9F\x98\x80!", 4, 5, u"\U0001F600"_s, true},
        {"lines over", "1\n2\n3\n4", 100, 2, u"1\n2"_s, true},
        {"lines exactly", "1\n2", 100, 2, u"1\n2"_s, false},
        {"legacy bytes within", "caf\xE9", 10, 5, u"caf\u00e9"_s, false},
        {"legacy bytes cut", "\xE9\xE9\xE9\xE9", 2, 5, u"\u00e9\u00e9"_s, true},
    };
    for (const Case &c : cases) {
        bool cut = !c.cut;
        EXPECT_EQ(textcodec::decodeCellPrefix(c.bytes, c.maxBytes, c.maxLines, &cut), c.shown) << c.name;
        EXPECT_EQ(cut, c.cut) << c.name;
    }
}

} // namespace

// Runs of ASCII are skipped eight bytes at a time; whatever follows a run of
// any length must still be judged byte by byte.
TEST(TextCodec, Utf8CheckAndCharacterCountAfterAsciiRunsOfEveryLength)
{
    struct Tail {
        const char *bytes;
        bool valid;
        int chars; // when valid
    };
    const Tail tails[] = {
        {"", true, 0},
        {"\xC3\xA9", true, 1},
        {"\xE2\x82\xAC", true, 1},
        {"\xF0\x9F\x98\x80", true, 1},
        {"\xE9", false, 0},          // a single-byte code page
        {"\xE2\x82", false, 0},      // cut short
        {"\xC0\xAF", false, 0},      // overlong
        {"\xED\xA0\x80", false, 0},  // a surrogate
        {"\xF4\x90\x80\x80", false, 0}, // past U+10FFFF
    };
    for (int run : {0, 1, 7, 8, 9, 15, 16, 17}) {
        for (const Tail &tail : tails) {
            for (const char *after : {"", "ab", "abcdefghij"}) {
                const QByteArray text = QByteArray(run, 'a') + tail.bytes + after;
                const int ascii = run + static_cast<int>(std::strlen(after));
                SCOPED_TRACE(text.toHex().toStdString());
                EXPECT_EQ(textcodec::isAscii(text), std::strlen(tail.bytes) == 0);
                EXPECT_EQ(textcodec::isValidUtf8(text), tail.valid);
                EXPECT_EQ(textcodec::charCount(text), tail.valid ? ascii + tail.chars : text.size());
            }
        }
    }
}

// Both ways into Windows-1252 share one table: the bytes 0x80..0x9F, Latin-1,
// NUL, and what the code page lacks.
TEST(TextCodec, Windows1252BytesForTypedAndCellText)
{
    const struct {
        QByteArray utf8;
        QByteArray legacy;
        bool lossy;
    } cases[] = {
        {"plain", "plain", false},
        {QByteArray("a\0b", 3), QByteArray("a\0b", 3), false},
        {"\xE2\x82\xAC \xC5\xB8 \xE2\x84\xA2", "\x80 \x9F \x99", false},
        {"\xC3\xA9\xC3\xBF\xC2\xA0", "\xE9\xFF\xA0", false},
        {"\xC2\x81", "\x81", false},
        {"\xE6\x9D\xB1x", "?x", true},
        {"\xF0\x9F\x98\x80!", "?!", true},
    };
    for (const auto &c : cases) {
        bool lossy = false;
        EXPECT_EQ(textcodec::toWindows1252(c.utf8, &lossy), c.legacy) << c.utf8.toHex().constData();
        EXPECT_EQ(lossy, c.lossy) << c.utf8.toHex().constData();
        QByteArray typed;
        lossy = false;
        EXPECT_EQ(textcodec::typedToWindows1252(c.utf8, typed, &lossy, true), 0);
        EXPECT_EQ(typed, c.legacy) << c.utf8.toHex().constData();
        EXPECT_EQ(lossy, c.lossy) << c.utf8.toHex().constData();
    }
}
