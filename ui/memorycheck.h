#pragma once

#include "table/sortgrid.h"

#include <QString>

#include <cstdint>

class CellCollator;
class LanguageTexts;
class Prompter;
class RowFilter;
class StringGrid;

// Commands whose memory grows with the table (sort, copy, paste, Clear,
// Replace All) estimate what they will hold at once and ask the memory budget before
// any work starts: an over-committed page is paid for with a kill, not an
// error. The estimates err on the large side.
namespace memorycheck {

// Bytes of text and number of cells in columns col..col+cols-1 of the view
// rows viewFrom..viewTo-1.
struct TextSize {
    std::uint64_t bytes = 0;
    std::uint64_t cells = 0;
};
TextSize textSize(const StringGrid &grid, const RowFilter &filter, int col, int cols, int viewFrom, int viewTo);

// Sort by column in the given order: the keys, the entries that order them,
// the new order and the undo step's copy of it.
std::uint64_t sortNeed(const StringGrid &grid, int column, const CellCollator &collator, SortOptions options);
// Copy: the tab-separated and the CSV text with the clipboard's wide copy.
std::uint64_t copyRangeNeed(const TextSize &range);
std::uint64_t copyCellNeed(std::uint64_t cellBytes);
// Paste of text: its bytes, the block of cells decoded from it and the undo
// step's copy of the cells it replaces (taken to be as large).
std::uint64_t pasteNeed(const QString &text);
// Clear: the undo step keeps the cleared cells' text.
std::uint64_t clearNeed(const TextSize &range);
// Replace All over cells that hold this much: every cell may change, and the
// step keeps the old text beside the new.
std::uint64_t replaceAllNeed(const TextSize &area);

// True when needed bytes are more than the budget gives; the user has then
// been told, in the caption "Varnelo", and the command must stop.
bool refuse(std::uint64_t needed, Prompter &prompter, const LanguageTexts &texts);

} // namespace memorycheck
