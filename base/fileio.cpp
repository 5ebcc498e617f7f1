#include "base/fileio.h"

#include "base/memorybudget.h"
#include "base/safefile.h"

#include <QFile>

#include <algorithm>
#include <cstdint>

namespace fileio {

QString cannotOpenMessage(const QString &path, const QString &reason)
{
    return QStringLiteral("Cannot open file \"%1\". %2").arg(path, reason);
}

QString cannotCreateMessage(const QString &path, const QString &reason)
{
    return QStringLiteral("Cannot create file \"%1\". %2").arg(path, reason);
}

ReadResult readWholeFile(const QString &path)
{
    ReadResult result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = cannotOpenMessage(path, file.errorString());
        return result;
    }
    // Read in stretches until the end, so that a pipe or a device without end
    // is stopped by the memory budget instead of exhausting memory.
    constexpr qint64 kChunk = qint64(1) << 20;
    constexpr qint64 kStep = qint64(32) << 20;
    const auto refuse = [&] {
        result.bytes.clear();
        result.error = cannotOpenMessage(path, QStringLiteral("Not enough memory."));
        return result;
    };
    const qint64 size = file.size();
    if (size > 0) {
        if (std::uint64_t(size) > memorybudget::available())
            return refuse();
        result.bytes.reserve(size + 1);
    }
    qint64 allowed = std::max(size + 1, kStep);
    while (true) {
        const qsizetype at = result.bytes.size();
        if (at + kChunk > allowed) {
            if (std::uint64_t(kStep) > memorybudget::available())
                return refuse();
            allowed += kStep;
        }
        if (result.bytes.capacity() <= at)
            result.bytes.reserve(std::max<qsizetype>(at + 4096, 2 * result.bytes.capacity()));
        const qint64 want = std::min<qint64>(kChunk, result.bytes.capacity() - at);
        result.bytes.resize(at + want);
        const qint64 n = file.read(result.bytes.data() + at, want);
        result.bytes.resize(at + std::max<qint64>(n, 0));
        if (n < 0) {
            result.bytes.clear();
            result.error = cannotOpenMessage(path, file.errorString());
            return result;
        }
        if (n == 0)
            break;
    }
    result.ok = true;
    return result;
}

QString writeFileAtomic(const QString &path, const Writer &writer, QString *reason)
{
    SafeFile file(path);
    const auto failed = [&](const QString &why, const QString &message) {
        if (reason)
            *reason = why;
        return message;
    };
    if (!file.open(QIODevice::WriteOnly))
        return failed(file.errorString(), cannotCreateMessage(path, file.errorString()));
    QString writerError;
    const bool written = writer(file, &writerError);
    if (!written || file.systemError() != 0) {
        const bool systemRefused = file.systemError() != 0;
        const QString why = file.errorString();
        file.cancelWriting();
        if (writerError.isEmpty())
            return failed(why, cannotCreateMessage(path, why));
        return failed(why, systemRefused ? writerError + QStringLiteral(". ") + why : writerError);
    }
    if (!file.commit())
        return failed(file.errorString(), cannotCreateMessage(path, file.errorString()));
    return {};
}

QString writeFileAtomic(const QString &path, const QByteArray &content, QString *reason)
{
    return writeFileAtomic(
        path, [&content](QIODevice &out, QString *) { return out.write(content) == content.size(); },
        reason);
}

} // namespace fileio
