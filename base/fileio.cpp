#include "base/fileio.h"

#include <QFile>
#include <QSaveFile>

namespace fileio {

QString cannotOpenMessage(const QString &path, const QString &reason)
{
    return QStringLiteral("Cannot open file \"%1\". %2").arg(path, reason);
}

QString cannotCreateMessage(const QString &path, const QString &reason)
{
    return QStringLiteral("Cannot create file \"%1\". %2").arg(path, reason);
}

Result<QByteArray> readWholeFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return failure(cannotOpenMessage(path, file.errorString()));
    // Read into one block sized from the file; a pipe or special file falls
    // back to reading until the end.
    QByteArray bytes;
    const qint64 size = file.size();
    if (size > 0) {
        bytes = QByteArray(size, Qt::Uninitialized);
        qint64 got = 0;
        while (got < size) {
            const qint64 n = file.read(bytes.data() + got, size - got);
            if (n < 0)
                return failure(cannotOpenMessage(path, file.errorString()));
            if (n == 0)
                break;
            got += n;
        }
        bytes.truncate(got);
    }
    if (!file.atEnd() || size == 0) {
        const QByteArray rest = file.readAll();
        if (file.error() != QFileDevice::NoError)
            return failure(cannotOpenMessage(path, file.errorString()));
        bytes.append(rest);
    }
    return bytes;
}

Result<void> writeFileAtomic(const QString &path, const Writer &writer)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return failure(cannotCreateMessage(path, file.errorString()));
    if (const Result<void> written = writer(file); !written) {
        file.cancelWriting();
        if (!written.error().isEmpty())
            return written;
        return failure(cannotCreateMessage(path, file.errorString()));
    }
    if (!file.commit())
        return failure(cannotCreateMessage(path, file.errorString()));
    return {};
}

Result<void> writeFileAtomic(const QString &path, const QByteArray &content)
{
    return writeFileAtomic(path, [&content](QIODevice &out) -> Result<void> {
        if (out.write(content) != content.size())
            return failure(QString());
        return {};
    });
}

} // namespace fileio
