/*
 * Checks the update check up to the network, without sending anything: the requests it would make,
 * how the server's answer is read, and where a download would be stored. An answer has up to four
 * lines: version number, label, file name and address. The number decides the verdict and the
 * label is cut for display, while the last two lines yield the download target, which is refused
 * with a message if the name or the address is not acceptable. The number format does not depend
 * on the locale, which one test proves by switching the process default and restoring it.
 */
#include "online/updatecheck.h"

#include <QLocale>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace updatecheck;

namespace {

TEST(UpdateCheck, ServerIsTheConfiguredOneElseTheMakers)
{
    EXPECT_EQ(serverAddress(u"http://127.0.0.1:8080"_s), u"http://127.0.0.1:8080"_s);
    // With no server configured, the built-in address is used.
    EXPECT_EQ(serverAddress(QString()), QString::fromLatin1(DefaultServer));
}

TEST(UpdateCheck, VersionRequestIsAFormPostToVersionPhp)
{
    const Request request = versionRequest(u"https://varnelo.quennet.example"_s);
    EXPECT_EQ(request.method, Request::Method::Post);
    EXPECT_EQ(request.url, QUrl(u"https://varnelo.quennet.example/version.php"_s));
    EXPECT_EQ(request.body, QByteArray("app=varnelo"));
    EXPECT_EQ(request.contentType, QByteArray("application/x-www-form-urlencoded"));
    EXPECT_EQ(request.userAgent, QByteArray("UtilMind HTTPGet"));
    EXPECT_EQ(request.accept, QByteArray("*/*"));
    EXPECT_FALSE(request.useCache);

    // A slash at the end of the server address must not lead to a double slash before version.php.
    EXPECT_EQ(versionRequest(u"http://127.0.0.1:8080/"_s).url,
              QUrl(u"http://127.0.0.1:8080/version.php"_s));

    const Request download = downloadRequest(QUrl(u"http://dl.example/v.tgz"_s));
    EXPECT_EQ(download.method, Request::Method::Get);
    EXPECT_EQ(download.userAgent, QByteArray("UtilMind HTTPGet"));
    EXPECT_FALSE(download.useCache);
}

TEST(UpdateCheck, VersionNumbersUseCommaWhateverTheLocale)
{
    // The comma is the decimal sign and a point makes the text invalid, as do exponents and a
    // second comma. Blanks around the number are dropped, but not inside it. Digits may be missing
    // on one side of the comma, not on both.
    const struct {
        QString text;
        std::optional<double> value;
    } cases[] = {
        {u"2,2"_s, 2.2},     {u" 2,3 "_s, 2.3}, {u"3"_s, 3.0},         {u"+2,5"_s, 2.5},
        {u"-1"_s, -1.0},     {u"2,"_s, 2.0},    {u",5"_s, 0.5},        {u"2.3"_s, std::nullopt},
        {u"2,3,1"_s, std::nullopt}, {u""_s, std::nullopt}, {u","_s, std::nullopt},
        {u"v3"_s, std::nullopt},    {u"2 3"_s, std::nullopt}, {u"1e3"_s, std::nullopt},
    };
    // A default-constructed QLocale is the current default, kept here because setDefault acts on
    // the whole process. The checks in the loop are EXPECTs, so a failure does not skip the
    // restoring line.
    const QLocale saved;
    // "," is a group separator in one and the decimal separator in the other.
    for (const QLocale &locale : {QLocale(QLocale::English), QLocale(QLocale::German)}) {
        QLocale::setDefault(locale);
        for (const auto &c : cases)
            EXPECT_EQ(parseVersion(c.text), c.value)
                << qPrintable(c.text) << " in " << qPrintable(locale.name());
    }
    QLocale::setDefault(saved);
}

TEST(UpdateCheck, AnswerDecidesBetweenServerErrorNotNewAndNewVersion)
{
    // The program's own number is 2,2. An answer that is not newer needs just two lines, but a
    // newer one without an address in line four is a server error. A line end after the fourth
    // line does not count as a fifth line.
    const struct {
        const char *name;
        QByteArray body;
        Verdict verdict;
        QString updateName;
    } cases[] = {
        {"equal is not newer", "2,2\r\n2.2\r\nvarnelo.tgz\r\nhttp://dl.example/v.tgz\r\n",
         Verdict::NotNew, u"2.2"_s},
        {"trailing zero is equal", "2,20\n2.2\nf\nhttp://dl.example/f", Verdict::NotNew,
         u"2.2"_s},
        {"older with two lines", "2,1\nold", Verdict::NotNew, u"old"_s},
        {"newer with four lines", "2,3\r\n2.3 beta\r\nf.tgz\r\nhttp://dl.example/f.tgz",
         Verdict::NewVersion, u"2.3 beta"_s},
        {"compared as numbers, not text", "10,0\n10\nf\nhttp://dl.example/f",
         Verdict::NewVersion, u"10"_s},
        {"five lines are never newer", "9,9\n9.9\nf\nhttp://dl.example/f\nextra",
         Verdict::NotNew, u" "_s},
        {"error page", "<html>\n<head>\n<title>500</title>\n</head>\n<body>\n</html>",
         Verdict::NotNew, u" "_s},
        {"empty answer", "", Verdict::ServerError, QString()},
        {"one line", "2,3", Verdict::ServerError, QString()},
        {"first line no number", "<html>\n</html>", Verdict::ServerError, u"</html>"_s},
        {"point as separator", "2.3\nx\ny\nhttp://dl.example/y", Verdict::ServerError,
         u"x"_s},
        {"newer but nothing to fetch", "2,3\n2.3\nf", Verdict::ServerError, u"2.3"_s},
    };
    for (const auto &c : cases) {
        const Answer answer = readAnswer(c.body);
        EXPECT_EQ(answer.verdict, c.verdict) << c.name;
        EXPECT_EQ(answer.updateName, c.updateName) << c.name;
    }
    // More than four lines are replaced by the version "1" and a blank label. That is why the
    // answer with 9,9 and the HTML error page count as not new instead of as an error.
    EXPECT_EQ(answerLines("1\n2\n3\n4\n5"), (QStringList{u"1"_s, u" "_s}));
}

TEST(UpdateCheck, DownloadLandsInTheProgramFolderFromHttpOnly)
{
    // The folder ends in a slash, so the expected path further down is simply folder plus name.
    const QString folder = u"/opt/varnelo/"_s;
    // Only the part after the last slash or backslash is used as the name, on all platforms, so
    // "..\..\evil.exe" becomes "evil.exe" in the program folder. A name is refused if it is empty,
    // a dot or two dots, has control or direction characters, or equals one of the program's own
    // files whatever the case. The match is on the whole name: "varnelo-3.0" passes, "Varnelo"
    // does not. The address needs http or https and a host.
    const struct {
        const char *name;
        QString line3;
        QString line4;
        QString fileName; // empty: a failed download
    } cases[] = {
        {"plain name", u"varnelo-3.0.tgz"_s, u"http://dl.example/v.tgz"_s, u"varnelo-3.0.tgz"_s},
        {"https", u"v.tgz"_s, u"https://dl.example/v.tgz"_s, u"v.tgz"_s},
        {"scheme in capitals", u"v.tgz"_s, u"HTTPS://dl.example/v.tgz"_s, u"v.tgz"_s},
        {"folder parts", u"sub/dir/new.tgz"_s, u"http://dl.example/n"_s, u"new.tgz"_s},
        {"backslash parts", u"..\\..\\evil.exe"_s, u"http://dl.example/e"_s, u"evil.exe"_s},
        {"mixed parts", u"a/b\\c"_s, u"http://dl.example/c"_s, u"c"_s},
        {"absolute path", u"/etc/passwd"_s, u"http://dl.example/p"_s, u"passwd"_s},
        {"empty name", QString(), u"http://dl.example/v"_s, QString()},
        {"ends in a folder", u"dir/"_s, u"http://dl.example/v"_s, QString()},
        {"dot", u"."_s, u"http://dl.example/v"_s, QString()},
        {"dot dot", u".."_s, u"http://dl.example/v"_s, QString()},
        {"dot dot after a folder", u"x\\.."_s, u"http://dl.example/v"_s, QString()},
        {"ftp", u"v.tgz"_s, u"ftp://dl.example/v.tgz"_s, QString()},
        {"file", u"v.tgz"_s, u"file:///etc/passwd"_s, QString()},
        {"script", u"v.tgz"_s, u"javascript:alert(1)"_s, QString()},
        {"no scheme", u"v.tgz"_s, u"dl.example/v.tgz"_s, QString()},
        {"no host", u"v.tgz"_s, u"http:///v.tgz"_s, QString()},
        {"the settings", u"settings.cfg"_s, u"http://dl.example/s"_s, QString()},
        {"the settings under a folder", u"x/SETTINGS.CFG"_s, u"http://dl.example/s"_s, QString()},
        {"the engines", u"..\\search.egs"_s, u"http://dl.example/s"_s, QString()},
        {"the language folder", u"lang"_s, u"http://dl.example/l"_s, QString()},
        {"the program", u"bin/varnelo"_s, u"http://dl.example/p"_s, QString()},
        {"the program in capitals", u"Varnelo"_s, u"http://dl.example/p"_s, QString()},
        {"a name beginning like the program", u"varnelo-3.0"_s, u"http://dl.example/p"_s, u"varnelo-3.0"_s},
        {"a name with letters beyond ASCII", u"varnelo-\u00e9t\u00e9.tgz"_s, u"http://dl.example/p"_s,
         u"varnelo-\u00e9t\u00e9.tgz"_s},
        {"a control character", u"v\u0001.tgz"_s, u"http://dl.example/v"_s, QString()},
        {"an escape sequence", u"\u001b[31mv.tgz"_s, u"http://dl.example/v"_s, QString()},
        {"delete", u"v\u007f.tgz"_s, u"http://dl.example/v"_s, QString()},
        {"a C1 control", u"v\u0085.tgz"_s, u"http://dl.example/v"_s, QString()},
        {"a direction override", u"v\u202egzt.exe"_s, u"http://dl.example/v"_s, QString()},
        {"a line separator", u"v\u2028.tgz"_s, u"http://dl.example/v"_s, QString()},
    };
    for (const auto &c : cases) {
        // The first two lines are the same for each case, as only the name and the address decide
        // the target.
        const QStringList lines{u"3,0"_s, u"3.0"_s, c.line3, c.line4};
        const Result<DownloadTarget> target = downloadTarget(lines, folder, u"varnelo"_s);
        EXPECT_EQ(target.ok(), !c.fileName.isEmpty()) << c.name;
        if (target.ok()) {
            EXPECT_EQ(target->fileName, c.fileName) << c.name;
            EXPECT_EQ(target->filePath, folder + c.fileName) << c.name;
            // QUrl turns the scheme into lower case on both sides, so the case written in capitals
            // compares equal.
            EXPECT_EQ(target->url, QUrl(c.line4)) << c.name;
        } else {
            // A refusal has to come with a text, so that the user can be told why.
            EXPECT_FALSE(target.error().isEmpty()) << c.name;
        }
    }
    // With three lines there is no address; this has to give an error and not read past the end of
    // the list.
    EXPECT_FALSE(downloadTarget({u"3,0"_s, u"3.0"_s, u"v.tgz"_s}, folder).ok());
}

// A 50 MB label kept the window busy for minutes.
TEST(UpdateCheck, OnlyASmallAnswerIsReadAndAtMostALineOfTheLabelShown)
{
    // Together with the version line this makes 39 bytes around the label. A label 100 bytes below
    // the limit therefore leaves the address readable, while one of the full limit pushes it out.
    const QByteArray tail = "\r\nv.tgz\r\nhttp://dl.example/v.tgz\r\n";
    const struct {
        qsizetype labelLength;
        Verdict verdict;
        qsizetype shownLength;
    } cases[] = {
        {MaxLabelLength, Verdict::NewVersion, MaxLabelLength},
        {MaxLabelLength + 1, Verdict::NewVersion, MaxLabelLength},
        {MaxAnswerBytes - 100, Verdict::NewVersion, MaxLabelLength},
        // The lines that say where to fetch it lie beyond what is read.
        {MaxAnswerBytes, Verdict::ServerError, MaxLabelLength},
        {qsizetype(50) << 20, Verdict::ServerError, MaxLabelLength},
    };
    for (const auto &c : cases) {
        // Adds the label length to the message of a failure in this round, as the checks below do
        // not name their case.
        SCOPED_TRACE(c.labelLength);
        const Answer answer = readAnswer("2,3\r\n" + QByteArray(c.labelLength, 'x') + tail);
        EXPECT_EQ(answer.verdict, c.verdict);
        EXPECT_EQ(answer.updateName.size(), c.shownLength);
        // The dots count towards the limit: a label one character too long is shown with exactly
        // the maximum length, dots included. One that just fits is left as it is.
        EXPECT_EQ(answer.updateName.endsWith(u"..."_s), c.labelLength > MaxLabelLength);
    }
    // A pair of surrogates is never cut in half.
    QString label(MaxLabelLength - 4, u'x');
    // Three emoji are six UTF-16 units, so the label is two units too long. With three units kept
    // for the dots, a plain cut would fall one unit after the last "x", in the middle of the first
    // pair.
    label += u"\U0001F600\U0001F600\U0001F600"_s;
    const QString shown = shownLabel(label);
    // Taking off the three dots leaves the end of the kept text, which must not be the first half
    // of a pair.
    EXPECT_FALSE(shown.chopped(3).back().isHighSurrogate());
}

TEST(UpdateCheck, ProgressCaptionShowsWholeKilobytesTotalFirst)
{
    // A kilobyte is 1024 bytes and the rest is dropped, not rounded: 2000000 bytes are 1953.1 KB
    // and 600000 are 585.9 KB, shown as 1953 and 585. In the same way 1023 bytes show as 0 KB.
    EXPECT_EQ(progressCaption(u"3.0"_s, u"download"_s, 2000000, 600000),
              u"Varnelo - v3.0 download: 1953 KB / 585 KB"_s);
    EXPECT_EQ(progressCaption(u"3.0"_s, u"download"_s, 1023, 0),
              u"Varnelo - v3.0 download: 0 KB / 0 KB"_s);
}

} // namespace
