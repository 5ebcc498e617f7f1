/*
 * Lets the settings tests read and write whole files as raw bytes, with line ends and encoding
 * untouched.
 */
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <ostream>

// Readable QString values in gtest's failure messages.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace settingstest {

// A file that cannot be opened gives the same empty array as an empty file.
inline QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces an existing file; false means it could not be opened or was written short.
inline bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace settingstest
