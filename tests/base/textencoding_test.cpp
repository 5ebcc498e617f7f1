/*
 * Feeds known byte strings to the text encoding code and compares the results. Detection gets
 * samples with and without byte order marks. UTF-16 is decoded whole and byte by byte, then
 * encoded back to the starting bytes. Byte mixes are judged on short texts and across the 64 KiB
 * cuts, and typed text is converted in two calls around each possible cut. The tests share no
 * state.
 */
#include "base/textcodec.h"
#include "base/textencoding.h"

#include <QStringEncoder>

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(TextEncoding, DetectionNeedsABomOrAnUnmistakableNulPattern)
{
    // These 22 characters all lie below U+0100, so one byte of each UTF-16 unit is NUL: at odd
    // offsets in le, at even offsets in be.
    const QString latin = QStringLiteral("name;city\r\nJörg;Köln\r\n");
    const QByteArray le = QStringEncoder(QStringEncoder::Utf16LE)(latin);
    const QByteArray be = QStringEncoder(QStringEncoder::Utf16BE)(latin);
    // Just the two semicolons leave a NUL here, 2 among 22 bytes.
    const QByteArray cjk = QStringEncoder(QStringEncoder::Utf16LE)(QStringLiteral("東京都;大阪府;京都府"));
    struct Case {
        QByteArray bytes;
        const char *name;
        int bom;
    };
    // Samples with NULs carry an explicit size, since a plain literal would end at the first NUL.
    // The literal after the UTF-8 BOM is split because "a" would be read as one more hex digit.
    const Case cases[] = {
        {"\xEF\xBB\xBF" "a,b\r\n", "UTF-8 BOM", 3},
        {QByteArray("\xFF\xFE", 2) + le, "UTF-16 LE", 2},
        {QByteArray("\xFE\xFF", 2) + be, "UTF-16 BE", 2},
        {le, "UTF-16 LE", 0},
        {be, "UTF-16 BE", 0},
        {le.left(le.size() - 1), "UTF-8", 0},          // an odd size is not UTF-16
        {QByteArray("a,b\0c,d\r\n", 9), "UTF-8", 0},   // a stray NUL
        {QByteArray("ab\0\0cd\0\0", 8), "UTF-8", 0},   // NULs on both sides
        {cjk, "UTF-8", 0},                             // no NULs to go by: left as it is
        {QByteArray("a\0", 2), "UTF-8", 0},            // too short to tell
    };
    for (const Case &c : cases) {
        // No case expects -1, so a detect that leaves bom unset fails.
        int bom = -1;
        const TextEncoding found = textencoding::detect(c.bytes, static_cast<std::uint64_t>(c.bytes.size()), &bom);
        EXPECT_EQ(textencoding::displayName(found), QString::fromLatin1(c.name)) << c.bytes.toHex().constData();
        EXPECT_EQ(bom, c.bom) << c.bytes.toHex().constData();
    }
}

// Reads come in pieces of any size: a unit or a surrogate pair split between
// two pieces must decode as if it came whole, and back again.
TEST(TextEncoding, Utf16DecodesTheSameInAnyPiecesAndEncodesBack)
{
    const QString text = QStringLiteral("Grüße 😀 東京\r\n") + QChar(0xD800) + QStringLiteral("x");
    for (bool bigEndian : {false, true}) {
        QByteArray units(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
        if (bigEndian)
            for (qsizetype i = 0; i + 1 < units.size(); i += 2)
                std::swap(units[i], units[i + 1]);
        // A UTF-16 unit takes at most three UTF-8 bytes, so three per input byte plus 8 is ample:
        // 98 for these 30 bytes.
        std::string whole(static_cast<std::size_t>(units.size()) * 3 + 8, '\0');
        textencoding::Utf16Decoder once(bigEndian);
        char *end = once.finish(once.feed(units.constData(), static_cast<std::size_t>(units.size()), whole.data()));
        whole.resize(static_cast<std::size_t>(end - whole.data()));

        std::string bytewise(whole.size() + 8, '\0');
        textencoding::Utf16Decoder pieces(bigEndian);
        char *w = bytewise.data();
        // One byte per call splits each unit in two and spreads the emoji's surrogate pair over
        // four calls.
        for (char b : units)
            w = pieces.feed(&b, 1, w);
        bytewise.resize(static_cast<std::size_t>(pieces.finish(w) - bytewise.data()));
        EXPECT_EQ(bytewise, whole);
        // The comparison stops after the line end because the lone surrogate behind it has no
        // valid UTF-8 form for fromUtf8 to read.
        EXPECT_EQ(QString::fromUtf8(whole.substr(0, whole.find('\n') + 1)), QStringLiteral("Grüße 😀 東京\r\n"));

        QByteArray back;
        textencoding::appendUtf16(QByteArrayView(whole.data(), static_cast<qsizetype>(whole.size())), bigEndian, back);
        EXPECT_EQ(back, units) << "the lone surrogate too";
    }
}

} // namespace

TEST(TextEncoding, ByteMixTellsWindows1252FromUtf8)
{
    // Stray bytes alone give Windows1252, stray bytes beside a valid multi-byte sequence give
    // Mixed. With 65534 letters in front, the emoji has two bytes on each side of the cut at
    // 65536.
    const struct {
        QByteArray bytes;
        ByteMix mix;
    } cases[] = {
        {"", ByteMix::Utf8},
        {"plain ascii text that is longer than thirty-two bytes", ByteMix::Utf8},
        {"Z\xC3\xBCrich", ByteMix::Utf8},
        {"caf\xE9", ByteMix::Windows1252},
        {QByteArray(40, 'a') + "\xC3", ByteMix::Windows1252}, // a sequence cut off by the end
        {"\xC0\x80", ByteMix::Windows1252},                   // overlong
        {"caf\xE9 Z\xC3\xBCrich", ByteMix::Mixed},
        {QByteArray(64, 'x') + "\xE2\x82\xAC" + QByteArray(64, 'y') + "\x80", ByteMix::Mixed},
        // Long texts are judged in pieces of 64 KiB, sequences across the cuts.
        {QByteArray(65535, 'a') + "\xC3\xA9" + QByteArray(70000, 'b'), ByteMix::Utf8},
        {QByteArray(65534, 'a') + "\xF0\x9F\x98\x80" + QByteArray(70000, 'b') + "\xE2\x82\xAC", ByteMix::Utf8},
        {QByteArray(65533, 'a') + "\x80\x80\x80\x80\x80" + QByteArray(70000, 'b'), ByteMix::Windows1252},
        {QByteArray(65534, 'a') + "caf\xE9\xA9 x" + QByteArray(100, 'b'), ByteMix::Windows1252},
        {QByteArray(70000, '\xE9'), ByteMix::Windows1252},
        {QByteArray(70000, '\xE9') + "\xC3\xA9", ByteMix::Mixed},
        {QByteArray("\xC3\xA9").repeated(40000) + "\xE9", ByteMix::Mixed},
        {QByteArray("\xC3\xA9").repeated(40000) + "\xC3", ByteMix::Mixed},
    };
    for (const auto &c : cases)
        EXPECT_EQ(textencoding::byteMix(c.bytes), c.mix) << c.bytes.toHex().constData();
}

TEST(TextCodec, TypedTextGoesToWindows1252InAnyPieces)
{
    const QByteArray text("caf\xE9 Z\xC3\xBCrich \xE2\x82\xAC \x81 \xF0\x9F\x98\x80.");
    const QByteArray expected("caf\xE9 Z\xFCrich \x80 \x81 ?.");
    for (qsizetype cut = 0; cut <= text.size(); ++cut) {
        QByteArray out;
        bool lossy = false;
        // The return value counts the bytes held back at the end. A cut at 7 falls after \xC3, so
        // 1 is left and rest starts at offset 6.
        const qsizetype left = textcodec::typedToWindows1252(QByteArrayView(text).first(cut), out, &lossy, false);
        const QByteArray rest = QByteArrayView(text).sliced(cut - left).toByteArray();
        EXPECT_EQ(textcodec::typedToWindows1252(rest, out, &lossy, true), 0);
        EXPECT_EQ(out, expected) << cut;
        // With the cut at 24 the emoji is replaced in the first call, so the second must not clear
        // the flag.
        EXPECT_TRUE(lossy);
    }
}
