/*
 * Runs the command line program as a child process and compares its exit code, standard output,
 * standard error and written files with expected bytes. Most tests put a small input into a fresh
 * temporary folder, run dump or convert on it and read the result back. Three ways of starting the
 * program are used: QProcess for plain arguments, fork and exec for names that are not valid text,
 * and bash for pipes, redirections and limits. Limits on memory and file size are set in the
 * child, so the test process itself keeps its own. Across the tests, exit code 0 means done, 1 a
 * failed read or write, and 2 a refused command line.
 */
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

// A run that did not exit normally has code -1, which no real exit code equals, as those lie
// between 0 and 255.
struct CliRun {
    int code;
    QByteArray out;
    QByteArray err;
};

// Passes input through standard input and collects both output streams. waitForFinished feeds the
// input and drains the outputs while it waits, so neither side blocks on a full pipe.
CliRun cli(const QStringList &args, const QByteArray &input = {}, bool asOrdinaryUser = false)
{
    QProcess p;
    // Root may create files anywhere, so a root run proves nothing about
    // where a temporary file would go.
    if (asOrdinaryUser && ::geteuid() == 0) {
        // This runs in the child between fork and exec. The group must change first, because after
        // setuid the process no longer has the right to change it. If either call fails, the child
        // leaves with 100 instead of running the program as root.
        p.setChildProcessModifier([] {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(100);
        });
    }
    p.start(QStringLiteral(VARNELO_CLI), args);
    p.write(input);
    // A command that reads "-" waits for the end of its input, which comes with this close.
    p.closeWriteChannel();
    p.waitForFinished(60000);
    // Standard output and standard error stay apart, since tests check that messages do not leak
    // into the data.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            p.readAllStandardError()};
}

// Returns void because ASSERT_TRUE needs that. A failed open ends this helper and marks the test
// failed, but the caller goes on. The bytes reach the disk when f is destroyed at the end.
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
    // The semicolon has to be found by sniffing, and the lone \xE9 bytes are not UTF-8, so they
    // are read as Windows-1252 and come out as \xC3\xA9. The quoted line feed belongs to its field
    // and appears as \n in the JSON.
    spit(in, "a;\"b \"\"q\"\"\"\r\n\xE9t\xE9;\"x\ny\"\r\n");
    const CliRun r = cli({QStringLiteral("dump"), in});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QByteArray("[\n[\"a\",\"b \\\"q\\\"\"],\n[\"\xC3\xA9t\xC3\xA9\",\"x\\ny\"]\n]\n"));
    const CliRun comma = cli({QStringLiteral("dump"), in, QStringLiteral("--sep"), QStringLiteral(",")});
    ASSERT_EQ(comma.code, 0);
    // With a comma as separator the first field starts with a, not with a quote, so the quotes
    // behind it are plain characters and get a backslash in the JSON.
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
    // "b c" gains quotes although the input had none: with a semicolon as output separator a field
    // with a space is quoted. The comma and tab outputs in other tests leave such a field bare.
    EXPECT_EQ(f.readAll(), QByteArray("a;\"b c\";\"d;e\"\r\n"));
}

TEST(Cli, ConvertToStandardOutputWorksForAnOrdinaryUser)
{
    QTemporaryDir dir;
    // A temporary folder is open to its owner alone, and under root the program runs as another
    // user. Others get the right to read and enter, but not to write, so a temporary file beside
    // the input would fail to be created.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
                                          | QFile::ExeOther);
    const QString in = dir.filePath(QStringLiteral("in.csv"));
    spit(in, "a;b c\r\n1;2\r\n");
    // The input needs its own read permission for others, besides that of the folder.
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
    // Only the start of each output is compared, enough to tell the formats apart.
    struct Case {
        const char *name;
        QByteArray start;
    };
    // The upper-case .XLS shows that the case of the extension does not matter. Its four bytes end
    // in a NUL, hence the explicit length.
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
    // The list mixes wrong command lines with files that cannot be read or created. The test asks
    // for a nonzero code without telling 1 from 2.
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
        // Counting line feeds holds the message to a single line, the empty command line included.
        EXPECT_EQ(r.err.count('\n'), 1) << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty());
    }
    // These checks come after the loop, so a file left behind by one of the runs shows here. The
    // input must be the one file listed.
    EXPECT_FALSE(QFile::exists(out));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("in.csv")});
}

// The marker text keeps a file that was not written apart from an empty one, which is a valid
// result: an empty input converts to an empty output.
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
        {"bytes that are not UTF-8 dump as Windows-1252", {dump, IN}, "\x80\xE9\x01;\xED\xA0\x80\r\n", {}, 0,
         "[\n[\"\xE2\x82\xAC\xC3\xA9\\u0001\",\"\xC3\xAD\xC2\xA0\xE2\x82\xAC\"]\n]\n", none},
        {"empty file dumps as an empty array", {dump, IN}, "", {}, 0, "[]\n", none},
        {"empty file converts to an empty file", {convert, IN, OUT + QStringLiteral(".csv")}, "", {}, 0, "", ""},
        {"dump reads standard input", {dump, dash}, {}, "a;b\r\n", 0, "[\n[\"a\",\"b\"]\n]\n", none},
        {"empty standard input", {dump, dash}, {}, "", 0, "[]\n", none},
        {"convert writes standard output", {convert, IN, dash, QStringLiteral("--out-sep"), QStringLiteral(";")},
         "a,b c\r\n", {}, 0, "a;\"b c\"\r\n", none},
        {"standard input to standard output keeps its line ends", {convert, dash, dash}, {}, "x;y\n", 0, "x;y\n", none},
        {"help on standard output", {QStringLiteral("--help")}, {}, {}, 0, {}, none},
        {"xlsx is refused", {convert, IN, OUT + QStringLiteral(".xlsx")}, "a\r\n", {}, 2, "", none},
        {"odt is refused", {convert, IN, OUT + QStringLiteral(".odt")}, "a\r\n", {}, 2, "", none},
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
        // IN must match exactly, while OUT matches as a prefix so that a row can choose the
        // extension. The path under no/ counts as an output too, and its folder is not created.
        // Other words, "missing.csv" among them, are passed on as they stand.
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
        // The help text is checked by two phrases. The row's empty expected output is a
        // placeholder, so the loop must go on before the exact comparison below.
        if (QByteArrayView(c.name) == "help on standard output") {
            EXPECT_TRUE(r.out.contains("exit codes: 0 done, 1 ")) << r.out.toStdString();
            EXPECT_TRUE(r.out.contains("2 wrong command line")) << r.out.toStdString();
            EXPECT_TRUE(r.err.isEmpty());
            continue;
        }
        EXPECT_EQ(r.out, c.out) << c.name;
        // Standard error is empty exactly when the run succeeded: a failure must explain itself,
        // and a success must stay silent.
        EXPECT_EQ(r.err.isEmpty(), c.code == 0) << c.name << ": " << r.err.toStdString();
        // Rows without an output path write to standard output or stop before a file is named, so
        // there is nothing to read back.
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
    // The literals are split after some hex escapes because the letter e that follows is itself a
    // hex digit and would be taken into the escape.
    const QByteArray kWindows1252AsUtf8("Kunde;Stra\xC3\x9F" "e;Ort\r\nRen\xC3\xA9" "e;\"Hauptstra\xC3\x9F" "e 5\";"
                                        "Saint-\xC3\x89tienne\r\nDvorak;\"Nabre\xC5\xBEi 2\";Brno\r\n"
                                        "Smith;\"Main St; 4\";\"\xE2\x82\xAC zone\"\r\n");
    struct Case {
        const char *file;
        QStringList options;
        QByteArray expected; // empty: the input's own bytes
    };
    // Options such as --sep and --encoding tell how to read, so those rows still expect the
    // input's bytes back. In the unix-lf.csv row each LF becomes CR and each comma a tab, and the
    // row of three empty fields keeps its two separators. Going to windows-1252 drops the byte
    // order mark.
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
        // The same output path serves all rows, so each run after the first has to replace an
        // existing file.
        const CliRun r = cli(QStringList{QStringLiteral("convert"), dataFile(c.file), out} + c.options);
        ASSERT_EQ(r.code, 0) << c.file << ": " << r.err.toStdString();
        EXPECT_EQ(slurpFile(out), c.expected.isEmpty() ? slurpFile(dataFile(c.file)) : c.expected) << c.file;
    }
    // LF CR is not among the line ends that the option accepts.
    EXPECT_NE(cli({QStringLiteral("convert"), dataFile("unix-lf.csv"), out, QStringLiteral("--out-eol"),
                   QStringLiteral("lfcr")}).code, 0);
}


// Runs the CLI with arguments given as bytes (QProcess would re-encode them);
// the exit code, or -1 when it died. Its error output goes to errPath.
int rawCli(const std::vector<QByteArray> &args, const QByteArray &errPath)
{
    // argv holds plain pointers into this array and into args, so both must live until execv.
    // QByteArray ends its data with a NUL, which makes the pointers usable as C strings.
    const QByteArray program(VARNELO_CLI);
    std::vector<char *> argv{const_cast<char *>(program.constData())};
    for (const QByteArray &arg : args)
        argv.push_back(const_cast<char *>(arg.constData()));
    // execv finds the end of the list by this null pointer.
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        // From here to _exit the code runs in the child. Standard error goes to the file, and 127
        // reports that the program could not be started. _exit leaves without running the cleanup
        // that belongs to the parent.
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
    // The file is made with open because the name must reach the system byte for byte. O_EXCL
    // makes sure that it is new.
    const int fd = ::open(in.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    // Some file systems accept only names that are valid Unicode, and there the case cannot be set
    // up.
    if (fd < 0)
        GTEST_SKIP() << "the file system refuses the name";
    ASSERT_EQ(::write(fd, "a,b\r\n", 5), 5);
    ::close(fd);
    const QByteArray err = folder + "/err.txt";
    ASSERT_EQ(rawCli({"convert", in, out, "--out-sep", ";"}, err), 0);
    // The zeros behind the five bytes read end the string for the comparison below.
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

// A file larger than the data the process may hold converts to XML (read
// where it lies, a band of columns per pass) to the bytes that the table
// held in memory gives.
TEST(Cli, XmlOfAFileLargerThanTheMemoryLimitIsTheXmlOfTheTableInMemory)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's shadow memory takes more than the limit";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "the address sanitizer's shadow memory takes more than the limit";
#endif
#endif
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("big.csv"));
    // Room beside the table for the threads' stacks, which the limit counts.
    constexpr qint64 kBytes = qint64(128) << 20;
    // The limit is 8 MiB below the size of the input, so a table copied whole into the process's
    // own memory cannot fit.
    constexpr rlim_t kLimit = rlim_t(120) << 20;
    {
        QFile f(in);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        QByteArray chunk;
        // Each row has a quoted field with markup characters, doubled quotes and a line break,
        // then an empty field and 200 to 299 letters. Rows whose number divides by 9 get a fifth
        // field, so the XML also has to deal with rows of unequal width.
        for (int r = 0; f.size() + chunk.size() < kBytes; ++r) {
            chunk += QByteArray::number(r) + ",\"a <b> & \"\"c\"\"\r\nline " + QByteArray::number(r)
                + "\",," + QByteArray(200 + r % 100, char('a' + r % 26)) + (r % 9 ? "\r\n" : ",ragged\r\n");
            // Writing about 1 MiB at a time keeps the test from holding the whole file itself.
            if (chunk.size() >= (1 << 20)) {
                ASSERT_EQ(f.write(chunk), chunk.size());
                chunk.clear();
            }
        }
        ASSERT_EQ(f.write(chunk), chunk.size());
    }
    const QString limited = dir.filePath(QStringLiteral("limited.xml"));
    QProcess p;
    // The limit is set after fork and survives exec, so it binds the program and not the test.
    // Being constexpr, kLimit needs no capture.
    p.setChildProcessModifier([] {
        rlimit limit{kLimit, kLimit};
        ::setrlimit(RLIMIT_DATA, &limit);
    });
    p.start(QStringLiteral(VARNELO_CLI), {QStringLiteral("convert"), in, limited});
    ASSERT_TRUE(p.waitForFinished(120000));
    ASSERT_EQ(p.exitStatus(), QProcess::NormalExit) << "killed by signal " << p.exitCode();
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    const QString whole = dir.filePath(QStringLiteral("whole.xml"));
    // The reference run has no limit and is told to hold the table in memory.
    const CliRun memory = cli({QStringLiteral("convert"), in, whole, QStringLiteral("--store=memory")});
    ASSERT_EQ(memory.code, 0) << memory.err.toStdString();
    QFile a(whole);
    QFile b(limited);
    ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    // The XML is larger than the input and so above the limit too, which means the limited run
    // cannot have gathered its output in memory either.
    ASSERT_GT(a.size(), kBytes);
    ASSERT_EQ(b.size(), a.size());
    // Comparing 1 MiB at a time names the place of the first difference and avoids loading two
    // large files.
    for (qint64 at = 0; at < a.size(); at += 1 << 20)
        ASSERT_EQ(b.read(1 << 20), a.read(1 << 20)) << "at " << at;
}

// Under ulimit -f the CLI was killed by SIGXFSZ, leaving a temporary file.
TEST(Cli, AFileSizeLimitFailsTheWriteAndKeepsTheOldFile)
{
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("in.csv"));
    const QString out = dir.filePath(QStringLiteral("out.csv"));
    QByteArray big;
    // The rows add up to 38890 bytes, far above the limit of 4096 set below, so the write has to
    // break off partway.
    for (int i = 0; i < 2000; ++i)
        big += "row " + QByteArray::number(i) + ",some text\r\n";
    spit(in, big);
    spit(out, "old\r\n");
    QProcess p;
    p.setChildProcessModifier([] {
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        // Just the soft limit is lowered. Passing it raises SIGXFSZ, which kills a process by
        // default. A normal exit with "File too large" therefore shows that the program survives
        // the signal and sees the write fail.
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
    // Hidden files are listed as well, so a temporary file with a leading dot would be counted.
    // The two expected are in.csv and out.csv.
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
    // The tab stands once in both rows, while the comma appears in the second row alone, inside a
    // sentence. The shape thus speaks for the tab even in a file called .csv.
    const QByteArray tabFile("name\tnote\r\nAnna\tHello, world\r\n");
    const QByteArray tabJson("[\n[\"name\",\"note\"],\n[\"Anna\",\"Hello, world\"]\n]\n");
    // A .tsv or .tab output changes the separator to a tab, while .csv and .txt keep that of the
    // input. An explicit --out-sep comes before both. In the .tsv row the field that holds a tab
    // needs its quotes, and "d e" goes without.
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
            // Both words write the same bytes and differ in the file name, so a row with TSV tests
            // what the extension does.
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
    // Without arguments the usage goes to standard error with code 2, while --help writes to
    // standard output. The two texts are worded differently, so each is checked for the
    // separators.
    const CliRun usage = cli({});
    EXPECT_EQ(usage.code, 2);
    EXPECT_TRUE(usage.err.contains("SEP: , ; tab |")) << usage.err.toStdString();
    const CliRun help = cli({QStringLiteral("--help")});
    EXPECT_TRUE(help.out.contains("SEP is , ; tab or |")) << help.out.toStdString();
    EXPECT_TRUE(help.out.contains(".tsv, .tab, .txt")) << help.out.toStdString();
}

} // namespace

namespace {

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString fixture(const char *name)
{
    return QStringLiteral(VARNELO_TEST_DATA "/files/") + QString::fromLatin1(name);
}

// Runs a bash script with the program as $0 and the arguments as $1...
CliRun shell(const QString &script, const QStringList &args = {})
{
    QProcess p;
    // bash takes the first word after the script as $0, so scripts can call the program without
    // its path being pasted in and quoted.
    p.start(QStringLiteral("bash"), QStringList{QStringLiteral("-c"), script, QStringLiteral(VARNELO_CLI)} + args);
    p.closeWriteChannel();
    p.waitForFinished(120000);
    // The code is that of the script's last command. In a plain pipeline this is the last program
    // of the pipe.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            p.readAllStandardError()};
}

// A table big enough that its JSON and its CSV outgrow every pipe and buffer.
QString bigTable(const QTemporaryDir &dir)
{
    const QString path = dir.filePath(QStringLiteral("big.csv"));
    QByteArray bytes;
    // Each row has at least 53 bytes, so the file is over three million bytes, against the 64 KiB
    // a Linux pipe holds by default.
    for (int r = 0; r < 60000; ++r)
        bytes += "row " + QByteArray::number(r) + ",some text here,\"quoted, with comma\",12345.678\r\n";
    spit(path, bytes);
    return path;
}

// Standard input is read as a file of the same bytes would be: the same
// encoding, separator, line ends and table.
TEST(Cli, StandardInputReadsAsTheSameFileWould)
{
    struct Case {
        const char *file;
        QStringList options;
    };
    // The options go to the named and the piped run alike, so the way the bytes arrive is the one
    // difference between them.
    const Case cases[] = {
        {"unicode-text-le-bom.txt", {QStringLiteral("--sep=tab")}},
        {"utf16-le-nobom.csv", {}},
        {"utf16-be-bom.csv", {}},
        {"utf16-be-nobom.csv", {}},
        {"windows-1252.csv", {QStringLiteral("--encoding=cp1252")}},
        {"shift-jis.csv", {QStringLiteral("--encoding"), QStringLiteral("sjis")}},
        {"unix-lf.csv", {}},
        {"classic-mac-cr.csv", {}},
        {"utf8-bom.csv", {}},
    };
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("out.csv"));
    for (const Case &c : cases) {
        const QByteArray bytes = fileBytes(fixture(c.file));
        // fileBytes returns nothing for a file it cannot open, and this stops the test there
        // instead of comparing empty results.
        ASSERT_FALSE(bytes.isEmpty()) << c.file;
        const CliRun named = cli(QStringList{QStringLiteral("dump"), fixture(c.file)} + c.options);
        const CliRun piped = cli(QStringList{QStringLiteral("dump"), QStringLiteral("-")} + c.options, bytes);
        ASSERT_EQ(named.code, 0) << c.file << ": " << named.err.toStdString();
        EXPECT_EQ(piped.code, 0) << c.file << ": " << piped.err.toStdString();
        EXPECT_EQ(piped.out, named.out) << c.file;
        // Two equal outputs could still both be wrong. A NUL here would mean that UTF-16 units
        // came through as single bytes.
        EXPECT_FALSE(piped.out.contains('\0')) << c.file;
        const CliRun converted = cli(QStringList{QStringLiteral("convert"), QStringLiteral("-"), out} + c.options, bytes);
        EXPECT_EQ(converted.code, 0) << c.file << ": " << converted.err.toStdString();
        // convert without an output option must give back the input's bytes, which shows that
        // encoding, byte order mark and line ends were recognised from the stream.
        EXPECT_EQ(fileBytes(out), bytes) << c.file;
        const CliRun through = cli(QStringList{QStringLiteral("convert"), QStringLiteral("-"), QStringLiteral("-")} + c.options, bytes);
        EXPECT_EQ(through.out, bytes) << c.file;
    }
}

// An endless standard input stops at the memory budget with a message, as a
// file too big for memory does.
TEST(Cli, EndlessStandardInputStopsAtTheMemoryBudget)
{
    // A sanitized varnelo-cli reserves terabytes for its shadow memory and
    // cannot start under the limit.
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the data limit leaves no room for the sanitizer";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "the data limit leaves no room for the sanitizer";
#endif
#endif
    // ulimit -d counts in KiB, so 393216 is 384 MiB. The program stands last in the pipe, which
    // makes its exit code that of the script.
    const CliRun r = shell(QStringLiteral("ulimit -d 393216; yes | \"$0\" dump -"));
    EXPECT_EQ(r.code, 1) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("standard input")) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("memory")) << r.err.toStdString();
    EXPECT_TRUE(r.out.isEmpty());
}

// A write the system refuses is exit code 1 with its reason, for a small
// output and for one that has been written in part already.
TEST(Cli, RefusedWritesOfStandardOutputFail)
{
    QTemporaryDir dir;
    const QString big = bigTable(dir);
    // This output is small enough to wait in a buffer, so the refusal may come no earlier than the
    // final flush. The big table meets it while rows are still being written.
    const QString small = dir.filePath(QStringLiteral("small.csv"));
    spit(small, "a,b\r\n");
    struct Case {
        const char *script;
        QString input;
        const char *reason;
    };
    // /dev/full refuses each write for lack of space. In the last two rows the empty trap makes
    // the program inherit an ignored SIGXFSZ, so the write beyond 64 KiB returns an error instead
    // of ending the process.
    const Case cases[] = {
        {"\"$0\" dump \"$1\" > /dev/full", small, "No space left on device"},
        {"\"$0\" dump \"$1\" > /dev/full", big, "No space left on device"},
        {"\"$0\" convert \"$1\" - > /dev/full", big, "No space left on device"},
        {"\"$0\" convert \"$1\" - > /dev/full", small, "No space left on device"},
        // A file system that is full after 64 KiB: the limit of the file size.
        {"trap '' XFSZ; ulimit -f 64; \"$0\" dump \"$1\" > \"$1.json\"", big, "File too large"},
        {"trap '' XFSZ; ulimit -f 64; \"$0\" convert \"$1\" - > \"$1.out\"", big, "File too large"},
    };
    for (const Case &c : cases) {
        const CliRun r = shell(QString::fromLatin1(c.script), {c.input});
        EXPECT_EQ(r.code, 1) << c.script << ": " << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(c.reason)) << c.script << ": " << r.err.toStdString();
        EXPECT_EQ(r.err.count('\n'), 1) << r.err.toStdString();
    }
}

// A reader that stops early (head) ends both commands quietly with 0.
TEST(Cli, ClosedPipeEndsQuietlyWithZero)
{
    QTemporaryDir dir;
    const QString big = bigTable(dir);
    for (const char *command : {"dump \"$1\"", "convert \"$1\" -", "dump - < \"$1\""}) {
        // $? would be the status of head, so the script prints the first entry of PIPESTATUS, the
        // program's own. Death by SIGPIPE would show as 141, which is 128 plus 13.
        const CliRun r = shell(QStringLiteral("\"$0\" %1 | head -c 1 > /dev/null; echo \"status ${PIPESTATUS[0]}\"")
                                   .arg(QString::fromLatin1(command)),
                               {big});
        EXPECT_EQ(r.out, QByteArray("status 0\n")) << command << ": " << r.out.toStdString();
        EXPECT_TRUE(r.err.isEmpty()) << command << ": " << r.err.toStdString();
    }
}

TEST(Cli, CommandLineFormsAndTheirMessages)
{
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("in.csv"));
    // The second field is the single byte \xE9, which is not valid UTF-8. It still has to come out
    // as \xC3\xA9 under --encoding=UTF8, the same as under latin1 and CP1252.
    spit(in, "a;\xE9\r\n");
    struct Case {
        QStringList args;
        int code;
        QByteArray out;       // standard output starts with it
        QByteArray message;   // standard error holds it
    };
    const QString dump = QStringLiteral("dump");
    const QByteArray table("[\n[\"a\",\"\xC3\xA9\"]\n]\n");
    // --version wins even behind a complete dump command. Options may stand before or after the
    // file, and take their value after "=" or as the next word. Each refusal names the word or
    // option at fault.
    const Case cases[] = {
        {{QStringLiteral("--version")}, 0, "varnelo-cli " VARNELO_VERSION_TEXT "\n", ""},
        {{QStringLiteral("-V")}, 0, "varnelo-cli " VARNELO_VERSION_TEXT "\n", ""},
        {{dump, in, QStringLiteral("--version")}, 0, "varnelo-cli ", ""},
        {{QStringLiteral("--help")}, 0, "usage: varnelo-cli dump", ""},
        {{dump, QStringLiteral("--sep=;"), in}, 0, table, ""},
        {{dump, in, QStringLiteral("--encoding=latin1")}, 0, table, ""},
        {{dump, in, QStringLiteral("--encoding"), QStringLiteral("CP1252")}, 0, table, ""},
        {{dump, in, QStringLiteral("--encoding=UTF8")}, 0, table, ""},
        {{dump, QStringLiteral("-x"), in}, 2, "", "unknown option \"-x\""},
        {{dump, in, QStringLiteral("--fast=yes")}, 2, "", "unknown option \"--fast\""},
        {{dump, in, QStringLiteral("--sep")}, 2, "", "--sep needs a value"},
        {{dump, in, QStringLiteral("--sep=#")}, 2, "", "\"#\""},
        {{dump, in, QStringLiteral("--encoding=klingon")}, 2, "", "unknown encoding \"klingon\""},
        {{dump, in, QStringLiteral("--out-sep=;")}, 2, "", "--out-sep is an option of convert"},
        {{dump, in, in}, 2, "", "one argument too many"},
        {{dump}, 2, "", "dump needs a FILE"},
        {{QStringLiteral("frobnicate"), in}, 2, "", "unknown command \"frobnicate\""},
        {{}, 2, "", "no command given"},
        {{QStringLiteral("convert"), in, QStringLiteral("x.xlsx")}, 2, "", "\"x.xlsx\""},
    };
    for (const Case &c : cases) {
        const CliRun r = cli(c.args);
        const std::string name = c.args.join(u' ').toStdString();
        EXPECT_EQ(r.code, c.code) << name << ": " << r.err.toStdString();
        EXPECT_TRUE(r.out.startsWith(c.out)) << name << ": " << r.out.toStdString();
        EXPECT_TRUE(r.err.contains(c.message)) << name << ": " << r.err.toStdString();
        // An empty message is contained in whatever was printed, so for the successful rows it is
        // this line that demands silence on standard error.
        EXPECT_EQ(r.err.isEmpty(), c.message.isEmpty()) << name << ": " << r.err.toStdString();
    }
    // Every encoding --encoding takes is in the help.
    const CliRun help = cli({QStringLiteral("--help")});
    for (const char *name : {"utf-8-bom", "utf-16be", "windows-1250", "ISO-8859-15", "KOI8-R", "Big5", "latin1"})
        EXPECT_TRUE(help.out.contains(name)) << name;
}

// "--" ends the options, so a file may be called "-x.csv"; ".htm" is XHTML.
TEST(Cli, ConvertWritesXhtmlForHtmAndTakesNamesAfterDashes)
{
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("-x.csv"));
    spit(in, "a,b\r\n");
    const QString out = dir.filePath(QStringLiteral("t.htm"));
    const CliRun r = cli({QStringLiteral("convert"), QStringLiteral("--"), in, out});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(fileBytes(out).startsWith("<!DOCTYPE html PUBLIC"));
}

// A name that is not UTF-8 is shown with its own bytes.
TEST(Cli, MessagesSpellFileNamesAsTheFileSystemDoes)
{
    QTemporaryDir dir;
    // printf turns octal 351 into the byte \xE9 inside bash, so the arguments given to QProcess
    // stay plain ASCII. No such file exists in the folder, which forces the message that shows the
    // name.
    const CliRun r = shell(QStringLiteral("cd \"$1\" && \"$0\" dump \"$(printf 'caf\\351.csv')\""), {dir.path()});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains("caf\xE9.csv")) << r.err.toStdString();
    // These three bytes are U+FFFD, which decoding the name as UTF-8 and encoding it again would
    // leave in place of \xE9.
    EXPECT_FALSE(r.err.contains("\xEF\xBF\xBD")) << r.err.toStdString();
}

} // namespace

TEST(Cli, BothStoresGiveTheSameOutputs)
{
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("in.csv"));
    // The input gathers what a store could get wrong: a separator, doubled quotes and a line break
    // inside quotes, an empty last field, and a last row without a line end.
    spit(in, "h1,h2\r\n\"a,b\",\"say \"\"hi\"\"\"\r\n\"two\nlines\",\r\nlast,row");
    const CliRun memory = cli({QStringLiteral("dump"), in, QStringLiteral("--store"), QStringLiteral("memory")});
    const CliRun file = cli({QStringLiteral("dump"), in, QStringLiteral("--store=file")});
    ASSERT_EQ(memory.code, 0) << memory.err.toStdString();
    ASSERT_EQ(file.code, 0) << file.err.toStdString();
    EXPECT_EQ(file.out, memory.out);
    // Each store writes to its own file, so the second run cannot pass by leaving the first one's
    // output in place.
    for (const char *ext : {"csv", "xml", "html"}) {
        const QString outMemory = dir.filePath(QStringLiteral("m.") + QLatin1String(ext));
        const QString outFile = dir.filePath(QStringLiteral("f.") + QLatin1String(ext));
        ASSERT_EQ(cli({QStringLiteral("convert"), in, outMemory, QStringLiteral("--store=memory")}).code, 0);
        ASSERT_EQ(cli({QStringLiteral("convert"), in, outFile, QStringLiteral("--store=file")}).code, 0);
        QFile a(outMemory);
        QFile b(outFile);
        ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
        EXPECT_EQ(b.readAll(), a.readAll()) << ext;
    }
    // A value that is not a known store is a wrong command line, so it gives 2 and the message
    // lists the accepted names.
    const CliRun wrong = cli({QStringLiteral("dump"), in, QStringLiteral("--store=disk")});
    EXPECT_EQ(wrong.code, 2);
    EXPECT_TRUE(wrong.err.contains("the store must be memory or file")) << wrong.err.toStdString();
}
