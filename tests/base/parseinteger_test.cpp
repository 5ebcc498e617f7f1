/*
 * Runs parseInteger over a table of texts and compares each answer with a number or with no value.
 * It covers signs, blanks around the number, both hex prefixes and the edges of the 32-bit range.
 */
#include "base/parseinteger.h"

#include <QString>

#include <gtest/gtest.h>

namespace {

// A separate type from the struct of the same name in the ini tests; the unnamed namespace keeps
// the two apart when they are linked together.
struct IntegerCase {
    const char16_t *text;
    // Empty means the text is refused, which keeps a refusal distinct from a parsed 0.
    std::optional<qint64> expected;
};

class ParseInteger : public ::testing::TestWithParam<IntegerCase>
{
};

TEST_P(ParseInteger, FollowsDelphisStrToInt)
{
    EXPECT_EQ(parseInteger(GetParam().text), GetParam().expected)
        << QString::fromUtf16(GetParam().text).toStdString();
}

// Hex is read as 32 bits with a sign and the minus is applied afterwards, so -$FFFFFFFF is -(-1) =
// 1. Leading zeros do not count towards the width, but $100000000 is too wide. Decimal 4294967295
// is refused although the same bits are accepted as $FFFFFFFF. The last two rows are digits
// outside ASCII.
INSTANTIATE_TEST_SUITE_P(
    Values, ParseInteger,
    ::testing::Values(IntegerCase{u"0", 0}, IntegerCase{u"-0", 0}, IntegerCase{u"12", 12},
                      IntegerCase{u" 12 ", 12}, IntegerCase{u"-12", -12}, IntegerCase{u"+12", 12},
                      IntegerCase{u"$10", 16}, IntegerCase{u"0x10", 16}, IntegerCase{u"0X10", 16},
                      IntegerCase{u"-$10", -16}, IntegerCase{u"+0x10", 16},
                      IntegerCase{u"$7FFFFFFF", 2147483647}, IntegerCase{u"$80000000", -2147483648LL},
                      IntegerCase{u"$FFFFFFFF", -1}, IntegerCase{u"-$FFFFFFFF", 1},
                      IntegerCase{u"$00000000000000FF", 255}, IntegerCase{u"000000000000000012", 12},
                      IntegerCase{u"2147483647", 2147483647}, IntegerCase{u"-2147483648", -2147483648LL},
                      IntegerCase{u"2147483648", std::nullopt}, IntegerCase{u"-2147483649", std::nullopt},
                      IntegerCase{u"4294967295", std::nullopt}, IntegerCase{u"99999999999999999999", std::nullopt},
                      IntegerCase{u"$100000000", std::nullopt}, IntegerCase{u"", std::nullopt},
                      IntegerCase{u"+", std::nullopt}, IntegerCase{u"$", std::nullopt},
                      IntegerCase{u"0x", std::nullopt}, IntegerCase{u"$G", std::nullopt},
                      IntegerCase{u"1e3", std::nullopt}, IntegerCase{u"12 3", std::nullopt},
                      IntegerCase{u"\u0663", std::nullopt}, IntegerCase{u"\uFF11", std::nullopt}));

} // namespace
