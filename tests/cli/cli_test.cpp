#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <unistd.h>

#include <gtest/gtest.h>

namespace {

struct CliRun {
    int code;
    QByteArray out;
    QByteArray err;
};

CliRun cli(const QStringList &args, const QByteArray &input = {}, bool asOrdinaryUser = false)
{
    QProcess p;
    // Root may create files anywhere, so a root run proves nothing about
    // where a temporary file would go.
    if (asOrdinaryUser && ::geteuid() == 0) {
        p.setChildProcessModifier([] {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(100);
        });
    }
    p.start(QStringLiteral(VARNELO_CLI), args);
    p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(60000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            p.readAllStandardError()};
}

void spit(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

TEST(Cli, DumpPrintsRowsAsJsonAfterSniffing)
{
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("in.csv"));
    spit(in, "a;\"b \"\"q\"\"\"\r\n\xE9t\xE9;\"x\ny\"\r\n");
    const CliRun r = cli({QStringLiteral("dump"), in});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QByteArray("[\n[\"a\",\"b \\\"q\\\"\"],\n[\"\xC3\xA9t\xC3\xA9\",\"x\\ny\"]\n]\n"));
    const CliRun comma = cli({QStringLiteral("dump"), in, QStringLiteral("--sep"), QStringLiteral(",")});
    ASSERT_EQ(comma.code, 0);
    EXPECT_TRUE(comma.out.startsWith("[\n[\"a;\\\"b")) << comma.out.toStdString();
}

TEST(Cli, ConvertRewritesWithTheChosenSeparator)
{
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("in.csv"));
    const QString out = dir.filePath(QStringLiteral("out.csv"));
    spit(in, "a,b c,\"d;e\"\r\n");
    const CliRun r = cli({QStringLiteral("convert"), in, out, QStringLiteral("--out-sep"), QStringLiteral(";")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("a;\"b c\";\"d;e\"\r\n"));
}

TEST(Cli, ConvertToStandardOutputWorksForAnOrdinaryUser)
{
    QTemporaryDir dir;
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
                                          | QFile::ExeOther);
    const QString in = dir.filePath(QStringLiteral("in.csv"));
    spit(in, "a;b c\r\n1;2\r\n");
    QFile::setPermissions(in, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    const CliRun r = cli({QStringLiteral("convert"), in, QStringLiteral("-"), QStringLiteral("--out-sep"),
                          QStringLiteral(",")},
                         {}, true);
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QByteArray("a,b c\r\n1,2\r\n"));
    // Named as a device, standard output is written into, not replaced; the
    // untouched rows come as read.
    const CliRun named = cli({QStringLiteral("convert"), in, QStringLiteral("/dev/stdout")});
    ASSERT_EQ(named.code, 0) << named.err.toStdString();
    EXPECT_EQ(named.out, QByteArray("a;b c\r\n1;2\r\n"));
}

TEST(Cli, ConvertPicksTheExportFormatByExtension)
{
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("in.csv"));
    spit(in, "a&b,c\r\n");
    struct Case {
        const char *name;
        QByteArray start;
    };
    for (const Case &c : {Case{"t.xml", "<?xml version=\"1.0\""}, Case{"t.html", "<!DOCTYPE html PUBLIC"},
                          Case{"t.XLS", QByteArray("\x09\x08\x08\x00", 4)}}) {
        const QString out = dir.filePath(QString::fromLatin1(c.name));
        const CliRun r = cli({QStringLiteral("convert"), in, out});
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
        QFile f(out);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_TRUE(f.readAll().startsWith(c.start)) << c.name;
    }
}

TEST(Cli, FailuresGiveOneLineOnStderrAndWriteNothing)
{
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("in.csv"));
    spit(in, "a,b\r\n");
    const QString out = dir.filePath(QStringLiteral("out.csv"));
    const QList<QStringList> cases = {
        {},
        {QStringLiteral("frobnicate"), in},
        {QStringLiteral("dump")},
        {QStringLiteral("dump"), in, QStringLiteral("--sep"), QStringLiteral("#")},
        {QStringLiteral("convert"), in, out, QStringLiteral("--out-encoding"), QStringLiteral("ebcdic-ish")},
        {QStringLiteral("dump"), dir.filePath(QStringLiteral("missing.csv"))},
        {QStringLiteral("convert"), in},
        {QStringLiteral("convert"), dir.filePath(QStringLiteral("missing.csv")), out},
        {QStringLiteral("convert"), in, dir.filePath(QStringLiteral("no/such/dir/out.csv"))},
    };
    for (const QStringList &args : cases) {
        const CliRun r = cli(args);
        EXPECT_NE(r.code, 0) << args.join(u' ').toStdString();
        EXPECT_EQ(r.err.count('\n'), 1) << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty());
    }
    EXPECT_FALSE(QFile::exists(out));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("in.csv")});
}

QByteArray slurp(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// One row per behaviour: the command line (IN and OUT stand for files in a
// fresh folder), standard input, the exit code, and what must be on standard
// output and in OUT afterwards.
TEST(Cli, CommandsGiveTheirExitCodesAndOutputs)
{
    struct Case {
        const char *name;
        QStringList args;
        QByteArray in;     // the input file's bytes (written as IN)
        QByteArray stdIn;
        int code;
        QByteArray out;    // standard output, exactly
        QByteArray file;   // OUT afterwards; "<missing>" when nothing may be written
    };
    const QString IN = QStringLiteral("IN");
    const QString OUT = QStringLiteral("OUT");
    const QString dash = QStringLiteral("-");
    const QString dump = QStringLiteral("dump");
    const QString convert = QStringLiteral("convert");
    const QByteArray none("<missing>");
    const Case cases[] = {
        {"non-BMP characters are one UTF-8 sequence", {dump, IN}, "\xF0\x9F\x98\x80,\xF0\x90\x8D\x88x\r\n", {},
         0, "[\n[\"\xF0\x9F\x98\x80\",\"\xF0\x90\x8D\x88x\"]\n]\n", none},
        {"escapes beside non-BMP text", {dump, IN}, "\"a\t\xF0\x9F\x98\x80\"\"\"\r\n", {}, 0,
         "[\n[\"a\\t\xF0\x9F\x98\x80\\\"\"]\n]\n", none},
        {"empty file dumps as an empty array", {dump, IN}, "", {}, 0, "[]\n", none},
        {"empty file converts to an empty file", {convert, IN, OUT + QStringLiteral(".csv")}, "", {}, 0, "", ""},
        {"dump reads standard input", {dump, dash}, {}, "a;b\r\n", 0, "[\n[\"a\",\"b\"]\n]\n", none},
        {"empty standard input", {dump, dash}, {}, "", 0, "[]\n", none},
        {"convert writes standard output", {convert, IN, dash, QStringLiteral("--out-sep"), QStringLiteral(";")},
         "a,b c\r\n", {}, 0, "a;\"b c\"\r\n", none},
        {"standard input to standard output", {convert, dash, dash}, {}, "x;y\n", 0, "x;y\r\n", none},
        {"help on standard output", {QStringLiteral("--help")}, {}, {}, 0, {}, none},
        {"xlsx is refused", {convert, IN, OUT + QStringLiteral(".xlsx")}, "a\r\n", {}, 2, "", none},
        {"htm is refused", {convert, IN, OUT + QStringLiteral(".htm")}, "a\r\n", {}, 2, "", none},
        {"unknown command", {QStringLiteral("frobnicate"), IN}, "a\r\n", {}, 2, "", none},
        {"unknown option", {dump, IN, QStringLiteral("--fast")}, "a\r\n", {}, 2, "", none},
        {"bad separator", {dump, IN, QStringLiteral("--sep"), QStringLiteral("x")}, "a\r\n", {}, 2, "", none},
        {"no arguments", {}, {}, {}, 2, "", none},
        {"missing input", {dump, QStringLiteral("missing.csv")}, {}, {}, 1, "", none},
        {"unwritable output", {convert, IN, QStringLiteral("no/dir/OUT.csv")}, "a\r\n", {}, 1, "", none},
    };
    for (const Case &c : cases) {
        QTemporaryDir dir;
        QStringList args;
        QString outPath;
        for (const QString &a : c.args) {
            if (a == IN) {
                spit(dir.filePath(a), c.in);
                args << dir.filePath(a);
            } else if (a.startsWith(OUT) || a.startsWith(QStringLiteral("no/"))) {
                outPath = dir.filePath(a);
                args << outPath;
            } else {
                args << a;
            }
        }
        const CliRun r = cli(args, c.stdIn);
        EXPECT_EQ(r.code, c.code) << c.name << ": " << r.err.toStdString();
        if (QByteArrayView(c.name) == "help on standard output") {
            EXPECT_TRUE(r.out.contains("exit codes: 0 done, 1 ")) << r.out.toStdString();
            EXPECT_TRUE(r.out.contains("2 wrong command line")) << r.out.toStdString();
            EXPECT_TRUE(r.err.isEmpty());
            continue;
        }
        EXPECT_EQ(r.out, c.out) << c.name;
        EXPECT_EQ(r.err.isEmpty(), c.code == 0) << c.name << ": " << r.err.toStdString();
        if (!outPath.isEmpty()) {
            EXPECT_EQ(slurp(outPath), c.file) << c.name;
        }
    }
}

} // namespace

namespace {

QByteArray slurpFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString dataFile(const char *name)
{
    return QStringLiteral(VARNELO_TEST_DATA "/files/") + QString::fromLatin1(name);
}

// convert keeps what it was not asked to change, and changes only that.
TEST(Cli, ConvertKeepsTheFileUnlessAnOutOptionAsks)
{
    const QByteArray kWindows1252AsUtf8("Kunde;Stra\xC3\x9F" "e;Ort\r\nRen\xC3\xA9" "e;\"Hauptstra\xC3\x9F" "e 5\";"
                                        "Saint-\xC3\x89tienne\r\nDvorak;\"Nabre\xC5\xBEi 2\";Brno\r\n"
                                        "Smith;\"Main St; 4\";\"\xE2\x82\xAC zone\"\r\n");
    struct Case {
        const char *file;
        QStringList options;
        QByteArray expected; // empty: the input's own bytes
    };
    const Case cases[] = {
        {"unicode-text-le-bom.txt", {QStringLiteral("--sep"), QStringLiteral("tab")}, {}},
        {"all-quoted.csv", {}, {}},
        {"no-final-eol.csv", {}, {}},
        {"pipe-separated.txt", {QStringLiteral("--sep"), QStringLiteral("|")}, {}},
        {"shift-jis.csv", {QStringLiteral("--encoding"), QStringLiteral("Shift_JIS")}, {}},
        {"unix-lf.csv", {QStringLiteral("--out-eol"), QStringLiteral("cr"), QStringLiteral("--out-sep"), QStringLiteral("tab")},
         "host\tport\tuser\ralpha.example.org\t22\troot\rbeta.example.org\t2222\tdeploy\r\t\t\r"
         "gamma.example.org\t443\tweb\r"},
        {"utf8-bom.csv", {QStringLiteral("--out-encoding"), QStringLiteral("windows-1252")},
         "Gr\xF6\xDF" "e,Farbe,Menge\r\nXL,gr\xFCn,3\r\nM,\"blau, hell\",12\r\nS,rot,0\r\n"},
        // A Windows-1252 file becomes UTF-8 text, its own bytes included.
        {"windows-1252.csv", {QStringLiteral("--out-encoding"), QStringLiteral("utf-8")}, kWindows1252AsUtf8},
        {"windows-1252.csv", {QStringLiteral("--out-encoding"), QStringLiteral("utf-8-bom")},
         "\xEF\xBB\xBF" + kWindows1252AsUtf8},
    };
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("out.csv"));
    for (const Case &c : cases) {
        const CliRun r = cli(QStringList{QStringLiteral("convert"), dataFile(c.file), out} + c.options);
        ASSERT_EQ(r.code, 0) << c.file << ": " << r.err.toStdString();
        EXPECT_EQ(slurpFile(out), c.expected.isEmpty() ? slurpFile(dataFile(c.file)) : c.expected) << c.file;
    }
    EXPECT_NE(cli({QStringLiteral("convert"), dataFile("unix-lf.csv"), out, QStringLiteral("--out-eol"),
                   QStringLiteral("lfcr")}).code, 0);
}

} // namespace
