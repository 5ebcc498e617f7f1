#pragma once

#include "base/result.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <vector>

// A file that cannot be replaced by a new one (it has other hard links, or
// its folder takes no new file) is overwritten in place, and a crash during
// that write would leave it cut short. So before such a write the file's
// content is copied into the state folder (stateFolder() + "interrupted/"),
// which works whatever the file's own folder allows; the copy is removed once
// the new content is on the disk. A copy that is still there afterwards, and
// whose writer no longer runs (each writer holds a lock on its copy), belongs
// to an interrupted write and can be put back or dropped.
namespace interruptedwrites {

struct InterruptedWrite {
    QString target;     // the file whose write was cut short (real path, see filenames.h)
    QString copy;       // the copy of its content from before that write
    qint64 size = 0;    // bytes of that content
    QDateTime started;  // when the write began
    quint64 device = 0; // the target's file when the write began
    quint64 inode = 0;
};

// stateFolder() + "interrupted/".
QString defaultFolder();

// Every interrupted write whose copy lies in folder, oldest first. Copies that
// a running write holds, and files that are not such copies, are left out.
std::vector<InterruptedWrite> list(const QString &folder = defaultFolder());

// Those of list(folder) whose target is path: the same file by its real path
// (symbolic links resolved) or by its device and inode (another hard link).
std::vector<InterruptedWrite> listFor(const QString &path, const QString &folder = defaultFolder());

// Writes the copy's content back into the target (as every save writes) and
// removes the copy. On failure, with the message of the failed write, the copy
// stays.
Result<void> restore(const InterruptedWrite &write);

// Removes the copy; the target stays as it is.
Result<void> discard(const InterruptedWrite &write);

// The copy kept during one in-place write.
class Keeper final
{
public:
    explicit Keeper(QString folder = defaultFolder());
    ~Keeper();
    Keeper(const Keeper &) = delete;
    Keeper &operator=(const Keeper &) = delete;

    // Copies what source (open for reading) holds into a new copy for the
    // target's real path, on the disk before this returns. 0, or the errno of
    // the failure (nothing is then left behind).
    int keep(const QByteArray &target, int source);
    // Writes the kept content back into targetFd (the target, open for
    // writing) after a write that failed part-way; 0 or the errno.
    int putBack(int targetFd) const;
    // The new content is on the disk: the copy goes.
    void release();

private:
    QString m_folder;
    QByteArray m_path;
    int m_fd = -1;
    qint64 m_offset = 0; // where the content starts in the copy
    qint64 m_size = 0;
};

} // namespace interruptedwrites
