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

ReadResult readWholeFile(const QString &path)
{
    ReadResult result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = cannotOpenMessage(path, file.errorString());
        return result;
    }
    // Read into one block sized from the file; a pipe or special file falls
    // back to reading until the end.
    const qint64 size = file.size();
    if (size > 0) {
        QByteArray bytes(size, Qt::Uninitialized);
        qint64 got = 0;
        while (got < size) {
            const qint64 n = file.read(bytes.data() + got, size - got);
            if (n < 0) {
                result.error = cannotOpenMessage(path, file.errorString());
                return result;
            }
            if (n == 0)
                break;
            got += n;
        }
        bytes.truncate(got);
        result.bytes = std::move(bytes);
    }
    if (!file.atEnd() || size == 0) {
        const QByteArray rest = file.readAll();
        if (file.error() != QFileDevice::NoError) {
            result.error = cannotOpenMessage(path, file.errorString());
            return result;
        }
        result.bytes.append(rest);
    }
    result.ok = true;
    return result;
}

QString writeFileAtomic(const QString &path, const Writer &writer)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return cannotCreateMessage(path, file.errorString());
    QString writerError;
    if (!writer(file, &writerError)) {
        file.cancelWriting();
        if (!writerError.isEmpty())
            return writerError;
        return cannotCreateMessage(path, file.errorString());
    }
    if (!file.commit())
        return cannotCreateMessage(path, file.errorString());
    return {};
}

QString writeFileAtomic(const QString &path, const QByteArray &content)
{
    return writeFileAtomic(path, [&content](QIODevice &out, QString *) {
        return out.write(content) == content.size();
    });
}

} // namespace fileio
