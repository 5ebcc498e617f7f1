#pragma once

// How many cores the calling thread may run on: the CPUs of its affinity
// mask (which taskset and cgroup cpusets narrow), else the cores online.
// At least 1. A system call: ask once per task, not per item.
int usableCores();
