/*
 * Writes the steps made on a table to a journal file, and replays such a journal onto the file it
 * started from. The first step after a load or save makes write() create the journal, with a
 * header that pins down the source file; each further step, undo or redo appends a record.
 * recover() checks that header, opens the file and passes the records in order to replayStep(),
 * which repeats them through the document. m_detached holds back writing once the table no longer
 * follows from its source, until restart() clears it.
 */
#include "ui/recoveryjournal.h"

#include "base/programfolder.h"
#include "table/cellsearch.h"
#include "table/csvdialect.h"
#include "table/sortgrid.h"
#include "table/cellcollator.h"
#include "table/duplicates.h"
#include "table/fillseries.h"
#include "table/multisort.h"
#include "table/shownrows.h"
#include "table/splitjoin.h"
#include "ui/columnsteps.h"
#include "ui/tabledocument.h"
#include "ui/undocommands.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QUndoCommand>

#include <algorithm>

namespace {

using journalfile::number;
using journalfile::toNumber;

// First field of the first record. leftOvers() and recover() turn down a file that starts with
// anything else.
constexpr char HeaderKind[] = "varnelo";
// The header's fields: kind, file, size, modification time, inode, hash and
// separator; from version 2 on, the version, the encoding the file was read
// in (kind, legacy name, UTF-16 without BOM, byte mix) and the header row.
constexpr std::size_t FirstHeaderFields = 7;
// A header longer than FirstHeaderFields must hold exactly this text; otherwise recover() reports
// newerVersion and leaves the journal where it is.
constexpr char Version[] = "2";
constexpr std::size_t HeaderFields = 13;
constexpr char Ending[] = ".journal";

std::vector<int> toNumbers(const QByteArray &field)
{
    // An empty field must give an empty list. split() would return one empty piece for it, which
    // would then be added as a number.
    std::vector<int> values;
    if (field.isEmpty())
        return values;
    for (const QByteArray &piece : field.split(','))
        values.push_back(int(toNumber(piece)));
    return values;
}

QByteArray encodingFields(const TextEncoding &encoding)
{
    return number(int(encoding.kind));
}

// The encoding a version 2 header names; false for one it cannot name.
bool encodingOf(const JournalRecord &header, TextEncoding *encoding)
{
    // Both numbers are checked before they are cast, so that a damaged header cannot produce an
    // enum value past Legacy or Mixed.
    const qint64 kind = toNumber(header[8]);
    const qint64 mix = toNumber(header[11]);
    if (kind < 0 || kind > int(EncodingKind::Legacy) || mix < 0 || mix > int(ByteMix::Mixed))
        return false;
    encoding->kind = EncodingKind(kind);
    encoding->legacyName = header[9];
    encoding->utf16WithoutBom = header[10] == "1";
    encoding->mix = ByteMix(mix);
    return true;
}

QString keyOf(const QByteArray &field)
{
    return QString::fromUtf8(field);
}

Result<void> badStep()
{
    return failure(QStringLiteral("The step cannot be given again."));
}

// Whether values are 0..n-1 in some order.
bool isPermutation(std::vector<int> values)
{
    // Works on its own copy, so the caller's order survives the sort. The values 2, 0, 1 sort to
    // 0, 1, 2 and pass; 0, 0, 2 fail at index 1. An empty list passes.
    std::sort(values.begin(), values.end());
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (values[i] != int(i))
            return false;
    }
    return true;
}

// Cells of a record from field `from` on, as a packed block.
StringGrid::PackedCells packed(const JournalRecord &r, std::size_t from)
{
    // Each entry of ends is the offset just behind its text: "ab", "" and "c" give the bytes "abc"
    // and the ends 2, 2, 3. An empty cell thus repeats the end before it.
    StringGrid::PackedCells cells;
    for (std::size_t i = from; i < r.size(); ++i) {
        cells.bytes.append(r[i]);
        cells.ends.push_back(cells.bytes.size());
    }
    return cells;
}

// Rows of the table, each at most once, in the order given.
bool rowsOf(const TableDocument &d, const QByteArray &field, std::vector<int> *rows)
{
    // Unreadable runs, an empty list and a row past the table's end all give false. The output may
    // be filled by then, so callers use it only after true.
    if (!journalfile::fromRuns(field, rows) || rows->empty())
        return false;
    return std::all_of(rows->begin(), rows->end(), [&](int r) { return r < d.grid().RowCount(); });
}

} // namespace

// Repeats one record, which must have at least one field. Kind and field count together choose the
// branch. Some branches call a method of the document that pushes the step itself; others build a
// step from columnsteps, which is pushed at the end. Records of sorts, fills, splits and the like
// hold the command's settings, so their result is worked out again from the table as it stands at
// that point.
Result<void> replayStep(TableDocument &d, const JournalRecord &r)
{
    const QByteArray &kind = r[0];
    // A missing field reads as -1, which the range checks below refuse, and a missing text key as
    // an empty string.
    const auto n = [&](std::size_t i) { return i < r.size() ? int(toNumber(r[i])) : -1; };
    const auto key = [&](std::size_t i) { return i < r.size() ? keyOf(r[i]) : QString(); };
    // Both figures are needed to notice a push. With three steps and one undone, count is 3 and
    // index 2; a push drops the undone step and leaves count at 3, but index becomes 3.
    const int stepsBefore = d.undoStack().count();
    const int indexBefore = d.undoStack().index();
    // A step built from the record, to be pushed with the record as its own.
    std::unique_ptr<QUndoCommand> step;
    if (kind == "cell" && r.size() == 5) {
        d.setCell(n(1), n(2), r[3], key(4));
    } else if (kind == "cols" && r.size() == 3) {
        d.setColCount(n(1), key(2));
    } else if (kind == "rows" && r.size() == 3) {
        d.setRowCount(n(1), key(2));
    } else if (kind == "delrow" && r.size() == 3) {
        d.deleteRow(n(1), key(2));
    } else if (kind == "perm" && r.size() == 3) {
        std::vector<int> order = toNumbers(r[1]);
        std::vector<int> sorted = order;
        std::sort(sorted.begin(), sorted.end());
        // The order covers only the rows below the header: a table of 5 rows with 1 fixed row
        // needs exactly the numbers 0 to 3.
        const auto rows = std::size_t(std::max(0, d.grid().RowCount() - d.grid().FixedRows()));
        for (std::size_t i = 0; i < sorted.size(); ++i) {
            if (sorted[i] != int(i))
                return badStep();
        }
        if (order.size() != rows)
            return badStep();
        d.reorderRows(std::move(order), key(2));
    } else if (kind == "sort" && r.size() == 5) {
        const int column = n(1);
        if (column < 0 || column >= d.grid().ColCount())
            return badStep();
        const SortOptions options{SortKind(std::clamp(n(2), 0, int(SortKind::Natural))), r[3] == "1"};
        std::vector<int> order = sortOrder(d.grid(), column, CellCollator(), options);
        // An order that is already ascending would move nothing. A sort that was journaled did
        // move rows, so this is not the table it was made on.
        if (std::is_sorted(order.begin(), order.end()))
            return badStep();
        // Must come before the call that pushes the step, because it applies to the next one.
        d.noteNextStep(r);
        d.reorderRows(std::move(order), key(4));
    } else if (kind == "cells" && r.size() >= 2 && (r.size() - 2) % 3 == 0) {
        std::vector<CellChange> cells;
        cells.reserve((r.size() - 2) / 3);
        // After the key the fields come in threes, two numbers and a text, so a record of 8 fields
        // changes two cells.
        for (std::size_t i = 2; i < r.size(); i += 3) {
            if (n(i) < 0 || n(i + 1) < 0)
                return badStep();
            cells.push_back({n(i), n(i + 1), r[i + 2]});
        }
        d.replaceCells(std::move(cells), key(1));
    } else if (kind == "replaceall" && r.size() == 11) {
        const CellMatcher matcher(QString::fromUtf8(r[1]), SearchOptions{r[3] == "1", r[4] == "1", r[5] == "1"},
                                  CellCollator());
        if (!matcher.isValid() || d.rowFilter().isActive())
            return badStep();
        const SearchArea area{n(6), n(7), n(8), n(9)};
        // The record holds what was searched for and where, not the cells that changed. Finding
        // nothing to replace means that the table differs from the one the record was made on.
        std::vector<CellChange> cells = replaceAllCells(d.grid(), nullptr, area, matcher, QString::fromUtf8(r[2]));
        if (cells.empty())
            return badStep();
        d.noteNextStep(r);
        d.replaceCells(std::move(cells), key(10));
    } else if (kind == "range" && r.size() >= 7) {
        std::vector<int> rows = toNumbers(r[6]);
        std::vector<QByteArray> texts(r.begin() + 7, r.end());
        d.setRange(n(1), n(2), std::move(rows), std::move(texts), key(5), n(3), n(4));
    } else if (kind == "insrows" && r.size() == 4) {
        d.insertRows(n(1), n(2), key(3));
    } else if (kind == "remrows" && r.size() == 3) {
        d.removeRows(toNumbers(r[2]), key(1));
    } else if (kind == "inscols" && r.size() == 4) {
        d.insertCols(n(1), n(2), key(3));
    } else if (kind == "remcols" && r.size() == 4) {
        d.removeCols(n(1), n(2), key(3));
    } else if (kind == "multisort" && r.size() >= 5 && (r.size() - 2) % 3 == 0) {
        std::vector<SortKey> keys;
        // Fields come in threes here as well: column, sort kind and a flag. All the keys are
        // checked before the sort runs, so a bad one leaves the table as it was.
        for (std::size_t i = 2; i < r.size(); i += 3) {
            if (n(i) < 0 || n(i) >= d.grid().ColCount() || n(i + 1) < 0 || n(i + 1) > int(SortKind::Natural))
                return badStep();
            keys.push_back({n(i), SortKind(n(i + 1)), r[i + 2] == "1"});
        }
        std::vector<int> order = multiSortOrder(d.grid(), keys, ShownRows(d.grid(), nullptr), CellCollator(),
                                                NumberFormat::of(QLocale::system()));
        step = columnsteps::sort(d, std::move(order));
    } else if (kind == "dedupe" && r.size() == 2) {
        std::vector<int> columns;
        // Only the compared columns are in the record; the duplicate rows are looked for again.
        if (!journalfile::fromRuns(r[1], &columns))
            return badStep();
        step = columnsteps::removeRows(d, duplicateRows(d.grid(), ShownRows(d.grid(), nullptr), std::move(columns)));
    } else if (kind == "fill" && r.size() == 5) {
        std::vector<int> rows;
        // Checked first, since the fill reads the grid at these positions.
        if (n(2) < 0 || n(3) <= 0 || !rowsOf(d, r[4], &rows))
            return badStep();
        // The step's text key also tells which of the two fills it was, so renaming that key would
        // make old journals replay as Fill down.
        const bool series = r[1] == "stepfillseries";
        StringGrid::PackedCells cells = series ? fillSeriesCells(d.grid(), n(2), n(3), rows)
                                               : fillDownCells(d.grid(), n(2), n(3), rows);
        step = columnsteps::fill(d, key(1), n(2), n(3), std::move(rows), std::move(cells));
    } else if (kind == "split" && r.size() == 4) {
        if (n(1) < 0 || n(1) >= d.grid().ColCount())
            return badStep();
        SplitRule rule;
        rule.text = QString::fromUtf8(r[2]);
        rule.regex = r[3] == "1";
        SplitCells split = splitColumn(d.grid(), n(1), ShownRows(d.grid(), nullptr), rule);
        // A rule that splitColumn() could not use comes back as an error text, and no step is
        // built from it.
        if (!split.error.isEmpty())
            return badStep();
        step = columnsteps::split(d, n(1), std::move(split));
    } else if (kind == "splitcells" && r.size() >= 4) {
        // Unlike "split", this record carries the resulting cells from field 4 on, so no rule is
        // applied again. "joincells" relates to "join" in the same way.
        SplitCells split;
        split.cols = n(2);
        if (n(1) < 0 || n(1) >= d.grid().ColCount() || !rowsOf(d, r[3], &split.rows))
            return badStep();
        split.cells = packed(r, 4);
        step = columnsteps::split(d, n(1), std::move(split));
    } else if (kind == "join" && r.size() == 4) {
        // A join needs at least two columns, all inside the table: first column 3 and count 2 just
        // fit into 5 columns.
        if (n(1) < 0 || n(2) < 2 || n(1) + n(2) > d.grid().ColCount())
            return badStep();
        std::vector<int> rows = ShownRows::everyRow(d.grid(), nullptr).toVector();
        StringGrid::PackedCells joined = joinColumns(d.grid(), n(1), n(2), rows, r[3]);
        step = columnsteps::join(d, n(1), n(2), std::move(rows), std::move(joined));
    } else if (kind == "joincells" && r.size() >= 4) {
        std::vector<int> rows;
        if (n(1) < 0 || n(2) < 1 || n(1) + n(2) > d.grid().ColCount() || !rowsOf(d, r[3], &rows))
            return badStep();
        step = columnsteps::join(d, n(1), n(2), std::move(rows), packed(r, 4));
    } else if (kind == "moverows" && r.size() == 3) {
        std::vector<int> order = toNumbers(r[2]);
        // The order counts from the first moved row. With first row 4 and three numbers, rows 4 to
        // 6 move, so the table needs at least 7 rows.
        if (n(1) < 0 || !isPermutation(order) || n(1) + std::ssize(order) > d.grid().RowCount())
            return badStep();
        step = columnsteps::moveRows(d, n(1), std::move(order));
    } else if (kind == "movecols" && r.size() == 4) {
        step = columnsteps::moveColumns(d, n(1), n(2), n(3));
    } else if (kind == "lineend" && r.size() == 2) {
        const int end = n(1);
        // Setting the line end the table already has would change nothing, so such a record does
        // not fit this table.
        if (end < 0 || end > int(LineEnd::Cr) || LineEnd(end) == d.lineEnd())
            return badStep();
        step = std::make_unique<LineEndStep>(d, LineEnd(end), u"steplineend");
    } else if (kind == "fixedrows" && r.size() == 2) {
        // The header row, set between steps: no step of its own.
        d.grid().setFixedRows(std::clamp(n(1), 0, 1));
        // Returns here because nothing was pushed, which the test at the end would take for a
        // failure.
        return {};
    } else if (kind == "goto" && r.size() == 2) {
        // The index may run from 0, with all steps undone, to count(), with all of them redone.
        // setIndex() runs the undos or redos in between. It returns early, since a jump to the
        // present index is no failure.
        const int index = n(1);
        if (index < 0 || index > d.undoStack().count())
            return badStep();
        d.undoStack().setIndex(index);
        return {};
    } else {
        return badStep();
    }
    if (step) {
        d.noteNextStep(r);
        d.push(std::move(step));
    }
    // A step that was journaled was pushed; one that pushes nothing now was
    // taken on another table.
    if (d.undoStack().count() == stepsBefore && d.undoStack().index() == indexBefore)
        return badStep();
    return {};
}

RecoveryJournal::RecoveryJournal(TableDocument &document, QObject *parent) : QObject(parent), m_document(document)
{
    connect(&document, &TableDocument::stepJournaled, this, &RecoveryJournal::record);
    connect(&document.undoStack(), &QUndoStack::indexChanged, this, &RecoveryJournal::indexMoved);
    connect(&document, &TableDocument::sourceChanged, this, &RecoveryJournal::restart);
    // The header row is no step, but the steps after it read it (a sort
    // leaves it in place).
    connect(&document.grid(), &StringGrid::fixedRowsChanged, this, [this] {
        // With no journal open there is nothing to add: the header written at the next step takes
        // the row count as it is then.
        if (m_writer.isOpen())
            write({"fixedrows", number(m_document.grid().FixedRows())});
    });
    m_sync.setSingleShot(true);
    m_sync.setInterval(SyncMs);
    connect(&m_sync, &QTimer::timeout, this, &RecoveryJournal::flush);
}

RecoveryJournal::~RecoveryJournal()
{
    // A journal of unsaved steps outlives the window only when the program
    // ends without asking (a crash leaves it the same way); a table back at
    // its saved state leaves nothing to recover.
    if (!m_detached && !m_document.isModified())
        m_writer.remove();
    flush();
}

QString RecoveryJournal::folder()
{
    return stateFolder() + QStringLiteral("recovery/");
}

void RecoveryJournal::flush()
{
    // This sync covers all that was written so far, so a waiting timer has no more to do. The next
    // record starts it again.
    m_sync.stop();
    if (const Result<void> synced = m_writer.sync(); !synced)
        emit failed(synced.error());
}

// Stops journaling but leaves the file on disk for a later recovery. The sync comes before the
// close so that the last steps are in it, and m_detached then keeps the destructor and restart()
// from removing it.
void RecoveryJournal::detach()
{
    flush();
    m_writer.close();
    m_detached = true;
}

// Ends journaling as detach() does, but deletes the journal, so its steps are not offered for
// recovery.
void RecoveryJournal::discard()
{
    m_sync.stop();
    m_writer.remove();
    // The table no longer follows from a journal; nothing more is kept
    // until it is replaced or saved.
    m_detached = true;
}

// Runs when the document's source changes. The old records belong to the former source, so their
// journal goes, unless it was detached to be kept. The next step then begins a new one.
void RecoveryJournal::restart()
{
    m_sync.stop();
    if (!m_detached)
        m_writer.remove();
    m_writer.close();
    m_detached = false;
}

// Appends one record and creates the journal first if none is open, so a table without steps
// leaves no file behind. A step is journaled before its push moves the index, which is why the
// index still equals cleanIndex() for the first step. A failure is reported through failed() and
// the record is given up.
void RecoveryJournal::write(const JournalRecord &record)
{
    if (!m_writer.isOpen()) {
        if (m_detached)
            return;
        // A journal replays onto the file as read or saved: a table that was
        // taken away from it by undo before its first step cannot be kept.
        if (m_document.undoStack().index() != m_document.undoStack().cleanIndex()) {
            m_detached = true;
            return;
        }
        QDir().mkpath(folder());
        const FileSource &source = m_document.source();
        const QString &file = source.path;
        // Only a file that is still the one read proves the table: a file
        // changed since gets no hash, and the journal never recovers onto it.
        const QByteArray hash = !file.isEmpty() && FileSource::of(file) == source ? journalfile::versionHash(file)
                                                                                    : QByteArray();
        // The hash only turns the path into a short name of fixed length, its first 16 hex digits.
        // Process id and time in milliseconds keep apart the journals of one file made by
        // different windows or program runs.
        const QByteArray tag = file.isEmpty()
                                   ? QByteArrayLiteral("untitled")
                                   : QCryptographicHash::hash(file.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
        const QString name = QStringLiteral("%1-%2-%3%4")
                                 .arg(QString::fromLatin1(tag))
                                 .arg(QCoreApplication::applicationPid())
                                 .arg(QDateTime::currentMSecsSinceEpoch())
                                 .arg(QLatin1String(Ending));
        // recover() and encodingOf() read these fields by position: 5 is the hash, 6 the
        // separator, 8 to 11 the encoding and 12 the header row. A change of order or number has
        // to be made there too, along with HeaderFields and Version.
        const JournalRecord header{HeaderKind,
                                   file.toUtf8(),
                                   number(source.size),
                                   number(source.modified.isValid() ? source.modified.toMSecsSinceEpoch() : -1),
                                   number(qint64(source.inode)),
                                   hash,
                                   QByteArray(1, m_document.Separator()),
                                   Version,
                                   encodingFields(m_document.encoding()),
                                   m_document.encoding().legacyName,
                                   m_document.encoding().utf16WithoutBom ? "1" : "0",
                                   number(int(m_document.encoding().mix)),
                                   number(m_document.grid().FixedRows())};
        if (const Result<void> created = m_writer.create(folder() + name, header); !created) {
            emit failed(created.error());
            return;
        }
    }
    if (const Result<void> appended = m_writer.append(record); !appended) {
        emit failed(appended.error());
        return;
    }
    // A running timer is not started anew, so a steady flow of steps cannot keep putting the sync
    // off.
    if (!m_sync.isActive())
        m_sync.start();
}

void RecoveryJournal::record(const JournalRecord &record)
{
    write(record);
}

void RecoveryJournal::indexMoved(int index)
{
    // Undo and redo; a push moves the index for the step already written.
    if (m_document.pushing())
        return;
    // Without a journal, leaving the clean index means that the table has moved away from its file
    // with no record of it. If the clean index is 5 and an undo leads to 4, journaling stops;
    // going back to 5 does not resume it, only restart() does.
    if (!m_writer.isOpen()) {
        if (index != m_document.undoStack().cleanIndex())
            m_detached = true;
        return;
    }
    // Holds the index reached, so one record covers a jump over several steps.
    write({"goto", number(index)});
}

std::vector<RecoveryJournal::LeftOver> RecoveryJournal::leftOvers()
{
    std::vector<LeftOver> found;
    const QDir dir(folder());
    // Sorting by time puts the newest first; Reversed turns that round, so the oldest journal is
    // offered first.
    const QStringList names =
        dir.entryList({QStringLiteral("*") + QLatin1String(Ending)}, QDir::Files, QDir::Time | QDir::Reversed);
    for (const QString &name : names) {
        const QString path = dir.filePath(name);
        // A live journal still belongs to a running window and must not be offered.
        if (JournalWriter::isLive(path))
            continue;
        const Result<journalfile::Contents> contents = journalfile::read(path);
        // Files that cannot be read as journals are passed over, not deleted. The version is not
        // looked at here, so a journal of another version is listed too and recover() reports it.
        if (!contents || contents->records.empty() || contents->records[0].size() < FirstHeaderFields
            || contents->records[0][0] != HeaderKind)
            continue;
        found.push_back({path, QString::fromUtf8(contents->records[0][1])});
    }
    return found;
}

// Ends in one of three ways. An error means that the journal or its file could not be read. With
// newerVersion or fileChanged set, the document has not been touched and the journal stays.
// Otherwise the steps were replayed, perhaps only in part, and the journal is deleted.
Result<RecoveryJournal::Recovered> RecoveryJournal::recover(TableDocument &document, const QString &journal)
{
    const Result<journalfile::Contents> contents = journalfile::read(journal);
    if (!contents)
        return contents.failed();
    const std::vector<JournalRecord> &records = contents->records;
    if (records.empty() || records[0].size() < FirstHeaderFields || records[0][0] != HeaderKind)
        return failure(QStringLiteral("%1 is no recovery journal.").arg(journal));
    const JournalRecord &header = records[0];
    // A first version's header names neither encoding nor header row: the
    // file is read as it is detected, in the window's header row.
    const bool first = header.size() == FirstHeaderFields;
    TextEncoding encoding;
    if (!first && (header.size() < HeaderFields || header[7] != Version || !encodingOf(header, &encoding))) {
        Recovered newer;
        newer.newerVersion = true;
        return newer;
    }
    const QString file = QString::fromUtf8(header[1]);
    Recovered recovered;
    recovered.damaged = contents->damaged;
    if (file.isEmpty()) {
        document.reset();
    } else {
        const FileSource now = FileSource::of(file);
        const QByteArray hash = header[5];
        // The cheap tests come first, so the file's contents are hashed only when size and time
        // agree. A header without a hash never matches.
        const bool same = !hash.isEmpty() && now.size == toNumber(header[2]) && now.modified.isValid()
                       && now.modified.toMSecsSinceEpoch() == toNumber(header[3])
                       && journalfile::versionHash(file) == hash;
        if (!same) {
            recovered.fileChanged = true;
            return recovered;
        }
        // The table must be split into the same columns as before, or the recorded column numbers
        // would point elsewhere. A separator without a known dialect leaves the choice to
        // sniffing.
        const CsvDialect *dialect = csvdialect::forSeparator(header[6].isEmpty() ? ';' : header[6][0]);
        const Result<void> opened = document.open(file, dialect ? dialect->rule : SeparatorRule::Sniff);
        if (!opened)
            return opened.failed();
        // The whole table has to be there before the replay, as the checks in replayStep() compare
        // against its row count.
        document.finishLoad();
        // Read again as it was read then (the user had chosen its encoding).
        if (!first && document.encoding() != encoding) {
            if (const Result<void> reopened = document.reopen(encoding); !reopened)
                return reopened.failed();
        }
    }
    // Set before the first step, because sorts and reorderings count their rows from below the
    // header.
    if (!first)
        document.grid().setFixedRows(int(std::clamp<qint64>(toNumber(header[12]), 0, 1)));
    // Starts at 1, since record 0 is the header. The first failure ends the replay, because each
    // later record assumes the table that the ones before it left. The steps count includes "goto"
    // and "fixedrows" records.
    for (std::size_t i = 1; i < records.size(); ++i) {
        if (!replayStep(document, records[i])) {
            recovered.incomplete = true;
            break;
        }
        ++recovered.steps;
    }
    QFile::remove(journal);
    return recovered;
}
