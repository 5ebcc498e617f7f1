#include "ui/memorycheck.h"

#include "base/memorybudget.h"
#include "language/languagetexts.h"
#include "table/rowfilter.h"
#include "table/stringgrid.h"
#include "ui/prompter.h"

#include <QByteArrayView>

#include <vector>

namespace memorycheck {
namespace {

// A cell in a vector of QByteArray: its header and the heap block's.
constexpr std::uint64_t CellOverhead = 48;

} // namespace

TextSize textSize(const StringGrid &grid, const RowFilter &filter, int col, int cols, int viewFrom, int viewTo)
{
    TextSize size;
    std::vector<QByteArrayView> views;
    for (int view = viewFrom; view < viewTo; ++view) {
        grid.rowViews(filter.documentRow(view), col + cols, views);
        for (int c = col; c < col + cols; ++c)
            size.bytes += std::uint64_t(views[std::size_t(c)].size());
        size.cells += std::uint64_t(cols);
    }
    return size;
}

std::uint64_t sortNeed(const StringGrid &grid, int column, const CellCollator &collator, SortOptions options)
{
    return sortMemoryNeed(grid, column, collator, options);
}

std::uint64_t copyRangeNeed(const TextSize &range)
{
    // Separators and quotes add at most about one byte per cell and a few
    // more for quoted text; the wide copy takes two bytes per byte.
    const std::uint64_t text = range.bytes + range.bytes / 8 + range.cells * 2;
    return text * 5;
}

std::uint64_t copyCellNeed(std::uint64_t cellBytes)
{
    // The cell's bytes, its wide text and the clipboard's copy of it.
    return cellBytes * 5;
}

std::uint64_t pasteNeed(const QString &text)
{
    const auto units = std::uint64_t(text.size());
    const auto cells = std::uint64_t(text.count(u'\t') + text.count(u'\n')) + 1;
    // Its UTF-8 bytes, the decoded cells and the undo copy.
    return units * 3 + cells * CellOverhead * 2;
}

std::uint64_t clearNeed(const TextSize &range)
{
    // The bytes and an end offset per cell, and a row number per row.
    return range.bytes + range.cells * (sizeof(qsizetype) + sizeof(int));
}

std::uint64_t replaceAllNeed(const TextSize &area)
{
    return area.bytes * 2 + area.cells * CellOverhead;
}

bool refuse(std::uint64_t needed, Prompter &prompter, const LanguageTexts &texts)
{
    const std::uint64_t room = memorybudget::available();
    if (needed <= room)
        return false;
    prompter.warning(QStringLiteral("Varnelo"),
                     language::fillIn(language::fillIn(texts.text(u"nomemory"), memorybudget::sizeText(needed)),
                                      memorybudget::sizeText(room)));
    return true;
}

} // namespace memorycheck
