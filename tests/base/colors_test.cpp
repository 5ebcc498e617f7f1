#include "base/colors.h"
#include "tests/settings/settingstestsupport.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

struct Named {
    const char16_t *name;
    TColor value;
};

// The documented tables, written out again here so that the code's one table is
// checked against the Part rather than against itself.
constexpr Named kPlain[] = {
    {u"clBlack", 0x00000000}, {u"clMaroon", 0x00000080}, {u"clGreen", 0x00008000},
    {u"clOlive", 0x00008080}, {u"clNavy", 0x00800000}, {u"clPurple", 0x00800080},
    {u"clTeal", 0x00808000}, {u"clGray", 0x00808080}, {u"clSilver", 0x00C0C0C0},
    {u"clMedGray", 0x00A4A0A0}, {u"clRed", 0x000000FF}, {u"clLime", 0x0000FF00},
    {u"clYellow", 0x0000FFFF}, {u"clBlue", 0x00FF0000}, {u"clFuchsia", 0x00FF00FF},
    {u"clAqua", 0x00FFFF00}, {u"clWhite", 0x00FFFFFF}, {u"clMoneyGreen", 0x00C0DCC0},
    {u"clSkyBlue", 0x00F0CAA6}, {u"clCream", 0x00F0FBFF},
};

// Win32 COLOR_ indexes; 25 is not a colour of its own.
constexpr Named kSystem[] = {
    {u"clScrollBar", 0xFF000000}, {u"clBackground", 0xFF000001},
    {u"clActiveCaption", 0xFF000002}, {u"clInactiveCaption", 0xFF000003},
    {u"clMenu", 0xFF000004}, {u"clWindow", 0xFF000005}, {u"clWindowFrame", 0xFF000006},
    {u"clMenuText", 0xFF000007}, {u"clWindowText", 0xFF000008}, {u"clCaptionText", 0xFF000009},
    {u"clActiveBorder", 0xFF00000A}, {u"clInactiveBorder", 0xFF00000B},
    {u"clAppWorkSpace", 0xFF00000C}, {u"clHighlight", 0xFF00000D},
    {u"clHighlightText", 0xFF00000E}, {u"clBtnFace", 0xFF00000F}, {u"clBtnShadow", 0xFF000010},
    {u"clGrayText", 0xFF000011}, {u"clBtnText", 0xFF000012},
    {u"clInactiveCaptionText", 0xFF000013}, {u"clBtnHighlight", 0xFF000014},
    {u"cl3DDkShadow", 0xFF000015}, {u"cl3DLight", 0xFF000016}, {u"clInfoText", 0xFF000017},
    {u"clInfoBk", 0xFF000018}, {u"clHotLight", 0xFF00001A},
    {u"clGradientActiveCaption", 0xFF00001B}, {u"clGradientInactiveCaption", 0xFF00001C},
    {u"clMenuHighlight", 0xFF00001D}, {u"clMenuBar", 0xFF00001E},
};

constexpr Named kSpecial[] = {{u"clNone", 0x1FFFFFFF}, {u"clDefault", 0x20000000}};

void expectNamed(const Named &c)
{
    const QString name = QString::fromUtf16(c.name);
    EXPECT_EQ(colors::colorToString(c.value), name);
    EXPECT_EQ(colors::colorFromName(name), c.value) << name.toStdString();
    EXPECT_EQ(colors::stringToColor(name.toUpper()), c.value) << name.toStdString();
    EXPECT_EQ(colors::stringToColor(name.toLower()), c.value) << name.toStdString();
}

TEST(Colors, PlainColourNamesReadInAnyCaseAndAreWrittenAsNames)
{
    for (const Named &c : kPlain)
        expectNamed(c);
    EXPECT_EQ(colors::stringToColor(u"ClRed"), 0x000000FFu);
    EXPECT_EQ(colors::stringToColor(u"CLMONEYGREEN"), 0x00C0DCC0u);
}

TEST(Colors, SystemColoursAreFFPlusTheirIndex)
{
    for (const Named &c : kSystem)
        expectNamed(c);
    EXPECT_EQ(colors::stringToColor(u"clbtnface"), colors::clBtnFace);
    EXPECT_EQ(colors::colorToString(0xFF000019), u"$FF000019"_s) << "index 25 has no name";
}

TEST(Colors, NoneAndDefault)
{
    for (const Named &c : kSpecial)
        expectNamed(c);
}

TEST(Colors, ColoursWithoutANameAreWrittenAsDollarAndEightUpperCaseDigits)
{
    EXPECT_EQ(colors::colorToString(colors::DefaultLine1), u"$00EEEEEE"_s);
    EXPECT_EQ(colors::colorToString(0x00ABCDEF), u"$00ABCDEF"_s);
    EXPECT_EQ(colors::colorToString(0x00000001), u"$00000001"_s);
    EXPECT_EQ(colors::colorToString(0xFFFFFFFF), u"$FFFFFFFF"_s);
    EXPECT_EQ(colors::colorToString(colors::DefaultLine2), u"clWhite"_s);
    EXPECT_EQ(colors::colorToString(colors::DefaultFont), u"clBlack"_s);
}

TEST(Colors, RedReadsFromItsNameAndFromEveryIntegerSpelling)
{
    for (const char16_t *text : {u"clred", u"255", u"$FF", u"0xFF", u"0XfF", u"$000000FF", u"+255"})
        EXPECT_EQ(colors::stringToColor(text), 0x000000FFu) << QString::fromUtf16(text).toStdString();
    EXPECT_EQ(colors::colorToString(*colors::stringToColor(u"0xFF")), u"clRed"_s);
}

TEST(Colors, IntegersAre32BitValues)
{
    EXPECT_EQ(colors::stringToColor(u"$FFFFFFFF"), 0xFFFFFFFFu);
    EXPECT_EQ(colors::stringToColor(u"-1"), 0xFFFFFFFFu);
    EXPECT_EQ(colors::stringToColor(u"$FF00000F"), colors::clBtnFace);
    EXPECT_EQ(colors::stringToColor(u"-16777201"), colors::clBtnFace);
    EXPECT_EQ(colors::stringToColor(u"4294967295"), std::nullopt) << "decimal beyond 32-bit signed";
    EXPECT_EQ(colors::stringToColor(u"$1FFFFFFFF"), std::nullopt);
}

TEST(Colors, NeitherANameNorAnIntegerIsNoColour)
{
    for (const char16_t *text : {u"", u"red", u"clRedd", u"#FF0000", u"rgb(1,2,3)", u"$", u"12px"})
        EXPECT_EQ(colors::stringToColor(text), std::nullopt) << QString::fromUtf16(text).toStdString();
}

} // namespace
