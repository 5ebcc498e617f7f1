#include "base/textcodec.h"

#include <gtest/gtest.h>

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
