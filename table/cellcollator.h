#pragma once

#include <QByteArrayView>
#include <QLocale>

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

private:
    struct Icu;
    QLocale m_locale;
    std::unique_ptr<Icu> m_icu;
    // Printable ASCII compares as plain case-insensitive text in this locale
    // (checked at construction), which lets Find skip the collator for most cells.
    bool m_asciiFastEquals = false;
};
