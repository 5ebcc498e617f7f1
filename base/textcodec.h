#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// Cells hold bytes exactly as read. Wherever text must be interpreted (display,
// width in characters, comparison, the UTF-8 exports) a byte sequence that is
// valid UTF-8 is taken as UTF-8, and anything else as Windows-1252 byte for
// byte, so no byte is ever lost and every export stays valid UTF-8.
namespace textcodec {

// The character a Windows-1252 byte stands for.
char16_t cp1252ToUnicode(unsigned char b);

bool isAscii(QByteArrayView bytes);
bool isValidUtf8(QByteArrayView bytes);

// The text a cell stands for.
QString decodeCell(QByteArrayView bytes);

// The start of a cell's text, for showing a cell that may be huge without
// decoding all of it: at most maxBytes bytes (cut at a character boundary)
// and at most maxLines lines. A cell within both limits decodes exactly as
// decodeCell does and *cut (when given) is false; otherwise *cut is true and
// the prefix is decoded on its own (a longer cell whose bytes turn invalid
// after the prefix shows the prefix as UTF-8).
QString decodeCellPrefix(QByteArrayView bytes, qsizetype maxBytes, qsizetype maxLines, bool *cut = nullptr);

// Bytes stored for text the user typed or pasted.
QByteArray encodeTyped(const QString &text);

// The cell as UTF-8 bytes: unchanged when already valid UTF-8.
QByteArray toUtf8(QByteArrayView bytes);

// Length of the cell in characters (code points).
qsizetype charCount(QByteArrayView bytes);

// Windows-1252 bytes for the cell's text; characters that code page cannot
// hold become '?', and *lossy (when given) is set to true.
QByteArray toWindows1252(QByteArrayView bytes, bool *lossy = nullptr);

} // namespace textcodec
