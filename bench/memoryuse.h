#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>

// The memory the process holds now (its resident set), in bytes; 0 where
// the system does not say.
inline double currentRssBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> parts = statm.readAll().split(' ');
    return parts.size() > 1 ? parts[1].toDouble() * 4096.0 : 0;
}
