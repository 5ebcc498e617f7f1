/*
 * Converts file names between the system's bytes and QString without losing bytes that are not
 * UTF-8. decode and encode are inverses for names that came from the system, and both copy
 * ordinary text in runs, interrupted only by carried bytes. The file queries pass names through
 * encode first, so they reach the same file the bytes named.
 */
#include "base/filenames.h"

#include <QUrl>

#include <cstdlib>

namespace filenames {
namespace {

// Added to an invalid byte to carry it: 0xE9 becomes U+DCE9, and encode subtracts it again.
constexpr char16_t kCarried = 0xDC00;

// Length of the valid UTF-8 sequence at p (at most end - p bytes), 0 when the
// bytes there are not one.
int sequenceLength(const unsigned char *p, const unsigned char *end)
{
    const unsigned char c = *p;
    int length = 0;
    // These bounds apply to the second byte only. They are narrowed below to refuse overlong forms
    // (after 0xE0 and 0xF0) and values past U+10FFFF (after 0xF4).
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (c < 0x80)
        return 1;
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        if (c == 0xE0)
            low = 0xA0;
        else if (c == 0xED)
            high = 0x9F; // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        if (c == 0xF0)
            low = 0x90;
        else if (c == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the name is invalid; this check also keeps the reads below
    // inside the buffer.
    if (end - p < length)
        return 0;
    if (p[1] < low || p[1] > high)
        return 0;
    for (int i = 2; i < length; ++i) {
        if (p[i] < 0x80 || p[i] > 0xBF)
            return 0;
    }
    return length;
}

} // namespace

QString decode(QByteArrayView bytes)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const auto *end = p + bytes.size();
    QString out;
    out.reserve(bytes.size());
    const unsigned char *run = p;
    while (p < end) {
        const int length = sequenceLength(p, end);
        if (length > 0) {
            p += length;
            continue;
        }
        // The valid run before the bad byte goes out first, to keep the order: "a", 0xE9, "b"
        // becomes "a", U+DCE9, "b".
        out += QString::fromUtf8(reinterpret_cast<const char *>(run), p - run);
        out += QChar(char16_t(kCarried + *p));
        run = ++p;
    }
    out += QString::fromUtf8(reinterpret_cast<const char *>(run), p - run);
    return out;
}

QByteArray encode(QStringView name)
{
    QByteArray out;
    out.reserve(name.size());
    qsizetype run = 0;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = name[i].unicode();
        // The low half of a surrogate pair is a character, not a carried byte.
        if (c < kCarried + 0x80 || c > kCarried + 0xFF || (i > 0 && name[i - 1].isHighSurrogate()))
            continue;
        out += name.sliced(run, i - run).toUtf8();
        out += char(c - kCarried);
        run = i + 1;
    }
    out += name.sliced(run).toUtf8();
    return out;
}

bool stat(const QString &name, struct stat *out)
{
    return ::stat(encode(name).constData(), out) == 0;
}

bool isFile(const QString &name)
{
    struct stat st {};
    return stat(name, &st) && !S_ISDIR(st.st_mode);
}

QString fromLocalUrl(const QUrl &url)
{
    if (!url.isLocalFile())
        return {};
    // A host other than this one stays part of the name, as toLocalFile keeps it.
    const QString host = url.host();
    // The fully encoded path is plain ASCII, so toLatin1 loses nothing and the percent decoding
    // yields the original bytes.
    const QByteArray path = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    return host.isEmpty() ? decode(path) : QStringLiteral("//") + host + decode(path);
}

QByteArray realPath(const QByteArray &path)
{
    // Given a null buffer, realpath allocates the result, which must be released with free.
    char *resolved = ::realpath(path.constData(), nullptr);
    if (!resolved)
        return path;
    QByteArray out(resolved);
    std::free(resolved);
    return out;
}

} // namespace filenames
