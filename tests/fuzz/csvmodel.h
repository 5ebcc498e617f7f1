#pragma once

// A plain reading of CSV text, written for clarity, to check the fast reader
// against: lines end at CR, LF or CR LF outside quotes; a field starting with
// '"' runs to its closing quote ("" being one '"'), and what follows the
// closing quote up to the next separator or line end is data; a quoted field
// still open at the end of the text is read unquoted from its quote on; a
// line's last field is dropped when its text is empty.

#include <cstdint>
#include <string>
#include <vector>

namespace csvmodel {

struct Row {
    std::vector<std::string> fields;
    std::string bytes; // the row as it stands in the text, line end included
    int lineEnd = -1;  // 0 CR LF, 1 LF, 2 CR, -1 none
};

inline bool special(char c, char sep)
{
    return c == sep || c == '\r' || c == '\n';
}

inline std::vector<Row> parse(const std::string &text, char sep, std::size_t start = 0)
{
    std::vector<Row> rows;
    const std::size_t n = text.size();
    std::size_t pos = start;
    while (pos < n) {
        Row row;
        const std::size_t rowStart = pos;
        while (true) {
            std::string field;
            bool quoted = false;
            if (text[pos] == '"') {
                std::size_t q = pos + 1;
                while (q < n) {
                    if (text[q] != '"') {
                        field += text[q++];
                    } else if (q + 1 < n && text[q + 1] == '"') {
                        field += '"';
                        q += 2;
                    } else {
                        quoted = true;
                        ++q;
                        break;
                    }
                }
                if (quoted) {
                    while (q < n && !special(text[q], sep))
                        field += text[q++];
                    pos = q;
                } else {
                    field.clear();
                }
            }
            if (!quoted) {
                while (pos < n && !special(text[pos], sep))
                    field += text[pos++];
            }
            row.fields.push_back(field);
            if (pos < n && text[pos] == sep) {
                ++pos;
                if (pos == n || text[pos] == '\r' || text[pos] == '\n') {
                    row.fields.emplace_back(); // an empty last piece
                } else {
                    continue;
                }
            }
            break;
        }
        if (pos < n) {
            if (text[pos] == '\r' && pos + 1 < n && text[pos + 1] == '\n') {
                row.lineEnd = 0;
                pos += 2;
            } else {
                row.lineEnd = text[pos] == '\n' ? 1 : 2;
                ++pos;
            }
        }
        if (row.fields.back().empty())
            row.fields.pop_back();
        row.bytes = text.substr(rowStart, pos - rowStart);
        rows.push_back(std::move(row));
    }
    return rows;
}

} // namespace csvmodel
