/*
 * Takes a snapshot of a file table's read-failure state when constructed and compares it later, so
 * check fails just for faults that arose in between.
 */
#include "export/filereads.h"

#include "base/fileio.h"
#include "table/filetable.h"
#include "table/stringgrid.h"

FileReads::FileReads(const StringGrid &grid) : m_file(grid.fileTable())
{
    if (m_file) {
        m_unread = m_file->unreadPages();
        m_damaged = m_file->damaged();
    }
}

Result<void> FileReads::check(const QString &path) const
{
    if (!m_file || (m_file->unreadPages() == m_unread && m_file->damaged() == m_damaged))
        return {};
    // When both values changed, the damage is the fault reported.
    const Fault fault = m_file->damaged() != m_damaged ? Fault::ChangedWhileSaved : Fault::OutOfMemory;
    return failure(fileio::cannotCreateMessage(path, fileio::refusalReason(fault)), fault);
}
