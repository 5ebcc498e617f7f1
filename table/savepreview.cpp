/*
 * Counts how a save's rows compare with the loaded file's, keeping samples of the differences.
 * previewSave fills in both formats, then hands a Tally to reportCsvRows, which reports the rows
 * through asRead, formatted and lfAdded. Each report of a file row marks that row as used and
 * feeds the order check. finish must run last, since it derives the moved and removed rows from
 * what those reports gathered.
 */
#include "table/savepreview.h"

#include "table/parsedtable.h"
#include "table/stringgrid.h"

#include <algorithm>

bool SavePreview::encodingChanges() const
{
    // The mark flag is compared on its own only when the file is UTF-16; without a loaded file
    // nothing counts as a change.
    const TextEncoding &a = fileFormat.encoding;
    const TextEncoding &b = saveFormat.encoding;
    const bool utf16 = a.kind == EncodingKind::Utf16LE || a.kind == EncodingKind::Utf16BE;
    return hasFile && (a != b || (utf16 && a.utf16WithoutBom != b.utf16WithoutBom));
}

namespace {

QByteArrayView withoutLineEnd(QByteArrayView line)
{
    // CRLF has to be tried first: with the single '\n' test ahead of it, "a\r\n" would keep its
    // '\r'. Only one line end is taken off.
    if (line.endsWith("\r\n"))
        return line.chopped(2);
    if (line.endsWith('\n') || line.endsWith('\r'))
        return line.chopped(1);
    return line;
}

QByteArray shown(QByteArrayView line)
{
    // The copy matters: the view may point into Tally's m_copy, which the next row overwrites. The
    // cut counts bytes, not characters.
    return withoutLineEnd(line).first(std::min(withoutLineEnd(line).size(), SavePreview::ShownBytes)).toByteArray();
}

class Tally final : public CsvRowReport
{
public:
    Tally(const StringGrid &grid, SavePreview &preview)
        : m_grid(grid), m_table(grid.loadedTable()), m_preview(preview),
          m_textOnly(preview.lineEndChanges())
    {
        // One bit per file row, rounded up to whole words: 65 rows take (65 + 63) / 64 = 2.
        if (m_table)
            m_used.assign(static_cast<std::size_t>((m_table->rowCount + 63) / 64), 0);
    }

    void asRead(int r, std::uint64_t physical, int count) override
    {
        m_preview.unchanged += static_cast<std::uint64_t>(count);
        for (int i = 0; i < count; ++i)
            use(physical + static_cast<std::uint64_t>(i));
        follow(physical, count);
        // Only the run's last row is remembered, for a following lfAdded: r 10, physical 40 and
        // count 3 leave row 12 and physical 42.
        m_last = {r + count - 1, physical + static_cast<std::uint64_t>(count) - 1, Kind::Unchanged};
    }

    void formatted(int r, QByteArrayView line) override
    {
        std::uint64_t p = 0;
        if (!m_grid.loadedOrigin(r, &p)) {
            ++m_preview.added;
            if (m_preview.addedRows.size() < SavePreview::Listed)
                m_preview.addedRows.push_back({-1, r, {}, shown(line), false});
            m_last = {r, 0, Kind::Added};
            return;
        }
        // Marked before the texts are compared, so that a rewritten row is not counted as removed
        // too.
        use(p);
        follow(p, 1);
        const QByteArrayView old = original(p);
        const bool sameText = withoutLineEnd(old) == withoutLineEnd(line);
        // When the save changes the line end, equal text is enough; otherwise a row whose line end
        // alone differs goes on to rewrite with sameText set.
        if (sameText && (m_textOnly || old == line)) {
            ++m_preview.unchanged;
            m_last = {r, p, Kind::Unchanged};
            return;
        }
        rewrite(r, p, old, line, sameText);
    }

    void lfAdded(int r) override
    {
        // Applies only to the row reported last, and only if it was counted unchanged. It then
        // passes from unchanged to rewritten, so the total stays the same; an added or rewritten
        // row is already counted.
        if (m_last.row != r || m_last.kind != Kind::Unchanged)
            return;
        --m_preview.unchanged;
        const QByteArrayView old = original(m_last.physical);
        rewrite(r, m_last.physical, old, old, true);
    }

    void finish()
    {
        // File rows followed as 0, 3, 1, 2, 4 end with four tails (0, 1, 2, 4), so 5 - 4 = 1 row
        // moved.
        m_preview.moved = m_followed - m_tails.size();
        if (!m_table)
            return;
        for (std::uint64_t p = 0; p < m_table->rowCount; ++p) {
            if (m_used[p / 64] >> (p % 64) & 1)
                continue;
            ++m_preview.removed;
            if (m_preview.removedRows.size() < SavePreview::Listed)
                m_preview.removedRows.push_back({static_cast<std::int64_t>(p), -1, shown(original(p)), {}, false});
        }
    }

private:
    enum class Kind { None, Unchanged, Rewritten, Added };
    struct Last {
        int row = -1;
        std::uint64_t physical = 0;
        Kind kind = Kind::None;
    };

    void rewrite(int r, std::uint64_t p, QByteArrayView old, QByteArrayView line, bool sameText)
    {
        // The count goes on after the list is full at Listed rows.
        ++m_preview.rewritten;
        if (m_preview.rewrittenRows.size() < SavePreview::Listed)
            m_preview.rewrittenRows.push_back({static_cast<std::int64_t>(p), r, shown(old), shown(line), sameText});
        m_last = {r, p, Kind::Rewritten};
    }

    // Row 70 is bit 6 of word 1.
    void use(std::uint64_t p) { m_used[p / 64] |= std::uint64_t(1) << (p % 64); }

    // The file's rows in the order the save shows them: the longest rising
    // run of them stays, the others move (patience sorting, a run at a time
    // while rows keep their order).
    void follow(std::uint64_t physical, int count)
    {
        m_followed += static_cast<std::uint64_t>(count);
        const auto first = static_cast<std::uint32_t>(physical);
        // A run that starts above the last tail lengthens the rising run by all its rows, with no
        // search.
        if (m_tails.empty() || first > m_tails.back()) {
            for (int i = 0; i < count; ++i)
                m_tails.push_back(first + static_cast<std::uint32_t>(i));
            return;
        }
        for (int i = 0; i < count; ++i) {
            const std::uint32_t p = first + static_cast<std::uint32_t>(i);
            // p replaces the first tail not below it, so a rising run of that length can now end
            // lower. The tails stay sorted, and their number, not their contents, gives the
            // longest run.
            const auto at = std::lower_bound(m_tails.begin(), m_tails.end(), p);
            if (at == m_tails.end())
                m_tails.push_back(p);
            else
                *at = p;
        }
    }

    // The file's row p as it stood, line end included; valid until the next call.
    QByteArrayView original(std::uint64_t p)
    {
        QByteArrayView bytes;
        if (m_table->originalRowInPlace(p, &bytes))
            return bytes;
        // Sized for the row first, then cut to the end the copy reports. The buffer is reused from
        // row to row.
        m_copy.resize(static_cast<qsizetype>(m_table->originalRowSize(p)));
        m_copy.truncate(m_table->copyOriginalRow(p, m_copy.data()) - m_copy.data());
        return m_copy;
    }

    const StringGrid &m_grid;
    const ParsedTable *m_table;
    SavePreview &m_preview;
    const bool m_textOnly;
    std::vector<std::uint64_t> m_used;
    std::vector<std::uint32_t> m_tails;
    std::uint64_t m_followed = 0;
    QByteArray m_copy;
    Last m_last;
};

} // namespace

SavePreview previewSave(const StringGrid &grid, const CsvFormat &format, const std::atomic<bool> *cancel,
                        std::atomic<std::int64_t> *rowsDone)
{
    SavePreview preview;
    preview.saveFormat = format;
    if (const ParsedTable *table = grid.loadedTable()) {
        preview.hasFile = true;
        preview.fileRows = table->rowCount;
        preview.fileFormat = {table->separator, table->encoding, commonLineEnd(*table)};
    }
    // Built only after the formats are set, because its constructor asks the preview whether the
    // line end changes.
    Tally tally(grid, preview);
    reportCsvRows(grid, format, tally, cancel, rowsDone);
    // Runs after a cancel as well; file rows not reached by then count as removed.
    tally.finish();
    preview.saveRows = preview.unchanged + preview.rewritten + preview.added;
    return preview;
}
