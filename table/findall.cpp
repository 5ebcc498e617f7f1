/*
 * Finds the cells a CellMatcher accepts, and cuts a one-line excerpt around a match. findAllCells
 * reads the rows in memory order when they lie scattered, and sorts the hits afterwards, or else
 * in display order over two halves. Either way each half has its own Part and its own copy of the
 * matcher, so the halves share no list or counter. Counting goes on past the limit, listing stops
 * there. matchContext looks at a single cell and uses nothing of the search.
 */
#include "table/findall.h"

#include "base/textcodec.h"
#include "table/cellsearch.h"
#include "table/rowscan.h"
#include "table/shownrows.h"
#include "table/stringgrid.h"
#include "table/twohalves.h"

#include <QRegularExpression>

#include <algorithm>

FindAllResult findAllCells(const StringGrid &grid, const ShownRows &rows, int colFrom, int colTo,
                           const CellMatcher &matcher, std::size_t limit)
{
    FindAllResult result;
    colFrom = std::max(colFrom, 0);
    colTo = std::min(colTo, grid.ColCount());
    const int n = rows.size();
    if (colFrom >= colTo || n == 0 || !matcher.isValid())
        return result;
    // What one half has found. Neither half knows how many hits the other has, so each may list up
    // to the full limit, and the surplus is dealt with when the two are joined.
    struct Part {
        std::vector<CellHit> hits;
        std::int64_t count = 0;
    };
    Part parts[2];
    auto note = [&](Part &part, int col, int row) {
        ++part.count;
        if (part.hits.size() < limit)
            part.hits.push_back({col, row});
    };
    bool done = false;
    // The scan takes a plain range of grid rows, so only a contiguous list can go this way.
    if (rows.contiguous() && rowscan::scattered(grid, rows[0], rows[0] + n)) {
        const CellMatcher copies[2] = {CellMatcher(matcher), CellMatcher(matcher)};
        // Rows come in no useful order, so which hits are the first is only
        // known once they are sorted; with more than the limit in one half
        // the rows are read again in display order instead.
        bool overflow = false;
        const auto stride = static_cast<std::ptrdiff_t>(colTo);
        done = rowscan::scanInMemoryOrder(grid, rows[0], rows[0] + n, colTo,
                                          [&](int half, const int *rowsRead, int count, const QByteArrayView *views) {
                                              Part &part = parts[half];
                                              for (int i = 0; i < count; ++i) {
                                                  // Each row has colTo views, counted from column 0:
                                                  // with colTo 5 the row at i = 2 starts at view 10,
                                                  // and row[c] is column c itself.
                                                  const QByteArrayView *row = views + i * stride;
                                                  for (int c = colFrom; c < colTo; ++c) {
                                                      const int hit = copies[half].firstMatch(row + c, colTo - c, 1);
                                                      if (hit < 0)
                                                          break;
                                                      // The hit is a distance from c: with c at 2 and a
                                                      // hit of 3, column 5 is noted and the loop goes on
                                                      // at 6.
                                                      c += hit;
                                                      note(part, c, rowsRead[i]);
                                                  }
                                              }
                                          });
        // While the total is within the limit, neither half has dropped a hit, so the joined lists
        // are complete.
        overflow = parts[0].count + parts[1].count > static_cast<std::int64_t>(limit);
        if (done && !overflow) {
            for (Part &part : parts)
                result.hits.insert(result.hits.end(), part.hits.begin(), part.hits.end());
            std::sort(result.hits.begin(), result.hits.end(),
                      [](const CellHit &a, const CellHit &b) { return a.row != b.row ? a.row < b.row : a.col < b.col; });
            if (result.hits.size() > limit)
                result.hits.resize(limit);
            result.count = parts[0].count + parts[1].count;
            return result;
        }
        // The pass below starts from the first row again, and hits left from this scan would be
        // counted twice.
        parts[0] = {};
        parts[1] = {};
    }
    onTwoHalves(n, 20000, [&](int half, int from, int to) {
        const CellMatcher own(matcher);
        std::vector<QByteArrayView> views;
        StringGrid::RowCursor cursor;
        // A wide row a stretch of cells at a time, not a view of each at once.
        constexpr int kStretch = 1024;
        for (int i = from; i < to; ++i) {
            const int row = rows[i];
            grid.prefetchAhead(row);
            // Up to 4096 columns are read in one go; 5000 columns take four stretches of 1024 and
            // one of 904.
            const int step = colTo - colFrom > 4 * kStretch ? kStretch : colTo - colFrom;
            for (int c0 = colFrom; c0 < colTo; c0 += step) {
                const int n = std::min(step, colTo - c0);
                views.resize(static_cast<std::size_t>(n));
                grid.rowViews(row, c0, n, views.data(), cursor);
                for (int c = 0; c < n; ++c) {
                    const int hit = own.firstMatch(views.data() + c, n - c, 1);
                    if (hit < 0)
                        break;
                    c += hit;
                    note(parts[half], c0 + c, row);
                }
            }
        }
    });
    result.count = parts[0].count + parts[1].count;
    result.hits = std::move(parts[0].hits);
    // Half 0 holds the earlier rows, so appending keeps display order without a sort. With a limit
    // of 10 and lists of 7 and 6, the first 3 of the second are taken and the count still says 13.
    for (const CellHit &hit : parts[1].hits) {
        if (result.hits.size() >= limit)
            break;
        result.hits.push_back(hit);
    }
    return result;
}

QString matchContext(QByteArrayView cell, const CellMatcher &matcher, int around)
{
    QString text = textcodec::decodeCell(cell);
    // The whole text stands for the match until one is found. This stays so for whole-cell
    // matching, an empty search text, or a text in which nothing is found.
    qsizetype start = 0;
    qsizetype length = text.size();
    const SearchOptions options = matcher.options();
    if (!options.wholeCell && !matcher.text().isEmpty()) {
        const Qt::CaseSensitivity cs = options.matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive;
        if (options.regex) {
            const QRegularExpression pattern(matcher.text(), options.matchCase
                                                                 ? QRegularExpression::NoPatternOption
                                                                 : QRegularExpression::CaseInsensitiveOption);
            const QRegularExpressionMatch match = pattern.match(text);
            if (match.hasMatch()) {
                start = match.capturedStart();
                length = match.capturedLength();
            }
        } else {
            const qsizetype at = text.indexOf(matcher.text(), 0, cs);
            if (at >= 0) {
                start = at;
                length = matcher.text().size();
            }
        }
    }
    qsizetype from = std::max<qsizetype>(0, start - around);
    // An empty match, which a pattern such as x* can give, counts as one character. A match of 4
    // characters at 50 in a text of 200, with around 30, gives from 20 and to 84, so both ends get
    // an ellipsis.
    qsizetype to = std::min(text.size(), start + std::max<qsizetype>(length, 1) + around);
    // start is still 0 here, so the cell is cut to its first 2 * around characters, 60 by default.
    if (options.wholeCell)
        to = std::min(text.size(), from + 2 * qsizetype(around));
    QString shown = text.mid(from, to - from);
    for (QChar &c : shown) {
        if (c == u'\r' || c == u'\n' || c == u'\t')
            c = u' ';
    }
    if (from > 0)
        shown.prepend(u'\u2026');
    if (to < text.size())
        shown.append(u'\u2026');
    return shown;
}
