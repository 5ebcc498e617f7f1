#include "export/markuptext.h"

#include "base/textcodec.h"
#include "export/chunkwriter.h"

namespace markuptext {
namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD"; // U+FFFD

// Bytes that are copied as they are: printable ASCII other than & < >, and
// every byte of a multi-byte UTF-8 sequence (U+FFFE and U+FFFF are caught
// separately).
constexpr bool isPlain(unsigned char b)
{
    return (b >= 0x20 && b != '&' && b != '<' && b != '>') || b == '\t';
}

// Escapes valid UTF-8, copying runs of plain bytes in one piece.
void appendEscapedUtf8(ChunkWriter &out, QByteArrayView text)
{
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    const auto *end = p + text.size();
    const auto *run = p;
    auto flushRun = [&] {
        if (p > run)
            out.append(reinterpret_cast<const char *>(run), p - run);
    };
    while (p < end) {
        const unsigned char b = *p;
        if (isPlain(b)) {
            // EF BF BE and EF BF BF are the noncharacters U+FFFE and U+FFFF.
            if (b == 0xEF && end - p >= 3 && p[1] == 0xBF && (p[2] == 0xBE || p[2] == 0xBF)) {
                flushRun();
                out.append(kReplacement, 3);
                p += 3;
                run = p;
                continue;
            }
            ++p;
            continue;
        }
        flushRun();
        switch (b) {
        case '&':
            out.append("&amp;", 5);
            break;
        case '<':
            out.append("&lt;", 4);
            break;
        case '>':
            out.append("&gt;", 4);
            break;
        case '\r':
            out.append("\r\n", 2);
            if (p + 1 < end && p[1] == '\n')
                ++p;
            break;
        case '\n':
            out.append("\r\n", 2);
            break;
        default:
            out.append(kReplacement, 3);
            break;
        }
        ++p;
        run = p;
    }
    flushRun();
}

} // namespace

void appendCell(ChunkWriter &out, QByteArrayView cell)
{
    if (textcodec::isAscii(cell) || textcodec::isValidUtf8(cell)) {
        appendEscapedUtf8(out, cell);
        return;
    }
    appendEscapedUtf8(out, textcodec::toUtf8(cell));
}

void appendText(ChunkWriter &out, const QString &text)
{
    appendCell(out, text.toUtf8());
}

} // namespace markuptext
