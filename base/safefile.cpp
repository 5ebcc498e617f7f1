#include "base/safefile.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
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

QByteArray realPath(const QByteArray &path)
{
    char *resolved = ::realpath(path.constData(), nullptr);
    if (!resolved)
        return path;
    QByteArray out(resolved);
    std::free(resolved);
    return out;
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

// Writes all of [data, data + size) to fd; 0 or the errno of the failure.
int writeAll(int fd, const char *data, std::size_t size, off_t *offset = nullptr)
{
    while (size > 0) {
        const ssize_t n = offset ? ::pwrite(fd, data, size, *offset) : ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return ENOSPC; // a regular file that takes nothing is full
        data += n;
        size -= static_cast<std::size_t>(n);
        if (offset)
            *offset += n;
    }
    return 0;
}

int syncChecked(int fd)
{
    while (::fsync(fd) != 0) {
        if (errno != EINTR)
            return errno;
    }
    return 0;
}

} // namespace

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
        const QByteArray path = QFile::encodeName(m_path);
        if (path.isEmpty())
            return fail(ENOENT);
        struct stat existing {};
        if (::stat(path.constData(), &existing) != 0) {
            if (errno != ENOENT)
                return fail(errno);
            m_target = path;
            if (!openReplace(path, nullptr))
                return false;
        } else if (S_ISDIR(existing.st_mode)) {
            return fail(EISDIR);
        } else if (!S_ISREG(existing.st_mode)) {
            m_method = Method::Direct;
            m_fd = ::open(path.constData(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
            if (m_fd < 0)
                return fail(errno);
        } else {
            // Through a symbolic link: the file it names is what changes.
            m_target = realPath(path);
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
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    // A new file gets the permissions any new file gets (the umask applies);
    // a replacement starts private and takes the old file's mode below.
    const mode_t mode = existing ? 0600 : 0666;
    for (int attempt = 0; attempt < 100; ++attempt) {
        QByteArray suffix(6, Qt::Uninitialized);
        for (char &c : suffix)
            c = kLetters[QRandomGenerator::global()->bounded(int(sizeof kLetters - 1))];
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
    if (existing) {
        // Owner and group are kept where the system allows; the mode always.
        if (::fchown(m_fd, existing->st_uid, existing->st_gid) != 0
            && ::fchown(m_fd, static_cast<uid_t>(-1), existing->st_gid) != 0) {
            // Not even the group: the file is the writer's own, which is no failure.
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
    const QByteArray spoolFolder = QFile::encodeName(QDir::tempPath());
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

    std::vector<char> chunk(kCopyChunk);
    off_t from = 0;
    off_t to = 0;
    while (from < m_written) {
        const ssize_t n = ::pread(m_fd, chunk.data(), chunk.size(), from);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(errno);
        }
        if (n == 0)
            return fail(EIO);
        from += n;
        if (const int error = writeAll(m_targetFd, chunk.data(), static_cast<std::size_t>(n), &to))
            return fail(error);
    }
    if (::ftruncate(m_targetFd, m_written) != 0)
        return fail(errno);
    if (const int error = syncChecked(m_targetFd))
        return fail(error);
    const int fd = m_targetFd;
    m_targetFd = -1;
    if (const int error = closeChecked(fd))
        return fail(error);
    ::close(m_fd);
    m_fd = -1;
    return true;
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
