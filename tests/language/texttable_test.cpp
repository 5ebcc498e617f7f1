/*
 * Pins down the table that ties each text key to its English default and to the components, hints
 * and messages that show it. The first tests walk the table itself for key order, message names
 * and target names. The later ones go through LanguageTexts without loading a file, so they see
 * the defaults, and check that forEachTarget hands out the same targets in table order. Other code
 * finds entries by these exact names, so a changed spelling or order shows up here.
 */
#include "language/languagetexts.h"
#include "language/texttable.h"
#include "tests/settings/settingstestsupport.h"

#include <QSet>
#include <QStringList>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using language::TargetKind;
using language::TextTarget;

namespace {

// Collects the names of one kind of target for a key, in table order. An unknown key and a key
// without targets of that kind both give an empty list, so a mistyped key fails the comparison in
// the caller instead of crashing.
QStringList targetNames(QStringView key, TargetKind kind)
{
    QStringList names;
    const auto table = language::textTable();
    const qsizetype i = language::textIndex(key);
    // textIndex gives -1 for an unknown key; cast to size_t it would index far past the table.
    if (i < 0)
        return names;
    for (const TextTarget &t : table[size_t(i)].targets()) {
        if (t.kind == kind)
            names << t.name.toString();
    }
    return names;
}

TEST(TextTable, HoldsPart42sKeysInOrder)
{
    QStringList keys;
    for (const language::TextEntry &e : language::textTable())
        keys << e.key.toString();
    // Spelling and case count here, as with the capital L of "Language", although lookups ignore
    // case.
    const QStringList expected = {
        u"file"_s, u"new"_s, u"open"_s, u"save"_s, u"saveas"_s, u"export"_s, u"screenshot"_s, u"print"_s,
        u"exit"_s, u"edit"_s, u"copy"_s, u"paste"_s, u"rows"_s, u"cols"_s, u"add"_s, u"remove"_s,
        u"deleteselected"_s, u"sort"_s, u"search"_s, u"find"_s, u"searchonline"_s, u"view"_s,
        u"toolbar"_s, u"statusbar"_s, u"aotop"_s, u"Language"_s, u"settings"_s, u"autoresize"_s,
        u"label"_s, u"colors"_s, u"line1"_s, u"line2"_s, u"font"_s, u"default"_s, u"saveexit"_s,
        u"associated"_s, u"help"_s, u"about"_s, u"homepage"_s, u"email"_s, u"checkversion"_s,
        u"alert_txt"_s, u"notcsv"_s, u"onlyone"_s, u"saved"_s, u"filter0"_s, u"filter1"_s, u"filter2"_s,
        u"filter3"_s, u"filter4"_s, u"filter5"_s, u"filter6"_s, u"filter7"_s, u"overwrite"_s, u"scr"_s,
        u"norecords"_s, u"updates"_s, u"server"_s, u"down"_s, u"odir"_s, u"location"_s, u"downfail"_s,
        u"notnew"_s, u"newversion"_s, u"assoc"_s, u"assoc_txt"_s, u"searchengines"_s, u"format"_s,
        u"cancel"_s};
    // Keys added since come after the documented ones.
    EXPECT_EQ(keys.mid(0, expected.size()), expected);
}

// A message is addressed by its key, so its target name must equal the key exactly. The list and
// the set built from it must have the same size, which shows that no message appears twice.
TEST(TextTable, HasTheTwentyNineMessagesEachNamedByItsKey)
{
    QStringList messages;
    for (const language::TextEntry &e : language::textTable()) {
        for (const TextTarget &t : e.targets()) {
            if (t.kind == TargetKind::Message) {
                messages << t.name.toString();
                EXPECT_EQ(t.name, e.key);
            }
        }
    }
    EXPECT_EQ(messages.size(), language::MessageCount);
    EXPECT_EQ(QSet<QString>(messages.begin(), messages.end()).size(), language::MessageCount);
    // These keys label a menu item or stand alone as message texts; losing the message target
    // would leave the other uses intact and go unnoticed elsewhere.
    for (const char16_t *key : {u"saveas", u"export", u"screenshot", u"print", u"alert_txt", u"assoc_txt"})
        EXPECT_TRUE(messages.contains(QString::fromUtf16(key)));
}

// One key may feed several targets: "save" sets two captions and a hint. Names such as "oolbar1"
// and "Deafult1" are compared letter by letter, so a tidied spelling fails. The "Form2." prefix
// marks a target on another form.
TEST(TextTable, TargetsAreTheDesignsComponentNames)
{
    EXPECT_EQ(targetNames(u"file", TargetKind::Caption), QStringList{u"File1"_s});
    EXPECT_EQ(targetNames(u"new", TargetKind::Caption), QStringList{u"New1"_s});
    EXPECT_EQ(targetNames(u"new", TargetKind::Hint), QStringList{u"ToolButton1"_s});
    EXPECT_EQ(targetNames(u"save", TargetKind::Caption), (QStringList{u"Save1"_s, u"Form2.Button1"_s}));
    EXPECT_EQ(targetNames(u"save", TargetKind::Hint), QStringList{u"ToolButton3"_s});
    EXPECT_EQ(targetNames(u"print", TargetKind::Hint), QStringList{u"ToolButton4"_s});
    EXPECT_EQ(targetNames(u"print", TargetKind::Message), QStringList{u"print"_s});
    EXPECT_EQ(targetNames(u"add", TargetKind::Caption), (QStringList{u"Add1"_s, u"Add2"_s}));
    EXPECT_EQ(targetNames(u"cols", TargetKind::Caption), QStringList{u"cols1"_s});
    EXPECT_EQ(targetNames(u"toolbar", TargetKind::Caption), QStringList{u"oolbar1"_s});
    EXPECT_EQ(targetNames(u"default", TargetKind::Caption), QStringList{u"Deafult1"_s});
    EXPECT_EQ(targetNames(u"label", TargetKind::Caption), QStringList{u"Label1"_s});
    EXPECT_EQ(targetNames(u"format", TargetKind::Caption), QStringList{u"Form2.Label1"_s});
    EXPECT_EQ(targetNames(u"cancel", TargetKind::Caption), QStringList{u"Form2.Button2"_s});
    EXPECT_EQ(targetNames(u"searchonline", TargetKind::Hint), QStringList{u"ToolButton14"_s});
    EXPECT_EQ(targetNames(u"Language", TargetKind::Caption), QStringList{u"Language1"_s});

    // The total guards against hints added or lost under keys that are not looked at one by one
    // above.
    QStringList hints;
    for (const language::TextEntry &e : language::textTable())
        for (const TextTarget &t : e.targets())
            if (t.kind == TargetKind::Hint)
                hints << t.name.toString();
    EXPECT_EQ(hints.size(), 11);
}

// The lookup returns a position in the table, so the first key gives 0, and only a negative result
// means not found.
TEST(TextTable, KeysAreFoundWithoutRegardToCase)
{
    EXPECT_EQ(language::textIndex(u"file"), 0);
    EXPECT_EQ(language::textIndex(u"LANGUAGE"), language::textIndex(u"Language"));
    EXPECT_EQ(language::textIndex(u"nosuchkey"), -1);
}

// Nothing is loaded, so these texts come from the table itself. They are compared word for word,
// odd phrasing included, and a corrected wording would fail here.
TEST(LanguageTexts, StartWithTheExactEnglishDefaults)
{
    const LanguageTexts texts;
    EXPECT_EQ(texts.text(u"saved"), u"File \"%s\" saved."_s);
    EXPECT_EQ(texts.text(u"rows"), u"Vertical"_s);
    EXPECT_EQ(texts.text(u"notcsv"), u"This is file extension not a CSV!"_s);
    EXPECT_EQ(texts.text(u"format"), u"Format: Name|Url"_s);
    EXPECT_EQ(texts.text(u"assoc_txt"), u"The (*.csv) files successfully Varnelo they were associated."_s);
    EXPECT_EQ(texts.searchEngineDialogCaption(), u"Varnelo - Search Engines"_s);
}

TEST(LanguageTexts, ForEachTargetVisitsEveryTargetInTableOrder)
{
    const LanguageTexts texts;
    QStringList seen;
    // Name and text are joined into one string, so a right target with a wrong text also fails.
    texts.forEachTarget([&](const TextTarget &t, const QString &text) {
        seen << t.name.toString() + u'=' + text;
    });
    EXPECT_EQ(seen.first(), u"File1=File"_s);
    // Entries 1 and 2 both come from the key "new": its caption first, then its hint.
    EXPECT_EQ(seen.at(1), u"New1=New"_s);
    EXPECT_EQ(seen.at(2), u"ToolButton1=New"_s);
    EXPECT_TRUE(seen.contains(u"Form2.Button1=Save"_s));
    // The added texts follow the first table's last target.
    const qsizetype tableEnd = seen.indexOf(u"Form2.Button2=Cancel"_s);
    // Without this stop, a missing entry would give -1, mid(0) would return the whole list, and
    // the search for "Undo1" would prove nothing about order.
    ASSERT_GE(tableEnd, 0);
    EXPECT_TRUE(seen.mid(tableEnd + 1).contains(u"Undo1=Undo"_s));
    EXPECT_TRUE(seen.contains(u"filterall=All files"_s));
    // "File1" belongs to the first entry; meeting it again after the table's end would mean
    // targets are visited twice.
    EXPECT_FALSE(seen.mid(tableEnd + 1).contains(u"File1=File"_s));
}

} // namespace
