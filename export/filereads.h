#pragma once

#include "base/result.h"

#include <QString>

#include <cstdint>

class FileTable;
class StringGrid;

// An export of a table read from its file where it lies: rows of the file
// that could not be read for want of memory, or that another program changed
// meanwhile, would be written empty, so such an export fails instead (with
// the fault a save gives).
class FileReads final
{
public:
    // Notes how the grid's file has been read so far (nothing for a table
    // held in memory).
    explicit FileReads(const StringGrid &grid);
    // Fails when a read of the file has failed since, naming path.
    Result<void> check(const QString &path) const;

private:
    const FileTable *m_file = nullptr;
    std::uint64_t m_unread = 0;
    bool m_damaged = false;
};
