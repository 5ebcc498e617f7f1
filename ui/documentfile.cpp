// The document's file: loading (at once, or in the background with its first
// lines shown), reopening in another encoding, and the saves.
#include "ui/tabledocument.h"

#include "table/filetable.h"

#include "table/csvfile.h"
#include "ui/backgroundload.h"
#include "ui/filewatch.h"

#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

// Below this a file is read before the window shows it (fast enough anyway).
qint64 g_backgroundFrom = qint64(8) << 20;
// The first lines: enough to fill any screen, parsed in a few milliseconds.
constexpr qint64 HeadBytes = qint64(1) << 20;
constexpr int LoadTickMs = 100;

// The rule that reads a file again with the separator in use.
SeparatorRule ruleOf(char separator)
{
    // A separator that belongs to no known dialect falls back to the semicolon rule.
    const CsvDialect *dialect = csvdialect::forSeparator(separator);
    return dialect ? dialect->rule : SeparatorRule::Semicolon;
}

} // namespace

// Takes a snapshot of the file for later comparison. For a missing file only the path is filled
// in; size keeps its default, and showChangedOnDisk takes a negative size to mean that the file is
// gone.
FileSource FileSource::of(const QString &path)
{
    FileSource source;
    source.path = path;
    const QFileInfo info(path);
    if (!info.exists())
        return source;
    source.size = info.size();
    source.modified = info.lastModified();
#ifdef Q_OS_UNIX
    // The inode tells a file replaced by a rename from the one that was there before, even if size
    // and time are equal. It keeps its default when stat fails.
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) == 0)
        source.inode = static_cast<quint64>(status.st_ino);
#endif
    return source;
}

void TableDocument::setSource(const FileSource &source)
{
    m_source = source;
    if (!m_watch) {
        m_watch = std::make_unique<FileWatch>();
        connect(m_watch.get(), &FileWatch::changed, this, &TableDocument::fileChangedOnDisk);
    }
    m_watch->watch(source);
    emit sourceChanged();
}

bool TableDocument::changedOnDisk() const
{
    // Compares the disk as it is now with the snapshot kept in m_source, so each call queries the
    // file system. A document without a path never counts as changed.
    return !m_source.path.isEmpty() && FileSource::of(m_source.path) != m_source;
}

void TableDocument::checkDisk()
{
    if (m_watch)
        m_watch->check();
}

void TableDocument::setBackgroundLoadFrom(qint64 bytes)
{
    g_backgroundFrom = bytes;
}

qint64 TableDocument::backgroundLoadFrom()
{
    return g_backgroundFrom;
}

// Without a runner the task runs directly, and percent and cancel go unused. Callers read the
// task's results right after this call, so a runner must not return before the task is done.
void TableDocument::run(DocumentWork work, const QString &path, const std::function<void()> &task,
                        const std::function<int()> &percent, std::atomic<bool> *cancel)
{
    if (m_runner)
        m_runner(work, path, task, percent, cancel);
    else
        task();
}

Result<void> TableDocument::open(const QString &path, SeparatorRule rule)
{
    // A file dropped or named while another is read replaces it.
    cancelLoad();
    // Success here means only that the load has started; if it fails later, loadFailed reports it.
    if (startBackgroundLoad(path, rule))
        return {};
    return readWhole(path, rule, nullptr);
}

Result<void> TableDocument::reopen(const TextEncoding &encoding)
{
    // Comes first because a load still under way can replace the path and separator read below.
    finishLoad();
    const QString path = m_currentFile;
    if (path.isEmpty())
        return {};
    return readWhole(path, ruleOf(m_separator), &encoding);
}

Result<void> TableDocument::readWhole(const QString &path, SeparatorRule rule, const TextEncoding *encoding)
{
    // Taken before reading, so that a write by another program during the read differs from the
    // snapshot and shows up as a change.
    const FileSource source = FileSource::of(path);
    Result<LoadedFile> loaded;
    ReadProgress progress;
    std::atomic<bool> cancelled{false};
    run(
        DocumentWork::Read, path, [&] { loaded = readCsvFile(path, rule, &progress, encoding, &cancelled); },
        [&] { return progress.percent(); }, &cancelled);
    // The document has not been touched yet, so a failed read leaves the old table in place.
    if (!loaded)
        return loaded.failed();
    load(path, std::move(*loaded));
    setSource(source);
    emit fileLoaded();
    return {};
}

bool TableDocument::startBackgroundLoad(const QString &path, SeparatorRule rule)
{
    // With the default limit of 8 MiB, a file of exactly 8388608 bytes is read at once and one
    // byte more goes to the background. A missing file has size 0 and is left to readWhole, which
    // returns the error.
    if (QFileInfo(path).size() <= g_backgroundFrom)
        return false;
    LoadedFile head = readCsvHead(path, rule, HeadBytes);
    if (!head.table)
        return false;
    // Kept from the start of the load and handed to setSource at its end, so changes made while
    // loading are still noticed.
    m_loadSource = FileSource::of(path);
    beginPreview(std::move(head));
    m_load = std::make_unique<BackgroundLoad>(path, rule);
    connect(m_load.get(), &BackgroundLoad::done, this, &TableDocument::endBackgroundLoad);
    followPreview(m_load->liveRows());
    m_loadTimer.start(LoadTickMs);
    emit loadStarted();
    return true;
}

void TableDocument::showLoadProgress()
{
    if (!m_load)
        return;
    growPreview();
    emit loadProgressed(m_load->percent());
}

QString TableDocument::loadingFile() const
{
    return m_load ? m_load->path() : QString();
}

int TableDocument::loadPercent() const
{
    return m_load ? m_load->percent() : 0;
}

// Reached from the done signal, finishLoad and cancelLoad. Whichever comes first with a finished
// load completes it; later calls find m_load empty and return.
void TableDocument::endBackgroundLoad()
{
    if (!m_load || m_finishingLoad || !m_load->isFinished())
        return;
    // Emptied before any signal goes out, so slots that ask for loadingFile or loadPercent already
    // see no load, while the local owner keeps the object alive to the end.
    const std::unique_ptr<BackgroundLoad> load = std::move(m_load);
    m_loadTimer.stop();
    Result<LoadedFile> loaded = load->take();
    emit tableReplacing();
    // Both a cancelled and a failed load drop the preview, but only a real failure is reported.
    if (load->cancelled() || !loaded) {
        cancelPreview();
        emit loadEnded();
        if (!load->cancelled())
            emit loadFailed(loaded.failed());
        return;
    }
    // The class name is needed because the local variable load hides the member function.
    TableDocument::load(load->path(), std::move(*loaded));
    setSource(m_loadSource);
    emit loadEnded();
    emit fileLoaded();
}

void TableDocument::finishLoad()
{
    if (!m_load)
        return;
    BackgroundLoad *load = m_load.get();
    // The runner may handle events while it waits. The flag keeps a done signal from ending the
    // load, and cancelLoad from acting on it, while the task still uses the pointer; the load is
    // ended explicitly once the flag is down.
    m_finishingLoad = true;
    run(
        DocumentWork::Read, load->path(), [load] { load->wait(); }, [load] { return load->percent(); });
    m_finishingLoad = false;
    endBackgroundLoad();
}

void TableDocument::cancelLoad()
{
    if (!m_load || m_finishingLoad)
        return;
    m_load->cancel();
    // Cancelling only asks the load to stop; endBackgroundLoad ignores one that has not finished,
    // hence the wait.
    m_load->wait();
    endBackgroundLoad();
}

Result<void> TableDocument::save(bool substitute)
{
    return saveAs(m_currentFile, substitute);
}

Result<void> TableDocument::saveAs(const QString &path, bool substitute)
{
    // The grid may hold only the preview so far; waiting makes sure the whole table is written.
    finishLoad();
    if (path.isEmpty())
        return failure(QStringLiteral("No file to save to."));
    Result<void> written;
    const CsvFormat fileFormat = format();
    run(DocumentWork::Write, path, [&] { written = saveCsvFile(m_grid, path, fileFormat, substitute); });
    // A failed write leaves the current file, the saved mark and the source as they were.
    if (!written)
        return written;
    // A file read where it lies that the save wrote in place (the rename
    // was not allowed) no longer holds the rows its index points at: what
    // was saved is read anew.
    if (m_grid.fileTable() && m_grid.fileTable()->isFile(path)) {
        // Uses the separator and encoding in force, so the rows come back as they were written. If
        // this fails, the error is returned before the document is marked as saved.
        if (const Result<void> reread = readWhole(path, ruleOf(m_separator), &m_encoding); !reread)
            return reread;
    }
    setCurrentFile(path);
    markSaved();
    m_savedSinceRead = true;
    // Taken after the write, so the document's own save is not mistaken for a change by another
    // program.
    setSource(FileSource::of(path));
    return {};
}

// Writes a copy of the rows the filter shows, in view order. The current file, the saved mark and
// the watched source stay as they are.
Result<void> TableDocument::saveVisible(const QString &path, char separator, bool substitute)
{
    finishLoad();
    const CsvFormat visibleFormat{separator, m_encoding, m_lineEnd};
    Result<void> written;
    run(DocumentWork::WriteVisible, path, [&] {
        // Lists the document row behind each view row: if the filter shows rows 0, 3 and 7, rows
        // becomes 0, 3, 7.
        std::vector<int> rows(static_cast<std::size_t>(m_filter.viewRowCount(m_grid.RowCount())));
        for (std::size_t i = 0; i < rows.size(); ++i)
            rows[i] = m_filter.documentRow(static_cast<int>(i));
        StringGrid visible;
        // A file read where it lies stays there: its rows are written as
        // they are read.
        if (!visible.showRowsOf(m_grid, rows))
            copyRows(m_grid, rows, visible);
        written = saveCsvFile(visible, path, visibleFormat, substitute);
    });
    return written;
}
