/*
 * Checks how much memory the program may plan to use, with small copies of the system's files in a
 * temporary folder in place of the real ones. Each case lists files and an expected figure;
 * budgetFrom writes the files, points memorybudget::available at the two fake roots and returns
 * its answer. The cases run from a plain machine through both cgroup versions to a system where
 * nothing can be read.
 */
#include "base/memorybudget.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <initializer_list>
#include <utility>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

constexpr std::uint64_t MiB = std::uint64_t(1) << 20;
constexpr std::uint64_t GiB = std::uint64_t(1) << 30;

// The path is relative to the temporary folder and begins with proc/ or cgroup/, the two roots
// handed to available.
struct FakeFile {
    const char *path;
    QByteArray content;
};

// The initializer_list does not own its elements. They live as long as the array of cases in the
// test, so a case must not be kept beyond it.
struct BudgetCase {
    const char *what;
    std::initializer_list<FakeFile> files;
    std::uint64_t expected;
};

// Builds /proc and /sys/fs/cgroup look-alikes and reads the budget from them.
std::uint64_t budgetFrom(std::initializer_list<FakeFile> files)
{
    QTemporaryDir dir;
    for (const FakeFile &f : files) {
        const QString path = dir.filePath(QString::fromLatin1(f.path));
        QDir().mkpath(path.left(path.lastIndexOf(u'/')));
        QFile out(path);
        // 0 is no case's expected value, so a file that could not be created fails the comparison.
        if (!out.open(QIODevice::WriteOnly))
            return 0;
        out.write(f.content);
    }
    return memorybudget::available({dir.filePath(u"proc"_s), dir.filePath(u"cgroup"_s)});
}

TEST(MemoryBudget, TheTightestLimitCountsLessItsReserve)
{
    rlimit as{};
    rlimit data{};
    getrlimit(RLIMIT_AS, &as);
    getrlimit(RLIMIT_DATA, &data);
    // The fake files cannot hide the limits set on the test process itself, and a lower one would
    // change the expected figures.
    if (as.rlim_cur != RLIM_INFINITY || data.rlim_cur != RLIM_INFINITY)
        GTEST_SKIP() << "the process's own limits would take part";

    const QByteArray meminfo = "MemTotal:       33554432 kB\nMemFree:         1000 kB\nMemAvailable:   16777216 kB\n";
    // In the v2 case, 600 MiB in use less 100 MiB of inactive file cache is 500, and 1/32 of the 1
    // GiB limit is 32, so 1024 - 500 - 32 = 492 MiB remain. In the first v1 case the group's own
    // limit is huge and the hierarchical one counts: 2048 - 300 - 64 = 1684 MiB. In the container
    // case the listed path is absent under the mount, so the root's files are used: 1024 - 32 =
    // 992 MiB.
    const BudgetCase cases[] = {
        {"no cgroup: MemAvailable less 1/32 of MemTotal",
         {{"proc/meminfo", meminfo}, {"proc/self/cgroup", "0::/\n"}},
         16 * GiB - 1 * GiB},
        {"cgroup v2: the parent's limit binds, dropped page cache counts as room",
         {{"proc/meminfo", meminfo},
          {"proc/self/cgroup", "0::/app/job\n"},
          {"cgroup/cgroup.controllers", "memory\n"},
          {"cgroup/app/memory.max", "1073741824\n"},
          {"cgroup/app/memory.current", "629145600\n"},
          {"cgroup/app/memory.stat", "anon 1\ninactive_file 104857600\nactive_file 5\n"},
          {"cgroup/app/job/memory.max", "max\n"},
          {"cgroup/app/job/memory.current", "600000000\n"}},
         1 * GiB - 500 * MiB - 32 * MiB},
        {"cgroup v1: the hierarchical limit binds",
         {{"proc/meminfo", meminfo},
          {"proc/self/cgroup", "4:memory:/box\n1:cpu:/\n0::/\n"},
          {"cgroup/memory/box/memory.limit_in_bytes", "9223372036854771712\n"},
          {"cgroup/memory/box/memory.usage_in_bytes", "314572800\n"},
          {"cgroup/memory/box/memory.stat", "cache 1\nhierarchical_memory_limit 2147483648\ntotal_inactive_file 0\n"}},
         2 * GiB - 300 * MiB - 64 * MiB},
        {"cgroup v1 seen from inside a container: the mounted root answers",
         {{"proc/meminfo", meminfo},
          {"proc/self/cgroup", "4:memory:/host/path\n"},
          {"cgroup/memory/memory.limit_in_bytes", "1073741824\n"},
          {"cgroup/memory/memory.usage_in_bytes", "0\n"}},
         1 * GiB - 32 * MiB},
        {"nothing readable: unlimited", {}, memorybudget::Unlimited},
    };
    for (const BudgetCase &c : cases)
        EXPECT_EQ(budgetFrom(c.files), c.expected) << c.what;
}

} // namespace
