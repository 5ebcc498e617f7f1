/*
 * Stores lists of byte strings as checksummed frames in a locked file and reads them back up to
 * the first frame that fails a check. JournalWriter::create takes the lock and writes the magic
 * line and a header record, append adds frames, sync makes them durable, and close or remove ends
 * the journal. For reading, read passes the whole file to parse, which undoes framed. The newest
 * journal's descriptor is also held in g_liveFd for the signal handler. The remaining helpers hash
 * a file and turn numbers into field text and back.
 */
#include "base/journalfile.h"

#include <QCryptographicHash>
#include <QFile>

#include <algorithm>
#include <climits>
#include <array>
#include <cerrno>
#include <cstring>

#include <atomic>
#include <csignal>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

constexpr char Magic[] = "VARNELO-JOURNAL-1\n";
constexpr qsizetype MagicSize = sizeof(Magic) - 1;
// Larger than any real step, smaller than what a damaged length could ask.
constexpr quint32 MaxRecord = quint32(1) << 30;
constexpr qint64 HashSpan = qint64(1) << 20;

// Each entry is the CRC remainder of one byte value after its eight bit steps, worked out at
// compile time, so crc32 can go a byte at a time.
constexpr std::array<quint32, 256> crcTable()
{
    std::array<quint32, 256> table{};
    for (quint32 i = 0; i < 256; ++i) {
        quint32 c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}
constexpr auto CrcTable = crcTable();

quint32 crc32(const char *data, qsizetype size)
{
    // Starting from all ones makes leading zero bytes change the result; from zero they would
    // leave no trace.
    quint32 c = 0xFFFFFFFFu;
    for (qsizetype i = 0; i < size; ++i)
        c = CrcTable[(c ^ static_cast<unsigned char>(data[i])) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// Lowest byte first, whatever the machine's own order: 258 becomes the bytes 2, 1, 0, 0.
void putU32(QByteArray &out, quint32 v)
{
    const char bytes[4] = {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char(v >> 24)};
    out.append(bytes, 4);
}

quint32 getU32(const char *p)
{
    // A plain char above 127 may be negative and would fill the higher bits when widened.
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    return quint32(u[0]) | quint32(u[1]) << 8 | quint32(u[2]) << 16 | quint32(u[3]) << 24;
}

// Reads a count, then each field as a length and its bytes. The fields have to use up the payload
// exactly; on false, record may hold the fields read so far.
bool unpack(const char *p, qsizetype size, JournalRecord &record)
{
    if (size < 4)
        return false;
    const quint32 count = getU32(p);
    qsizetype at = 4;
    // A field takes at least four bytes, so such a count cannot be true. Testing it first keeps
    // reserve from a huge allocation.
    if (count > quint32(size))
        return false;
    record.reserve(count);
    for (quint32 i = 0; i < count; ++i) {
        if (size - at < 4)
            return false;
        const quint32 length = getU32(p + at);
        at += 4;
        if (length > quint32(size - at))
            return false;
        record.emplace_back(p + at, qsizetype(length));
        at += length;
    }
    return at == size;
}

Result<void> systemFailure(const QString &path)
{
    return failure(QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
}

// The journal a terminating signal syncs (-1: none).
std::atomic<int> g_liveFd{-1};

// Makes only calls that are allowed in a signal handler. The raised signal stays blocked until the
// handler returns and then meets the default action, so the process is seen to end by that signal.
extern "C" void syncAndEnd(int signal)
{
    const int fd = g_liveFd.load();
    if (fd >= 0)
        ::fdatasync(fd);
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

} // namespace

namespace journalfile {

// The payload length and its CRC come first, then the payload that unpack reads. A record with the
// one field "ab" has a payload of 4 + 4 + 2 = 10 bytes and a frame of 18.
QByteArray framed(const JournalRecord &record)
{
    QByteArray payload;
    putU32(payload, quint32(record.size()));
    for (const QByteArray &field : record) {
        putU32(payload, quint32(field.size()));
        payload.append(field);
    }
    QByteArray out;
    out.reserve(payload.size() + 8);
    putU32(out, quint32(payload.size()));
    putU32(out, crc32(payload.constData(), payload.size()));
    out.append(payload);
    return out;
}

Contents parse(const QByteArray &bytes)
{
    Contents contents;
    if (!bytes.startsWith(QByteArrayView(Magic, MagicSize))) {
        contents.damaged = true;
        return contents;
    }
    qsizetype at = MagicSize;
    const char *p = bytes.constData();
    // at moves only past a frame that passed every check, so any break leaves it at the end of the
    // last whole record.
    while (at < bytes.size()) {
        if (bytes.size() - at < 8)
            break;
        const quint32 length = getU32(p + at);
        const quint32 crc = getU32(p + at + 4);
        if (length > MaxRecord || length > quint32(bytes.size() - at - 8))
            break;
        const char *payload = p + at + 8;
        JournalRecord record;
        // The CRC is tested before unpack looks at the content. A record without fields is
        // refused, as it has no field 0 to name its kind.
        if (crc32(payload, length) != crc || !unpack(payload, length, record) || record.empty())
            break;
        contents.records.push_back(std::move(record));
        at += 8 + length;
    }
    contents.damaged = at != bytes.size();
    return contents;
}

Result<Contents> read(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return failure(QStringLiteral("%1: %2").arg(path, file.errorString()));
    return parse(file.readAll());
}

// An empty result means the file could not be opened or positioned, so it must not be taken for a
// version.
QByteArray versionHash(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const qint64 size = file.size();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(number(size));
    hash.addData(file.read(HashSpan));
    if (size > HashSpan) {
        // The maximum keeps the two parts from overlapping. With 1.5 MiB the second read starts at
        // 1 MiB and the whole file is hashed; with 5 MiB it starts at 4 MiB and the 3 MiB between
        // are not read.
        const qint64 from = std::max(HashSpan, size - HashSpan);
        if (!file.seek(from))
            return {};
        hash.addData(file.read(size - from));
    }
    return hash.result().toHex();
}

QByteArray number(qint64 value)
{
    return QByteArray::number(value);
}

qint64 toNumber(const QByteArray &field, qint64 fallback)
{
    bool ok = false;
    const qint64 value = field.toLongLong(&ok);
    return ok ? value : fallback;
}

// Joins only neighbours that rise by one, and keeps order and duplicates: 4, 5, 6, 9 gives
// "4-6,9", while 3, 3 gives "3,3".
QByteArray runs(const std::vector<int> &values)
{
    QByteArray out;
    for (std::size_t i = 0; i < values.size();) {
        std::size_t end = i + 1;
        while (end < values.size() && values[end] == values[end - 1] + 1)
            ++end;
        if (!out.isEmpty())
            out += ',';
        out += QByteArray::number(values[i]);
        if (end - i > 1)
            out += '-' + QByteArray::number(values[end - 1]);
        i = end;
    }
    return out;
}

bool fromRuns(const QByteArray &field, std::vector<int> *values)
{
    values->clear();
    if (field.isEmpty())
        return true;
    for (const QByteArray &piece : field.split(',')) {
        // The search starts at the second character, so a leading minus is read as a sign and not
        // as the dash of a run.
        const qsizetype dash = piece.indexOf('-', 1);
        const qint64 first = toNumber(dash < 0 ? piece : piece.left(dash));
        const qint64 last = dash < 0 ? first : toNumber(piece.mid(dash + 1));
        // toNumber gives -1 for text that is no number, so the first test catches that as well as
        // negative values. On false, values may already hold the earlier runs.
        if (first < 0 || last < first || last > INT_MAX)
            return false;
        for (qint64 v = first; v <= last; ++v)
            values->push_back(int(v));
    }
    return true;
}

} // namespace journalfile

JournalWriter::~JournalWriter()
{
    close();
}

Result<void> JournalWriter::writeAll(const QByteArray &bytes)
{
    const char *p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        // write may take fewer bytes than asked, so the loop goes on from where it stopped.
        const ssize_t n = ::write(m_fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return systemFailure(m_path);
        }
        p += n;
        left -= n;
    }
    m_size += bytes.size();
    m_dirty = true;
    return {};
}

Result<void> JournalWriter::create(const QString &path, const JournalRecord &header)
{
    // A journal this writer still has open is closed first and its file stays.
    close();
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return systemFailure(path);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return systemFailure(path);
    }
    m_fd = fd;
    g_liveFd.store(fd);
    m_path = path;
    m_size = 0;
    // Without its header record the file is of no use, so a failed first write deletes it again.
    if (Result<void> written = writeAll(QByteArray(Magic, MagicSize) + journalfile::framed(header)); !written) {
        remove();
        return written;
    }
    return {};
}

Result<void> JournalWriter::append(const JournalRecord &record)
{
    if (m_fd < 0)
        return failure(QStringLiteral("No journal is open."));
    return writeAll(journalfile::framed(record));
}

Result<void> JournalWriter::sync()
{
    if (m_fd < 0 || !m_dirty)
        return {};
    // On failure m_dirty stays set, so the next call tries again.
    if (::fdatasync(m_fd) != 0)
        return systemFailure(m_path);
    m_dirty = false;
    return {};
}

void JournalWriter::close()
{
    if (m_fd < 0)
        return;
    int mine = m_fd;
    // Clears g_liveFd only while it still holds this descriptor, so a journal opened later by
    // another writer keeps its place. This comes before the close, or a signal could sync a number
    // that is already closed or reused.
    g_liveFd.compare_exchange_strong(mine, -1);
    ::close(m_fd);
    m_fd = -1;
}

void JournalWriter::remove()
{
    if (m_fd < 0)
        return;
    // Gone from the folder before the lock goes: no one offers it back.
    ::unlink(QFile::encodeName(m_path).constData());
    close();
}

// A shared lock that would have to wait shows that someone holds the exclusive one. flock locks
// belong to each open, so a journal open in this same process counts as live too. A file that
// cannot be opened does not.
bool JournalWriter::isLive(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool locked = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return locked;
}

void JournalWriter::syncOnTermination()
{
    struct sigaction action {};
    action.sa_handler = syncAndEnd;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGTERM, SIGHUP, SIGINT})
        ::sigaction(signal, &action, nullptr);
}
