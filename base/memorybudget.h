#pragma once

#include <QString>

#include <cstdint>

// How much more memory this process can take before the system refuses it or
// kills the process for it. Memory reserved with MAP_NORESERVE is only taken
// when touched, and an over-committed page is paid for with a kill, not an
// error; code that is about to touch a lot of memory asks here first.
namespace memorybudget {

inline constexpr std::uint64_t Unlimited = UINT64_MAX;

// Where the figures are read; tests point them at a made-up tree.
struct Sources {
    QString proc = QStringLiteral("/proc");
    QString cgroup = QStringLiteral("/sys/fs/cgroup");
};

// The least of: the system's MemAvailable; the room under each memory limit of
// the process's control group and its ancestors (cgroup v2 memory.max less
// memory.current, v1 the hierarchical limit less the usage; page cache that
// can be dropped, inactive_file, counts as room); RLIMIT_AS less the address
// space in use; RLIMIT_DATA less the data in use. Each figure keeps back a
// reserve for the rest of the process and the system (1/32 of its total, at
// least 32 MiB). Unlimited when nothing limits.
std::uint64_t available(const Sources &sources = {});

// Lets available() act as if the process could hold no more than bytes of
// resident memory (tests; Unlimited lifts it).
void setCap(std::uint64_t bytes);

// Bytes as the user reads them: "950 MB", "2.1 GB" (powers of ten).
QString sizeText(std::uint64_t bytes);

} // namespace memorybudget
