#pragma once

#include "base/cores.h"

#include <thread>

// Runs work(half, from, to) over [0, n) split in two halves, on two threads
// when n reaches minimum and there are two cores, else both halves here.
template<typename Work>
void onTwoHalves(int n, int minimum, Work &&work)
{
    const int mid = n / 2;
    if (n >= minimum && usableCores() > 1) {
        std::thread second([&] { work(1, mid, n); });
        work(0, 0, mid);
        second.join();
    } else {
        work(0, 0, mid);
        work(1, mid, n);
    }
}
