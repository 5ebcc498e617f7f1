#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstddef>
#include <cstdint>

// Cells hold bytes exactly as read. Wherever text must be interpreted (display,
// width in characters, comparison, the UTF-8 exports) a byte sequence that is
// valid UTF-8 is taken as UTF-8, and anything else as Windows-1252 byte for
// byte, so no byte is ever lost and every export stays valid UTF-8.
namespace textcodec {

// The character a Windows-1252 byte stands for.
char16_t cp1252ToUnicode(unsigned char b);

bool isAscii(QByteArrayView bytes);
bool isValidUtf8(QByteArrayView bytes);

// What bytes hold when read as UTF-8: ASCII only, valid UTF-8 with
// multi-byte sequences in it, or bytes that are not UTF-8.
enum class Utf8Content : std::uint8_t { Ascii, MultiByte, Invalid };
Utf8Content utf8Content(QByteArrayView bytes);

// utf8Content in one of its forms, for comparing them: byte by byte, or 16
// (SSSE3) or 32 (AVX2) bytes a step. The fastest this CPU runs is chosen
// once, at run time, for long inputs.
enum class Utf8CheckKind { Scalar, Ssse3, Avx2 };
using Utf8Checker = Utf8Content (*)(const unsigned char *p, std::size_t size);
// Null when the CPU lacks it.
Utf8Checker utf8Checker(Utf8CheckKind kind);
// The length (2..4) of the valid multi-byte UTF-8 sequence at p (p < end), or
// 0 when the byte at p starts none.
int utf8SequenceLength(const unsigned char *p, const unsigned char *end);

// Text of a Windows-1252 file with typed (UTF-8) text in it, all in
// Windows-1252: each valid multi-byte UTF-8 sequence becomes its Windows-1252
// byte, or '?' when that code page has none (*lossy is set then); every other
// byte stays. Such a file holds no such sequence of its own, so its bytes come
// through unchanged. Appends to out; unless last, bytes at the end that may
// start a sequence cut off by the end of in are left over, and their count is
// returned (the caller puts them in front of the next piece).
qsizetype typedToWindows1252(QByteArrayView in, QByteArray &out, bool *lossy, bool last);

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
