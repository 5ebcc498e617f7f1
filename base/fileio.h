#pragma once

#include "base/result.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>

class QFile;
class QIODevice;

// Reading and writing whole files with the messages the user sees.
namespace fileio {

// Reads the whole file into one byte block. Fails with
// "Cannot open file \"<path>\". <reason>".
Result<QByteArray> readWholeFile(const QString &path);

// Writes the file through SafeFile (base/safefile.h): a new file renamed over
// the target once its data is on the disk, the target itself where it cannot
// be replaced, so a failure leaves any previous file intact and no temporary
// file behind.
// The writer streams into the device; when it fails, its message is the
// result's, followed by ". <reason>" when the system refused a write (a writer
// failing with deviceFailure() leaves it to the device:
// "Cannot create file \"<path>\". <reason>"). A write the system refused fails
// the whole call even when the writer ignored it. *reason (when given)
// receives the system's text alone.
using Writer = std::function<Result<void>(QIODevice &out)>;
Result<void> writeFileAtomic(const QString &path, const Writer &writer, QString *reason = nullptr);

// Convenience for content that is already in memory.
Result<void> writeFileAtomic(const QString &path, const QByteArray &content, QString *reason = nullptr);

// Reads up to length bytes at offset of an open file (a descriptor) into dst
// without moving its position, so several threads can read one file at once.
// Gives how many bytes it read (fewer at the end of the file); fails with the
// system's text alone when the system refused.
Result<std::size_t> readAt(int fd, char *dst, std::uint64_t offset, std::uint64_t length);

// Opens path for reading by the bytes of its name (base/filenames.h), so that
// a name that is not UTF-8 still finds its file, and without waiting for a
// writer: a FIFO nobody writes to opens at once (its reads then wait, see
// waitReadable). A folder is refused. Fails with the system's text alone when
// the file cannot be opened; *regular tells whether it is a regular file.
Result<void> openForReading(QFile &file, const QString &path, bool *regular = nullptr);

// Waits until fd (a pipe, a FIFO, a device) has bytes to read or has ended,
// looking at *cancel (when given) every tenth of a second. False when it was
// cancelled.
bool waitReadable(int fd, const std::atomic<bool> *cancel);

QString cannotOpenMessage(const QString &path, const QString &reason);
// The English reason of a read refused for one of the faults a window words
// itself (OutOfMemory, MemoryShort, TooManyLines, Cancelled), filled in with args.
QString refusalReason(Fault fault, const QStringList &args = {});
// "Cannot open file ..." with that reason, carrying the fault and its args.
Failure openRefused(const QString &path, Fault fault, const QStringList &args = {});
QString cannotCreateMessage(const QString &path, const QString &reason);

} // namespace fileio
