/*
 * Estimates how many more bytes the process can use, as the smallest room left under several
 * independent limits. available reads the kernel's text files below the folders in Sources, and
 * helpers turn each limit into a room, with Unlimited where none is set, so that std::min can join
 * them. The system's limits are reduced by a reserve; the program's own cap is not. That cap, set
 * by setCap, is the only state kept between calls.
 */
#include "base/memorybudget.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QList>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <optional>

namespace memorybudget {

namespace {

std::atomic<std::uint64_t> g_cap{Unlimited};

constexpr std::uint64_t kMinReserve = std::uint64_t(32) << 20;
// A v1 "no limit" is a huge page-aligned number, not a word.
constexpr std::uint64_t kNoLimitAbove = std::uint64_t(1) << 60;

// Files in /proc report a size of zero, so the read goes by a fixed bound instead. A file that
// cannot be opened gives empty text, which number and field treat as no value.
QByteArray readSmall(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(64 * 1024);
}

std::optional<std::uint64_t> number(QByteArrayView text)
{
    bool ok = false;
    const qulonglong value = text.trimmed().toULongLong(&ok);
    return ok ? std::optional<std::uint64_t>(value) : std::nullopt;
}

// The value of "key <number>" or "key: <number> kB" lines.
std::optional<std::uint64_t> field(const QByteArray &text, QByteArrayView key)
{
    for (const QByteArray &line : text.split('\n')) {
        if (!line.startsWith(key))
            continue;
        QByteArray rest = line.mid(key.size());
        // The key has to end here, or a longer name with the same beginning would match.
        if (!rest.startsWith(':') && !rest.startsWith(' ') && !rest.startsWith('\t'))
            continue;
        if (rest.startsWith(':'))
            rest = rest.mid(1);
        rest = rest.trimmed();
        std::uint64_t scale = 1;
        // "VmRSS: 2048 kB" gives 2048 * 1024 = 2097152; a line without the unit is taken as it
        // stands.
        if (rest.endsWith("kB")) {
            rest.chop(2);
            scale = 1024;
        }
        if (const auto value = number(rest))
            return *value * scale;
    }
    return std::nullopt;
}

std::uint64_t afterReserve(std::uint64_t room, std::uint64_t total)
{
    // One 32nd of the total, but at least 32 MiB, which is the larger part below 1 GiB. Of 2 GiB
    // room on a 16 GiB machine 512 MiB are held back and 1.5 GiB remain.
    const std::uint64_t reserve = std::max(kMinReserve, total / 32);
    return room > reserve ? room - reserve : 0;
}

// Room under one limit: what is used counts less the page cache the kernel can
// drop to make room.
std::uint64_t roomUnder(std::uint64_t limit, std::uint64_t used, std::uint64_t droppable)
{
    // The values are unsigned, so each subtraction is guarded against wrapping. With a limit of
    // 1024 MiB, 700 used and 200 droppable, 500 are held, 524 are left, and the reserve makes that
    // 492.
    const std::uint64_t held = used > droppable ? used - droppable : 0;
    return afterReserve(limit > held ? limit - held : 0, limit);
}

// The cgroup of the process as "/path" for the v2 hierarchy and the v1 memory
// controller (either may be missing).
struct Membership {
    std::optional<QString> unified;
    std::optional<QString> memory;
};

Membership membership(const QByteArray &text)
{
    Membership out;
    for (const QByteArray &line : text.split('\n')) {
        const qsizetype first = line.indexOf(':');
        // Only the first two colons separate parts; later ones belong to the path. "0::/app" sets
        // unified, and "5:cpu,memory:/app" sets memory.
        const qsizetype second = first < 0 ? -1 : line.indexOf(':', first + 1);
        if (second < 0)
            continue;
        const QByteArray controllers = line.mid(first + 1, second - first - 1);
        const QString path = QString::fromUtf8(line.mid(second + 1));
        if (line.left(first) == "0" && controllers.isEmpty())
            out.unified = path;
        for (const QByteArray &name : controllers.split(',')) {
            if (name == "memory")
                out.memory = path;
        }
    }
    return out;
}

// The folder of the group, or the hierarchy's root when the group is not
// visible from here (a container that sees only its own part of the tree).
QString groupFolder(const QString &root, const QString &group)
{
    const QString inside = root + group;
    return QFileInfo(inside).isDir() ? inside : root;
}

// The limits of all parent groups bind as well, so this walks from the group up to the root and
// keeps the smallest room.
std::uint64_t unifiedRoom(const QString &root, const QString &group)
{
    std::uint64_t room = Unlimited;
    QString folder = groupFolder(root, group);
    while (true) {
        const QByteArray max = readSmall(folder + QStringLiteral("/memory.max")).trimmed();
        // The word "max" is no number, so a level without a limit is passed over.
        const auto limit = number(max);
        if (limit) {
            const auto current = number(readSmall(folder + QStringLiteral("/memory.current")));
            const auto cache = field(readSmall(folder + QStringLiteral("/memory.stat")), "inactive_file");
            // An unreadable usage counts as the full limit, so the estimate errs towards too
            // little room.
            room = std::min(room, roomUnder(*limit, current.value_or(*limit), cache.value_or(0)));
        }
        if (folder.size() <= root.size())
            break;
        // Drops one level per round: root/a/b, root/a, root. The size test above ends the loop
        // once the root itself has been read.
        folder.truncate(folder.lastIndexOf(QLatin1Char('/')));
    }
    return room;
}

// Needs no walk as in unifiedRoom, since memory.stat already reports the smallest limit of the
// parents.
std::uint64_t memoryControllerRoom(const QString &root, const QString &group)
{
    const QString folder = groupFolder(root, group);
    const QByteArray stat = readSmall(folder + QStringLiteral("/memory.stat"));
    std::uint64_t limit = number(readSmall(folder + QStringLiteral("/memory.limit_in_bytes"))).value_or(Unlimited);
    // The smallest limit on the way up to the root.
    limit = std::min(limit, field(stat, "hierarchical_memory_limit").value_or(Unlimited));
    if (limit >= kNoLimitAbove)
        return Unlimited;
    const auto usage = number(readSmall(folder + QStringLiteral("/memory.usage_in_bytes")));
    return roomUnder(limit, usage.value_or(limit), field(stat, "total_inactive_file").value_or(0));
}

std::uint64_t rlimitRoom(int resource, const QByteArray &status, QByteArrayView inUse)
{
    rlimit limit{};
    // rlim_cur is the soft limit, the one the kernel enforces.
    if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return Unlimited;
    const std::uint64_t used = field(status, inUse).value_or(0);
    const std::uint64_t cap = limit.rlim_cur;
    return afterReserve(cap > used ? cap - used : 0, cap);
}

} // namespace

std::uint64_t available(const Sources &sources)
{
    std::uint64_t room = Unlimited;
    const QByteArray status = readSmall(sources.proc + QStringLiteral("/self/status"));

    const std::uint64_t cap = g_cap.load(std::memory_order_relaxed);
    if (cap != Unlimited) {
        const std::uint64_t resident = field(status, "VmRSS").value_or(0);
        // Measured against resident memory; a process already above its cap has no room.
        room = cap > resident ? cap - resident : 0;
    }

    const QByteArray meminfo = readSmall(sources.proc + QStringLiteral("/meminfo"));
    if (const auto free = field(meminfo, "MemAvailable"))
        room = std::min(room, afterReserve(*free, field(meminfo, "MemTotal").value_or(*free)));

    const Membership group = membership(readSmall(sources.proc + QStringLiteral("/self/cgroup")));
    // The process can have a "0::" line even where the v2 tree is not mounted at this folder;
    // cgroup.controllers shows that it is.
    if (group.unified && QFileInfo::exists(sources.cgroup + QStringLiteral("/cgroup.controllers")))
        room = std::min(room, unifiedRoom(sources.cgroup, *group.unified));
    if (group.memory)
        room = std::min(room, memoryControllerRoom(sources.cgroup + QStringLiteral("/memory"), *group.memory));

    room = std::min(room, rlimitRoom(RLIMIT_AS, status, "VmSize"));
    room = std::min(room, rlimitRoom(RLIMIT_DATA, status, "VmData"));
    return room;
}

void setCap(std::uint64_t bytes)
{
    g_cap.store(bytes, std::memory_order_relaxed);
}

// Decimal units, with megabytes rounded to the nearest: 1500000000 gives "1.5 GB", 1499999 gives
// "1 MB" and 499999 gives "0 MB".
QString sizeText(std::uint64_t bytes)
{
    if (bytes >= 1'000'000'000)
        return QStringLiteral("%1 GB").arg(double(bytes) / 1e9, 0, 'f', 1);
    return QStringLiteral("%1 MB").arg((bytes + 500'000) / 1'000'000);
}

} // namespace memorybudget
