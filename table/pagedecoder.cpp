#include "table/pagedecoder.h"

#include <unicode/ucnv.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <optional>

namespace {

// What the in-memory reader makes of these bytes (it decodes the whole
// file at once); null when it could not decode them.
std::optional<QByteArray> decoded(QByteArrayView bytes, const QByteArray &name)
{
    Result<QByteArray> utf8 = textencoding::legacyToUtf8(bytes, name);
    if (!utf8)
        return std::nullopt;
    return *utf8;
}

// Whether a file in this encoding has its records in its own bytes: a line
// end, a quote and the separator stand for themselves, no other byte stands
// for one of them, none takes one into a character of its own, and an ASCII
// byte stands for an ASCII character (some code pages swap control
// characters), so that what is ASCII in the file is ASCII in the table.
bool recordsInOwnBytes(const QByteArray &name, char separator, bool multiByte)
{
    const char framing[] = {'\r', '\n', '"', separator};
    const auto isFraming = [&](char c) { return std::find(std::begin(framing), std::end(framing), c) != std::end(framing); };
    for (int b = 0; b < 0x80; ++b) {
        const char c = static_cast<char>(b);
        const std::optional<QByteArray> text = decoded(QByteArrayView(&c, 1), name);
        if (!text || text->size() != 1 || static_cast<unsigned char>(text->at(0)) >= 0x80
            || ((isFraming(c) || isFraming(text->at(0))) && text->at(0) != c))
            return false;
    }
    for (int b = 0x80; b < 0x100; ++b) {
        const char c = static_cast<char>(b);
        if (!multiByte) {
            const std::optional<QByteArray> text = decoded(QByteArrayView(&c, 1), name);
            if (!text || std::any_of(text->begin(), text->end(), isFraming))
                return false;
            continue;
        }
        for (const char f : framing) {
            const char pair[2] = {c, f};
            const std::optional<QByteArray> text = decoded(QByteArrayView(pair, 2), name);
            if (!text || !text->endsWith(f) || std::any_of(text->begin(), text->end() - 1, isFraming))
                return false;
        }
    }
    return true;
}

} // namespace

std::shared_ptr<const PageDecoder> PageDecoder::make(const TextEncoding &encoding, char separator)
{
    static const std::shared_ptr<const PageDecoder> utf16[2] = {
        [] { std::shared_ptr<PageDecoder> d(new PageDecoder); d->m_kind = Kind::Utf16LE; return d; }(),
        [] { std::shared_ptr<PageDecoder> d(new PageDecoder); d->m_kind = Kind::Utf16BE; return d; }(),
    };
    switch (encoding.kind) {
    case EncodingKind::Utf8:
    case EncodingKind::Utf8Bom:
        return nullptr;
    case EncodingKind::Utf16LE:
        return utf16[0];
    case EncodingKind::Utf16BE:
        return utf16[1];
    case EncodingKind::Legacy:
        break;
    }
    // Checking an encoding decodes a few hundred snippets: once is enough.
    static std::mutex lock;
    static std::map<std::pair<QByteArray, char>, std::shared_ptr<const PageDecoder>> known;
    const std::pair<QByteArray, char> key(encoding.legacyName, separator);
    std::lock_guard guard(lock);
    const auto found = known.find(key);
    if (found != known.end())
        return found->second;
    return known[key] = makeLegacy(encoding.legacyName, separator);
}

std::shared_ptr<const PageDecoder> PageDecoder::makeLegacy(const QByteArray &name, char separator)
{
    UErrorCode status = U_ZERO_ERROR;
    UConverter *converter = ucnv_open(name.constData(), &status);
    if (U_FAILURE(status))
        return nullptr;
    const int maxBytes = ucnv_getMaxCharSize(converter);
    const UConverterType type = ucnv_getType(converter);
    // No ASCII byte may start a character of two (decode relies on it).
    UBool starters[256] = {};
    if (maxBytes > 1)
        ucnv_getStarters(converter, starters, &status);
    ucnv_close(converter);
    if (U_FAILURE(status) || std::any_of(starters, starters + 0x80, [](UBool s) { return s != 0; }))
        return nullptr;
    // Stateful encodings (shifts, escapes) and those of longer characters
    // have none of the pages this needs.
    const bool stateless = type == UCNV_SBCS || type == UCNV_DBCS || type == UCNV_MBCS || type == UCNV_LATIN_1
        || type == UCNV_US_ASCII;
    if (!stateless || maxBytes > 2 || !recordsInOwnBytes(name, separator, maxBytes > 1))
        return nullptr;
    std::shared_ptr<PageDecoder> decoder(new PageDecoder);
    decoder->m_name = name;
    decoder->m_kind = Kind::Converter;
    // The ASCII bytes are one ASCII character each (recordsInOwnBytes).
    for (int b = 0; b < 0x80; ++b) {
        const char c = static_cast<char>(b);
        decoder->m_utf8[static_cast<std::size_t>(b)] = static_cast<unsigned char>(decoded(QByteArrayView(&c, 1), name)->at(0));
        decoder->m_length[static_cast<std::size_t>(b)] = 1;
        decoder->m_asciiItself = decoder->m_asciiItself && decoder->m_utf8[static_cast<std::size_t>(b)] == std::uint32_t(b);
    }
    if (maxBytes == 1) {
        // A byte is a character: a table decodes far faster than the converter.
        bool fits = true;
        for (int b = 0x80; b < 0x100 && fits; ++b) {
            const char c = static_cast<char>(b);
            const std::optional<QByteArray> text = decoded(QByteArrayView(&c, 1), name);
            fits = text && text->size() <= 4;
            if (!fits)
                break;
            std::uint32_t packed = 0;
            for (qsizetype i = 0; i < text->size(); ++i)
                packed |= std::uint32_t(static_cast<unsigned char>((*text)[i])) << (8 * i);
            decoder->m_utf8[static_cast<std::size_t>(b)] = packed;
            decoder->m_length[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(text->size());
        }
        if (fits)
            decoder->m_kind = Kind::ByteTable;
    }
    return decoder;
}

void PageDecoder::decode(std::vector<char> &bytes) const
{
    // Decoded into room kept from page to page (a fresh vector would be
    // zeroed first), then copied out at its exact size.
    thread_local std::vector<char> out;
    const auto room = [](std::size_t bytes) {
        if (out.size() < bytes)
            out.resize(bytes);
    };
    std::size_t used = 0;
    switch (m_kind) {
    case Kind::Utf16LE:
    case Kind::Utf16BE: {
        room(bytes.size() / 2 * 3 + 16);
        textencoding::Utf16Decoder decoder(m_kind == Kind::Utf16BE);
        char *w = decoder.feed(bytes.data(), bytes.size(), out.data());
        w = decoder.finish(w);
        used = static_cast<std::size_t>(w - out.data());
        break;
    }
    case Kind::ByteTable: {
        const std::size_t longest = *std::max_element(m_length.begin(), m_length.end());
        room(bytes.size() * std::max<std::size_t>(longest, 1) + 8);
        char *w = out.data();
        const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
        const auto *end = p + bytes.size();
        while (p < end) {
            // ASCII stands for itself, eight bytes a step.
            while (m_asciiItself && end - p >= 8) {
                std::uint64_t word;
                std::memcpy(&word, p, 8);
                if (word & 0x8080808080808080ull)
                    break;
                std::memcpy(w, p, 8);
                w += 8;
                p += 8;
            }
            if (p == end)
                break;
            const std::uint32_t utf8 = m_utf8[*p];
            for (int i = 0; i < m_length[*p]; ++i)
                *w++ = static_cast<char>(utf8 >> (8 * i));
            ++p;
        }
        used = static_cast<std::size_t>(w - out.data());
        break;
    }
    case Kind::Converter: {
        // An ASCII byte is never the first of two, so a character starts
        // after any ASCII byte but one that follows other bytes (it may end
        // their last character): the converter sees only the runs of other
        // bytes, each with the byte after it, and ASCII goes through the table.
        UErrorCode status = U_ZERO_ERROR;
        UConverter *converter = ucnv_open(m_name.constData(), &status);
        if (U_FAILURE(status))
            throw std::bad_alloc(); // the page cannot be shown; FileTable counts it unread
        room(bytes.size() * 3 + 16);
        std::vector<UChar> units;
        char *w = out.data();
        const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
        const auto *end = p + bytes.size();
        while (p < end) {
            while (p < end && *p < 0x80)
                *w++ = static_cast<char>(m_utf8[*p++]);
            if (p == end)
                break;
            const auto *run = p;
            while (p < end && *p >= 0x80)
                ++p;
            if (p < end)
                ++p;
            units.resize(static_cast<std::size_t>(p - run) + 8);
            UChar *u = units.data();
            const char *from = reinterpret_cast<const char *>(run);
            ucnv_toUnicode(converter, &u, units.data() + units.size(), &from, reinterpret_cast<const char *>(p), nullptr,
                           true, &status);
            if (U_FAILURE(status)) {
                ucnv_close(converter);
                throw std::bad_alloc();
            }
            textencoding::Utf16Decoder utf16(std::endian::native == std::endian::big);
            w = utf16.finish(utf16.feed(reinterpret_cast<const char *>(units.data()),
                                        static_cast<std::size_t>(u - units.data()) * 2, w));
        }
        ucnv_close(converter);
        used = static_cast<std::size_t>(w - out.data());
        break;
    }
    }
    std::vector<char> exact(out.data(), out.data() + used);
    bytes.swap(exact);
    // The room a page of one huge record took is not kept.
    if (out.size() > (std::size_t(16) << 20))
        out = {};
}
