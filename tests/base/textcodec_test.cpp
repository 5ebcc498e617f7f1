#include "base/textcodec.h"

#include <QList>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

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

namespace {

QByteArray utf8Of(char32_t cp)
{
    QByteArray out;
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
    return out;
}

// Text that is mostly UTF-8 with faults sprinkled in: lead and continuation
// bytes alone, edge code points, and random bytes.
QByteArray biasedBytes(QRandomGenerator &random, int size)
{
    static const char32_t edges[] = {0x80, 0x7FF, 0x800, 0xFFFF, 0x10000, 0x10FFFF, 0xD7FF, 0xE000, 0xE9, 0x20AC, 0x1F600};
    QByteArray out;
    while (out.size() < size) {
        switch (random.bounded(12)) {
        case 0: out += char(0x80 + random.bounded(0x40)); break;
        case 1: out += char(0xC0 + random.bounded(0x40)); break;
        case 2: out += char(random.bounded(256)); break;
        case 3: out += utf8Of(edges[random.bounded(int(std::size(edges)))]); break;
        case 4: out += utf8Of(0x80 + random.bounded(0x10FFFF - 0x80)).chopped(random.bounded(2)); break;
        case 5: case 6: out += utf8Of(0x80 + random.bounded(0x800)); break;
        default: out += QByteArray(random.bounded(1, 20), 'a'); break;
        }
    }
    return out;
}

} // namespace

// The vector checks must judge every text as the byte-by-byte one does,
// wherever a sequence falls against their 16-, 32- and 64-byte steps.
TEST(TextCodec, VectorUtf8ChecksAgreeWithTheScalarOne)
{
    const textcodec::Utf8Checker scalar = textcodec::utf8Checker(textcodec::Utf8CheckKind::Scalar);
    std::vector<std::pair<const char *, textcodec::Utf8Checker>> checkers{{"content", nullptr}};
    for (auto [name, kind] : {std::pair{"ssse3", textcodec::Utf8CheckKind::Ssse3}, {"avx2", textcodec::Utf8CheckKind::Avx2}}) {
        if (textcodec::Utf8Checker c = textcodec::utf8Checker(kind))
            checkers.emplace_back(name, c);
    }
    const auto agree = [&](const QByteArray &text) {
        const auto *p = reinterpret_cast<const unsigned char *>(text.constData());
        const auto n = static_cast<std::size_t>(text.size());
        const textcodec::Utf8Content expected = scalar(p, n);
        for (const auto &[name, check] : checkers) {
            const textcodec::Utf8Content got = check ? check(p, n) : textcodec::utf8Content(text);
            if (got != expected) {
                ADD_FAILURE() << name << " " << text.toHex().constData();
                return false;
            }
        }
        return true;
    };
    // Lone bytes of every kind, each sequence form and its edges, and every
    // way a sequence goes wrong; each at every offset in front of ASCII, and
    // cut short at the end.
    QList<QByteArray> pieces;
    for (int b = 0x80; b < 0x100; ++b)
        pieces << QByteArray(1, char(b));
    for (char32_t cp : {0x80, 0x7FF, 0x800, 0xFFF, 0x1000, 0xD7FF, 0xE000, 0xFFFD, 0xFFFF, 0x10000, 0x3FFFF, 0x40000, 0xFFFFF, 0x100000, 0x10FFFF})
        pieces << utf8Of(cp);
    pieces << "\xC0\x80" << "\xC1\xBF" << "\xE0\x80\x80" << "\xE0\x9F\xBF" << "\xED\xA0\x80" << "\xED\xBF\xBF"
           << "\xF0\x80\x80\x80" << "\xF0\x8F\xBF\xBF" << "\xF4\x90\x80\x80" << "\xF5\x80\x80\x80" << "\xF7\xBF\xBF\xBF"
           << "\xF8\x88\x80\x80\x80" << "\xC3\xA9\xA9" << "\xE2\x82\xAC\x80" << "\xF0\x9F\x98\x80\x80" << "\xC3\xC3\xA9";
    bool ok = true;
    for (const QByteArray &piece : pieces) {
        for (int cut = 0; cut < piece.size() && ok; ++cut) {
            for (int at = 0; at <= 130 && ok; ++at) {
                const QByteArray lead(at, 'a');
                ok = agree(lead + piece.left(piece.size() - cut)) && agree(lead + piece.left(piece.size() - cut) + "bc")
                    && agree(lead + piece + QByteArray(200 - at, 'z')) && agree(utf8Of(0xE9).repeated(at) + piece.left(piece.size() - cut));
            }
        }
    }
    QRandomGenerator random(31);
    for (int i = 0; i < 20000 && ok; ++i)
        ok = agree(biasedBytes(random, random.bounded(i % 10 == 0 ? 600 : 140)));
    // Valid text throughout, so that the random cases are not all caught
    // early by the same fault.
    for (int i = 0; i < 2000 && ok; ++i) {
        QByteArray text;
        while (text.size() < 300) {
            char32_t cp = random.bounded(3) ? random.bounded(0x80) : 0x80 + random.bounded(0x10FFFF - 0x80);
            if (cp >= 0xD800 && cp < 0xE000)
                cp = 0xE000;
            text += utf8Of(cp);
        }
        ok = agree(text);
        EXPECT_EQ(textcodec::utf8Content(text), textcodec::Utf8Content::MultiByte);
    }
}
