#include "table/rangetext.h"

#include "base/textcodec.h"
#include "table/stringgrid.h"

#include <algorithm>
#include <cstring>

namespace rangetext {

void appendCell(QByteArray &out, QByteArrayView cell, char separator)
{
    QByteArray converted;
    if (!textcodec::isAscii(cell) && !textcodec::isValidUtf8(cell)) {
        converted = textcodec::toUtf8(cell);
        cell = converted;
    }
    const bool quote = std::any_of(cell.begin(), cell.end(), [separator](char ch) {
        return ch == separator || ch == '"' || ch == '\r' || ch == '\n';
    });
    if (!quote) {
        out.append(cell);
        return;
    }
    out.append('"');
    for (char ch : cell) {
        if (ch == '"')
            out.append('"');
        out.append(ch);
    }
    out.append('"');
}

QByteArray encode(const std::vector<QByteArray> &cells, int cols, char separator)
{
    QByteArray out;
    if (cols <= 0)
        return out;
    std::size_t bytes = 0;
    for (const QByteArray &cell : cells)
        bytes += static_cast<std::size_t>(cell.size()) + 1;
    out.reserve(static_cast<qsizetype>(bytes + bytes / 16));
    for (std::size_t i = 0; i < cells.size(); ++i) {
        appendCell(out, cells[i], separator);
        out.append((i + 1) % static_cast<std::size_t>(cols) == 0 ? '\n' : separator);
    }
    return out;
}

namespace {

// How a cell goes out: its bytes as they are (plain), or through appendCell.
struct CellShape {
    std::size_t size = 0; // bytes written
    bool plain = true;
};

CellShape shapeOf(QByteArrayView cell, const bool (&special)[256])
{
    const auto *p = reinterpret_cast<const unsigned char *>(cell.data());
    const auto *end = p + cell.size();
    bool hit = false;
    unsigned char high = 0;
    std::size_t quotes = 0;
    for (; p < end; ++p) {
        hit |= special[*p];
        high |= *p;
        quotes += *p == '"';
    }
    CellShape shape;
    if (high & 0x80 && !textcodec::isValidUtf8(cell)) {
        // Windows-1252 bytes become up to three bytes each; rare, so measured.
        QByteArray out;
        appendCell(out, cell, 0);
        shape.size = static_cast<std::size_t>(out.size()) * 2 + 2;
        shape.plain = false;
        return shape;
    }
    shape.size = static_cast<std::size_t>(cell.size()) + (hit ? quotes + 2 : 0);
    shape.plain = !hit;
    return shape;
}

} // namespace

QByteArray copy(const StringGrid &grid, int col, int cols, const std::vector<int> &rows, char separator)
{
    QByteArray out;
    if (cols <= 0)
        return out;
    bool special[256] = {};
    for (const char c : {separator, '"', '\r', '\n'})
        special[static_cast<unsigned char>(c)] = true;
    // Measured first, then written into text of that size: growing the text
    // step by step costs copies and up to twice its size.
    std::vector<QByteArrayView> views;
    std::size_t total = 0;
    for (int r : rows) {
        grid.rowViews(r, col + cols, views);
        for (int c = col; c < col + cols; ++c)
            total += shapeOf(views[static_cast<std::size_t>(c)], special).size + 1;
    }
    out.resize(static_cast<qsizetype>(total));
    char *w = out.data();
    QByteArray formatted;
    for (int r : rows) {
        grid.rowViews(r, col + cols, views);
        for (int c = col; c < col + cols; ++c) {
            const QByteArrayView cell = views[static_cast<std::size_t>(c)];
            const CellShape shape = shapeOf(cell, special);
            if (shape.plain) {
                if (!cell.isEmpty())
                    std::memcpy(w, cell.data(), static_cast<std::size_t>(cell.size()));
                w += cell.size();
            } else {
                formatted.clear();
                appendCell(formatted, cell, separator);
                std::memcpy(w, formatted.constData(), static_cast<std::size_t>(formatted.size()));
                w += formatted.size();
            }
            *w++ = c == col + cols - 1 ? '\n' : separator;
        }
    }
    out.truncate(w - out.constData());
    return out;
}

Block decode(QByteArrayView text, char separator)
{
    // Cells go straight into one list; rows shorter than the widest are
    // padded at the end.
    Block block;
    std::vector<int> widths;
    int width = 0;
    const qsizetype n = text.size();
    // Room for every cell at once: growing a list of a million texts step by
    // step costs more than the texts.
    block.cells.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), separator)
                                                 + std::count(text.begin(), text.end(), '\n') + 1));
    qsizetype pos = 0;
    const auto isBreak = [separator](char ch) { return ch == separator || ch == '\r' || ch == '\n'; };
    const auto endRow = [&] {
        widths.push_back(width);
        block.cols = std::max(block.cols, width);
        width = 0;
    };
    while (pos < n) {
        QByteArray field;
        qsizetype start = pos;
        if (text[pos] == '"') {
            QByteArray quoted;
            qsizetype j = pos + 1;
            bool closed = false;
            while (j < n) {
                const qsizetype quote = text.sliced(j).indexOf('"');
                if (quote < 0) {
                    j = n;
                    break;
                }
                quoted.append(text.sliced(j, quote));
                j += quote;
                if (j + 1 < n && text[j + 1] == '"') {
                    quoted.append('"');
                    j += 2;
                    continue;
                }
                closed = true;
                break;
            }
            // Only a field quoted as a whole is decoded: "quoted" word is
            // text that happens to start with a quote, as spreadsheets take it.
            if (closed && (j + 1 == n || isBreak(text[j + 1]))) {
                field = std::move(quoted);
                start = j + 1;
            }
        }
        pos = start;
        while (pos < n && !isBreak(text[pos]))
            ++pos;
        if (field.isEmpty())
            field = QByteArray(text.data() + start, pos - start);
        else
            field.append(text.sliced(start, pos - start));
        block.cells.push_back(std::move(field));
        ++width;
        if (pos < n && text[pos] == separator) {
            ++pos;
            if (pos == n) { // a separator at the very end: one more, empty cell
                block.cells.emplace_back();
                ++width;
            }
            continue;
        }
        // A line end or the end of the text closes the row.
        if (pos < n && text[pos] == '\r') {
            ++pos;
            if (pos < n && text[pos] == '\n')
                ++pos;
        } else if (pos < n) {
            ++pos; // LF
        }
        endRow();
    }
    if (width > 0)
        endRow();
    block.rows = static_cast<int>(widths.size());
    if (std::any_of(widths.begin(), widths.end(), [&](int w) { return w != block.cols; })) {
        std::vector<QByteArray> padded;
        padded.reserve(static_cast<std::size_t>(block.rows) * block.cols);
        std::size_t i = 0;
        for (int w : widths) {
            for (int c = 0; c < w; ++c)
                padded.push_back(std::move(block.cells[i++]));
            padded.resize(padded.size() + static_cast<std::size_t>(block.cols - w));
        }
        block.cells = std::move(padded);
    }
    return block;
}

bool isRange(QByteArrayView text)
{
    return std::any_of(text.begin(), text.end(), [](char ch) { return ch == '\t' || ch == '\r' || ch == '\n'; });
}

} // namespace rangetext
