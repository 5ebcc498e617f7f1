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
