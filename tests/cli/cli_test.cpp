#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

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


// Runs the CLI with arguments given as bytes (QProcess would re-encode them);
// the exit code, or -1 when it died. Its error output goes to errPath.
int rawCli(const std::vector<QByteArray> &args, const QByteArray &errPath)
{
    const QByteArray program(VARNELO_CLI);
    std::vector<char *> argv{const_cast<char *>(program.constData())};
    for (const QByteArray &arg : args)
        argv.push_back(const_cast<char *>(arg.constData()));
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        const int err = ::open(errPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(err, STDERR_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A name holding byte 0xFF was "No such file or directory" to the CLI.
TEST(Cli, FileNamesThatAreNotUtf8ReachTheirFiles)
{
    QTemporaryDir dir;
    const QByteArray folder = QFile::encodeName(dir.path());
    const QByteArray in = folder + "/in\xff.csv";
    const QByteArray out = folder + "/out\xfe.csv";
    const int fd = ::open(in.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0)
        GTEST_SKIP() << "the file system refuses the name";
    ASSERT_EQ(::write(fd, "a,b\r\n", 5), 5);
    ::close(fd);
    const QByteArray err = folder + "/err.txt";
    ASSERT_EQ(rawCli({"convert", in, out, "--out-sep", ";"}, err), 0);
    char got[16] = {};
    const int written = ::open(out.constData(), O_RDONLY);
    ASSERT_GE(written, 0);
    EXPECT_EQ(::read(written, got, sizeof got), 5);
    ::close(written);
    EXPECT_STREQ(got, "a;b\r\n");
    // QTemporaryDir cannot remove what QDir cannot name.
    ::unlink(in.constData());
    ::unlink(out.constData());
}

// Under ulimit -f the CLI was killed by SIGXFSZ, leaving a temporary file.
TEST(Cli, AFileSizeLimitFailsTheWriteAndKeepsTheOldFile)
{
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("in.csv"));
    const QString out = dir.filePath(QStringLiteral("out.csv"));
    QByteArray big;
    for (int i = 0; i < 2000; ++i)
        big += "row " + QByteArray::number(i) + ",some text\r\n";
    spit(in, big);
    spit(out, "old\r\n");
    QProcess p;
    p.setChildProcessModifier([] {
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = 4096;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    p.start(QStringLiteral(VARNELO_CLI), {QStringLiteral("convert"), in, out});
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitStatus(), QProcess::NormalExit) << "killed by signal " << p.exitCode();
    EXPECT_NE(p.exitCode(), 0);
    EXPECT_TRUE(p.readAllStandardError().contains("File too large"));
    QFile kept(out);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("old\r\n"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2) << "no temporary file is left";
}

} // namespace

namespace {

// Separators by name, by the output's extension and by the file's shape.
TEST(Cli, SeparatorsComeFromOptionsExtensionsAndShape)
{
    struct Case {
        const char *name;
        QStringList args; // IN stands for in.csv, TSV for in.tsv, OUT.x for the output
        QByteArray in;
        QByteArray stdIn;
        int code;
        QByteArray out;  // standard output
        QByteArray file; // OUT afterwards
    };
    const QString IN = QStringLiteral("IN");
    const QString TSV = QStringLiteral("TSV");
    const QString dash = QStringLiteral("-");
    const QString dump = QStringLiteral("dump");
    const QString convert = QStringLiteral("convert");
    const QByteArray none("<missing>");
    const QByteArray tabFile("name\tnote\r\nAnna\tHello, world\r\n");
    const QByteArray tabJson("[\n[\"name\",\"note\"],\n[\"Anna\",\"Hello, world\"]\n]\n");
    const Case cases[] = {
        {"a .tsv input is read by its name", {dump, TSV}, "a,b\tc\r\n", {}, 0, "[\n[\"a,b\",\"c\"]\n]\n", none},
        {"a tab-shaped .csv", {dump, IN}, tabFile, {}, 0, tabJson, none},
        {"tab-shaped standard input", {dump, dash}, {}, tabFile, 0, tabJson, none},
        {"--sep=tab", {dump, IN, QStringLiteral("--sep=tab")}, "a,b\tc\r\n", {}, 0, "[\n[\"a,b\",\"c\"]\n]\n", none},
        {"--sep semicolon", {dump, IN, QStringLiteral("--sep"), QStringLiteral("semicolon")}, "a;b,c\r\n", {}, 0,
         "[\n[\"a\",\"b,c\"]\n]\n", none},
        {"--sep=pipe", {dump, IN, QStringLiteral("--sep=pipe")}, "a|b,c\r\n", {}, 0, "[\n[\"a\",\"b,c\"]\n]\n",
         none},
        {"--sep= names nothing", {dump, IN, QStringLiteral("--sep=")}, "a\r\n", {}, 2, "", none},
        {"--sep=x is refused", {dump, IN, QStringLiteral("--sep=x")}, "a\r\n", {}, 2, "", none},
        {".tsv output is tab-separated", {convert, IN, QStringLiteral("OUT.tsv")}, "a,\"b\tc\",d e\r\n", {}, 0, "",
         "a\t\"b\tc\"\td e\r\n"},
        {".TAB output too", {convert, IN, QStringLiteral("OUT.TAB")}, "a;b\r\n", {}, 0, "", "a\tb\r\n"},
        {"--out-sep wins over the extension", {convert, IN, QStringLiteral("OUT.tsv"), QStringLiteral("--out-sep=;")},
         "a,b c\r\n", {}, 0, "", "a;\"b c\"\r\n"},
        {".txt keeps the input's separator", {convert, IN, QStringLiteral("OUT.txt")}, "a;b\r\n", {}, 0, "", "a;b\r\n"},
        {"a tab file to .csv keeps its tabs", {convert, TSV, QStringLiteral("OUT.csv")}, tabFile, {}, 0, "", tabFile},
        {"standard output has no extension", {convert, TSV, dash, QStringLiteral("--out-sep"), QStringLiteral("comma")},
         tabFile, {}, 0, "name,note\r\nAnna,\"Hello, world\"\r\n", none},
    };
    for (const Case &c : cases) {
        QTemporaryDir dir;
        QStringList args;
        QString outPath;
        for (const QString &a : c.args) {
            if (a == IN || a == TSV) {
                args << dir.filePath(a == IN ? QStringLiteral("in.csv") : QStringLiteral("in.tsv"));
                spit(args.back(), c.in);
            } else if (a.startsWith(QStringLiteral("OUT"))) {
                outPath = dir.filePath(a);
                args << outPath;
            } else {
                args << a;
            }
        }
        const CliRun r = cli(args, c.stdIn);
        EXPECT_EQ(r.code, c.code) << c.name << ": " << r.err.toStdString();
        EXPECT_EQ(r.out, c.out) << c.name;
        if (!outPath.isEmpty()) {
            EXPECT_EQ(slurp(outPath), c.file) << c.name;
        }
    }
}

TEST(Cli, UsageAndHelpListEverySeparator)
{
    const CliRun usage = cli({});
    EXPECT_EQ(usage.code, 2);
    EXPECT_TRUE(usage.err.contains("SEP: , ; tab |")) << usage.err.toStdString();
    const CliRun help = cli({QStringLiteral("--help")});
    EXPECT_TRUE(help.out.contains("SEP is , ; tab or |")) << help.out.toStdString();
    EXPECT_TRUE(help.out.contains(".tsv, .tab, .txt")) << help.out.toStdString();
}

} // namespace
