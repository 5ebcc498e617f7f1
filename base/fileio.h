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

// Writes through a temporary file in the target's folder that is renamed over
// the target at the end, so a failure leaves any previous file intact.
// The writer streams into the device and returns false when it failed (it may
// set *writerError to a message of its own). Returns an empty string on
// success, else "Cannot create file \"<path>\". <reason>" (or the writer's
// message).
using Writer = std::function<bool(QIODevice &out, QString *writerError)>;
QString writeFileAtomic(const QString &path, const Writer &writer);

// Convenience for content that is already in memory.
QString writeFileAtomic(const QString &path, const QByteArray &content);

QString cannotOpenMessage(const QString &path, const QString &reason);
QString cannotCreateMessage(const QString &path, const QString &reason);

} // namespace fileio
