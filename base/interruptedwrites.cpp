/*
 * Keeps a file's old content in a separate copy while the file is overwritten in place, and finds,
 * restores or drops copies left behind by a crash. Keeper::keep writes a locked and synced copy
 * whose header names the target; after it succeeds, putBack undoes a failed write and release
 * deletes the copy. In a later run, list takes a copy whose lock is free as interrupted, listFor
 * narrows the result to one file, and restore or discard finishes with it. keep and readHeader
 * share the header layout and have to change together.
 */
#include "base/interruptedwrites.h"

#include "base/descriptorio.h"
#include "base/filenames.h"
#include "base/fileio.h"
#include "base/programfolder.h"

#include <QDir>
#include <QIODevice>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace interruptedwrites {
namespace {

// A copy starts with this line, then a line of the target's device, inode
// and the length of its path, the path and a line end; the old content
// follows.
constexpr char kMagic[] = "varnelo in-place copy 1\n";
constexpr char kPrefix[] = "copy-";
constexpr std::size_t kChunk = std::size_t(1) << 20;

// A new or removed name is recorded in the folder, not in the file, so the folder needs a sync of
// its own. A failure here is ignored.
void syncFolder(const QByteArray &folder)
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        (void)descriptorio::syncChecked(fd);
        ::close(fd);
    }
}

// The header of the copy open at fd: the target's path and where the content
// starts. False when the file is not such a copy.
bool readHeader(int fd, QByteArray *target, qint64 *contentAt, quint64 *device = nullptr, quint64 *inode = nullptr)
{
    // 64 bytes hold the longest valid number line: two numbers of up to 20 digits, a path length,
    // two spaces and the line end. The start of the path may land here too, but it is read again
    // by its offset.
    char head[sizeof kMagic - 1 + 64];
    const ssize_t n = ::pread(fd, head, sizeof head, 0);
    constexpr qsizetype magic = sizeof kMagic - 1;
    if (n < magic + 2 || QByteArrayView(head, magic) != QByteArrayView(kMagic, magic))
        return false;
    const QByteArrayView rest(head + magic, n - magic);
    const qsizetype end = rest.indexOf('\n');
    if (end <= 0)
        return false;
    const QList<QByteArray> numbers = rest.first(end).toByteArray().split(' ');
    if (numbers.size() != 3)
        return false;
    bool ok[3] = {};
    const quint64 dev = numbers[0].toULongLong(&ok[0]);
    const quint64 ino = numbers[1].toULongLong(&ok[1]);
    const qint64 length = numbers[2].toLongLong(&ok[2]);
    // Bounds the length before it sizes a buffer, so a damaged header cannot ask for a huge
    // allocation.
    if (!ok[0] || !ok[1] || !ok[2] || length <= 0 || length > PATH_MAX)
        return false;
    if (device)
        *device = dev;
    if (inode)
        *inode = ino;
    // One byte more than the path, so the line end after it is checked too. The stored length
    // marks where the path ends, so a path may itself hold a line end.
    QByteArray path(length + 1, Qt::Uninitialized);
    // The magic line has 24 bytes. With the numbers "2049 77 9", end is 9, so the path starts at
    // 24 + 9 + 1 = 34 and the content at 34 + 9 + 1 = 44.
    const qint64 at = magic + end + 1;
    if (::pread(fd, path.data(), path.size(), at) != path.size() || path.back() != '\n')
        return false;
    path.chop(1);
    *target = path;
    *contentAt = at + length + 1;
    return true;
}


} // namespace

QString defaultFolder()
{
    return stateFolder() + u"interrupted/"_s;
}

std::vector<InterruptedWrite> list(const QString &folder)
{
    std::vector<InterruptedWrite> found;
    const QByteArray dirPath = filenames::encode(folder);
    DIR *dir = ::opendir(dirPath.constData());
    if (!dir)
        return found;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArrayView name(entry->d_name);
        if (!name.startsWith(kPrefix))
            continue;
        const QByteArray path = dirPath + (dirPath.endsWith('/') ? "" : "/") + name.toByteArray();
        // O_NONBLOCK keeps a FIFO with a matching name from blocking the open, and O_NOFOLLOW
        // refuses a symbolic link. The S_ISREG test below drops whatever else is no regular file.
        const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0)
            continue;
        struct stat st {};
        QByteArray target;
        qint64 contentAt = 0;
        InterruptedWrite write;
        // A copy whose writer runs is locked by it.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_SH | LOCK_NB) == 0
            && readHeader(fd, &target, &contentAt, &write.device, &write.inode)) {
            write.target = filenames::decode(target);
            write.copy = filenames::decode(path);
            write.size = std::max<qint64>(st.st_size - contentAt, 0);
            write.started = QDateTime::fromSecsSinceEpoch(st.st_mtim.tv_sec);
            found.push_back(std::move(write));
        }
        ::close(fd);
    }
    ::closedir(dir);
    // The times have whole seconds, so copies from the same second compare equal and keep the
    // order in which the folder gave them.
    std::stable_sort(found.begin(), found.end(),
                     [](const InterruptedWrite &a, const InterruptedWrite &b) { return a.started < b.started; });
    return found;
}

std::vector<InterruptedWrite> listFor(const QString &path, const QString &folder)
{
    const QByteArray bytes = filenames::encode(QDir::cleanPath(QDir::current().absoluteFilePath(path)));
    // Passes through the same decoding as the target in list(), so that the two strings can be
    // compared.
    const QString target = filenames::decode(filenames::realPath(bytes));
    struct stat st {};
    const bool exists = ::stat(bytes.constData(), &st) == 0;
    std::vector<InterruptedWrite> found = list(folder);
    // Either match keeps a copy. The path still matches when the target is gone or has a new
    // inode; device and inode match when path is another hard link of the target.
    std::erase_if(found, [&](const InterruptedWrite &write) {
        const bool sameFile = exists && write.device == quint64(st.st_dev) && write.inode == quint64(st.st_ino);
        return write.target != target && !sameFile;
    });
    return found;
}

Result<void> restore(const InterruptedWrite &write)
{
    const QByteArray copyPath = filenames::encode(write.copy);
    const int fd = ::open(copyPath.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return failure(fileio::cannotOpenMessage(write.copy, qt_error_string(errno)));
    QByteArray target;
    qint64 at = 0;
    // The copy may have changed since list() ran, so its header is read again and has to name the
    // same target before anything is written.
    if (!readHeader(fd, &target, &at) || filenames::decode(target) != write.target) {
        ::close(fd);
        return failure(fileio::cannotOpenMessage(write.copy, qt_error_string(EINVAL)));
    }
    const Result<void> written = fileio::writeFileAtomic(write.target, [&](QIODevice &out) -> Result<void> {
        std::vector<char> chunk(kChunk);
        while (true) {
            const ssize_t n = ::pread(fd, chunk.data(), chunk.size(), at);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return failure(fileio::cannotOpenMessage(write.copy, qt_error_string(errno)));
            if (n == 0)
                return {};
            // at starts behind the header and moves by what was read, so the header never reaches
            // the target.
            at += n;
            if (out.write(chunk.data(), n) != n)
                return failure(QString());
        }
    });
    ::close(fd);
    if (!written)
        return written;
    // A failure from here means that the content is back in the target and only the removal of the
    // copy failed.
    return discard(write);
}

Result<void> discard(const InterruptedWrite &write)
{
    // A copy that is already gone counts as discarded.
    if (::unlink(filenames::encode(write.copy).constData()) != 0 && errno != ENOENT)
        return failure(fileio::cannotCreateMessage(write.copy, qt_error_string(errno)));
    return {};
}

Keeper::Keeper(QString folder) : m_folder(std::move(folder))
{
}

Keeper::~Keeper()
{
    // A copy not released stays for the next start to offer.
    if (m_fd >= 0)
        ::close(m_fd);
}

// Creates a uniquely named file, locks it, writes header and content, then syncs the file and its
// folder. On success m_fd stays open, because the lock that tells list() a writer is running lasts
// only as long as this descriptor.
int Keeper::keep(const QByteArray &target, int source)
{
    const QByteArray folder = filenames::encode(m_folder);
    if (!QDir().mkpath(filenames::decode(folder)))
        return errno != 0 ? errno : EACCES;
    (void)::chmod(folder.constData(), 0700);
    m_path = folder + (folder.endsWith('/') ? "" : "/") + kPrefix + "XXXXXX";
    // Replaces the XXXXXX inside m_path, which holds the real name from here on. list() finds the
    // file by its kPrefix.
    m_fd = ::mkostemp(m_path.data(), O_CLOEXEC);
    if (m_fd < 0) {
        m_path.clear();
        return errno;
    }
    // Takes the error as an argument, so errno is read before close and unlink can change it.
    const auto fail = [this](int error) {
        ::close(m_fd);
        m_fd = -1;
        ::unlink(m_path.constData());
        m_path.clear();
        return error;
    };
    // Locked before the header is written: a list() running meanwhile meets either an empty file
    // or a locked one and skips both. The call waits, since such a list() may hold its shared lock
    // for a moment.
    if (::flock(m_fd, LOCK_EX) != 0)
        return fail(errno);
    struct stat st {};
    if (::fstat(source, &st) != 0)
        return fail(errno);
    const QByteArray header = kMagic + QByteArray::number(quint64(st.st_dev)) + ' '
        + QByteArray::number(quint64(st.st_ino)) + ' ' + QByteArray::number(target.size()) + '\n' + target + '\n';
    if (const int error = descriptorio::writeAll(m_fd, header.constData(), static_cast<std::size_t>(header.size())))
        return fail(error);
    m_offset = header.size();
    m_size = 0;
    std::vector<char> chunk(kChunk);
    while (true) {
        // Reads by offset, which leaves the file position of source alone; m_size is both the next
        // offset and the count so far.
        const ssize_t n = ::pread(source, chunk.data(), chunk.size(), m_size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(errno);
        }
        if (n == 0)
            break;
        if (const int error = descriptorio::writeAll(m_fd, chunk.data(), static_cast<std::size_t>(n)))
            return fail(error);
        m_size += n;
    }
    // Content first, then the folder entry. Both have to be done before the caller overwrites the
    // target, or a crash could leave neither version whole.
    if (const int error = descriptorio::syncChecked(m_fd))
        return fail(error);
    syncFolder(folder);
    return 0;
}

int Keeper::putBack(int targetFd) const
{
    if (m_fd < 0)
        return EBADF;
    std::vector<char> chunk(kChunk);
    qint64 done = 0;
    while (done < m_size) {
        // Never reads past the kept size: 2.5 MiB behind a 44 byte header is read as 1, 1 and 0.5
        // MiB, starting at offset 44.
        const ssize_t n = ::pread(m_fd, chunk.data(), std::min<qint64>(qint64(chunk.size()), m_size - done), m_offset + done);
        if (n < 0 && errno == EINTR)
            continue;
        // An end of file before m_size bytes means the copy is shorter than what was kept, so it
        // is reported as EIO.
        if (n <= 0)
            return n < 0 ? errno : EIO;
        qint64 put = 0;
        while (put < n) {
            const ssize_t w = ::pwrite(targetFd, chunk.data() + put, static_cast<std::size_t>(n - put), done + put);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                return w < 0 ? errno : ENOSPC;
            put += w;
        }
        done += n;
    }
    // The failed write may have made the target longer than it was, so what lies behind the old
    // content is cut off.
    if (::ftruncate(targetFd, m_size) != 0)
        return errno;
    return descriptorio::syncChecked(targetFd);
}

void Keeper::release()
{
    // Nothing was kept, or it was released already. Otherwise the name is removed while the lock
    // is still held, so no list() can find the copy unlocked in between.
    if (m_fd < 0)
        return;
    ::unlink(m_path.constData());
    ::close(m_fd);
    m_fd = -1;
    // Without this a crash could bring the name back, and the copy of a finished write would be
    // listed as interrupted.
    syncFolder(m_path.left(m_path.lastIndexOf('/')));
    m_path.clear();
}

} // namespace interruptedwrites
