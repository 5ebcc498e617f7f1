/*
 * Checks, against a real file system, that saving a file either delivers the whole new content or
 * leaves the old one with the system's reason in the message. Each test builds its target in a
 * temporary directory, saves through one of the program's writers, then inspects content, mode,
 * owner, inode or leftover files with direct system calls. Failures are provoked by a process-wide
 * file size limit, by permissions seen from a forked unprivileged child, and by pipes with a
 * missing end. State touched for the whole process, such as the limit, the signal handler and
 * XDG_STATE_HOME, has to be put back before the next test runs.
 */
#include "base/safefile.h"
#include "base/interruptedwrites.h"
#include "export/htmlexport.h"
#include "export/xlsexport.h"
#include "export/xmlexport.h"
#include "online/searchengines.h"
#include "base/inifile.h"
#include "table/csvfile.h"
#include "base/fileio.h"
#include "table/stringgrid.h"
#include "tests/testfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <cstring>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The result is a temporary at the call sites, so the pointer from constData() lives only until
// the end of that full expression. That suffices for a system call but must not be stored.
QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

// Uses lstat, so a symbolic link is described itself and not the file it names; resolve the path
// first to get the latter. On failure the test is marked failed and a zeroed struct comes back, so
// the type checks made on it are false.
struct stat statOf(const QString &path)
{
    struct stat st {};
    EXPECT_EQ(::lstat(native(path).constData(), &st), 0) << path.toStdString();
    return st;
}

// A table whose every output is well over a few KiB.
void fillGrid(StringGrid &grid)
{
    grid.setColCount(10);
    grid.setRowCount(100);
    for (int r = 0; r < 100; ++r) {
        // The cells run from "cell 0" to "cell 999": 5000 bytes of prefix and 2890 of digits, 7890
        // before any separator. Shrinking the grid below 4096 bytes would let the size-limited
        // saves succeed and defeat their tests.
        for (int c = 0; c < 10; ++c)
            grid.setCells(c, r, "cell " + QByteArray::number(r * 10 + c));
    }
}

// Reduces a save to its error text; an empty string means success.
QString saved(const StringGrid &grid, const QString &path)
{
    return saveCsvFile(grid, path, ',').error();
}

// Files grow no further than the limit while it lasts; a write past it fails
// with EFBIG instead of raising SIGXFSZ.
class FileSizeLimit
{
public:
    // Only the soft limit is lowered. An unprivileged process could not raise a lowered hard limit
    // again, and the destructor would then fail to restore it. The signal is ignored first,
    // because its default action would end the test run at the first oversized write.
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldHandler = signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Reverse order of the constructor: the limit goes back up before the old handler returns, so
    // the low limit never coincides with the default signal action.
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_old);
        signal(SIGXFSZ, m_oldHandler);
    }

private:
    rlimit m_old{};
    sighandler_t m_oldHandler = SIG_DFL;
};

// Runs work as an ordinary user: in a child process that drops root when the
// tests run as root (root ignores file permissions). Returns work's result,
// or -1 when the child died.
int asOrdinaryUser(const std::function<int()> &work)
{
    // Without root the work runs in this very process, so environment changes it makes outlast the
    // call and the caller has to undo them.
    if (::geteuid() != 0)
        return work();
    const pid_t child = ::fork();
    if (child == 0) {
        ::alarm(60);
        // Groups are dropped before the user, since after setuid the process no longer has the
        // right to change them. Exit code 100 reports a failed drop, so work should not return
        // that value itself.
        const gid_t nogroup = 65534;
        if (::setgroups(1, &nogroup) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(100);
        ::_exit(work());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // Only the low eight bits of an exit status survive, so work must return 0 to 255. A test
    // failure recorded inside the child never reaches the parent; the result is the only channel
    // back.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Lets the ordinary user of asOrdinaryUser() own a path.
void handToOrdinaryUser(const QString &path)
{
    // Without root there is no second user, and the path already belongs to the one running the
    // work. The assertion returns from this helper alone; the calling test carries on, marked as
    // failed.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(native(path).constData(), 65534, 65534), 0);
    }
}

// One output of the program, paired with the wording its error must begin with. The system's
// reason is expected at the end of the message in every case.
struct FailingWrite {
    const char *what;
    const char *name;
    // Writes the file; returns the error message.
    std::function<QString(const QString &path, const StringGrid &grid)> write;
    // The message starts with this (the target's path follows it).
    QString lead;
};

// The writes that once reported success on a full disk: every output under
// the limit's size used to be cut short and renamed over the old file.
TEST(SafeWrite, AWriteThatFailsPartWayReportsTheReasonAndKeepsTheOldFile)
{
    // Built from the errno value and not spelled out, so the comparison holds whatever text the
    // system uses for it.
    const QString tooLarge = qt_error_string(EFBIG);
    const FailingWrite cases[] = {
        {"CSV save", "t.csv", [](const QString &p, const StringGrid &g) { return saved(g, p); },
         u"Cannot create file \""_s},
        {"XML export", "t.xml", [](const QString &p, const StringGrid &g) { return gridtoxml(g, p).error(); },
         u"Stream write error"_s},
        {"XHTML export", "t.html", [](const QString &p, const StringGrid &g) { return gridtohtml(g, p, {}).error(); },
         u"Stream write error"_s},
        {"Excel export", "t.xls", [](const QString &p, const StringGrid &g) { return gridtoxls(g, p).error(); },
         u"Stream write error"_s},
        {"settings", "settings.cfg",
         [](const QString &p, const StringGrid &) {
             IniFile ini(p);
             // 20000 characters in one value push the settings file past the 4096-byte limit.
             return ini.writeString(u"Main", u"Notes", QString(20000, u'x')).error();
         },
         u"Unable to write to "_s},
        {"engine list", "search.egs",
         [](const QString &p, const StringGrid &) {
             QStringList lines;
             // Each line has at least 38 characters, so 500 of them make about 19000 bytes, again
             // well past the limit.
             for (int i = 0; i < 500; ++i)
                 lines << u"Engine %1|https://example.com/search?q="_s.arg(i);
             return searchengines::saveEngineFile(p, lines).error();
         },
         u"Cannot create file \""_s},
    };
    StringGrid grid;
    fillGrid(grid);
    const QByteArray old("the previous content\r\n");
    for (const FailingWrite &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh directory for each case, so the listing at the end can show only what that case
        // left behind.
        QTemporaryDir dir;
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        spit(path, old);
        QString error;
        {
            // The scope ends the limit before the checks, whose own output could otherwise hit it
            // when it is redirected to a file.
            const FileSizeLimit limit(4096);
            error = c.write(path, grid);
        }
        EXPECT_TRUE(error.startsWith(c.lead)) << error.toStdString();
        EXPECT_TRUE(error.endsWith(u". "_s + tooLarge)) << error.toStdString();
        EXPECT_EQ(slurp(path), old);
        // Hidden is needed because the temporary names begin with a dot; without it a leftover
        // would go unnoticed.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QString::fromLatin1(c.name)})
            << "no temporary file is left behind";
    }
}

TEST(SafeWrite, AFailedWriteIntoAHardLinkedFileLeavesItAsItWas)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"a.csv"_s);
    spit(path, "old\r\n");
    // Both names now share one inode. Reading through b.csv below therefore shows whether that
    // shared content was cut short by the failed save.
    ASSERT_EQ(::link(native(path).constData(), native(dir.filePath(u"b.csv"_s)).constData()), 0);
    StringGrid grid;
    fillGrid(grid);
    QString error;
    {
        const FileSizeLimit limit(4096);
        error = saved(grid, path);
    }
    EXPECT_TRUE(error.endsWith(qt_error_string(EFBIG))) << error.toStdString();
    EXPECT_EQ(slurp(dir.filePath(u"b.csv"_s)), QByteArray("old\r\n"));
}

TEST(SafeWrite, AFifoTargetReceivesTheBytesAndStaysAFifo)
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath(u"pipe.csv"_s);
    ASSERT_EQ(::mkfifo(native(fifo).constData(), 0600), 0);
    StringGrid grid;
    fillGrid(grid);
    QByteArray received;
    std::thread reader([&] {
        // Blocks until the save opens the other end. The loop below then runs until read() returns
        // 0, which happens once the writing end is closed.
        const int fd = ::open(native(fifo).constData(), O_RDONLY);
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
            received.append(buffer, n);
        ::close(fd);
    });
    const QString error = saved(grid, fifo);
    // The join must come before received is looked at, since the thread appends to it without a
    // lock.
    reader.join();
    EXPECT_EQ(error, QString());
    EXPECT_EQ(received, gridtocsv(grid, ','));
    EXPECT_TRUE(S_ISFIFO(statOf(fifo).st_mode));
}

// A target that a plain rename over the name could damage. The make step runs first, the state of
// the file is recorded, the save follows, and check compares.
struct AwkwardTarget {
    const char *what;
    // Makes the target in dir and returns the name to save to.
    std::function<QString(const QTemporaryDir &dir)> make;
    // What must hold afterwards, beside the new content at the name.
    std::function<void(const QTemporaryDir &dir, const struct stat &before)> check;
};

TEST(SafeWrite, AwkwardTargetsKeepWhatTheyAre)
{
    const QByteArray old("old\r\n");
    const AwkwardTarget cases[] = {
        {"hard link: the other name sees the new content",
         [&](const QTemporaryDir &dir) {
             spit(dir.filePath(u"a.csv"_s), old);
             EXPECT_EQ(::link(native(dir.filePath(u"a.csv"_s)).constData(), native(dir.filePath(u"b.csv"_s)).constData()), 0);
             return dir.filePath(u"a.csv"_s);
         },
         [](const QTemporaryDir &dir, const struct stat &before) {
             EXPECT_EQ(slurp(dir.filePath(u"b.csv"_s)), slurp(dir.filePath(u"a.csv"_s)));
             // An unchanged inode number shows that the content was written into the existing file
             // and not into a replacement.
             EXPECT_EQ(statOf(dir.filePath(u"a.csv"_s)).st_ino, before.st_ino);
         }},
        {"symbolic link: stays a link, the file it names changes",
         [&](const QTemporaryDir &dir) {
             spit(dir.filePath(u"real.csv"_s), old);
             QFile::link(dir.filePath(u"real.csv"_s), dir.filePath(u"link.csv"_s));
             return dir.filePath(u"link.csv"_s);
         },
         [](const QTemporaryDir &dir, const struct stat &) {
             EXPECT_TRUE(S_ISLNK(statOf(dir.filePath(u"link.csv"_s)).st_mode));
             // Exactly two entries, the link and its file, so no temporary file remains either.
             EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 2);
         }},
        {"permissions: a replaced file keeps its mode",
         [&](const QTemporaryDir &dir) {
             spit(dir.filePath(u"p.csv"_s), old);
             ::chmod(native(dir.filePath(u"p.csv"_s)).constData(), 0640);
             return dir.filePath(u"p.csv"_s);
         },
         [](const QTemporaryDir &dir, const struct stat &) {
             EXPECT_EQ(statOf(dir.filePath(u"p.csv"_s)).st_mode & 07777, 0640u);
         }},
    };
    StringGrid grid;
    fillGrid(grid);
    for (const AwkwardTarget &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString target = c.make(dir);
        // The path is resolved first because statOf() does not follow links; before then describes
        // the file that receives the content.
        const struct stat before = statOf(QFileInfo(target).canonicalFilePath());
        ASSERT_EQ(saved(grid, target), QString());
        EXPECT_EQ(slurp(target), gridtocsv(grid, ','));
        c.check(dir, before);
    }
}

TEST(SafeWrite, AFileInAReadOnlyFolderIsSavedInPlace)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(u"locked"_s);
    ASSERT_TRUE(QDir(dir.path()).mkdir(u"locked"_s));
    const QString path = folder + u"/t.csv"_s;
    spit(path, "old\r\n");
    ::chmod(native(path).constData(), 0604);
    ::chmod(native(dir.path()).constData(), 0755);
    handToOrdinaryUser(path);
    handToOrdinaryUser(folder);
    // Locked last, after the file exists and both owners are set. The outer directory was opened
    // to 0755 so that the other user can reach the folder at all.
    ASSERT_EQ(::chmod(native(folder).constData(), 0555), 0);
    StringGrid grid;
    fillGrid(grid);

    const QString state = dir.filePath(u"state"_s);
    ASSERT_TRUE(QDir().mkpath(state));
    handToOrdinaryUser(state);
    // Kept for the case where the work runs in this process; in a forked child the change would
    // vanish with it.
    const QByteArray oldState = qgetenv("XDG_STATE_HOME");
    const int outcome = asOrdinaryUser([&] {
        // The copy kept during the write goes to this user's own state folder.
        qputenv("XDG_STATE_HOME", native(state));
        // The folder really refuses a new file to this user.
        const int probe = ::open(native(folder + u"/probe"_s).constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        // Result 2 means the set-up failed to lock the folder, as distinct from 1 for a save that
        // reported an error.
        if (probe >= 0)
            return 2;
        return saved(grid, path).isEmpty() ? 0 : 1;
    });
    qputenv("XDG_STATE_HOME", oldState);
    ::chmod(native(folder).constData(), 0755);
    // Asserted only after the folder is writable again: an early return before that would keep an
    // ordinary user's temporary directory from being removed.
    ASSERT_EQ(outcome, 0);
    EXPECT_EQ(slurp(path), gridtocsv(grid, ','));
    EXPECT_EQ(statOf(path).st_mode & 07777, 0604u);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{u"t.csv"_s});
}

TEST(SafeWrite, AnUnwritableFileIsRefusedAndKept)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"ro.csv"_s);
    spit(path, "old\r\n");
    ::chmod(native(path).constData(), 0444);
    ::chmod(native(dir.path()).constData(), 0777);
    // Owning the folder allows a rename over the file, so only a check of the file's own
    // permission can lead to the refusal expected here.
    handToOrdinaryUser(dir.path());
    StringGrid grid;
    fillGrid(grid);
    // The user may replace files in the folder, but not this one's content.
    const int outcome = asOrdinaryUser([&] {
        const QString error = saved(grid, path);
        // The whole message is compared inside the child and boiled down to 0 or 1, as only the
        // exit code gets back to the test.
        return error == u"Cannot create file \""_s + path + u"\". "_s + qt_error_string(EACCES) ? 0 : 1;
    });
    EXPECT_EQ(outcome, 0);
    EXPECT_EQ(slurp(path), QByteArray("old\r\n"));
}

TEST(SafeWrite, NothingIsReportedWrittenThatTheSystemRefused)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"t.bin"_s);
    spit(path, "old");
    // A writer that ignores what write() returned still cannot succeed.
    QString error;
    {
        const FileSizeLimit limit(4096);
        error = fileio::writeFileAtomic(path, [](QIODevice &out) -> Result<void> {
                    // 8192 bytes against a limit of 4096, with the result dropped and success
                    // returned. The error must come from the file object's own memory of the
                    // failed write.
                    out.write(QByteArray(8192, 'x'));
                    return {};
                }).error();
    }
    EXPECT_EQ(error, u"Cannot create file \""_s + path + u"\". "_s + qt_error_string(EFBIG));
    EXPECT_EQ(slurp(path), QByteArray("old"));

    // A descriptor handed in is written and left open.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    {
        SafeFile out(fds[1], u"pipe"_s);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        EXPECT_EQ(out.write("abc"), 3);
        EXPECT_TRUE(out.commit());
    }
    // The SafeFile is gone by now, so this write succeeds only if its destructor left the
    // descriptor open.
    EXPECT_EQ(::write(fds[1], "d", 1), 1);
    ::close(fds[1]);
    char got[8] = {};
    // Three bytes from the SafeFile and one written directly make four; the zeroed buffer supplies
    // the terminator for the string comparison.
    EXPECT_EQ(::read(fds[0], got, sizeof got), 4);
    EXPECT_STREQ(got, "abcd");
    ::close(fds[0]);

    // A reader that went away is an error, not a SIGPIPE.
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    // The reading end is already closed, so a plain write would raise SIGPIPE and by default end
    // the test run. The failure must stay on record: commit() refuses as well.
    SafeFile broken(fds[1], u"pipe"_s);
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    EXPECT_EQ(broken.write("abc"), -1);
    EXPECT_EQ(broken.systemError(), EPIPE);
    EXPECT_FALSE(broken.commit());
    ::close(fds[1]);
}


// Opening a FIFO for writing waited for a reader for as long as none came,
// under a progress box without Cancel.
TEST(SafeWrite, AFifoWithoutAReaderIsRefusedWithTheSystemsReason)
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath(u"pipe.csv"_s);
    ASSERT_EQ(::mkfifo(native(fifo).constData(), 0600), 0);
    StringGrid grid;
    fillGrid(grid);
    // ENXIO is what a non-blocking open for writing yields when a FIFO has no reader; a blocking
    // open would hang here.
    EXPECT_EQ(saved(grid, fifo), u"Cannot create file \""_s + fifo + u"\". "_s + qt_error_string(ENXIO));
    EXPECT_TRUE(S_ISFIFO(statOf(fifo).st_mode));
}

// Reading a FIFO nobody writes to waited for good.
TEST(SafeWrite, AFifoIsReadUntilItsWriterEndsAndItsWaitCanBeCancelled)
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath(u"pipe.csv"_s);
    ASSERT_EQ(::mkfifo(native(fifo).constData(), 0600), 0);

    std::atomic<bool> cancel{false};
    std::thread stopper([&] {
        // The delay gives the read below time to start waiting, so the flag interrupts a wait in
        // progress and is not merely seen at the start.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        cancel.store(true);
    });
    const Result<LoadedFile> waited = readCsvFile(fifo, SeparatorRule::Sniff, nullptr, nullptr, &cancel);
    stopper.join();
    EXPECT_EQ(waited.error(), u"Cannot open file \""_s + fifo + u"\". Cancelled."_s);

    std::thread writer([&] {
        const int fd = ::open(native(fifo).constData(), O_WRONLY);
        // The pauses split the text in two, so the reader meets an empty pipe while the writer is
        // still connected and must not take that for the end.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const bool sent = ::write(fd, "a;b\r\n", 5) == 5;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!sent || ::write(fd, "c;d\r\n", 5) != 5)
            ADD_FAILURE() << "the FIFO took no text";
        ::close(fd);
    });
    // Still true from the first half; left so, it would ask for the second read to be cancelled
    // too.
    cancel.store(false);
    const Result<LoadedFile> read = readCsvFile(fifo, SeparatorRule::Sniff, nullptr, nullptr, &cancel);
    writer.join();
    ASSERT_TRUE(read.ok()) << read.error().toStdString();
    EXPECT_EQ(read->separator, ';');
    // Two pieces of five bytes each: both arrived, the one after the pause included.
    EXPECT_EQ(read->bytes, 10u);
}

// A dangling symbolic link was replaced by a regular file.
TEST(SafeWrite, ADanglingSymbolicLinkStaysALinkAndItsTargetIsCreated)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir(u"sub"_s));
    const QString link = dir.filePath(u"link.csv"_s);
    // A relative link target counts from the link's own directory, not the working directory. The
    // folder sub exists but made.csv does not, so the save has to create it there.
    ASSERT_EQ(::symlink("sub/made.csv", native(link).constData()), 0);
    StringGrid grid;
    fillGrid(grid);
    ASSERT_EQ(saved(grid, link), QString());
    EXPECT_TRUE(S_ISLNK(statOf(link).st_mode));
    EXPECT_EQ(slurp(dir.filePath(u"sub/made.csv"_s)), gridtocsv(grid, ','));
}

// A save by another user who may write the file gave it to that user.
TEST(SafeWrite, AnotherUsersFileKeepsItsOwner)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to hand the file to another user";
    QTemporaryDir dir;
    const QString path = dir.filePath(u"shared.csv"_s);
    spit(path, "old\r\n");
    ::chmod(native(path).constData(), 0666);
    ::chmod(native(dir.path()).constData(), 0777);
    const QString state = dir.filePath(u"state"_s);
    ASSERT_TRUE(QDir().mkpath(state));
    handToOrdinaryUser(state);
    StringGrid grid;
    fillGrid(grid);
    const int outcome = asOrdinaryUser([&] {
        qputenv("XDG_STATE_HOME", native(state));
        return saved(grid, path).isEmpty() ? 0 : 1;
    });
    ASSERT_EQ(outcome, 0);
    EXPECT_EQ(slurp(path), gridtocsv(grid, ','));
    // Root wrote the file first, so uid 0 must remain; a new file renamed into place by the child
    // would show 65534.
    EXPECT_EQ(statOf(path).st_uid, 0u);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"shared.csv"_s});
}

// A file lying beside the target before the save, with its age, whether a lock is held on it, and
// whether the save is expected to delete it.
struct LeftOver {
    const char *name;
    int ageMinutes;
    bool locked;
    bool removed;
};

// The temporary files of saves that a crash ended stayed for good.
TEST(SafeWrite, ASaveRemovesOnlyItsTargetsOwnStaleTemporaryFiles)
{
    const LeftOver cases[] = {
        {".t.csv.Ab3dE9.tmp", 60, false, true},
        {".t.csv.Zz0zz1.tmp", 1, false, false},    // a save may still be writing it
        {".t.csv.Qq1qq2.tmp", 60, true, false},    // a running save holds it
        {".u.csv.Ab3dE9.tmp", 60, false, false},   // another target's
        {".t.csv.Ab3.tmp", 60, false, false},      // not the program's pattern
        {".t.csv.Ab3dE9.tmp~", 60, false, false},
    };
    QTemporaryDir dir;
    std::vector<int> locks;
    for (const LeftOver &c : cases) {
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        spit(path, "partial");
        // Access and modification time are both moved back, for example 3600 seconds for an age of
        // 60 minutes.
        const timespec times[2] = {{::time(nullptr) - c.ageMinutes * 60, 0}, {::time(nullptr) - c.ageMinutes * 60, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, native(path).constData(), times, 0), 0);
        if (c.locked) {
            // An flock belongs to the open file description, so it conflicts with another open of
            // the same file even within one process. The descriptors stay open until after the
            // checks because closing them drops the locks.
            locks.push_back(::open(native(path).constData(), O_RDONLY));
            ASSERT_EQ(::flock(locks.back(), LOCK_EX), 0);
        }
    }
    StringGrid grid;
    fillGrid(grid);
    ASSERT_EQ(saved(grid, dir.filePath(u"t.csv"_s)), QString());
    for (const LeftOver &c : cases)
        EXPECT_EQ(QFileInfo::exists(dir.filePath(QString::fromLatin1(c.name))), !c.removed) << c.name;
    for (int fd : locks)
        ::close(fd);
}

// Ends the process as a crash would, after the target is half overwritten.
void crashMidWrite(int targetFd)
{
    // The exit code tells the parent whether the half write happened.
    ::_exit(::ftruncate(targetFd, 3) == 0 ? 0 : 1);
}

// A hard-linked file killed during its save was left cut short.
TEST(SafeWrite, AnInPlaceSaveCutShortByACrashCanBePutBack)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"a.csv"_s);
    const QString other = dir.filePath(u"b.csv"_s);
    const QByteArray old("the old content\r\n");
    spit(path, old);
    ASSERT_EQ(::link(native(path).constData(), native(other).constData()), 0);
    const QString copies = dir.filePath(u"copies"_s);
    StringGrid grid;
    fillGrid(grid);

    const pid_t child = ::fork();
    if (child == 0) {
        ::alarm(60);
        // Set in the child alone, it sends the kept copy below the temporary directory, where the
        // parent looks for it afterwards. The hook is likewise confined to the child.
        qputenv("XDG_STATE_HOME", native(dir.path()));
        SafeFile::setBeforeOverwriteHook(&crashMidWrite);
        (void)saved(grid, path);
        ::_exit(1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // Status 0 can come only from crashMidWrite() after a successful truncation; a save that
    // returns normally ends in 1.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the save did not reach the target";
    ASSERT_EQ(slurp(path), old.left(3));

    const QString folder = dir.filePath(u"varnelo/interrupted/"_s);
    // Found by either name of the file.
    for (const QString &name : {path, other}) {
        // The copy records the name used for the save, yet a lookup by the other hard link must
        // lead to the same single entry.
        const std::vector<interruptedwrites::InterruptedWrite> found = interruptedwrites::listFor(name, folder);
        ASSERT_EQ(found.size(), 1u) << name.toStdString();
        EXPECT_EQ(found[0].target, path);
        EXPECT_EQ(found[0].size, old.size());
    }
    EXPECT_TRUE(interruptedwrites::listFor(dir.filePath(u"c.csv"_s), folder).empty());
    const auto found = interruptedwrites::listFor(path, folder);
    ASSERT_TRUE(interruptedwrites::restore(found[0]).ok());
    EXPECT_EQ(slurp(path), old);
    // Seeing the old content through the second name too shows that restoring wrote into the
    // shared file and did not break the link.
    EXPECT_EQ(slurp(other), old);
    EXPECT_TRUE(interruptedwrites::list(folder).empty());
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files).isEmpty());

    // A finished in-place save leaves no copy.
    const QByteArray oldState = qgetenv("XDG_STATE_HOME");
    // From here the save runs in the test's own process, so the variable has to be reset right
    // after it.
    qputenv("XDG_STATE_HOME", native(dir.path()));
    EXPECT_EQ(saved(grid, path), QString());
    qputenv("XDG_STATE_HOME", oldState);
    EXPECT_EQ(slurp(other), gridtocsv(grid, ','));
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files).isEmpty());
}

TEST(SafeWrite, ACopyHeldByARunningSaveIsNotOffered)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"a.csv"_s);
    spit(path, "old\r\n");
    const QString folder = dir.filePath(u"copies/"_s);
    const int source = ::open(native(path).constData(), O_RDONLY);
    {
        // The folder does not exist yet; keeping a copy has to create it. While the keeper lives
        // its copy is hidden from list(), and after the scope ends the copy stays on disk and
        // becomes visible.
        interruptedwrites::Keeper keeper(folder);
        ASSERT_EQ(keeper.keep(native(path), source), 0);
        EXPECT_TRUE(interruptedwrites::list(folder).empty()) << "its writer still runs";
    }
    ::close(source);
    const auto found = interruptedwrites::list(folder);
    ASSERT_EQ(found.size(), 1u);
    // Discarding deletes the copy alone; the target must still hold its content, as checked last.
    ASSERT_TRUE(interruptedwrites::discard(found[0]).ok());
    EXPECT_TRUE(interruptedwrites::list(folder).empty());
    EXPECT_EQ(slurp(path), QByteArray("old\r\n"));
}

} // namespace
