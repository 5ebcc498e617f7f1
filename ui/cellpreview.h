#pragma once

#include <QByteArrayView>
#include <QString>

// A cell may hold hundreds of megabytes; laying out all of it on every paint,
// hover or edit freezes the window and can exhaust Qt's text layout. What is
// shown of a cell is therefore its start, with a mark when more follows.
namespace cellpreview {

// What a cell shows in the grid and in its hint.
inline constexpr qsizetype MaxBytes = 4000;
inline constexpr qsizetype MaxLines = 40;
// The in-place line editor holds at most 32767 characters; a cell of more
// bytes than that is shown read-only instead of being cut by an edit.
inline constexpr qsizetype MaxEditBytes = 32767;
// Put after a shown start when the cell goes on.
inline constexpr QStringView MoreMark = u" \u2026";

// The cell's text as shown: the whole text when it is within the limits,
// else its start followed by MoreMark.
QString text(QByteArrayView bytes);

// Whether the cell is too long to be edited in place.
inline bool tooLongToEdit(QByteArrayView bytes) { return bytes.size() > MaxEditBytes; }

} // namespace cellpreview
