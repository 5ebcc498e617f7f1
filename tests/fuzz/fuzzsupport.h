#pragma once

// Shared pieces of the fuzz targets: a reader over the fuzzer's bytes, a check
// that stops the run with a message, and a scratch folder for targets that
// must go through files.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <sys/prctl.h>

namespace fuzzsupport {

[[noreturn]] inline void fail(const char *what, const char *file, int line)
{
    std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what);
    std::fflush(stderr);
    std::abort();
}

// Takes values from the front of the input; an exhausted input gives zeros
// and empty texts, so every input is a valid program.
class Input
{
public:
    Input(const std::uint8_t *data, std::size_t size) : m_data(data), m_size(size) {}

    bool empty() const { return m_pos >= m_size; }
    std::size_t left() const { return m_size - m_pos; }

    std::uint8_t byte() { return empty() ? 0 : m_data[m_pos++]; }
    // A value in [0, n); n > 0.
    int below(int n) { return n <= 256 ? byte() % n : int((unsigned(byte()) << 8 | byte()) % unsigned(n)); }
    // Up to maxLength bytes, the length taken from the input.
    QByteArray bytes(int maxLength)
    {
        const std::size_t n = std::min<std::size_t>(std::size_t(below(maxLength + 1)), left());
        return take(n);
    }
    QByteArray rest() { return take(left()); }
    QByteArray take(std::size_t n)
    {
        n = std::min(n, left());
        QByteArray out(reinterpret_cast<const char *>(m_data + m_pos), qsizetype(n));
        m_pos += n;
        return out;
    }

private:
    const std::uint8_t *m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
};

// A folder of this process for files the code under test must read or write;
// kept for the whole run and removed at exit.
inline QString scratchPath(const QString &name)
{
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/varnelo-fuzz-XXXXXX"));
    if (!dir.isValid())
        fail("scratch folder", __FILE__, __LINE__);
    return dir.filePath(name);
}

inline QString writeScratch(const QString &name, const QByteArray &bytes)
{
    const QString path = scratchPath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        fail("scratch file", __FILE__, __LINE__);
    return path;
}

inline QByteArray readScratch(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail("scratch file read back", __FILE__, __LINE__);
    return file.readAll();
}

// The table's arrays ask for huge pages; for the many tiny tables of a fuzz
// run, clearing a fresh 2 MiB page per array would cost most of the time.
[[maybe_unused]] inline const bool hugePagesOff = prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0) == 0;

} // namespace fuzzsupport

#define FUZZ_CHECK(cond)                                                                            \
    do {                                                                                            \
        if (!(cond))                                                                                \
            ::fuzzsupport::fail(#cond, __FILE__, __LINE__);                                         \
    } while (0)

#define FUZZ_TARGET                                                                                 \
    extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
