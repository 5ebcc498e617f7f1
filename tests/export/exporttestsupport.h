#pragma once

#include "table/stringgrid.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <initializer_list>

namespace exporttest {

inline QByteArray readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

inline void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

// A grid of cols x rows filled row by row from texts (missing texts stay empty).
inline void fill(StringGrid &grid, int cols, int rows, std::initializer_list<const char *> texts = {})
{
    grid.setColCount(cols);
    grid.setRowCount(rows);
    int i = 0;
    for (const char *text : texts) {
        grid.setCells(i % cols, i / cols, QByteArray(text));
        ++i;
    }
}

// The file's lines, each of which must end with CR LF; a stray byte after the
// last CR LF makes the result end with that fragment so comparisons fail.
inline QList<QByteArray> crlfLines(const QByteArray &bytes)
{
    QList<QByteArray> lines = bytes.split('\n');
    if (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    for (QByteArray &line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
        else
            line.append("<no CR>");
    }
    return lines;
}

struct XmllintRun {
    bool available = false;
    int exitCode = -1;
    QString output;
};

// Runs xmllint on a file with the local catalog and without the network.
inline XmllintRun xmllint(const QStringList &options, const QString &path)
{
    XmllintRun run;
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xmllint"));
    if (program.isEmpty())
        return run;
    run.available = true;
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XML_CATALOG_FILES"), QStringLiteral("/etc/xml/catalog"));
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, QStringList(options) << QStringLiteral("--nonet") << path);
    process.waitForFinished(60000);
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.output = QString::fromLocal8Bit(process.readAll());
    return run;
}

} // namespace exporttest
