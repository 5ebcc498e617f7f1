#pragma once

#include "base/result.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>

struct UConverter;

// The encoding of a text file as a whole, and the conversions between it and
// the UTF-8 bytes the table keeps. A file in UTF-8 (with or without BOM) is
// kept as read; any other encoding is transcoded on load and back on save.
enum class EncodingKind { Utf8, Utf8Bom, Utf16LE, Utf16BE, Legacy };

// What a file read as UTF-8 holds: UTF-8 (or plain ASCII); Windows-1252
// text (bytes that are not UTF-8 and no multi-byte UTF-8 sequence), where
// typed text is written in Windows-1252 too; or both, where typed text stays
// UTF-8.
enum class ByteMix : std::uint8_t { Utf8, Windows1252, Mixed };

struct TextEncoding {
    EncodingKind kind = EncodingKind::Utf8;
    QByteArray legacyName; // ICU converter name, for Legacy only
    bool utf16WithoutBom = false; // a UTF-16 file that came without one is saved without one
    ByteMix mix = ByteMix::Utf8; // for Utf8 and Utf8Bom only

    bool operator==(const TextEncoding &other) const
    {
        return kind == other.kind && (kind != EncodingKind::Legacy || legacyName == other.legacyName)
            && (!isUtf8() || mix == other.mix);
    }
    bool operator!=(const TextEncoding &other) const { return !(*this == other); }
    bool isUtf8() const { return kind == EncodingKind::Utf8 || kind == EncodingKind::Utf8Bom; }
};

namespace textencoding {

// What the status bar shows: "UTF-8", "UTF-8 BOM", "UTF-16 LE", "UTF-16 BE" or
// the legacy encoding's name; "Windows-1252" (with " BOM" after a UTF-8 BOM)
// or "UTF-8 + Windows-1252" for what a file read as UTF-8 turned out to hold.
QString displayName(const TextEncoding &encoding);

// The encoding a file starts with: a UTF-8 BOM, a UTF-16 BOM, UTF-16 without
// BOM when the NUL bytes of a sample leave no doubt, else UTF-8. *bomLength
// gets the number of bytes to skip. fileSize decides whether UTF-16 without
// BOM is possible at all (an odd size is not).
TextEncoding detect(QByteArrayView head, std::uint64_t fileSize, int *bomLength);

// What the bytes of a file read as UTF-8 hold; one pass, eight ASCII bytes at
// a time.
ByteMix byteMix(QByteArrayView bytes);

// The BOM written in front of a file in this encoding (empty for none).
QByteArray bom(const TextEncoding &encoding);

// UTF-16 to UTF-8 in pieces of any size. Unpaired surrogates are kept as
// their three-byte forms so that a save gives them back; an odd last byte
// becomes U+FFFD.
class Utf16Decoder
{
public:
    explicit Utf16Decoder(bool bigEndian) : m_bigEndian(bigEndian) {}
    // out needs room for 3 bytes per two input bytes plus 4.
    char *feed(const char *in, std::size_t size, char *out);
    char *finish(char *out);

private:
    char *unit(char16_t u, char *out);
    bool m_bigEndian;
    bool m_haveByte = false;
    unsigned char m_byte = 0;
    char16_t m_high = 0;
};

// UTF-8 bytes (the table's) to UTF-16. Bytes that are not UTF-8 are taken as
// Windows-1252, as everywhere else; three-byte surrogate forms become the
// surrogate itself.
void appendUtf16(QByteArrayView utf8, bool bigEndian, QByteArray &out);

// The legacy encodings offered for reopening a file (ICU converter names).
const QList<QByteArray> &legacyEncodings();

// The whole text in a legacy encoding as UTF-8; fails when ICU has no
// converter of that name or cannot convert the text.
Result<QByteArray> legacyToUtf8(QByteArrayView in, const QByteArray &name);

// legacyToUtf8 for a text that comes in pieces: the pieces' UTF-8, one after
// the other, is what legacyToUtf8 makes of the whole text.
class LegacyDecoder
{
public:
    explicit LegacyDecoder(const QByteArray &name);
    ~LegacyDecoder();
    LegacyDecoder(const LegacyDecoder &) = delete;
    LegacyDecoder &operator=(const LegacyDecoder &) = delete;

    // Fails as legacyToUtf8 does; last is set for the text's last piece
    // (which may be empty).
    Result<void> feed(QByteArrayView in, bool last, QByteArray &out);

private:
    QByteArray m_name;
    UConverter *m_source = nullptr;
    UConverter *m_target = nullptr;
    bool m_started = false;
    char16_t m_pivot[4096];
    char16_t *m_pivotSource = m_pivot;
    char16_t *m_pivotTarget = m_pivot;
};

// UTF-8 to a legacy encoding. Unless substitution is allowed, a character the
// encoding cannot hold stops the conversion (encode returns false and sets
// unrepresentable()); with it, such a character is written as '?'.
class LegacyEncoder
{
public:
    LegacyEncoder(const QByteArray &name, bool substitute);
    ~LegacyEncoder();
    LegacyEncoder(const LegacyEncoder &) = delete;
    LegacyEncoder &operator=(const LegacyEncoder &) = delete;

    bool isValid() const { return m_converter != nullptr; }
    bool unrepresentable() const { return m_unrepresentable; }
    bool encode(QByteArrayView utf8, QByteArray &out);

private:
    UConverter *m_converter = nullptr;
    bool m_unrepresentable = false;
};

} // namespace textencoding
