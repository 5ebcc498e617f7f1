/*
 * Checks splitTextLines against a table, comparing whole lists so that a lost or added empty line
 * shows.
 */
#include "base/textlines.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

struct SplitCase {
    const char *name;
    QString text;
    QStringList lines;
};

TEST(TextLines, SplitsAtCrLfLfAndCrWithoutTrailingEmptyLine)
{
    // A CR takes an LF right behind it along: in CR CR LF the first CR ends "a" and the pair ends
    // an empty line.
    const SplitCase cases[] = {
        {"mixed ends", u"a\r\nb\nc\rd"_s, {u"a"_s, u"b"_s, u"c"_s, u"d"_s}},
        {"final end adds nothing", u"a\r\n"_s, {u"a"_s}},
        {"empty text", QString(), {}},
        {"one empty line", u"\r\n"_s, {QString()}},
        {"empty line inside", u"a\n\nb"_s, {u"a"_s, QString(), u"b"_s}},
        {"CR then CR LF", u"a\r\r\n"_s, {u"a"_s, QString()}},
        {"LF CR is two ends", u"a\n\rb"_s, {u"a"_s, QString(), u"b"_s}},
    };
    for (const SplitCase &c : cases)
        EXPECT_EQ(splitTextLines(c.text), c.lines) << c.name;
}

} // namespace
