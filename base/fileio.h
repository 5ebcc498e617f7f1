#pragma once

#include "base/result.h"

#include <QByteArray>
#include <QString>

#include <functional>

class QIODevice;

// Reading and writing whole files with the messages the user sees.
namespace fileio {

// Reads the whole file into one byte block. Fails with
// "Cannot open file \"<path>\". <reason>".
Result<QByteArray> readWholeFile(const QString &path);

// Writes through a temporary file in the target's folder that is renamed over
// the target at the end, so a failure leaves any previous file intact and no
// temporary file behind.
// The writer streams into the device; when it fails, its message is the
// result's (a writer failing with an empty message leaves it to the device:
// "Cannot create file \"<path>\". <reason>"). Opening or committing the file
// fails with that message too.
using Writer = std::function<Result<void>(QIODevice &out)>;
Result<void> writeFileAtomic(const QString &path, const Writer &writer);

// Convenience for content that is already in memory.
Result<void> writeFileAtomic(const QString &path, const QByteArray &content);

QString cannotOpenMessage(const QString &path, const QString &reason);
QString cannotCreateMessage(const QString &path, const QString &reason);

} // namespace fileio
