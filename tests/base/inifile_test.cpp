/*
 * Pins down how IniFile reads and edits ini text by putting exact bytes on disk, calling the
 * reader or writer, and comparing values or the whole file again. Reading tests go from bytes
 * through section and key lookup to trimming, unquoting, number parsing and decoding; the two
 * parameterized suites cover trimming and integers with one small file per case. Writing tests
 * compare complete byte arrays, so a stray blank, a changed line end or a moved line fails them.
 * Batch and failure tests show that changes live in the object's memory first and reach the disk
 * on each write, or at endBatch when a batch is open.
 */
#include "base/inifile.h"
#include "tests/settings/settingstestsupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using settingstest::readBytes;
using settingstest::writeBytes;

namespace {

// Gives each test its own temporary folder, because GoogleTest builds a new fixture object for
// every TEST_F. No test can therefore see a file that another one wrote.
class IniFileTest : public ::testing::Test
{
protected:
    // A file holding bytes, in a fresh folder.
    QString file(const QByteArray &bytes)
    {
        // The name is fixed, so a second call within one test overwrites the first file. A test
        // that calls this twice has to finish reading through the first IniFile before it makes
        // the next call.
        const QString path = dir.filePath(u"test.ini"_s);
        // EXPECT rather than ASSERT, since a fatal assertion returns without a value and cannot
        // compile in a function that returns QString.
        EXPECT_TRUE(writeBytes(path, bytes));
        return path;
    }
    // Only names a path. The fixture never creates the file, so it exists only once a test has
    // written through an IniFile opened on it.
    QString missing() const { return dir.filePath(u"missing.ini"_s); }

    // The folder and what it holds are deleted when the fixture is destroyed, so paths from file()
    // and missing() must not outlive the test.
    QTemporaryDir dir;
};

// tests/data/ini/broken.ini: a byte-order mark, a "[" without "]", a line
// without "=", blanks and quotes around values, a lone CR and a lone LF as
// line ends, a Windows-1252 value, a second [main], and no final line end.
const QString BrokenIni = QStringLiteral(VARNELO_TEST_DATA "/ini/broken.ini");

// One damaged file runs through many rules at once, so a change in how lines are split or headers
// recognised shows up here as several failures together.
TEST(IniFileFixture, ABrokenFileReadsByTheProfileRules)
{
    const IniFile ini(BrokenIni);
    // The file has Left = 5 under [Main] and Left=7 under the later [main]. Getting 7 would mean
    // that the last section won or that the two were merged.
    EXPECT_EQ(ini.readInteger(u"Main", u"Left", 0), 5) << "the first section of a name is the one read";
    // Without its "]" the line is no header, so it does not end [Main]. That is why Width, Height
    // and Name, which stand below it, are still found under Main.
    EXPECT_FALSE(ini.sectionExists(u"Unclosed"));
    // Top stands in the file without "=", so it is no key at all and the default comes back rather
    // than empty text.
    EXPECT_EQ(ini.readString(u"Main", u"Top", u"none"_s), u"none"_s);
    EXPECT_EQ(ini.readInteger(u"Main", u"Width", 0), 640);
    // Stored as 0x1E0, which is 1*256 + 14*16 + 0 = 480.
    EXPECT_EQ(ini.readInteger(u"Main", u"Height", 0), 480);
    // The byte 0xE9 at the end of the value does not form valid UTF-8, so the value is read as
    // Windows-1252, where it is é.
    EXPECT_EQ(ini.readString(u"Main", u"Name", QString()), u"Caf\u00E9"_s);
    EXPECT_TRUE(ini.sectionExists(u"Settings"));
}

TEST(IniFileFixture, WritingABrokenFileKeepsEveryOtherLineAsItsBytes)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"broken.ini"_s);
    // Works on a copy, because writing to BrokenIni itself would change the shared test data for
    // later runs.
    ASSERT_TRUE(writeBytes(path, readBytes(BrokenIni)));
    IniFile ini(path);
    ASSERT_TRUE(ini.writeString(u"Main", u"New", u"x"_s).ok());
    // The new key lands at the end of the first [Main], before the second [main]. The malformed
    // lines, the blanks, the quotes, the byte-order mark and the raw 0xE9 all survive; only the
    // lone CR and lone LF line ends become CR LF.
    EXPECT_EQ(readBytes(path), QByteArray("\xEF\xBB\xBF[Main]\r\nLeft = 5 \r\n[Unclosed\r\nTop\r\n"
                                          " Width = \"640\" \r\nHeight=0x1E0\r\nName=Caf\xE9\r\n"
                                          "New=x\r\n[main]\r\nLeft=7\r\n[Settings]\r\n"));
}

TEST_F(IniFileTest, SectionAndKeyNamesMatchWithoutRegardToCase)
{
    // The names differ in case in both directions, file against call and call against call, so
    // folding just one side would not be enough.
    const IniFile ini(file("[mAiN]\r\nlEfT=5\r\n[language]\r\nCURRENT=German\r\n"));
    EXPECT_EQ(ini.readInteger(u"Main", u"Left", 0), 5);
    EXPECT_EQ(ini.readString(u"Language", u"Current", u"x"_s), u"German"_s);
    EXPECT_EQ(ini.readString(u"LANGUAGE", u"current", u"x"_s), u"German"_s);
}

TEST_F(IniFileTest, MissingFileSectionOrKeyGivesTheDefault)
{
    const IniFile none(missing());
    EXPECT_EQ(none.readString(u"Main", u"Left", u"dflt"_s), u"dflt"_s);
    EXPECT_EQ(none.readInteger(u"Main", u"Left", 372), 372);
    // The default is true here so that a reader which simply answers false for a missing key is
    // caught.
    EXPECT_TRUE(none.readBool(u"Main", u"SettingsSave", true));
    EXPECT_FALSE(QFileInfo::exists(missing())) << "reading never creates the file";

    const IniFile ini(file("[Main]\r\nLeft=5\r\n"));
    EXPECT_EQ(ini.readString(u"Other", u"Left", u"d"_s), u"d"_s);
    EXPECT_EQ(ini.readString(u"Main", u"Right", u"d"_s), u"d"_s);
    EXPECT_FALSE(ini.sectionExists(u"Other"));
    EXPECT_TRUE(ini.sectionExists(u"main"));
    EXPECT_TRUE(ini.valueExists(u"main", u"LEFT"));
}

TEST_F(IniFileTest, KeyWithNothingAfterEqualsGivesEmptyText)
{
    // A key that is present but empty differs from a missing one: the caller gets empty text and
    // the default is not used. The second key shows that a value of blanks alone counts as empty
    // too.
    const IniFile ini(file("[Language]\r\nsaved=\r\nfile=   \r\n"));
    const QString empty = ini.readString(u"Language", u"saved", u"default"_s);
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_TRUE(ini.readString(u"Language", u"file", u"default"_s).isEmpty());
}

// One row for IniValueTrimming: the raw text written to the file and the text that should be read
// back.
struct ValueCase {
    const char *line; // the value as it stands after "k="
    // NUL-terminated UTF-16, as QString::fromUtf16 needs when it is given no length.
    const char16_t *expected;
};

class IniValueTrimming : public ::testing::TestWithParam<ValueCase>
{
};

// The order matters: outer blanks go first, so that quotes behind them become the first and last
// characters, and then one pair of quotes is taken off.
TEST_P(IniValueTrimming, BlanksThenOnePairOfMatchingQuotesAreRemoved)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"v.ini"_s);
    ASSERT_TRUE(writeBytes(path, QByteArray("[S]\r\nk=") + GetParam().line + "\r\n"));
    EXPECT_EQ(IniFile(path).readString(u"S", u"k", u"default"_s), QString::fromUtf16(GetParam().expected))
        << "value: " << GetParam().line;
}

// With " \" abc \" " the outer blanks go, then the quotes, and the blanks inside the quotes stay,
// giving " abc ". Doubled quotes lose just one layer, a pair of unlike quotes stays, and a single
// quote character is no pair, so it stays as well.
INSTANTIATE_TEST_SUITE_P(Values, IniValueTrimming,
                         ::testing::Values(ValueCase{"abc", u"abc"}, ValueCase{"  abc  ", u"abc"},
                                           ValueCase{"\tabc\t", u"abc"}, ValueCase{"a b", u"a b"},
                                           ValueCase{"\"abc\"", u"abc"}, ValueCase{"'abc'", u"abc"},
                                           ValueCase{" \" abc \" ", u" abc "},
                                           ValueCase{"\"abc'", u"\"abc'"}, ValueCase{"'abc\"", u"'abc\""},
                                           ValueCase{"\"\"abc\"\"", u"\"abc\""},
                                           ValueCase{"\"a\" b", u"\"a\" b"}, ValueCase{"\"", u"\""},
                                           ValueCase{"''", u""}, ValueCase{"\"\"", u""},
                                           ValueCase{"a=b", u"a=b"}, ValueCase{"%s", u"%s"},
                                           ValueCase{"File \"%s\" saved.", u"File \"%s\" saved."}));

// One row for IniIntegers: the text after "k=" and the number that readInteger should give.
struct IntegerCase {
    const char *value;
    // No valid row evaluates to -77, so that number in a result can only mean that the text was
    // refused.
    int expected; // with the default -77
};

class IniIntegers : public ::testing::TestWithParam<IntegerCase>
{
};

TEST_P(IniIntegers, DecimalOrHexWithOptionalSignElseDefault)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"i.ini"_s);
    ASSERT_TRUE(writeBytes(path, QByteArray("[S]\r\nk=") + GetParam().value + "\r\n"));
    EXPECT_EQ(IniFile(path).readInteger(u"S", u"k", -77), GetParam().expected) << "value: " << GetParam().value;
}

// Hex digits fill 32 bits and are read as a signed number, so $FFFFFFFF is -1 and $80000000 is the
// smallest int, while $100000000 needs a 33rd bit and is refused. Decimal text must fit the signed
// range as it stands, so 2147483648 gives the default. A sign goes before the hex prefix, not
// after it. The last row is a non-ASCII digit, which does not count as one.
INSTANTIATE_TEST_SUITE_P(
    Values, IniIntegers,
    ::testing::Values(IntegerCase{"12", 12}, IntegerCase{"  42  ", 42}, IntegerCase{"-5", -5},
                      IntegerCase{"+7", 7}, IntegerCase{"007", 7}, IntegerCase{"$FF", 255},
                      IntegerCase{"$ff", 255}, IntegerCase{"0x1F", 31}, IntegerCase{"0X1f", 31},
                      IntegerCase{"-$10", -16}, IntegerCase{"-0x10", -16}, IntegerCase{"\"12\"", 12},
                      IntegerCase{"$FFFFFFFF", -1}, IntegerCase{"$80000000", -2147483647 - 1},
                      IntegerCase{"2147483647", 2147483647}, IntegerCase{"-2147483648", -2147483647 - 1},
                      IntegerCase{"2147483648", -77}, IntegerCase{"-2147483649", -77},
                      IntegerCase{"$100000000", -77}, IntegerCase{"", -77}, IntegerCase{"$", -77},
                      IntegerCase{"0x", -77}, IntegerCase{"-", -77}, IntegerCase{"12a", -77},
                      IntegerCase{"1.5", -77}, IntegerCase{"1 2", -77}, IntegerCase{"abc", -77},
                      IntegerCase{"--1", -77}, IntegerCase{"$-1", -77}, IntegerCase{"\xD9\xA3", -77}));

// Booleans follow the integer rules, including the hex form and the fallback to the default.
TEST_F(IniFileTest, BooleansAreIntegersAndAnyNonZeroIsTrue)
{
    const IniFile ini(file("[S]\r\na=1\r\nb=0\r\nc=2\r\nd=-1\r\ne=yes\r\nf=$0\r\ng=true\r\n"));
    EXPECT_TRUE(ini.readBool(u"S", u"a", false));
    EXPECT_FALSE(ini.readBool(u"S", u"b", true));
    EXPECT_TRUE(ini.readBool(u"S", u"c", false));
    EXPECT_TRUE(ini.readBool(u"S", u"d", false));
    // Read with both defaults, because a single call could not tell "yes is taken as true" from
    // "yes is refused and the default is returned".
    EXPECT_TRUE(ini.readBool(u"S", u"e", true));
    EXPECT_FALSE(ini.readBool(u"S", u"e", false));
    EXPECT_FALSE(ini.readBool(u"S", u"f", true));
    EXPECT_FALSE(ini.readBool(u"S", u"g", false)) << "\"true\" is not an integer";
}

TEST_F(IniFileTest, ValuesAreReadUpTo2047Characters)
{
    // The lengths sit on both sides of the limit: 2046 and 2047 come back whole, 2048 and 5000 are
    // cut to 2047.
    for (const int length : {0, 1, 2046, 2047, 2048, 5000}) {
        const QByteArray value(length, 'v');
        const IniFile plain(file("[S]\r\nk=" + value + "\r\n"));
        EXPECT_EQ(plain.readString(u"S", u"k", u"d"_s).size(), qMin(length, 2047)) << length;
        // The quotes do not count towards the limit. A value of 2047 letters is 2049 characters
        // with its quotes and still comes back whole, so cutting before unquoting would fail here.
        const IniFile quoted(file("[S]\r\nk=\"" + value + "\"\r\n"));
        EXPECT_EQ(quoted.readString(u"S", u"k", u"d"_s).size(), qMin(length, 2047)) << "quoted " << length;
    }
}

// 2100 letters of two bytes each make 4200 bytes. Cutting at 2047 bytes would give about half the
// expected text and could split a letter.
TEST_F(IniFileTest, TheLimitCountsCharactersNotBytes)
{
    QByteArray value;
    for (int i = 0; i < 2100; ++i)
        value += "\xC3\xA9"; // é in UTF-8
    const QString text = IniFile(file("[S]\r\nk=" + value + "\r\n")).readString(u"S", u"k", QString());
    EXPECT_EQ(text, QString(2047, QChar(0xE9)));
}

TEST_F(IniFileTest, CrLfAndCrAndLfLineEndsAreRead)
{
    // Each section uses a different line end, CR, LF and CR LF in turn, and the last line has
    // none, so c=3 is also the check that an unfinished last line is read.
    const IniFile ini(file("[A]\ra=1\r[B]\nb=2\n[C]\r\nc=3"));
    EXPECT_EQ(ini.readInteger(u"A", u"a", 0), 1);
    EXPECT_EQ(ini.readInteger(u"B", u"b", 0), 2);
    EXPECT_EQ(ini.readInteger(u"C", u"c", 0), 3);
}

TEST_F(IniFileTest, BlanksAroundNamesAndBracketsAreIgnored)
{
    // Blanks are dropped outside the brackets, inside them, and on both sides of the key name.
    const IniFile ini(file("  [ Main ]  \r\n  Left  =  5  \r\n"));
    EXPECT_EQ(ini.readInteger(u"Main", u"Left", 0), 5);
}

TEST_F(IniFileTest, OnlyTheFirstSectionOfANameAndTheFirstKeyCount)
{
    const IniFile ini(file("[S]\r\nk=first\r\nk=second\r\n[s]\r\nk=third\r\nonly=here\r\n"));
    EXPECT_EQ(ini.readString(u"S", u"k", QString()), u"first"_s);
    // The key exists only in the second section of that name. The search does not go on to it when
    // the first section lacks the key, so the default is returned.
    EXPECT_EQ(ini.readString(u"S", u"only", u"d"_s), u"d"_s);
}

TEST_F(IniFileTest, LinesBeforeTheFirstSectionAndLinesWithoutEqualsAreNoKeys)
{
    // Three lines that could be mistaken for the key k or justtext: one before any section, one
    // without "=", and one whose name begins with a semicolon.
    const IniFile ini(file("k=outside\r\n[S]\r\njusttext\r\n;k=commented\r\n"));
    EXPECT_EQ(ini.readString(u"S", u"k", u"d"_s), u"d"_s);
    EXPECT_EQ(ini.readString(u"S", u"justtext", u"d"_s), u"d"_s);
}

TEST_F(IniFileTest, EightBitValuesAreUtf8WhereValidElseWindows1252)
{
    // Both encodings stand in one file, so the choice cannot be made once for the whole file.
    // Section names are decoded too, as the last lookup shows. The literal is split after \xA7
    // because the "a" that follows would otherwise be taken as another hex digit.
    const IniFile ini(file("[S]\r\nutf8=\xC3\xA9t\xC3\xA9\r\nlegacy=\xE9t\xE9 \x80\r\n[Fran\xC3\xA7" "ais]\r\nk=1\r\n"));
    EXPECT_EQ(ini.readString(u"S", u"utf8", QString()), u"été"_s);
    EXPECT_EQ(ini.readString(u"S", u"legacy", QString()), u"été €"_s);
    EXPECT_EQ(ini.readInteger(u"Français", u"k", 0), 1);
}

// The mark stands directly before "[", so the first line would not look like a header if it were
// left in place while parsing. It still has to be written back, as the final comparison checks.
TEST_F(IniFileTest, AUtf8ByteOrderMarkDoesNotHideTheFirstSection)
{
    const QString path = file("\xEF\xBB\xBF[Main]\r\nLeft=5\r\n");
    IniFile ini(path);
    EXPECT_EQ(ini.readInteger(u"Main", u"Left", 0), 5);
    EXPECT_TRUE(ini.writeInteger(u"Main", u"Left", 6).ok());
    EXPECT_EQ(readBytes(path), QByteArray("\xEF\xBB\xBF[Main]\r\nLeft=6\r\n"));
}

// In-place replacement keeps every other line byte for byte, unknown sections,
// comments and blank lines included; the file comes out with CR LF.
TEST_F(IniFileTest, WritingReplacesInPlaceAndKeepsEverythingElse)
{
    const QString path = file("; written by hand\n"
                              "[Main]\n"
                              "Left=1\n"
                              "  Unknown = keep me  \n"
                              "\n"
                              "[Plugins]\n"
                              "x=\"quoted\"\n"
                              "# not a comment to Windows either\n");
    IniFile ini(path);
    // The names are given in another case than in the file, yet the existing line must be found
    // and replaced, with no second key or section added.
    EXPECT_TRUE(ini.writeInteger(u"MAIN", u"left", 99).ok());
    EXPECT_EQ(readBytes(path), QByteArray("; written by hand\r\n"
                                          "[Main]\r\n"
                                          "Left=99\r\n"
                                          "  Unknown = keep me  \r\n"
                                          "\r\n"
                                          "[Plugins]\r\n"
                                          "x=\"quoted\"\r\n"
                                          "# not a comment to Windows either\r\n"));
    // Read through a new object, so the answer comes from the disk and not from what ini holds in
    // memory.
    EXPECT_EQ(IniFile(path).readInteger(u"Main", u"Left", 0), 99);
}

TEST_F(IniFileTest, ReplacingKeepsTheKeysOwnSpelling)
{
    // The whole line is rebuilt as key, "=" and value: the key's spelling comes from the file,
    // while the blanks around "=" are lost.
    const QString path = file("[language]\r\nCURRENT = Italian\r\n");
    IniFile ini(path);
    EXPECT_TRUE(ini.writeString(u"Language", u"Current", u"German"_s).ok());
    EXPECT_EQ(readBytes(path), QByteArray("[language]\r\nCURRENT=German\r\n"));
}

TEST_F(IniFileTest, ANewKeyGoesAfterTheLastNonBlankLineOfItsSection)
{
    // The comment line counts as content, so the new key goes below it, and the blank line still
    // separates the two sections.
    const QString path = file("[A]\r\na=1\r\n; note\r\n\r\n[B]\r\nb=2\r\n");
    IniFile ini(path);
    EXPECT_TRUE(ini.writeString(u"a", u"new", u"x"_s).ok());
    EXPECT_TRUE(ini.writeString(u"B", u"other", u"y"_s).ok());
    EXPECT_EQ(readBytes(path), QByteArray("[A]\r\na=1\r\n; note\r\nnew=x\r\n\r\n[B]\r\nb=2\r\nother=y\r\n"));
}

TEST_F(IniFileTest, ANewKeyInAnEmptySectionFollowsItsHeader)
{
    const QString path = file("[A]\r\n[B]\r\n");
    IniFile ini(path);
    EXPECT_TRUE(ini.writeString(u"A", u"k", u"v"_s).ok());
    EXPECT_EQ(readBytes(path), QByteArray("[A]\r\nk=v\r\n[B]\r\n"));
}

TEST_F(IniFileTest, ANewSectionGoesAtTheEndOfTheFile)
{
    // The last line has no line end. It must get one before anything is added, or the new header
    // would run on after a=1; then a blank line sets the new section apart.
    const QString path = file("[A]\r\na=1");
    IniFile ini(path);
    EXPECT_TRUE(ini.writeString(u"New", u"k", u"v"_s).ok());
    EXPECT_EQ(readBytes(path), QByteArray("[A]\r\na=1\r\n\r\n[New]\r\nk=v\r\n"));
}

// The first section of an empty file gets no blank line before it, unlike a section added after
// others.
TEST_F(IniFileTest, WritingCreatesAMissingFile)
{
    IniFile ini(missing());
    EXPECT_TRUE(ini.writeString(u"Main", u"SettingsSave", u"0"_s).ok());
    EXPECT_EQ(readBytes(missing()), QByteArray("[Main]\r\nSettingsSave=0\r\n"));
}

TEST_F(IniFileTest, WrittenValuesAreStoredAsTheyStandAndReadByTheRules)
{
    IniFile ini(missing());
    EXPECT_TRUE(ini.writeString(u"S", u"spaced", u"  a b  "_s).ok());
    EXPECT_TRUE(ini.writeString(u"S", u"quoted", u"'x'"_s).ok());
    EXPECT_TRUE(ini.writeString(u"S", u"accent", u"Français"_s).ok());
    // Line breaks are taken out of the value before it is stored. Left in, they would start a new
    // line reading [Main], and the text would turn into a section.
    EXPECT_TRUE(ini.writeString(u"S", u"broken", u"a\r\n[Main]\nb"_s).ok());
    EXPECT_TRUE(ini.writeInteger(u"S", u"negative", -12).ok());
    EXPECT_TRUE(ini.writeBool(u"S", u"yes", true).ok());
    EXPECT_TRUE(ini.writeBool(u"S", u"no", false).ok());
    // Outer blanks and quotes go to the file unchanged, but reading removes them, so such values
    // do not survive a round trip: "  a b  " comes back as "a b" and "'x'" as "x".
    EXPECT_EQ(readBytes(missing()), QByteArray("[S]\r\nspaced=  a b  \r\nquoted='x'\r\n"
                                               "accent=Fran\xC3\xA7" "ais\r\nbroken=a[Main]b\r\n"
                                               "negative=-12\r\nyes=1\r\nno=0\r\n"));
    const IniFile back(missing());
    EXPECT_EQ(back.readString(u"S", u"spaced", QString()), u"a b"_s);
    EXPECT_EQ(back.readString(u"S", u"quoted", QString()), u"x"_s);
    EXPECT_EQ(back.readString(u"S", u"accent", QString()), u"Français"_s);
    EXPECT_FALSE(back.sectionExists(u"Main"));
}

// Within a batch each write succeeds and changes only memory, so several keys cost one write to
// disk and no half-updated file appears between them.
TEST_F(IniFileTest, ABatchWritesTheFileOnceAtItsEnd)
{
    IniFile ini(missing());
    ini.beginBatch();
    EXPECT_TRUE(ini.writeString(u"A", u"a", u"1"_s).ok());
    EXPECT_TRUE(ini.writeString(u"B", u"b", u"2"_s).ok());
    EXPECT_FALSE(QFileInfo::exists(missing()));
    EXPECT_TRUE(ini.endBatch().ok());
    EXPECT_EQ(readBytes(missing()), QByteArray("[A]\r\na=1\r\n\r\n[B]\r\nb=2\r\n"));
    // toBytes gives the same bytes that endBatch has just written.
    EXPECT_EQ(ini.toBytes(), readBytes(missing()));
}

// Tests run as root, so unwritable places are made of missing folders and
// files standing where a folder should be, not of permissions.
TEST_F(IniFileTest, AFailedWriteGivesUnableToWriteWithThePathAndTheReason)
{
    const QString inMissingFolder = dir.filePath(u"no/such/folder/settings.cfg"_s);
    IniFile a(inMissingFolder);
    EXPECT_EQ(a.writeString(u"Main", u"k", u"v"_s).error(),
              u"Unable to write to "_s + inMissingFolder + u". No such file or directory"_s);

    // A plain file stands where a folder is needed, so the system reports a different reason than
    // it does for a folder that is missing.
    const QString blocker = file("a file, not a folder");
    const QString underAFile = blocker + u"/settings.cfg"_s;
    IniFile b(underAFile);
    b.beginBatch();
    // A write inside a batch cannot report a disk error, so a caller that ignores the result of
    // endBatch would miss the failure.
    EXPECT_TRUE(b.writeString(u"Main", u"k", u"v"_s).ok()) << "nothing is written inside a batch";
    EXPECT_EQ(b.endBatch().error(), u"Unable to write to "_s + underAFile + u". Not a directory"_s);

    const QString aFolder = dir.filePath(u"folder.cfg"_s);
    ASSERT_TRUE(QDir(dir.path()).mkdir(u"folder.cfg"_s));
    IniFile c(aFolder);
    EXPECT_EQ(c.writeString(u"Main", u"k", u"v"_s).error(),
              u"Unable to write to "_s + aFolder + u". Is a directory"_s);
    // The path is a folder and cannot supply the value, so "v" can only come from the object
    // itself.
    EXPECT_EQ(c.readString(u"Main", u"k", u"d"_s), u"v"_s) << "memory keeps the change for a retry";
}

// Neither a folder nor a device is an error for the reader; both act like a file without sections
// and give the default.
TEST_F(IniFileTest, AFolderOrDeviceReadsAsAnEmptyFile)
{
    EXPECT_EQ(IniFile(dir.path()).readString(u"S", u"k", u"d"_s), u"d"_s);
    EXPECT_EQ(IniFile(u"/dev/null"_s).readString(u"S", u"k", u"d"_s), u"d"_s);
}

} // namespace
