/*
 * Opens, reads and writes files, wording each failure for the user. Reading goes through
 * openForReading, which works on a raw descriptor and hands it to a QFile; readWholeFile then
 * grows one buffer under the memory budget. Writing goes through a SafeFile that a caller's writer
 * fills and that takes effect only at commit. waitReadable and readAt work on bare descriptors,
 * for callers that manage their own reads.
 */
#include "base/fileio.h"

#include "base/filenames.h"
#include "base/memorybudget.h"
#include "base/safefile.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fileio {

QString cannotOpenMessage(const QString &path, const QString &reason)
{
    return QStringLiteral("Cannot open file \"%1\". %2").arg(path, reason);
}

// Faults without a wording of their own give an empty text. Arguments are read with value(), so a
// list that is too short fills in empty text instead of failing.
QString refusalReason(Fault fault, const QStringList &args)
{
    switch (fault) {
    case Fault::OutOfMemory:
        return QStringLiteral("Not enough memory.");
    case Fault::MemoryShort:
        return QStringLiteral("Not enough memory: the table needs about %1, and %2 is available.")
            .arg(args.value(0), args.value(1));
    case Fault::TooManyLines:
        return QStringLiteral("The file has too many lines.");
    case Fault::Cancelled:
        return QStringLiteral("Cancelled.");
    case Fault::ChangedWhileSaved:
        return QStringLiteral("The open file changed on disk while it was saved.");
    default:
        return QString();
    }
}

Failure openRefused(const QString &path, Fault fault, const QStringList &args)
{
    return failure(cannotOpenMessage(path, refusalReason(fault, args)), fault, args);
}

QString cannotCreateMessage(const QString &path, const QString &reason)
{
    return QStringLiteral("Cannot create file \"%1\". %2").arg(path, reason);
}

Result<void> openForReading(QFile &file, const QString &path, bool *regular)
{
    // O_NONBLOCK lets the open of a FIFO return without a writer, and O_NOCTTY keeps a terminal
    // device from becoming the controlling terminal.
    const int fd = ::open(filenames::encode(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    struct stat st {};
    // The first failing check decides the error, and fstat is reached only with a valid
    // descriptor.
    int error = fd < 0 ? errno : ::fstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : 0;
    if (error == 0) {
        // Reads block again; waitReadable keeps them from waiting for good.
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
            error = errno;
    }
    // From a successful open on, the QFile owns the descriptor and closes it; on every failing
    // path it is closed here.
    if (error == 0 && !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        const QString reason = file.errorString();
        ::close(fd);
        return failure(reason);
    }
    if (error != 0) {
        if (fd >= 0)
            ::close(fd);
        return failure(qt_error_string(error));
    }
    // Set on success only; after a failure the caller's variable keeps its old value.
    if (regular)
        *regular = S_ISREG(st.st_mode);
    return {};
}

bool waitReadable(int fd, const std::atomic<bool> *cancel)
{
    constexpr int kLookMs = 100;
    // With a cancel flag the wait is cut into 100 ms slices so the flag is looked at between them;
    // without one, poll waits with no time limit.
    pollfd wanted{fd, POLLIN, 0};
    while (!(cancel && cancel->load(std::memory_order_relaxed))) {
        const int n = ::poll(&wanted, 1, cancel ? kLookMs : -1);
        if (n > 0 || (n < 0 && errno != EINTR && errno != EAGAIN))
            return true; // the read that follows tells what happened
    }
    return false;
}

Result<std::size_t> readAt(int fd, char *dst, std::uint64_t offset, std::uint64_t length)
{
    std::uint64_t done = 0;
    // A read may give fewer bytes than asked, so the loop goes on until length is reached or a
    // read returns 0 at the end of the file.
    while (done < length) {
        // Large single reads are split by the kernel anyway; a bounded size
        // keeps each call short.
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(length - done, 1u << 30));
        const ssize_t n = pread(fd, dst + done, want, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return failure(QString::fromLocal8Bit(std::strerror(errno)));
        }
        if (n == 0)
            break;
        done += static_cast<std::uint64_t>(n);
    }
    return static_cast<std::size_t>(done);
}

Result<QByteArray> readWholeFile(const QString &path)
{
    QFile file;
    if (const Result<void> opened = openForReading(file, path); !opened)
        return failure(cannotOpenMessage(path, opened.error()));
    // Read in stretches until the end, so that a pipe or a device without end
    // is stopped by the memory budget instead of exhausting memory.
    constexpr qint64 kChunk = qint64(1) << 20;
    constexpr qint64 kStep = qint64(32) << 20;
    QByteArray bytes;
    const auto refuse = [&] { return openRefused(path, Fault::OutOfMemory); };
    // A pipe reports no size, so it skips this check and relies on the step check in the loop.
    const qint64 size = file.size();
    if (size > 0) {
        if (std::uint64_t(size) > memorybudget::available())
            return refuse();
        // The extra byte leaves room for the last read, the one that returns 0, without enlarging
        // the buffer.
        bytes.reserve(size + 1);
    }
    // How far the buffer may fill before the budget is asked again. For a pipe that is 32 MiB:
    // once more than 31 MiB are held, the next 1 MiB chunk would pass the mark, and another 32 MiB
    // must be available.
    qint64 allowed = std::max(size + 1, kStep);
    while (true) {
        const qsizetype at = bytes.size();
        if (at + kChunk > allowed) {
            if (std::uint64_t(kStep) > memorybudget::available())
                return refuse();
            allowed += kStep;
        }
        // Doubling keeps the number of copies small when the length is unknown; the 4096 bytes get
        // an empty buffer started.
        if (bytes.capacity() <= at)
            bytes.reserve(std::max<qsizetype>(at + 4096, 2 * bytes.capacity()));
        // Limited to the spare capacity, so the resize below does not reallocate.
        const qint64 want = std::min<qint64>(kChunk, bytes.capacity() - at);
        bytes.resize(at + want);
        const qint64 n = file.read(bytes.data() + at, want);
        // Cuts off the part the read did not fill; an error (n below 0) counts as no bytes.
        bytes.resize(at + std::max<qint64>(n, 0));
        if (n < 0)
            return failure(cannotOpenMessage(path, file.errorString()));
        if (n == 0)
            break;
    }
    return bytes;
}

Result<void> writeFileAtomic(const QString &path, const Writer &writer, QString *reason)
{
    SafeFile file(path);
    const auto failed = [&](const QString &why, const QString &message, Fault fault = Fault::None) {
        if (reason)
            *reason = why;
        return failure(message, fault);
    };
    if (!file.open(QIODevice::WriteOnly))
        return failed(file.errorString(), cannotCreateMessage(path, file.errorString()));
    const Result<void> written = writer(file);
    // The device's error is checked even when the writer reports success, so an ignored failed
    // write cannot reach commit.
    if (!written || file.systemError() != 0) {
        const bool systemRefused = file.systemError() != 0;
        const QString why = file.errorString();
        file.cancelWriting();
        // Here a successful writer means it overlooked a refused write. In that case, and for
        // DeviceRefused, the writer has no message of its own and the system's text is used.
        if (written || written.fault() == Fault::DeviceRefused)
            return failed(why, cannotCreateMessage(path, why));
        if (systemRefused)
            return failed(why, written.error() + QStringLiteral(". ") + why);
        // The writer's own failure, with its kind for the caller to act on.
        return failed(why, written.error(), written.fault());
    }
    if (!file.commit())
        return failed(file.errorString(), cannotCreateMessage(path, file.errorString()));
    return {};
}

Result<void> writeFileAtomic(const QString &path, const QByteArray &content, QString *reason)
{
    return writeFileAtomic(
        path,
        [&content](QIODevice &out) -> Result<void> {
            // A short count is a refusal too. deviceFailure leaves the wording to the overload
            // above, which takes it from the device.
            if (out.write(content) != content.size())
                return deviceFailure();
            return {};
        },
        reason);
}

} // namespace fileio
