/*
 * Splits one column's cells into several by a separator text or a regular expression, and joins
 * neighbouring columns into one. Both only read the grid and return new cells packed row by row:
 * one run of bytes, plus the offset where each cell ends. A split first collects each row's parts
 * in two halves, because the column count is known only once the widest row is, then packs the
 * halves in row order and pads shorter rows with empty cells.
 */
#include "table/splitjoin.h"

#include "base/textcodec.h"
#include "table/shownrows.h"
#include "table/twohalves.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

// A part of a cell as bytes in the cell's own encoding.
QByteArray encodedLike(QByteArrayView cell, const QString &part)
{
    const QByteArray utf8 = part.toUtf8();
    return textcodec::isValidUtf8(cell) ? utf8 : textcodec::toWindows1252(utf8);
}

// Parts are views of the cells where they are slices of them, else of texts
// kept in owned (whose bytes stay put as the vector grows).
struct Parts {
    std::vector<QByteArrayView> texts;
    std::vector<QByteArray> owned;
    // texts is flat, so a row's parts are found by summing the counts before it: with counts 2, 1,
    // 3 the third row starts at texts[3].
    std::vector<std::uint32_t> counts; // parts of each row
    int widest = 0;
};

// The last part takes the rest uncut: "a,b,c" with maxParts 2 gives "a" and "b,c". Neighbouring
// separators give an empty part, and an empty cell gives one empty part. The separator must not be
// empty, or from would stop advancing; splitColumn returns early for that.
void cutAtText(QByteArrayView cell, const QByteArray &utf8, const QByteArray &legacy, int maxParts,
               std::vector<QByteArrayView> &out)
{
    const QByteArrayView sep = legacy.isEmpty() || textcodec::isValidUtf8(cell) ? QByteArrayView(utf8)
                                                                                : QByteArrayView(legacy);
    qsizetype from = 0;
    int parts = 0;
    while (true) {
        const qsizetype at = parts + 1 < maxParts ? cell.indexOf(sep, from) : -1;
        if (at < 0) {
            out.push_back(cell.sliced(from));
            return;
        }
        out.push_back(cell.sliced(from, at - from));
        from = at + sep.size();
        ++parts;
    }
}

// With capture groups the pattern is matched once and each group becomes a part; without them its
// matches are the separators. A cell without a match stays whole, as a view of its original bytes.
void cutByPattern(QByteArrayView cell, const QRegularExpression &pattern, int maxParts, Parts &parts)
{
    auto keep = [&](QByteArray text) {
        parts.owned.push_back(std::move(text));
        parts.texts.push_back(parts.owned.back());
    };
    std::vector<QByteArrayView> &out = parts.texts;
    const QString text = textcodec::decodeCell(cell);
    const int groups = pattern.captureCount();
    if (groups > 0) {
        const QRegularExpressionMatch match = pattern.match(text);
        if (!match.hasMatch()) {
            out.push_back(cell);
            return;
        }
        for (int g = 1; g <= std::min(groups, maxParts); ++g)
            keep(encodedLike(cell, match.captured(g)));
        return;
    }
    qsizetype from = 0;
    QRegularExpressionMatchIterator it = pattern.globalMatch(text);
    int cuts = 0;
    while (it.hasNext() && cuts + 1 < maxParts) {
        const QRegularExpressionMatch match = it.next();
        // A pattern such as "x*" also matches between characters; such empty matches neither cut
        // nor count towards maxParts.
        if (match.capturedLength() == 0)
            continue;
        keep(encodedLike(cell, text.mid(from, match.capturedStart() - from)));
        from = match.capturedEnd();
        ++cuts;
    }
    if (cuts == 0)
        out.push_back(cell);
    else
        keep(encodedLike(cell, text.mid(from)));
}

} // namespace

SplitCells splitColumn(const StringGrid &grid, int column, const ShownRows &rows, const SplitRule &rule)
{
    SplitCells result;
    if (rule.text.isEmpty())
        return result;
    const int maxParts = std::max(rule.maxParts, 1);
    QRegularExpression pattern;
    if (rule.regex) {
        pattern = QRegularExpression(rule.text);
        if (!pattern.isValid()) {
            result.error = pattern.errorString();
            return result;
        }
    }
    const QByteArray utf8 = rule.text.toUtf8();
    bool lossy = false;
    // legacy stays empty when Windows-1252 cannot hold the separator or has the same bytes for it;
    // cutAtText then searches every cell for the UTF-8 form.
    QByteArray legacy = textcodec::toWindows1252(utf8, &lossy);
    if (lossy || legacy == utf8)
        legacy.clear();
    const int n = rows.size();
    Parts halves[2];
    // Each half fills only its own Parts, so the two share no vector. The packing below relies on
    // halves[0] holding the earlier rows.
    onTwoHalves(n, 20000, [&](int half, int from, int to) {
        Parts &p = halves[half];
        const QRegularExpression own = pattern;
        p.counts.reserve(static_cast<std::size_t>(to - from));
        p.texts.reserve(static_cast<std::size_t>(to - from) * 2);
        for (int i = from; i < to; ++i) {
            const std::size_t before = p.texts.size();
            const QByteArrayView cell = grid.cellView(column, rows[i]);
            if (rule.regex)
                cutByPattern(cell, own, maxParts, p);
            else
                cutAtText(cell, utf8, legacy, maxParts, p.texts);
            const auto count = static_cast<std::uint32_t>(p.texts.size() - before);
            p.counts.push_back(count);
            p.widest = std::max(p.widest, static_cast<int>(count));
        }
    });
    // A single capture group is worth a result even in one column, since it can change the text:
    // "([0-9]+)" turns "ab12" into "12".
    int cols = std::max(halves[0].widest, halves[1].widest);
    // Nothing to cut anywhere: every cell would only be copied.
    if (cols <= 1 && !(rule.regex && pattern.captureCount() == 1))
        return result;
    result.cols = cols;
    const bool header = grid.FixedRows() > 0;
    result.rows.reserve(static_cast<std::size_t>(n + (header ? 1 : 0)));
    result.cells.ends.reserve(result.rows.capacity() * static_cast<std::size_t>(cols));
    StringGrid::PackedCells &out = result.cells;
    if (header) {
        result.rows.push_back(0);
        const QByteArray name = grid.Cells(column, 0);
        for (int c = 0; c < cols; ++c) {
            if (!name.isEmpty())
                out.bytes += name + ' ' + QByteArray::number(c + 1);
            // An empty cell still needs its entry: it repeats the previous end, which keeps later
            // cells in their columns.
            out.ends.push_back(out.bytes.size());
        }
    }
    qsizetype bytes = out.bytes.size();
    for (const Parts &p : halves)
        for (const QByteArrayView &t : p.texts)
            bytes += t.size();
    out.bytes.reserve(bytes);
    int index = 0;
    for (const Parts &p : halves) {
        std::size_t t = 0;
        for (std::uint32_t count : p.counts) {
            result.rows.push_back(rows[index++]);
            for (int c = 0; c < cols; ++c) {
                if (static_cast<std::uint32_t>(c) < count)
                    out.bytes += p.texts[t + static_cast<std::size_t>(c)];
                out.ends.push_back(out.bytes.size());
            }
            t += count;
        }
    }
    return result;
}

// Empty cells keep their glue: "a", "" and "b" joined with "-" give "a--b".
StringGrid::PackedCells joinColumns(const StringGrid &grid, int col, int cols, const std::vector<int> &rows,
                                    QByteArrayView glue)
{
    StringGrid::PackedCells out;
    out.ends.reserve(rows.size());
    std::vector<QByteArrayView> views;
    for (int row : rows) {
        // The views are indexed from column 0, hence col + cols of them for a range that starts at
        // col.
        grid.rowViews(row, col + cols, views);
        for (int c = 0; c < cols; ++c) {
            if (c > 0)
                out.bytes += glue;
            out.bytes += views[static_cast<std::size_t>(col + c)];
        }
        out.ends.push_back(out.bytes.size());
    }
    return out;
}
