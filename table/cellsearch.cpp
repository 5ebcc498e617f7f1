#include "table/cellsearch.h"

#include "base/textcodec.h"
#include "table/rowfilter.h"
#include "table/rowscan.h"
#include "table/stringgrid.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <thread>

namespace {

bool isPrintable(char c)
{
    return c >= 0x20 && c <= 0x7E;
}

bool isPrintableAscii(QByteArrayView text)
{
    for (char c : text) {
        if (!isPrintable(c))
            return false;
    }
    return true;
}

char foldAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

// Case-insensitive search of a lowered ASCII needle in bytes. ASCII bytes
// stand for the same characters in UTF-8 and in Windows-1252, so this holds
// for every cell.
qsizetype indexOfFolded(QByteArrayView hay, QByteArrayView folded, qsizetype from = 0)
{
    const qsizetype n = folded.size();
    if (n == 0)
        return from <= hay.size() ? from : -1;
    const char first = folded[0];
    const char upper = (first >= 'a' && first <= 'z') ? static_cast<char>(first - 32) : first;
    for (qsizetype i = from; i + n <= hay.size(); ++i) {
        const char c = hay[i];
        if (c != first && c != upper)
            continue;
        qsizetype k = 1;
        while (k < n && foldAscii(hay[i + k]) == folded[k])
            ++k;
        if (k == n)
            return i;
    }
    return -1;
}

// Runs work(from, to, part) over [0, n) on two threads when n is large.
template<typename Work>
void splitRows(int n, Work work)
{
    constexpr int kParallelFrom = 20000;
    if (n < kParallelFrom || std::thread::hardware_concurrency() < 2) {
        work(0, n, 0);
        return;
    }
    const int mid = n / 2;
    std::thread second([&] { work(mid, n, 1); });
    work(0, mid, 0);
    second.join();
}

// UTF-8 bytes one UTF-16 unit of a valid UTF-8 text came from (a surrogate
// pair counts 2 + 2).
int utf8Length(char16_t unit)
{
    if (unit < 0x80)
        return 1;
    if (unit < 0x800)
        return 2;
    if (unit >= 0xD800 && unit <= 0xDFFF)
        return 2;
    return 3;
}

// Inserts a pattern's groups into a replacement text.
QString expandGroups(const QString &replacement, const QRegularExpressionMatch &match)
{
    QString out;
    out.reserve(replacement.size());
    for (qsizetype i = 0; i < replacement.size(); ++i) {
        const QChar c = replacement[i];
        if ((c == u'\\' || c == u'$') && i + 1 < replacement.size()) {
            const QChar next = replacement[i + 1];
            if (next == c) {
                out += c;
                ++i;
                continue;
            }
            if (next.isDigit() && next.unicode() < 0x80) {
                int group = next.digitValue();
                qsizetype used = 1;
                if (i + 2 < replacement.size() && replacement[i + 2].unicode() < 0x80 && replacement[i + 2].isDigit()
                    && group * 10 + replacement[i + 2].digitValue() <= match.lastCapturedIndex()) {
                    group = group * 10 + replacement[i + 2].digitValue();
                    used = 2;
                }
                out += match.captured(group);
                i += used;
                continue;
            }
        }
        out += c;
    }
    return out;
}

} // namespace

CellMatcher::CellMatcher(const QString &text, SearchOptions options, const CellCollator &collator)
    : m_text(text), m_options(options), m_collator(collator)
{
    m_bytes = textcodec::encodeTyped(text);
    m_ascii = textcodec::isAscii(m_bytes);
    if (m_ascii) {
        m_folded = m_bytes;
        for (char &c : m_folded)
            c = foldAscii(c);
    }
    if (options.regex) {
        m_mode = Mode::Pattern;
        const QString pattern = options.wholeCell ? QStringLiteral("\\A(?:%1)\\z").arg(text) : text;
        QRegularExpression::PatternOptions flags = QRegularExpression::UseUnicodePropertiesOption;
        if (!options.matchCase)
            flags |= QRegularExpression::CaseInsensitiveOption;
        m_regex = QRegularExpression(pattern, flags);
        m_valid = m_regex.isValid();
        if (!m_valid)
            m_error = QRegularExpression(text).errorString();
    } else if (!options.wholeCell) {
        m_mode = Mode::Contains;
    } else {
        m_mode = options.matchCase ? Mode::ExactWhole : Mode::CollateWhole;
    }
    // Printable ASCII compares as plain case-insensitive text in most
    // locales; the collator says whether this is one of them.
    m_fastCollate = m_mode == Mode::CollateWhole && isPrintableAscii(m_bytes) && !m_bytes.isEmpty()
        && m_collator.asciiFastEquals();
}

CellMatcher::CellMatcher(const CellMatcher &other)
    : m_text(other.m_text), m_options(other.m_options), m_collator(other.m_collator), m_mode(other.m_mode),
      m_bytes(other.m_bytes), m_folded(other.m_folded), m_ascii(other.m_ascii),
      m_fastCollate(other.m_fastCollate), m_valid(other.m_valid), m_error(other.m_error)
{
    // A pattern of its own, so that two threads never share one.
    if (m_mode == Mode::Pattern)
        m_regex = QRegularExpression(other.m_regex.pattern(), other.m_regex.patternOptions());
}

bool CellMatcher::collatorEquals(QByteArrayView cell) const
{
    if (cell.size() > kAnswerBytes)
        return m_collator.equals(cell, m_bytes);
    if (!m_answers)
        m_answers = std::make_unique<Answer[]>(kAnswers);
    std::uint64_t hash = 0xCBF29CE484222325ull;
    for (const char c : cell)
        hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001B3ull;
    Answer &slot = m_answers[(hash ^ (hash >> 29)) % kAnswers];
    if (slot.length == cell.size() && std::memcmp(slot.bytes, cell.data(), static_cast<std::size_t>(cell.size())) == 0)
        return slot.equal;
    slot.equal = m_collator.equals(cell, m_bytes);
    slot.length = static_cast<std::uint8_t>(cell.size());
    std::memcpy(slot.bytes, cell.data(), static_cast<std::size_t>(cell.size()));
    return slot.equal;
}

bool CellMatcher::collateEquals(QByteArrayView cell) const
{
    if (!m_fastCollate)
        return collatorEquals(cell);
    // Most cells are turned down by their length or their first byte
    // without looking at the rest.
    const qsizetype n = m_bytes.size();
    if (cell.size() == n) {
        if (isPrintableAscii(cell)) {
            for (qsizetype i = 0; i < n; ++i) {
                if (foldAscii(cell[i]) != m_folded[i])
                    return false;
            }
            return true;
        }
        return collatorEquals(cell);
    }
    if (!cell.isEmpty() && isPrintable(cell[0]) && foldAscii(cell[0]) != m_folded[0])
        return false;
    if (isPrintableAscii(cell))
        return false;
    return collatorEquals(cell);
}

bool CellMatcher::contains(QByteArrayView cell) const
{
    if (m_ascii) {
        if (m_options.matchCase)
            return cell.indexOf(QByteArrayView(m_bytes)) >= 0;
        return indexOfFolded(cell, m_folded) >= 0;
    }
    // A text with other characters than ASCII is not in an ASCII cell.
    if (textcodec::isAscii(cell))
        return false;
    if (m_options.matchCase && textcodec::isValidUtf8(cell))
        return cell.indexOf(QByteArrayView(m_bytes)) >= 0;
    return textcodec::decodeCell(cell).contains(m_text, m_options.matchCase ? Qt::CaseSensitive
                                                                            : Qt::CaseInsensitive);
}

bool CellMatcher::matches(QByteArrayView cell) const
{
    switch (m_mode) {
    case Mode::CollateWhole:
        return collateEquals(cell);
    case Mode::ExactWhole:
        if (cell == QByteArrayView(m_bytes))
            return true;
        // The same text in other bytes only where the cell is not UTF-8.
        return !textcodec::isValidUtf8(cell) && textcodec::decodeCell(cell) == m_text;
    case Mode::Contains:
        return contains(cell);
    case Mode::Pattern:
        return m_valid && m_regex.match(textcodec::decodeCell(cell)).hasMatch();
    }
    return false;
}

std::vector<CellMatcher::Hit> CellMatcher::hits(const QString &text, const QString &replacement) const
{
    std::vector<Hit> out;
    if (m_mode == Mode::Pattern) {
        auto it = m_regex.globalMatch(text);
        while (it.hasNext()) {
            const QRegularExpressionMatch match = it.next();
            out.push_back({match.capturedStart(), match.capturedLength(), expandGroups(replacement, match)});
        }
        return out;
    }
    if (m_text.isEmpty())
        return out;
    const Qt::CaseSensitivity cs = m_options.matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive;
    for (qsizetype at = text.indexOf(m_text, 0, cs); at >= 0; at = text.indexOf(m_text, at + m_text.size(), cs))
        out.push_back({at, m_text.size(), replacement});
    return out;
}

std::optional<QByteArray> CellMatcher::replaced(QByteArrayView cell, const QString &replacement) const
{
    if (!m_valid || !matches(cell))
        return std::nullopt;
    if (m_mode == Mode::CollateWhole || m_mode == Mode::ExactWhole)
        return textcodec::encodeTyped(replacement);
    const QString text = textcodec::decodeCell(cell);
    const std::vector<Hit> found = hits(text, replacement);
    if (found.empty())
        return std::nullopt;
    // Text that is not UTF-8 was read as Windows-1252, one unit a byte; the
    // inserted text follows that reading where it can.
    const bool utf8 = textcodec::isValidUtf8(cell);
    auto encode = [&](const QString &with) {
        QByteArray bytes = textcodec::encodeTyped(with);
        if (!utf8) {
            bool lossy = false;
            QByteArray legacy = textcodec::toWindows1252(bytes, &lossy);
            if (!lossy)
                return legacy;
        }
        return bytes;
    };
    QByteArray out;
    out.reserve(cell.size() + 16);
    qsizetype unit = 0; // position in text
    qsizetype byte = 0; // the same position in cell
    // UTF-8 decoding drops a leading byte order mark.
    if (utf8 && cell.startsWith("\xEF\xBB\xBF") && !text.startsWith(QChar(0xFEFF))) {
        byte = 3;
        out.append(cell.first(3));
    }
    auto advanceTo = [&](qsizetype target) {
        const qsizetype from = byte;
        while (unit < target) {
            byte += utf8 ? utf8Length(text[unit].unicode()) : 1;
            ++unit;
        }
        return cell.sliced(from, byte - from);
    };
    for (const Hit &hit : found) {
        out.append(advanceTo(hit.start));
        out.append(encode(hit.with));
        advanceTo(hit.start + hit.length);
    }
    out.append(cell.sliced(byte));
    return out;
}

namespace {

// The place of a cell in the area's search order, counted from the cell
// after (or, backwards, before) the start: smaller is found first.
struct Ranker {
    std::int64_t rows;
    std::int64_t total;
    std::int64_t start;
    bool forward;
    std::int64_t operator()(int colOffset, int rowOffset) const
    {
        const std::int64_t pos = colOffset * rows + rowOffset;
        return forward ? (pos - start - 1 + total) % total : (start - 1 - pos + total) % total;
    }
};

} // namespace

namespace {

// The first match in column order over every row. Rows are read whole
// (cheap), each half of them on its own thread, keeping the match that comes
// first in column order.
std::optional<FoundCell> firstInAllRows(const StringGrid &grid, const CellMatcher &matcher)
{
    struct Best {
        int col;
        int row = -1;
        // Which of two matches comes first (column by column, top to bottom).
        static const Best &first(const Best &a, const Best &b)
        {
            if (b.row < 0)
                return a;
            if (a.row < 0)
                return b;
            return b.col < a.col || (b.col == a.col && b.row < a.row) ? b : a;
        }
    };
    const int rows = grid.RowCount();
    auto scan = [&](int from, int to, Best &out) {
        const CellMatcher own(matcher);
        std::vector<QByteArrayView> views;
        for (int r = from; r < to && out.col > 0; ++r) {
            grid.prefetchAhead(r);
            grid.rowViews(r, out.col, views);
            for (int c = 0; c < out.col; ++c) {
                if (own.matches(views[static_cast<std::size_t>(c)])) {
                    out = {c, r};
                    break;
                }
            }
        }
    };
    Best found{grid.ColCount()};
    bool done = false;
    if (rowscan::scattered(grid, 0, rows)) {
        // The first rows in display order, so that a match near the top is
        // found at once; the rest in the order of memory, where a match only
        // counts in a column left of any found so far.
        constexpr int kHeadRows = 1 << 14;
        const int from = std::min(rows / 16, kHeadRows);
        scan(0, from, found);
        done = found.col == 0 || from == rows;
        if (!done) {
            const int cols = found.col;
            Best parts[2] = {found, found};
            const CellMatcher copies[2] = {CellMatcher(matcher), CellMatcher(matcher)};
            done = rowscan::scanInMemoryOrder(grid, from, rows, cols, [&](int part, int r, const QByteArrayView *views) {
                Best &best = parts[part];
                // Rows come out of order: in the column of the best match so
                // far, only a row above it still counts.
                const int last = std::min(best.col, cols - 1);
                for (int c = 0; c <= last; ++c) {
                    if (c == best.col && r > best.row)
                        break;
                    if (copies[part].matches(views[c])) {
                        best = {c, r};
                        break;
                    }
                }
            });
            found = Best::first(Best::first(found, parts[0]), parts[1]);
        }
    }
    if (!done) {
        // Rows the head scan read hold no match left of the one it found.
        Best best[2] = {found, found};
        if (rows >= 20000 && std::thread::hardware_concurrency() > 1) {
            std::thread second([&] { scan(rows / 2, rows, best[1]); });
            scan(0, rows / 2, best[0]);
            second.join();
        } else {
            scan(0, rows, best[0]);
        }
        found = Best::first(best[0], best[1]);
    }
    if (found.row < 0)
        return std::nullopt;
    return FoundCell{found.col, found.row, false};
}

} // namespace

std::optional<FoundCell> findNextCell(const StringGrid &grid, const RowFilter *filter, const SearchArea &area,
                                      const CellMatcher &matcher, int col, int viewRow, bool forward)
{
    const int cols = area.colTo - area.colFrom;
    const int rows = area.rowTo - area.rowFrom;
    if (cols <= 0 || rows <= 0 || !matcher.isValid())
        return std::nullopt;
    const int startCol = std::clamp(col, area.colFrom, area.colTo - 1) - area.colFrom;
    const int startRow = std::clamp(viewRow, area.rowFrom, area.rowTo - 1) - area.rowFrom;
    const Ranker rank{rows, std::int64_t(cols) * rows, std::int64_t(startCol) * rows + startRow, forward};
    constexpr std::int64_t kNone = std::numeric_limits<std::int64_t>::max();
    std::int64_t best[2] = {kNone, kNone};
    const CellMatcher copies[2] = {CellMatcher(matcher), CellMatcher(matcher)};
    const auto visit = [&](int part, int r, const QByteArrayView *views) {
        for (int c = 0; c < cols; ++c) {
            if (copies[part].matches(views[area.colFrom + c]))
                best[part] = std::min(best[part], rank(c, r - area.rowFrom));
        }
    };
    if (filter || !rowscan::scattered(grid, area.rowFrom, area.rowTo)
        || !rowscan::scanInMemoryOrder(grid, area.rowFrom, area.rowTo, area.colTo, visit)) {
        splitRows(rows, [&](int from, int to, int part) {
            const CellMatcher own(matcher);
            std::vector<QByteArrayView> views;
            std::int64_t mine = kNone;
            for (int r = from; r < to; ++r) {
                const int docRow = filter ? filter->documentRow(area.rowFrom + r) : area.rowFrom + r;
                if (!filter)
                    grid.prefetchAhead(docRow);
                grid.rowViews(docRow, area.colTo, views);
                for (int c = 0; c < cols; ++c) {
                    if (own.matches(views[static_cast<std::size_t>(area.colFrom + c)]))
                        mine = std::min(mine, rank(c, r));
                }
            }
            best[part] = mine;
        });
    }
    const std::int64_t found = std::min(best[0], best[1]);
    if (found == kNone)
        return std::nullopt;
    const std::int64_t total = std::int64_t(cols) * rows;
    const std::int64_t pos = forward ? (rank.start + 1 + found) % total : (rank.start - 1 - found + 2 * total) % total;
    FoundCell cell;
    cell.col = area.colFrom + static_cast<int>(pos / rows);
    cell.viewRow = area.rowFrom + static_cast<int>(pos % rows);
    cell.wrapped = forward ? pos <= rank.start : pos >= rank.start;
    return cell;
}

std::vector<CellChange> replaceAllCells(const StringGrid &grid, const RowFilter *filter, const SearchArea &area,
                                        const CellMatcher &matcher, const QString &replacement)
{
    const int rows = area.rowTo - area.rowFrom;
    if (area.colTo <= area.colFrom || rows <= 0 || !matcher.isValid())
        return {};
    std::vector<CellChange> parts[2];
    const CellMatcher copies[2] = {CellMatcher(matcher), CellMatcher(matcher)};
    const auto visit = [&](int part, int r, const QByteArrayView *views) {
        for (int c = area.colFrom; c < area.colTo; ++c) {
            auto text = copies[part].replaced(views[c], replacement);
            if (text && QByteArrayView(*text) != views[c])
                parts[part].push_back({c, r, std::move(*text)});
        }
    };
    if (!filter && rowscan::scattered(grid, area.rowFrom, area.rowTo)
        && rowscan::scanInMemoryOrder(grid, area.rowFrom, area.rowTo, area.colTo, visit)) {
        // Back into row order, as the other path gives them.
        std::vector<CellChange> all = std::move(parts[0]);
        all.insert(all.end(), std::make_move_iterator(parts[1].begin()), std::make_move_iterator(parts[1].end()));
        std::sort(all.begin(), all.end(),
                  [](const CellChange &a, const CellChange &b) { return a.row != b.row ? a.row < b.row : a.col < b.col; });
        return all;
    }
    splitRows(rows, [&](int from, int to, int part) {
        const CellMatcher own(matcher);
        std::vector<QByteArrayView> views;
        for (int r = from; r < to; ++r) {
            const int docRow = filter ? filter->documentRow(area.rowFrom + r) : area.rowFrom + r;
            if (!filter)
                grid.prefetchAhead(docRow);
            grid.rowViews(docRow, area.colTo, views);
            for (int c = area.colFrom; c < area.colTo; ++c) {
                const QByteArrayView cell = views[static_cast<std::size_t>(c)];
                auto text = own.replaced(cell, replacement);
                if (text && QByteArrayView(*text) != cell)
                    parts[part].push_back({c, docRow, std::move(*text)});
            }
        }
    });
    std::vector<CellChange> all = std::move(parts[0]);
    all.insert(all.end(), std::make_move_iterator(parts[1].begin()), std::make_move_iterator(parts[1].end()));
    return all;
}

std::optional<FoundCell> findFirstCell(const StringGrid &grid, const RowFilter *filter, const CellMatcher &matcher)
{
    if (!matcher.isValid())
        return std::nullopt;
    if (!filter || !filter->isActive())
        return firstInAllRows(grid, matcher);
    // From the last visible cell forwards: the first one comes next.
    const SearchArea area{0, grid.ColCount(), 0, filter->viewRowCount(grid.RowCount())};
    std::optional<FoundCell> found = findNextCell(grid, filter, area, matcher, area.colTo - 1, area.rowTo - 1, true);
    if (found)
        found->wrapped = false;
    return found;
}
