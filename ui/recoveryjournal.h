#pragma once

#include "base/journalfile.h"
#include "base/result.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <vector>

class TableDocument;

// Gives one journaled step again on the document (as TableDocument's
// operations journal them). Fails for a step that cannot be given again or a
// record that makes no sense; the document is left as it was then.
Result<void> replayStep(TableDocument &document, const JournalRecord &record);

// Keeps the journal of a document's unsaved steps in the state folder, so
// that they outlive a crash: a journal begins with the document's first step
// after a load, New or save, each step is written at once, and reaches the
// disk within SyncMs or at flush(). It goes when the document is saved, let
// go or replaced.
class RecoveryJournal final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RecoveryJournal)

public:
    static constexpr int SyncMs = 2000;

    explicit RecoveryJournal(TableDocument &document, QObject *parent = nullptr);
    ~RecoveryJournal() override;

    // Where journals live (state folder, "recovery/"); created on demand.
    static QString folder();
    // The journal being written (empty while there is none).
    QString path() const { return m_writer.path(); }
    // Makes everything written so far durable.
    void flush();
    // Steps were written that have not reached the disk yet.
    bool syncPending() const { return m_writer.syncPending(); }
    // Leaves the journal on the disk and writes no more (Later).
    void detach();
    // Drops the journal (Don't Save).
    void discard();

    // A journal in folder() that no running program is writing.
    struct LeftOver {
        QString journal;
        QString file; // empty for an untitled table
    };
    static std::vector<LeftOver> leftOvers();

    struct Recovered {
        int steps = 0;          // steps given again
        bool damaged = false;   // the journal's tail was torn or damaged
        bool incomplete = false; // a step could not be given again; those before it were
        bool fileChanged = false; // the file is not the version the journal began on: nothing was done
        bool newerVersion = false; // a later version of the program wrote it: nothing was done
    };
    // Puts the table the journal holds into document: its file read again
    // (only when proven to be the version the journal began on) or the empty
    // table, and the steps given again as undo steps. On success the old
    // journal is gone (the document's own journal has the steps now).
    static Result<Recovered> recover(TableDocument &document, const QString &journal);

signals:
    // Writing the journal failed (the steps are no longer being kept).
    void failed(const QString &message);

private:
    void record(const JournalRecord &record);
    void indexMoved(int index);
    void restart();
    void write(const JournalRecord &record);

    TableDocument &m_document;
    JournalWriter m_writer;
    QTimer m_sync;
    bool m_detached = false;
};
