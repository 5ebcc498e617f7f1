#pragma once

#include "base/textencoding.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

// Turns a page of a file read where it lies (see FileTable) into the UTF-8
// text the table keeps, for a file in another encoding than UTF-8. A page
// starts where a record starts and ends where one ends (or at the file's
// end), so it decodes on its own exactly as it does within the whole file.
//
// That holds for UTF-16, whose records FileTable finds by 16-bit units, and
// for a legacy encoding that keeps every ASCII byte as itself and never uses
// a line end, a quote or the separator inside a character (single-byte code
// pages; the double-byte ones for most separators), whose records are found
// in its own bytes. Stateful encodings have no such pages.
class PageDecoder
{
public:
    // Null when the file cannot be read by pages in this encoding with this
    // separator (and for UTF-8, whose pages need no decoding). Safe to call
    // from several threads; the decoder may be shared.
    static std::shared_ptr<const PageDecoder> make(const TextEncoding &encoding, char separator);

    // The records are 16-bit units (UTF-16), not bytes.
    bool wide() const { return m_kind == Kind::Utf16LE || m_kind == Kind::Utf16BE; }
    bool bigEndian() const { return m_kind == Kind::Utf16BE; }

    // Replaces the page's bytes by their UTF-8. Throws std::bad_alloc.
    void decode(std::vector<char> &bytes) const;

private:
    enum class Kind { Utf16LE, Utf16BE, ByteTable, Converter };
    PageDecoder() = default;
    static std::shared_ptr<const PageDecoder> makeLegacy(const QByteArray &name, char separator);

    Kind m_kind = Kind::Utf16LE;
    QByteArray m_name; // Converter: the legacy encoding
    // Each byte's UTF-8 (up to four bytes, low byte first) and length: every
    // byte's for ByteTable, the ASCII ones' for Converter.
    std::array<std::uint32_t, 256> m_utf8{};
    std::array<std::uint8_t, 256> m_length{};
    bool m_asciiItself = true; // no ASCII byte stands for another character
};
