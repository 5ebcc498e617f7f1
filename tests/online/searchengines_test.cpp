/*
 * Checks the search engine menu, from the stored text lines to the address that is opened for a
 * cell. Lines become menu items; a stored index or a clicked item leads to a caption, the caption
 * is looked up in the lines again to get an address prefix, and the encoded cell text is appended
 * to it. Because the lookup goes by caption and not by position, the line that supplies the
 * address need not be the one that made the item. The last group covers the engine file: its
 * encoding, its line ends and its errors.
 */
#include "online/searchengines.h"

#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace searchengines;

namespace {

TEST(SearchEngines, DefaultListGivesGoogleSeparatorLiveYahoo)
{
    const QList<MenuItem> items = menuItems(defaultLines());
    ASSERT_EQ(items.size(), 4);
    EXPECT_EQ(items[0].kind, ItemKind::Engine);
    EXPECT_EQ(items[0].caption, u"Google"_s);
    EXPECT_EQ(items[1].kind, ItemKind::Separator);
    EXPECT_EQ(items[1].caption, u"-"_s);
    EXPECT_EQ(items[2].caption, u"Live"_s);
    EXPECT_EQ(items[3].caption, u"Yahoo"_s);
    // Tags are line numbers counted from one, and the separator uses one up as well.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(items[i].tag, i + 1);
}

TEST(SearchEngines, StoredEngineIndexSelectsItsEngineOrNothing)
{
    const QStringList lines = defaultLines();
    const QList<MenuItem> items = menuItems(lines);
    // The stored index counts menu items from zero and includes the separator, so Live is 2 and
    // not 1. The separator itself, a position past the end and a negative one choose nothing.
    const struct {
        int engineIndex;
        std::optional<QString> url;
    } cases[] = {
        {0, u"https://www.google.com/search?q="_s},
        {1, std::nullopt}, // the separator
        {2, u"https://www.bing.com/results.aspx?q="_s},
        // written without a scheme, so it gets one
        {3, u"http://search.yahoo.com/search?p="_s},
        {4, std::nullopt},
        {-1, std::nullopt},
    };
    for (const auto &c : cases) {
        // The result is a position in items; only its caption goes on to the address lookup.
        const std::optional<int> chosen = selectEngine(items, c.engineIndex);
        std::optional<QString> url;
        if (chosen)
            url = searchUrlFor(items[*chosen].caption, lines);
        EXPECT_EQ(url, c.url) << "EngineIndex " << c.engineIndex;
    }
}

TEST(SearchEngines, ClickedCaptionChoosesTheLastLineHoldingIt)
{
    const struct {
        const char *name;
        QStringList lines;
        QString caption;
        std::optional<QString> url;
    } cases[] = {
        {"https stays https", {u"S|https://s.example/?q="_s}, u"S"_s, u"https://s.example/?q="_s},
        {"other scheme kept", {u"F|ftp://f.example/"_s}, u"F"_s, u"ftp://f.example/"_s},
        {"Go also matches the later Google line",
         {u"Go|https://go.example/?q="_s, u"Google|https://www.google.com/search?q="_s},
         u"Go"_s, u"https://www.google.com/search?q="_s},
        {"A&B is looked up as AB",
         {u"A&B|https://one.example/?q="_s, u"xABx|https://two.example/?q="_s},
         u"A&B"_s, u"https://two.example/?q="_s},
        {"A&B alone finds no AB", {u"A&B|https://one.example/?q="_s}, u"A&B"_s, std::nullopt},
        {"line ending at its bar", {u"Empty|"_s}, u"Empty"_s, u"http://"_s},
        {"prefix split at the first bar", {u"P|a|b"_s}, u"P"_s, u"http://a|b"_s},
        {"case-sensitive", {u"Google|https://g.example/"_s}, u"google"_s, std::nullopt},
        {"empty name matches nothing", {u"|https://x.example/"_s}, QString(), std::nullopt},
        {"only accelerator marks", {u"&|https://x.example/"_s}, u"&"_s, std::nullopt},
        {"a matching line without a bar is taken whole",
         {u"E|https://e.example/?q="_s, u"see E"_s}, u"E"_s, u"http://see E"_s},
    };
    for (const auto &c : cases)
        EXPECT_EQ(searchUrlFor(c.caption, c.lines), c.url) << c.name;
}

TEST(SearchEngines, CheckMarkGoesToTheClickedTagEvenWhenAnotherLineDecidedTheUrl)
{
    // The address for "Go" would come from the third line, yet the mark has to stay on the item
    // that was clicked. The empty line between them is the separator.
    const QStringList lines{u"Go|https://go.example/?q="_s, QString(),
                            u"Google|https://www.google.com/search?q="_s};
    const QList<MenuItem> items = menuItems(lines);

    const CheckMarks go = checkMarksFor(items, items[0].tag);
    // The extra parentheses keep the commas in the braces from splitting the macro's arguments.
    EXPECT_EQ(go.checked, (QList<bool>{true, false, false}));
    EXPECT_EQ(go.engineIndex, 0);

    const CheckMarks google = checkMarksFor(items, items[2].tag);
    EXPECT_EQ(google.checked, (QList<bool>{false, false, true}));
    EXPECT_EQ(google.engineIndex, 2);

    // A tag that no item has leaves all marks off and gives no index to store.
    const CheckMarks none = checkMarksFor(items, 99);
    EXPECT_EQ(none.checked, (QList<bool>{false, false, false}));
    EXPECT_FALSE(none.engineIndex.has_value());
}

TEST(SearchEngines, LinesWithoutItemsStillCountForLaterTags)
{
    // The line of blanks and the line without a bar give no item but still use up a number; only
    // the truly empty line becomes a separator. The tags are therefore 1, 3, 5 and 6.
    const QStringList lines{u"A|https://a.example/"_s, u"   "_s, u"B|https://b.example/"_s,
                            u"just a note"_s, QString(), u"C|https://c.example/"_s};
    const QList<MenuItem> items = menuItems(lines);
    ASSERT_EQ(items.size(), 4);
    EXPECT_EQ(items[0].caption, u"A"_s);
    EXPECT_EQ(items[0].tag, 1);
    EXPECT_EQ(items[1].caption, u"B"_s);
    // B is the second item but the third line, so a tag cannot stand in for a position in the
    // menu.
    EXPECT_EQ(items[1].tag, 3);
    EXPECT_EQ(items[2].kind, ItemKind::Separator);
    EXPECT_EQ(items[2].tag, 5);
    EXPECT_EQ(items[3].caption, u"C"_s);
    EXPECT_EQ(items[3].tag, 6);
    // The blank line is no separator, so position 1 is engine B.
    EXPECT_EQ(selectEngine(items, 1), 1);
}

TEST(SearchEngines, CellTextCannotAddQueryKeysFragmentsOrPath)
{
    const QString prefix = u"https://www.google.com/search?q="_s;
    const struct {
        const char *name;
        // Cells are raw bytes. They are read as UTF-8 where that is valid and as Windows-1252
        // otherwise: the byte FC before an "l" is not UTF-8 and becomes a "ü", and 80 becomes the
        // euro sign.
        QByteArray cell;
        QString value;
    } cases[] = {
        {"ampersand and hash", "a&b #1", u"a&b #1"_s},
        {"query syntax", "x=1&y=2?z", u"x=1&y=2?z"_s},
        {"path and percent", "../a/b%2F", u"../a/b%2F"_s},
        {"UTF-8 cell", "M\xC3\xBCller", u"M\u00FCller"_s},
        {"Windows-1252 cell", "M\xFCller \x80", u"M\u00FCller \u20AC"_s},
    };
    for (const auto &c : cases) {
        const QString address = searchAddress(prefix, c.cell);
        // Strict mode rejects an address with characters that should have been encoded, where the
        // default mode would quietly repair it.
        const QUrl url(address, QUrl::StrictMode);
        ASSERT_TRUE(url.isValid()) << c.name << ": " << qPrintable(address);
        EXPECT_EQ(url.host(), u"www.google.com"_s) << c.name;
        EXPECT_EQ(url.path(), u"/search"_s) << c.name;
        EXPECT_FALSE(url.hasFragment()) << c.name;
        const QUrlQuery query(url);
        // A bare ampersand from the cell would start a second query item here, and a bare hash
        // would have cut the value short.
        ASSERT_EQ(query.queryItems().size(), 1) << c.name << ": " << qPrintable(address);
        EXPECT_EQ(query.queryItems(QUrl::FullyDecoded).first().second, c.value) << c.name;
    }
    // Both spellings of the same text search for the same UTF-8 bytes.
    EXPECT_EQ(searchAddress(prefix, "M\xFCller"), prefix + u"M%C3%BCller"_s);
    // A blank is written as %20 and not as a plus sign.
    EXPECT_EQ(searchAddress(prefix, "a&b #1"), prefix + u"a%26b%20%231"_s);
}

TEST(SearchEngines, NothingToOpenForEmptyCellOrNoEngine)
{
    // An empty address means that there is nothing to open; one missing half is enough for that.
    EXPECT_TRUE(searchAddress(u"https://x.example/?q="_s, "").isEmpty());
    EXPECT_TRUE(searchAddress(QString(), "text").isEmpty());
}

TEST(SearchEngineFile, SavesCrLfAfterEveryLineAndReadsBack)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QLatin1String(FileName));
    // A file that does not exist is no error: the result is ok and holds an empty optional.
    const Result<std::optional<QStringList>> missing = loadEngineFile(path);
    ASSERT_TRUE(missing.ok()) << qPrintable(missing.error());
    EXPECT_FALSE(missing->has_value());

    // The empty line and the line of blanks must survive the round trip, because dropping one
    // would shift the tags of the lines after it.
    const QStringList lines{u"Caf\u00E9|https://c.example/?q="_s, QString(), u"   "_s};
    ASSERT_EQ(saveEngineFile(path, lines).error(), QString());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file is opened without text mode, so the carriage returns are compared as they are on
    // disk. There is no byte order mark, and the last line is ended too.
    EXPECT_EQ(file.readAll(), QByteArray("Caf\xC3\xA9|https://c.example/?q=\r\n\r\n   \r\n"));

    const Result<std::optional<QStringList>> loaded = loadEngineFile(path);
    ASSERT_TRUE(loaded.ok()) << qPrintable(loaded.error());
    ASSERT_TRUE(loaded->has_value());
    // The first star opens the Result, the second the optional. The line end after the last line
    // must not come back as a fourth, empty line.
    EXPECT_EQ(**loaded, lines);
}

// tests/data/engines/search.egs: CR, CR and LF line ends, an empty line, a
// line without "|", a second "|" in a line, a Windows-1252 name, no final line end.
TEST(SearchEngineFile, ABrokenFileGivesItsItemsAndTags)
{
    const Result<std::optional<QStringList>> loaded =
        loadEngineFile(QStringLiteral(VARNELO_TEST_DATA "/engines/search.egs"));
    ASSERT_TRUE(loaded.ok()) << qPrintable(loaded.error());
    ASSERT_TRUE(loaded->has_value());
    const QStringList &lines = **loaded;
    // The line without a bar is counted here but makes no item, which is why Beta has tag 4 below.
    ASSERT_EQ(lines.size(), 5);
    const QList<MenuItem> items = menuItems(lines);
    ASSERT_EQ(items.size(), 4);
    const struct {
        ItemKind kind;
        QString caption;
        int tag;
    } expected[] = {
        {ItemKind::Engine, u"Alpha"_s, 1},
        {ItemKind::Separator, u"-"_s, 2},
        {ItemKind::Engine, u"Beta"_s, 4},
        {ItemKind::Engine, u"Caf\u00E9"_s, 5},
    };
    for (qsizetype i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i].kind, expected[i].kind) << i;
        EXPECT_EQ(items[i].caption, expected[i].caption) << i;
        EXPECT_EQ(items[i].tag, expected[i].tag) << i;
    }
    EXPECT_EQ(searchUrlFor(u"Beta"_s, lines), u"http://b.example/s?q=|x"_s);
    EXPECT_EQ(searchUrlFor(u"Caf\u00E9"_s, lines), u"https://c.example/?q="_s);
}

TEST(SearchEngineFile, TheInstalledDefaultIsTheDialogsDefault)
{
    QFile shipped(QStringLiteral(VARNELO_SOURCE_DIR "/resources/search.egs"));
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
    // The comparison is byte for byte, line ends included, so a change to the default lines needs
    // the same change in the resource file.
    EXPECT_EQ(shipped.readAll(), engineFileBytes(defaultLines()));
}

TEST(SearchEngineFile, LegacyBytesReadAsWindows1252)
{
    // The byte E9 before a bar is not valid UTF-8, so the text is read as Windows-1252. A lone CR
    // ends a line just as LF does, and the final LF adds no empty line.
    EXPECT_EQ(parseEngineFile("Caf\xE9|http://c.example/\rNext|x\n"),
              (QStringList{u"Caf\u00E9|http://c.example/"_s, u"Next|x"_s}));
}

TEST(SearchEngineFile, FailedSaveReportsThePathAndReason)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A regular file where the folder should be: the save cannot create anything.
    QFile blocker(dir.filePath(u"folder"_s));
    // Opening for writing is what creates the file; it needs no content to be in the way.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString path = dir.filePath(u"folder/search.egs"_s);
    const QString error = saveEngineFile(path, defaultLines()).error();
    EXPECT_TRUE(error.startsWith(u"Cannot create file \""_s)) << qPrintable(error);
    EXPECT_TRUE(error.contains(path)) << qPrintable(error);
}

} // namespace
