#pragma once

#include "base/result.h"

#include <QByteArray>
#include <QString>

#include <vector>

// An append-only file of records that survives the program being killed at
// any moment: each record is framed by its length and a CRC-32 of its bytes,
// so a reader takes every whole record and notices a torn or damaged tail.
//
// A record is a list of fields (byte strings); field 0 names its kind.
using JournalRecord = std::vector<QByteArray>;

namespace journalfile {

// The record's bytes as the file holds them (frame included).
QByteArray framed(const JournalRecord &record);

struct Contents {
    std::vector<JournalRecord> records;
    // Bytes after the last whole record (torn by a crash or damaged).
    bool damaged = false;
};
// Reads every whole record of bytes; a file that does not begin as a journal
// gives no records and damaged.
Contents parse(const QByteArray &bytes);
Result<Contents> read(const QString &path);

// The file's version for a later proof that it is still the same one: a
// SHA-256 over its size, its first and its last MiB.
QByteArray versionHash(const QString &path);

QByteArray number(qint64 value);
qint64 toNumber(const QByteArray &field, qint64 fallback = -1);
// Numbers as runs ("0-99,105"), so that a selection of many rows stays short.
QByteArray runs(const std::vector<int> &values);
// The numbers again; false for a field that is no list of runs.
bool fromRuns(const QByteArray &field, std::vector<int> *values);

} // namespace journalfile

// Writes a journal: every append reaches the system at once (so it survives
// the program's end, not the machine's); sync() makes it durable. The file
// is locked while open, so another instance can tell a live journal from one
// left behind (isLive).
class JournalWriter
{
public:
    JournalWriter() = default;
    ~JournalWriter();
    JournalWriter(const JournalWriter &) = delete;
    JournalWriter &operator=(const JournalWriter &) = delete;

    // Creates path (replacing any file there) and writes header as its first
    // record.
    Result<void> create(const QString &path, const JournalRecord &header);
    Result<void> append(const JournalRecord &record);
    // fdatasync; nothing when nothing was appended since the last one.
    Result<void> sync();
    bool isOpen() const { return m_fd >= 0; }
    // Something was appended since the last sync.
    bool syncPending() const { return m_dirty; }
    const QString &path() const { return m_path; }
    qint64 size() const { return m_size; }
    // Closes and deletes the file.
    void remove();
    // Closes it, leaving the file in place.
    void close();

    // Another process holds path open as its journal.
    static bool isLive(const QString &path);
    // SIGTERM, SIGHUP and SIGINT make the newest open journal durable before
    // the signal ends the program as it would have.
    static void syncOnTermination();

private:
    Result<void> writeAll(const QByteArray &bytes);

    int m_fd = -1;
    QString m_path;
    qint64 m_size = 0;
    bool m_dirty = false;
};
