#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

class QIODevice;

// Reading and writing whole files with the messages the user sees.
namespace fileio {

struct ReadResult {
    bool ok = false;
    QByteArray bytes;
    QString error; // "Cannot open file \"<path>\". <reason>" when !ok
};

// Reads the whole file into one byte block.
ReadResult readWholeFile(const QString &path);

// Writes the file through SafeFile (base/safefile.h): a new file renamed over
// the target once its data is on the disk, the target itself where it cannot
// be replaced, so a failure leaves any previous file intact.
// The writer streams into the device and returns false when it failed (it may
// set *writerError to a message of its own). Returns an empty string on
// success, else "Cannot create file \"<path>\". <reason>"; a writer's own
// message is returned instead, followed by ". <reason>" when the system
// refused a write. A write the system refused fails the whole call even when
// the writer ignored it. *reason (when given) receives the system's text alone.
using Writer = std::function<bool(QIODevice &out, QString *writerError)>;
QString writeFileAtomic(const QString &path, const Writer &writer, QString *reason = nullptr);

// Convenience for content that is already in memory.
QString writeFileAtomic(const QString &path, const QByteArray &content, QString *reason = nullptr);

QString cannotOpenMessage(const QString &path, const QString &reason);
QString cannotCreateMessage(const QString &path, const QString &reason);

} // namespace fileio
