/*
 * Checks how a group of captions gets its "&" keyboard marks. A table of cases feeds whole caption
 * lists to assignMnemonics and compares whole lists, because the key one caption takes limits what
 * the others may use. The remaining tests read marks back with mnemonicOf and withoutMnemonic, and
 * assign to an already marked list again.
 */
#include "language/mnemonics.h"

#include <gtest/gtest.h>

#include <QSet>

using namespace Qt::StringLiterals;
using language::assignMnemonics;
using language::mnemonicOf;
using language::withoutMnemonic;

namespace {

// Captions and expected results pair up by position, so both lists need the same length.
struct Case {
    const char *name;
    QList<QString> captions;
    QList<QString> expected;
};

class AssignMnemonics : public testing::TestWithParam<Case>
{
};

TEST_P(AssignMnemonics, GivesEachCaptionItsKey)
{
    EXPECT_EQ(assignMnemonics(GetParam().captions), GetParam().expected);
}

// In the "ab", "ba", "a" case the first takes a and the second b; the third has no letter left, so
// the first free one, C, is added in brackets.
const Case kCases[] = {
    {"FirstLettersOfWords", {u"File"_s, u"Edit"_s, u"Search"_s}, {u"&File"_s, u"&Edit"_s, u"&Search"_s}},
    // "Save" takes s; "Save as" finds no other word start free but "a" of "as".
    {"WordStartBeforeInnerLetter", {u"Save"_s, u"Save as"_s}, {u"&Save"_s, u"Save &as"_s}},
    {"InnerLetterWhenNoWordStartIsFree", {u"Sort"_s, u"Save"_s}, {u"&Sort"_s, u"S&ave"_s}},
    {"CaseDoesNotMatter", {u"open"_s, u"Other"_s}, {u"&open"_s, u"O&ther"_s}},
    // A caption's own key is reserved before the others choose.
    {"OwnKeyKeptAndReserved", {u"Find"_s, u"Fi&nd next"_s}, {u"&Find"_s, u"Fi&nd next"_s}},
    {"LiteralAmpersandStays", {u"Rock && Roll"_s, u"R&&B"_s}, {u"&Rock && Roll"_s, u"R&&&B"_s}},
    {"LoneAmpersandIsLiteral", {u"A &"_s, u"& B"_s}, {u"&A &&"_s, u"&& &B"_s}},
    {"NoFreeLetterOfItsOwnAddsOne", {u"ab"_s, u"ba"_s, u"a"_s}, {u"&ab"_s, u"&ba"_s, u"a (&C)"_s}},
    {"NonLatinScriptGetsBracketedLetter", {u"\u8868"_s}, {u"\u8868 (&A)"_s}},
    {"DigitsAndNonLatin", {u"Über"_s, u"Ünter"_s, u"2x"_s}, {u"&Über"_s, u"Ü&nter"_s, u"&2x"_s}},
    {"EmptyCaption", {u""_s, u"Ok"_s}, {u""_s, u"&Ok"_s}},
};

// The names become part of the test names, so they must be unique and hold only letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Captions, AssignMnemonics, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

// Marks are read from the left in pairs: in "&&&X" the first two are a literal ampersand and the
// third marks X. The key comes back in lower case.
TEST(Mnemonics, KeyAndShownTextOfMarkedCaptions)
{
    EXPECT_EQ(mnemonicOf(u"Save &as"), u'a');
    EXPECT_EQ(mnemonicOf(u"R&&B"), QChar());
    EXPECT_EQ(mnemonicOf(u"&&&X"), u'x');
    EXPECT_EQ(withoutMnemonic(u"Rock && &Roll"), u"Rock & Roll"_s);
}

TEST(Mnemonics, AssigningAgainChangesNothing)
{
    const QList<QString> once = assignMnemonics({u"New"_s, u"Open"_s, u"Reopen"_s, u"Save"_s, u"Save as"_s,
                                                 u"Save visible rows as"_s, u"Export"_s, u"Exit"_s});
    EXPECT_EQ(assignMnemonics(once), once);
    QSet<QChar> keys;
    // Lower-case keys make the set catch clashes such as "S" with "s".
    for (const QString &caption : once) {
        ASSERT_FALSE(mnemonicOf(caption).isNull()) << caption.toStdString();
        EXPECT_TRUE(!keys.contains(mnemonicOf(caption))) << caption.toStdString();
        keys.insert(mnemonicOf(caption));
    }
}

} // namespace
