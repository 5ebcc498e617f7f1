#pragma once

#include <QIODevice>
#include <QString>

#include <sys/types.h>

// A file written so that it ends up either complete or as it was before, and
// that never reports success for bytes that did not reach the disk.
//
// Where the bytes go depends on the target:
// - Replace: a regular file (or none yet) in a folder that lets a file be
//   created. The bytes go to a new file beside the target (O_EXCL), which is
//   fsync'ed, given the old file's permissions and renamed over the target;
//   the folder is fsync'ed after the rename.
// - InPlace: a regular file with more than one hard link, in a folder where no
//   file can be created, or owned by another user (a new file would be the
//   saver's). The bytes are collected in an unnamed temporary file; commit()
//   checks that the target's file system has room for them, keeps a copy of
//   the old content in the state folder (base/interruptedwrites.h), then
//   overwrites the target, truncates and fsyncs it, and drops the copy. A
//   failure part-way puts the old content back; a crash leaves the copy for
//   the next start to offer.
// - Direct: an existing target that is not a regular file (a FIFO, a device,
//   standard output): the bytes are written straight into it. A FIFO without
//   a reader fails at open() with ENXIO instead of waiting for one.
//
// A symbolic link that names no file yet stays a link; the file it names is
// created. Replace first removes the temporary files that earlier saves of the
// same target left behind (see removeStaleTemps in the source).
//
// Every write goes to the system at once (no buffer of its own) and is checked;
// the first failure is kept: systemError() is its errno, errorString() the
// system's text for it, and every later write and commit() fail. A SafeFile
// destroyed or closed without commit() removes what it created.
class SafeFile final : public QIODevice
{
public:
    enum class Method { Replace, InPlace, Direct };

    explicit SafeFile(QString path);
    // Writes into a descriptor that is already open (standard output); the
    // descriptor stays open. name is what errors call it.
    SafeFile(int descriptor, QString name);
    ~SafeFile() override;
    SafeFile(const SafeFile &) = delete;
    SafeFile &operator=(const SafeFile &) = delete;

    // WriteOnly only. False with errorString() set when the target cannot be
    // written.
    bool open(OpenMode mode) override;
    // Makes the written bytes the target's content. False, with the reason,
    // when any write, the sync or the replacement failed; the previous file is
    // then kept (except as said for InPlace).
    bool commit();
    // Drops what was written; the target stays as it was.
    void cancelWriting();
    void close() override;

    bool isSequential() const override { return true; }
    QString fileName() const { return m_path; }
    Method method() const { return m_method; }
    // errno of the first failure, 0 when none.
    int systemError() const { return m_error; }

    // Tests: called during an in-place commit once the old content is kept
    // and before the target is overwritten, to stand for a crash there.
    static void setBeforeOverwriteHook(void (*hook)(int targetFd));

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 size) override;

private:
    bool fail(int error);
    bool openReplace(const QByteArray &target, const struct stat *existing);
    bool openInPlace(const QByteArray &target);
    bool commitReplace();
    bool commitInPlace();
    bool commitDirect();
    // InPlace: the spool into the target, synced; 0 or the errno.
    int overwriteTarget();
    void discard();
    void startWriteback();

    QString m_path;
    Method m_method = Method::Replace;
    int m_fd = -1;        // where writes go: the new file, the spool or the target
    int m_targetFd = -1;  // InPlace: the target itself
    bool m_ownsFd = true; // false for a descriptor handed in
    QByteArray m_target;  // the target's real path (symbolic links resolved)
    QByteArray m_temp;    // Replace: the new file beside the target
    off_t m_written = 0;
    off_t m_writebackFrom = 0; // Replace: bytes before it were handed to the disk
    int m_error = 0;
    bool m_done = false;
};
