#pragma once

#include "table/cellcollator.h"

#include <QByteArrayView>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

// The pieces both sorts build their row keys from: bytes whose memcmp order
// is the order of the cells. Inline, since they run once per cell of a sort.
namespace sortkeybytes {

inline bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Order-keeping bytes of a double: memcmp order is numeric order.
inline void appendNumber(double value, std::vector<std::uint8_t> &out)
{
    if (value == 0)
        value = 0; // -0 and +0 are one value
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    bits = (bits >> 63) ? ~bits : bits | (std::uint64_t(1) << 63);
    for (int shift = 56; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(bits >> shift));
}

// How text becomes key bytes: by the collator, or (when the whole column is
// printable ASCII and the locale allows it) by the collator's ASCII ranks,
// which cost a table lookup a byte instead of a collation. The two kinds of
// key do not compare with each other, so one cell outside printable ASCII
// sends the whole column back to the collator.
struct TextKeys {
    const CellCollator &collator;
    const std::uint8_t *ranks; // null: the collator
    bool failed = false;       // a cell the ranks cannot take

    void append(QByteArrayView text, std::vector<std::uint8_t> &out)
    {
        if (ranks) {
            const std::size_t at = out.size();
            out.resize(at + static_cast<std::size_t>(text.size()));
            std::uint8_t *w = out.data() + at;
            for (char c : text) {
                const auto b = static_cast<unsigned char>(c);
                if (b < 0x20 || b > 0x7E) {
                    failed = true;
                    out.resize(at);
                    return;
                }
                *w++ = ranks[b];
            }
            return;
        }
        // Collation keys end in a 0 byte that the key's length makes redundant.
        collator.appendSortKey(text, out);
        out.pop_back();
    }
};

// Pieces of the natural order: a run of digits sorts before a run of text.
constexpr std::uint8_t kDigitRun = 1;
constexpr std::uint8_t kTextRun = 2;
constexpr std::uint8_t kRunEnd = 0;

// A cell in natural order ("file2" before "file10"): runs of digits by their
// value, runs of text by their text bytes, each text run closed by kRunEnd.
inline void appendNatural(QByteArrayView cell, TextKeys &text, std::vector<std::uint8_t> &out)
{
    qsizetype i = 0;
    while (i < cell.size()) {
        qsizetype j = i;
        if (isDigit(cell[i])) {
            while (j < cell.size() && cell[j] == '0')
                ++j;
            const qsizetype significant = j;
            while (j < cell.size() && isDigit(cell[j]))
                ++j;
            // Longer numbers are larger; equal lengths compare digit by digit.
            const auto digits = static_cast<std::uint32_t>(std::min<qsizetype>(j - significant, 0xFFFFFF));
            out.push_back(kDigitRun);
            out.push_back(static_cast<std::uint8_t>(digits >> 16));
            out.push_back(static_cast<std::uint8_t>(digits >> 8));
            out.push_back(static_cast<std::uint8_t>(digits));
            out.insert(out.end(), cell.data() + significant, cell.data() + significant + digits);
        } else {
            while (j < cell.size() && !isDigit(cell[j]))
                ++j;
            out.push_back(kTextRun);
            text.append(cell.sliced(i, j - i), out);
            out.push_back(kRunEnd);
        }
        i = j;
    }
}

} // namespace sortkeybytes
