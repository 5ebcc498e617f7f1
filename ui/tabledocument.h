#pragma once

#include "base/journalfile.h"
#include "base/result.h"
#include "base/textencoding.h"
#include "table/csvfile.h"
#include "table/rowfilter.h"
#include "table/stringgrid.h"
#include "table/valuecounts.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUndoStack>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class BackgroundLoad;
class FileWatch;
struct CellChange;
struct LoadedFile;
class QUndoCommand;

// Where the table came from, as the file was when it was read or written:
// enough to tell later whether the file on the disk is still that one.
struct FileSource {
    QString path;
    qint64 size = -1;
    QDateTime modified;
    quint64 inode = 0; // 0 where the system has none

    // The file at path as it is now (size -1 when there is none).
    static FileSource of(const QString &path);
    bool operator==(const FileSource &) const = default;
};

// The long steps of a document's file, for whoever shows their progress.
enum class DocumentWork { Read, Write, WriteVisible };
// Runs task (on a worker thread, say) and returns once it is done; percent,
// when given, tells how far it has come, and cancel, when given, may be set
// to ask the task to stop (a read that waits on a FIFO, say). The window shows
// a progress dialog meanwhile; without a runner the task simply runs.
using WorkRunner = std::function<void(DocumentWork work, const QString &path, const std::function<void()> &task,
                                      const std::function<int()> &percent, std::atomic<bool> *cancel)>;

// A document: the table (StringGrid), the file it belongs to (CurrentFile),
// that file's separator (Separator) and the mark of the cell that Find
// located (Found). It owns its file's whole life: every load (at once, or in
// the background for a large file), reopening in another encoding and every
// save go through the document and report a Result; whoever shows it asks
// the user's questions and shows the answers.
//
// The commands change cells, the extent and the order of rows through the
// operations here, never on the grid itself, so that every change of the
// table passes the document. The current cell, the column widths and the
// header row are the view's and are set on the grid directly. Views learn of
// every change from the grid's signals.
//
// Every change of the table is one step on the undo stack (undoStack()):
// the operations below push the step that does their change, named by the
// language key they are given. A new kind of change is a TableStep (see
// ui/undocommands.h) handed to push(); several changes that make one step go
// into one QUndoCommand with children, or between beginMacro and endMacro on
// the stack. Loading and New are no steps: they empty the stack.
//
// The document is modified while the stack is away from its clean index;
// markSaved() sets that index.
class TableDocument final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TableDocument)

public:
    explicit TableDocument(QObject *parent = nullptr);
    ~TableDocument() override;

    const StringGrid &grid() const { return m_grid; }
    StringGrid &grid() { return m_grid; }

    const QString &CurrentFile() const { return m_currentFile; }
    // Raises currentFileChanged.
    void setCurrentFile(const QString &path);
    char Separator() const { return m_separator; }
    void setSeparator(char separator) { m_separator = separator; }
    // The file's encoding and the line end of lines written anew; a save keeps
    // both (UTF-8 and CR LF for a new table).
    const TextEncoding &encoding() const { return m_encoding; }
    void setEncoding(const TextEncoding &encoding) { m_encoding = encoding; }
    LineEnd lineEnd() const { return m_lineEnd; }
    void setLineEnd(LineEnd lineEnd) { m_lineEnd = lineEnd; }
    CsvFormat format() const { return {m_separator, m_encoding, m_lineEnd}; }

    bool Found() const { return m_found; }
    // Raises foundChanged when the mark comes or goes.
    void setFound(bool found);

    // Each of these is one undo step named by stepKey (a language key).
    void setCell(int col, int row, const QByteArray &text, QStringView stepKey = u"stepedit");
    // Columns and rows come and go at the end; text beyond the extent stays
    // stored and comes back with it. No step when the count stays.
    void setColCount(int n, QStringView stepKey);
    void setRowCount(int n, QStringView stepKey);
    // Delete Selected Line (the grid's rule for two rows or fewer included).
    void deleteRow(int row, QStringView stepKey = u"stepdelete");
    // Puts the rows below the header row into order (old position relative to
    // the first of them, for each new position), as sortOrder gives it.
    void reorderRows(std::vector<int> order, QStringView stepKey = u"stepsort");

    // The step that replaces any number of cells (Replace All), for push().
    // It only reads the document, so a worker thread may build it; null for
    // no cells.
    std::unique_ptr<QUndoCommand> replaceCellsStep(std::vector<CellChange> cells, QStringView stepKey);
    // Builds that step and pushes it.
    void replaceCells(std::vector<CellChange> cells, QStringView stepKey);
    // How such a step is journaled: the cells' new texts.
    static JournalRecord cellsRecord(const std::vector<CellChange> &cells, QStringView stepKey);

    // The rows the user sees. Every view row a command takes goes through
    // rowFilter().documentRow(); the document's own operations take
    // document rows. A filter is no change of the table (no undo step, the
    // document stays as saved); it is built again whenever rows move (sort,
    // delete, undo of those, a change of RowCount), and dropped by a load
    // or New.
    const RowFilter &rowFilter() const { return m_filter; }
    // Shows the given rows (as filteredRows gives them for criteria); the
    // text filter becomes criteria, any value filters stay.
    void showRows(const RowFilter::Criteria &criteria, std::vector<int> rows);
    // Every filter at once (text and values), with the rows
    // columnFilterRows gives for them; empty filters show every row.
    void showRows(ColumnFilters filters, std::vector<int> rows);
    const ColumnFilters &columnFilters() const { return m_filters; }
    void clearRowFilter();
    // Builds the active filter again (after an undo or redo brought rows back).
    void refreshRowFilter() { rebuildRowFilter(); }
    // Moves the current cell to the nearest visible row when its own is hidden.
    void keepCurrentRowVisible();

    // Range commands; rows are document rows (a view maps its own first).
    // Writes texts (cols a row, row by row; none: empties the cells) into
    // columns col.. of rows; the extent first grows to at least growCols x
    // growRows. One step.
    void setRange(int col, int cols, std::vector<int> rows, std::vector<QByteArray> texts, QStringView stepKey,
                  int growCols = 0, int growRows = 0);
    // Rows and columns inserted or removed where the user points; the
    // columns' widths move with them.
    void insertRows(int at, int count, QStringView stepKey);
    // rows ascending.
    void removeRows(std::vector<int> rows, QStringView stepKey);
    void insertCols(int at, int count, QStringView stepKey);
    void removeCols(int first, int count, QStringView stepKey);

    // Runs command's redo() and keeps it as the newest undo step.
    void push(std::unique_ptr<QUndoCommand> command);
    // The next step pushed is journaled as record (the parameters that give
    // it again on the same table, as replayStep in ui/recoveryjournal.h
    // reads them) instead of what the operation would record itself.
    void noteNextStep(JournalRecord record) { m_note = std::move(record); }
    // A step is being pushed: the stack's index moves for it, not for an
    // undo or redo.
    bool pushing() const { return m_pushing; }
    QUndoStack &undoStack() { return m_undo; }
    bool isModified() const { return !m_undo.isClean(); }
    // The table now matches the current file.
    void markSaved() { m_undo.setClean(); }

    // Puts a file that was read into the table; path becomes CurrentFile and
    // the file's separator Separator. A file without lines gives the empty
    // table of New. The history is emptied.
    void load(const QString &path, LoadedFile loaded);

    // How the long steps below run (see WorkRunner).
    void setWorkRunner(WorkRunner runner) { m_runner = std::move(runner); }

    // Reads the file at path by rule and puts it in place of the table (any
    // load under way is cancelled first). A file above backgroundLoadFrom()
    // bytes shows its first lines at once and goes on being read
    // (loadUnderWay()); loadEnded follows then. The failure is that of the
    // read; the table stays as it was.
    Result<void> open(const QString &path, SeparatorRule rule);
    // Reads the current file again decoded from encoding, with the separator
    // and the header row in use; its saves then keep that encoding.
    Result<void> reopen(const TextEncoding &encoding);
    bool loadUnderWay() const { return m_load != nullptr; }
    // The file being read in the background (empty when none is).
    QString loadingFile() const;
    // 0..100 of the file being read.
    int loadPercent() const;
    // Waits for the file being read (through the runner) and puts it in
    // place; nothing when no load is under way.
    void finishLoad();
    // Stops reading; the table from before the load comes back.
    void cancelLoad();
    // Files above this many bytes are read in the background (tests lower it).
    static void setBackgroundLoadFrom(qint64 bytes);
    static qint64 backgroundLoadFrom();

    // Writes the table to CurrentFile in format(); the document is saved then.
    // Fails with Fault::CannotEncode (nothing written) when the encoding lacks
    // a character and substitute is false; with it such characters become '?'.
    Result<void> save(bool substitute = false);
    // The same to path, which becomes CurrentFile.
    Result<void> saveAs(const QString &path, bool substitute = false);
    // Writes the rows the user sees, with separator, to path; the document,
    // its file and its saved state stay as they are.
    Result<void> saveVisible(const QString &path, char separator, bool substitute = false);
    // The table was written by a save since it was read (or since New), so
    // the file on the disk is no longer the one the grid was read from.
    bool savedSinceRead() const { return m_savedSinceRead; }
    // The file the table was last read from or written to (empty path: none).
    const FileSource &source() const { return m_source; }
    // The file at source().path is no longer the one read or written last
    // (another program wrote, replaced or deleted it). False without a file.
    bool changedOnDisk() const;
    // Looks at the file now rather than waiting for the system's report
    // (when the window comes back to the front, say).
    void checkDisk();
    // New: the empty table of the start extent without a header row, no file
    // and no history.
    void reset();

    // While a file is read in the background its first lines stand in the
    // grid; the table they replace is kept aside with its header row, widths
    // and current cell (history, file and format stay as they are). Nothing
    // changes the table meanwhile: push() refuses. load() ends the preview with
    // the whole file; cancelPreview() brings the kept table back as it was.
    void beginPreview(LoadedFile head);
    // Rows read beyond the first lines show up in the preview as they come:
    // growPreview() adds those finished since the last call.
    void followPreview(std::shared_ptr<const LiveRows> live);
    void growPreview();
    void cancelPreview();
    bool inPreview() const { return m_kept != nullptr; }

signals:
    // The cells must be repainted: the mark came or went.
    void foundChanged(bool Found);
    void currentFileChanged();
    // A background load began (loadingFile() names the file), went on, and
    // ended: with fileLoaded, with loadFailed or cancelled. tableReplacing
    // comes before the preview makes way for the whole file or the old table.
    void loadStarted();
    void loadProgressed(int percent);
    void tableReplacing();
    void loadEnded();
    void loadFailed(const Failure &failure);
    // A whole file was put in place, by whichever path.
    void fileLoaded();
    // A change was refused because the table is the preview of a file still
    // being read.
    void editRefused();
    // The visible rows changed (a filter came, went or was built again).
    void rowFilterChanged();
    // Columns are about to be inserted, removed or moved by delta places
    // (the steps raise these just before, doing and undoing), for whatever
    // follows columns; the grid's own signals follow the change.
    void colsInserting(int at, int count);
    // A load or New is about to put another table in place: whatever
    // follows the old one's columns starts afresh.
    void tableReplacedByNew();
    void colsRemoving(int first, int count);
    void colsMoving(int first, int count, int delta);
    // Another program changed, replaced or deleted the document's file
    // (now.size is -1 when it is gone); once for each new state of the file.
    void fileChangedOnDisk(const FileSource &now);
    // source() changed: the file was read, written or let go.
    void sourceChanged();
    // A step is about to be pushed; record gives it again on the table as it
    // is now ({"opaque"} for a step that cannot be given again).
    void stepJournaled(const JournalRecord &record);

private:
    void rebuildRowFilter();
    // The filters' columns after a move (new column i shows old order[i]).
    void followColumns(const std::vector<int> &order);
    // The row filter's criteria after the filters' columns moved; no filter
    // when none is left.
    void followText();
    void setSource(const FileSource &source);
    // The record of the step the operation will push, unless the caller
    // noted one already.
    void journal(JournalRecord record);
    void emitJournal();
    // Reads path whole (through the runner) and puts it in place.
    Result<void> readWhole(const QString &path, SeparatorRule rule, const TextEncoding *encoding);
    bool startBackgroundLoad(const QString &path, SeparatorRule rule);
    void endBackgroundLoad();
    void showLoadProgress();
    void run(DocumentWork work, const QString &path, const std::function<void()> &task,
             const std::function<int()> &percent = {}, std::atomic<bool> *cancel = nullptr);

    StringGrid m_grid;
    RowFilter m_filter;
    ColumnFilters m_filters;
    std::unique_ptr<StringGrid> m_kept;
    QUndoStack m_undo;
    QString m_currentFile;
    char m_separator = ',';
    TextEncoding m_encoding;
    LineEnd m_lineEnd = LineEnd::CrLf;
    bool m_found = false;
    bool m_savedSinceRead = false;
    FileSource m_source;
    std::unique_ptr<FileWatch> m_watch;
    JournalRecord m_note;
    bool m_pushing = false;
    // Several pushes that make one journaled step.
    bool m_grouped = false;
    WorkRunner m_runner;
    std::unique_ptr<BackgroundLoad> m_load;
    FileSource m_loadSource;
    QTimer m_loadTimer;
    // finishLoad is waiting; the worker's end must not end the load under it.
    bool m_finishingLoad = false;
};
