#pragma once

#include <QByteArrayView>
#include <QCollator>
#include <QLocale>

// The one comparison that Sort and Find share: the user's locale collation,
// ignoring case. Cells are interpreted as UTF-8, else Windows-1252.
class CellCollator
{
public:
    explicit CellCollator(const QLocale &locale = QLocale::system());

    int compare(QByteArrayView a, QByteArrayView b) const;
    bool equals(QByteArrayView a, QByteArrayView b) const;
    // A key whose byte order is the collation order (for sorting many rows).
    QCollatorSortKey sortKey(QByteArrayView text) const;

    const QCollator &collator() const { return m_collator; }

private:
    QCollator m_collator;
    // Printable ASCII compares as plain case-insensitive text in this locale
    // (checked at construction), which lets Find skip the collator for most cells.
    bool m_asciiFastEquals = false;
};
