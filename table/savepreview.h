#pragma once

#include "table/csvfile.h"

#include <QByteArray>

#include <atomic>
#include <cstdint>
#include <vector>

class StringGrid;

// What a save of the grid in a format would write differently from the file
// the grid was read from, row by row, as the writer decides it (nothing is
// written). A row of the save that shows a row of the file is unchanged when
// its bytes are the file's, line end included (line end aside when the save
// changes the line end, and compared as text before the encoding when it
// changes the encoding); otherwise it is rewritten. Rows of the save that show
// no row of the file are added, rows of the file that the save leaves out are
// removed.
struct SavePreview {
    static constexpr std::size_t Listed = 1000;
    static constexpr qsizetype ShownBytes = 4096; // of each text kept for a list

    struct Row {
        std::int64_t fileRow = -1; // from 0; -1 for an added row
        std::int64_t saveRow = -1; // from 0; -1 for a removed row
        QByteArray oldText;        // without the line end, cut at ShownBytes
        QByteArray newText;
        bool lineEndOnly = false;  // the texts agree; only the line end differs
    };

    bool hasFile = false; // the grid was read from a file
    std::uint64_t fileRows = 0;
    std::uint64_t saveRows = 0;
    std::uint64_t unchanged = 0;
    std::uint64_t rewritten = 0;
    std::uint64_t added = 0;
    std::uint64_t removed = 0;
    // Rows of the file that the save puts in another order among the others
    // (their bytes aside): the fewest that would have to move.
    std::uint64_t moved = 0;
    // The first Listed of each.
    std::vector<Row> rewrittenRows;
    std::vector<Row> addedRows;
    std::vector<Row> removedRows;

    CsvFormat fileFormat; // separator, encoding and most common line end of the file
    CsvFormat saveFormat;
    bool separatorChanges() const { return hasFile && fileFormat.separator != saveFormat.separator; }
    bool encodingChanges() const;
    bool lineEndChanges() const { return hasFile && fileFormat.lineEnd != saveFormat.lineEnd; }
    bool changesNothing() const
    {
        return hasFile && rewritten == 0 && added == 0 && removed == 0 && moved == 0 && !separatorChanges()
            && !encodingChanges() && !lineEndChanges();
    }
};

// The preview of saveCsvFile(grid, path, format) over the grid's loaded file.
// Reads the grid only; safe on a worker thread while nothing changes it.
// Stops early once *cancel is set (the figures are then incomplete);
// *rowsDone follows how many of the grid's rows are done.
SavePreview previewSave(const StringGrid &grid, const CsvFormat &format, const std::atomic<bool> *cancel = nullptr,
                        std::atomic<std::int64_t> *rowsDone = nullptr);
