#pragma once

#include <QByteArrayView>
#include <QLocale>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

// The one comparison that Sort and Find share: the user's locale collation,
// ignoring case (ICU at secondary strength: case is ignored, accents are not).
// Cells are interpreted as UTF-8, else Windows-1252.
class CellCollator
{
public:
    explicit CellCollator(const QLocale &locale = QLocale::system());
    ~CellCollator();
    CellCollator(const CellCollator &other);
    CellCollator &operator=(const CellCollator &) = delete;

    int compare(QByteArrayView a, QByteArrayView b) const;
    bool equals(QByteArrayView a, QByteArrayView b) const;

    // Appends the cell's collation key (bytes whose memcmp order is the
    // collation order, ending in one 0 byte) to out. Not thread-safe on one
    // instance: copy the collator for another thread.
    void appendSortKey(QByteArrayView text, std::vector<std::uint8_t> &out) const;

    const QLocale &locale() const { return m_locale; }
    // Printable ASCII texts are equal here exactly when they are equal
    // ignoring ASCII case.
    bool asciiFastEquals() const { return m_asciiFastEquals; }

    // Where the locale collates printable ASCII one character at a time
    // (no contractions, nothing ignorable), the rank 1..95 of each such
    // character (equal ranks compare equal); texts of printable ASCII then
    // compare as their rank sequences. Null in other locales.
    const std::uint8_t *asciiRanks() const { return m_hasAsciiRanks ? m_asciiRanks.data() : nullptr; }

    // Leading weights, to turn down most unequal texts without collating
    // them. Texts that compare equal have the same primary weights (16-bit
    // pieces, ignorable ones left out) in the same order.
    //
    // The pieces of one character taken alone, into out (room for
    // kMaxCharacterWeights): its count, or -1 where they need not be what the
    // character adds in a text (it begins a contraction, has a context, is a
    // combining mark, or the locale's options make weights depend on others).
    static constexpr int kMaxCharacterWeights = 2;
    int characterWeights(char32_t cp, std::uint16_t *out) const;
    // The first pieces of the text (read as compare reads it), at most max;
    // *all is set when the text has no more. None, and *all false, where
    // characterWeights never answers.
    void textWeights(QByteArrayView text, std::size_t max, std::vector<std::uint16_t> &out, bool *all) const;

private:
    struct Icu;
    QLocale m_locale;
    std::unique_ptr<Icu> m_icu;
    // Printable ASCII compares as plain case-insensitive text in this locale
    // (checked at construction), which lets Find skip the collator for most cells.
    bool m_asciiFastEquals = false;
    std::array<std::uint8_t, 128> m_asciiRanks{};
    bool m_hasAsciiRanks = false;
    void rankAscii();
};
