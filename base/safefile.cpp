#include "base/safefile.h"

#include "base/descriptorio.h"
#include "base/filenames.h"
#include "base/interruptedwrites.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>
#include <limits>
#include <cstdlib>
#include <vector>

namespace {

// Leaves room for the temporary name's additions within NAME_MAX.
constexpr qsizetype kMaxTempBase = 200;
constexpr std::size_t kCopyChunk = std::size_t(1) << 20;

QByteArray folderOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    if (slash == 0)
        return QByteArrayLiteral("/");
    return path.left(slash);
}

QByteArray baseOf(const QByteArray &path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}


int closeChecked(int fd)
{
    // After close() fails with EINTR the descriptor is gone on Linux; only a
    // real error (EIO on a network file system) counts.
    if (::close(fd) != 0 && errno != EINTR)
        return errno;
    return 0;
}

// A reader that went away must not kill the program with SIGPIPE; the write
// fails with EPIPE instead, and the signal it raised is taken back.
class PipeSignalBlock
{
public:
    PipeSignalBlock()
    {
        sigemptyset(&m_pipe);
        sigaddset(&m_pipe, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        m_wasPending = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &m_pipe, &m_old);
    }
    ~PipeSignalBlock()
    {
        if (m_raised && !m_wasPending) {
            const timespec zero{};
            while (sigtimedwait(&m_pipe, nullptr, &zero) < 0 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
    }
    void raised() { m_raised = true; }

private:
    sigset_t m_pipe;
    sigset_t m_old;
    bool m_wasPending = false;
    bool m_raised = false;
};

using descriptorio::syncChecked;
using descriptorio::writeAll;

// The file a chain of symbolic links ends at, for a path that names none yet;
// the path itself when it is no link.
QByteArray danglingLinkTarget(QByteArray path)
{
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st {};
        if (::lstat(path.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
            return path;
        QByteArray link(PATH_MAX, Qt::Uninitialized);
        const ssize_t n = ::readlink(path.constData(), link.data(), link.size());
        if (n <= 0 || n >= link.size())
            return path;
        link.truncate(n);
        path = link.startsWith('/') ? link : folderOf(path) + '/' + link;
    }
    return path;
}

// How long a FIFO may take to get its reader: one started together with the
// save is let in, while a FIFO that nobody reads fails soon instead of
// holding the save for good.
constexpr int kReaderWaitMs = 1000;
constexpr int kReaderPollMs = 10;

// Opens an existing target that is not a regular file. A FIFO is opened
// without waiting for a reader (which would block for as long as none comes):
// with no reader it fails with ENXIO. Writes then block as usual.
int openDirect(const QByteArray &path, bool fifo)
{
    if (!fifo)
        return ::open(path.constData(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    for (int waited = 0;; waited += kReaderPollMs) {
        const int fd = ::open(path.constData(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (fd >= 0) {
            const int flags = ::fcntl(fd, F_GETFL);
            if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
                const int error = errno;
                ::close(fd);
                errno = error;
                return -1;
            }
            return fd;
        }
        if (errno != ENXIO || waited >= kReaderWaitMs)
            return -1;
        ::usleep(kReaderPollMs * 1000);
    }
}

constexpr char kTempLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr int kTempRandom = 6;

// Left over by a save that ended before its rename only when no writer has
// touched it for this long.
constexpr time_t kStaleTempSeconds = 15 * 60;

// The temporary name of a save of the file base: "." base "." six letters ".tmp".
bool isTempNameOf(QByteArrayView name, QByteArrayView base)
{
    const qsizetype expected = 1 + base.size() + 1 + kTempRandom + 4;
    if (name.size() != expected || name[0] != '.' || name.sliced(1, base.size()) != base
        || name[1 + base.size()] != '.' || !name.endsWith(".tmp"))
        return false;
    const QByteArrayView random = name.sliced(base.size() + 2, kTempRandom);
    return std::all_of(random.begin(), random.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
}

// Removes the temporary files that earlier saves of base in folder left
// behind: only the program's own pattern for this target, only files of this
// user that nobody has written for a while, and only when no writer holds its
// lock on them.
void removeStaleTemps(const QByteArray &folder, const QByteArray &base)
{
    DIR *dir = ::opendir(folder.constData());
    if (!dir)
        return;
    const int dirFd = ::dirfd(dir);
    const time_t now = ::time(nullptr);
    while (const dirent *entry = ::readdir(dir)) {
        if (!isTempNameOf(QByteArrayView(entry->d_name), base))
            continue;
        struct stat st {};
        if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)
            || st.st_uid != ::geteuid() || now - st.st_mtim.tv_sec < kStaleTempSeconds)
            continue;
        const int fd = ::openat(dirFd, entry->d_name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0)
            continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            (void)::unlinkat(dirFd, entry->d_name, 0);
        ::close(fd);
    }
    ::closedir(dir);
}

void (*g_beforeOverwrite)(int) = nullptr;

} // namespace

void SafeFile::setBeforeOverwriteHook(void (*hook)(int targetFd))
{
    g_beforeOverwrite = hook;
}

SafeFile::SafeFile(QString path) : m_path(std::move(path))
{
}

SafeFile::SafeFile(int descriptor, QString name)
    : m_path(std::move(name)), m_method(Method::Direct), m_fd(descriptor), m_ownsFd(false)
{
}

SafeFile::~SafeFile()
{
    SafeFile::close();
}

bool SafeFile::fail(int error)
{
    if (m_error == 0) {
        m_error = error;
        setErrorString(qt_error_string(error));
    }
    return false;
}

bool SafeFile::open(OpenMode mode)
{
    if (isOpen() || m_done || !(mode & WriteOnly) || (mode & (ReadOnly | Append)))
        return fail(EINVAL);
    if (m_ownsFd) {
        QByteArray path = filenames::encode(m_path);
        if (path.isEmpty())
            return fail(ENOENT);
        struct stat existing {};
        if (::stat(path.constData(), &existing) != 0) {
            if (errno != ENOENT)
                return fail(errno);
            // A symbolic link that names no file yet stays a link: the file
            // it names is created.
            path = danglingLinkTarget(path);
            m_target = path;
            if (!openReplace(path, nullptr))
                return false;
        } else if (S_ISDIR(existing.st_mode)) {
            return fail(EISDIR);
        } else if (!S_ISREG(existing.st_mode)) {
            m_method = Method::Direct;
            m_fd = openDirect(path, S_ISFIFO(existing.st_mode));
            if (m_fd < 0)
                return fail(errno);
        } else {
            // Through a symbolic link: the file it names is what changes.
            m_target = filenames::realPath(path);
            if (::faccessat(AT_FDCWD, m_target.constData(), W_OK, AT_EACCESS) != 0)
                return fail(errno);
            // Replacing a hard-linked file would split it from its other names.
            const bool ok = existing.st_nlink > 1 ? openInPlace(m_target) : openReplace(m_target, &existing);
            if (!ok)
                return false;
        }
    }
    return QIODevice::open(mode | Unbuffered);
}

bool SafeFile::openReplace(const QByteArray &target, const struct stat *existing)
{
    m_method = Method::Replace;
    QByteArray base = baseOf(target);
    base.truncate(kMaxTempBase);
    const QByteArray folder = folderOf(target);
    removeStaleTemps(folder, base);
    // A new file gets the permissions any new file gets (the umask applies);
    // a replacement starts private and takes the old file's mode below.
    const mode_t mode = existing ? 0600 : 0666;
    for (int attempt = 0; attempt < 100; ++attempt) {
        QByteArray suffix(kTempRandom, Qt::Uninitialized);
        for (char &c : suffix)
            c = kTempLetters[QRandomGenerator::global()->bounded(int(sizeof kTempLetters - 1))];
        m_temp = folder + "/." + base + '.' + suffix + ".tmp";
        m_fd = ::open(m_temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
        if (m_fd >= 0)
            break;
        if (errno == EEXIST)
            continue;
        const int error = errno;
        m_temp.clear();
        if (existing && (error == EACCES || error == EPERM || error == ENOSPC || error == EDQUOT))
            return openInPlace(target);
        return fail(error);
    }
    if (m_fd < 0) {
        m_temp.clear();
        return fail(EEXIST);
    }
    // Held while the file is written, so that a later save's clean-up can
    // tell it from one that a crash left behind.
    (void)::flock(m_fd, LOCK_EX | LOCK_NB);
    if (existing) {
        // A new file would belong to whoever saves: another user's file that
        // this user may write is written in place instead, so that it stays
        // theirs. The group is kept where the system allows; the mode always.
        if (::fchown(m_fd, existing->st_uid, existing->st_gid) != 0) {
            if (existing->st_uid != ::geteuid()) {
                discard();
                return openInPlace(target);
            }
            if (::fchown(m_fd, static_cast<uid_t>(-1), existing->st_gid) != 0) {
                // Not even the group: the file is the writer's own, which is no failure.
            }
        }
        if (::fchmod(m_fd, existing->st_mode & 07777) != 0) {
            const int error = errno;
            discard();
            return fail(error);
        }
    }
    return true;
}

bool SafeFile::openInPlace(const QByteArray &target)
{
    m_method = Method::InPlace;
    m_targetFd = ::open(target.constData(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (m_targetFd < 0)
        return fail(errno);
    const QByteArray spoolFolder = filenames::encode(QDir::tempPath());
    m_fd = ::open(spoolFolder.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (m_fd < 0) {
        QByteArray name = spoolFolder + "/varnelo-XXXXXX";
        m_fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (m_fd >= 0)
            ::unlink(name.constData());
    }
    if (m_fd < 0) {
        const int error = errno;
        discard();
        return fail(error);
    }
    return true;
}

qint64 SafeFile::readData(char *, qint64)
{
    return -1;
}

qint64 SafeFile::writeData(const char *data, qint64 size)
{
    if (m_error != 0 || m_fd < 0)
        return -1;
    int error = 0;
    if (m_method == Method::Direct) {
        PipeSignalBlock block;
        error = writeAll(m_fd, data, static_cast<std::size_t>(size));
        if (error == EPIPE)
            block.raised();
    } else {
        error = writeAll(m_fd, data, static_cast<std::size_t>(size));
    }
    if (error != 0) {
        fail(error);
        return -1;
    }
    m_written += size;
    if (m_method == Method::Replace)
        startWriteback();
    return size;
}

// The new file must be on the disk before it replaces the old one. Sending
// its pages on their way while the rest is still being written lets the disk
// work alongside the writer, so the fsync at the end waits for little. Failures
// here are not kept: that fsync reports them.
void SafeFile::startWriteback()
{
#ifdef __linux__
    constexpr off_t kStep = off_t(8) << 20;
    if (m_written - m_writebackFrom < kStep)
        return;
    if (::sync_file_range(m_fd, m_writebackFrom, m_written - m_writebackFrom, SYNC_FILE_RANGE_WRITE) == 0)
        m_writebackFrom = m_written;
    else
        m_writebackFrom = std::numeric_limits<off_t>::max(); // not supported here; leave it to the fsync
#endif
}

bool SafeFile::commit()
{
    if (!isOpen() || m_done)
        return fail(EBADF);
    bool ok = m_error == 0;
    if (ok) {
        switch (m_method) {
        case Method::Replace:
            ok = commitReplace();
            break;
        case Method::InPlace:
            ok = commitInPlace();
            break;
        case Method::Direct:
            ok = commitDirect();
            break;
        }
    }
    if (!ok)
        discard();
    m_done = true;
    QIODevice::close();
    return ok;
}

bool SafeFile::commitReplace()
{
    // The data is on the disk before its name replaces the old file, so a
    // crash leaves one file or the other, never an empty one.
    if (const int error = syncChecked(m_fd))
        return fail(error);
    const int fd = m_fd;
    m_fd = -1;
    if (const int error = closeChecked(fd))
        return fail(error);
    if (::rename(m_temp.constData(), m_target.constData()) != 0)
        return fail(errno);
    m_temp.clear();
    const int folder = ::open(folderOf(m_target).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        const int error = syncChecked(folder);
        ::close(folder);
        if (error != 0 && error != EINVAL)
            return fail(error);
    }
    return true;
}

bool SafeFile::commitInPlace()
{
    struct stat target {};
    struct statvfs space {};
    if (::fstat(m_targetFd, &target) != 0 || ::fstatvfs(m_targetFd, &space) != 0)
        return fail(errno);
    // The blocks the file holds are reused; only growth beyond them needs room.
    const auto allocated = static_cast<unsigned long long>(target.st_blocks) * 512u;
    const auto wanted = static_cast<unsigned long long>(m_written);
    const unsigned long long free = static_cast<unsigned long long>(space.f_bavail) * space.f_frsize;
    if (wanted > allocated && wanted - allocated + space.f_frsize > free)
        return fail(ENOSPC);

    // Until the new content is on the disk, a copy of the old one elsewhere
    // lets a crash be undone (interruptedwrites.h). No copy, no write.
    interruptedwrites::Keeper keeper;
    {
        const int source = ::open(m_target.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
        if (source < 0)
            return fail(errno);
        const int error = keeper.keep(m_target, source);
        ::close(source);
        if (error != 0)
            return fail(error);
    }
    if (g_beforeOverwrite)
        g_beforeOverwrite(m_targetFd);
    if (const int error = overwriteTarget()) {
        // The old content goes back; when even that fails the copy stays to
        // be offered.
        if (keeper.putBack(m_targetFd) == 0)
            keeper.release();
        return fail(error);
    }
    keeper.release();
    const int fd = m_targetFd;
    m_targetFd = -1;
    if (const int error = closeChecked(fd))
        return fail(error);
    ::close(m_fd);
    m_fd = -1;
    return true;
}

int SafeFile::overwriteTarget()
{
    std::vector<char> chunk(kCopyChunk);
    off_t from = 0;
    off_t to = 0;
    while (from < m_written) {
        const ssize_t n = ::pread(m_fd, chunk.data(), chunk.size(), from);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return EIO;
        from += n;
        if (const int error = writeAll(m_targetFd, chunk.data(), static_cast<std::size_t>(n), &to))
            return error;
    }
    if (::ftruncate(m_targetFd, m_written) != 0)
        return errno;
    return syncChecked(m_targetFd);
}

bool SafeFile::commitDirect()
{
    struct stat target {};
    if (::fstat(m_fd, &target) == 0 && S_ISREG(target.st_mode)) {
        const int error = syncChecked(m_fd);
        if (error != 0 && error != EINVAL)
            return fail(error);
    }
    if (m_ownsFd) {
        const int fd = m_fd;
        m_fd = -1;
        if (const int error = closeChecked(fd))
            return fail(error);
    }
    return true;
}

void SafeFile::discard()
{
    if (m_fd >= 0 && m_ownsFd)
        ::close(m_fd);
    m_fd = -1;
    if (m_targetFd >= 0)
        ::close(m_targetFd);
    m_targetFd = -1;
    if (!m_temp.isEmpty())
        ::unlink(m_temp.constData());
    m_temp.clear();
}

void SafeFile::cancelWriting()
{
    if (m_done)
        return;
    discard();
    m_done = true;
    if (isOpen())
        QIODevice::close();
}

void SafeFile::close()
{
    if (isOpen())
        cancelWriting();
}
