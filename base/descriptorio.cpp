/*
 * Loops around write and fsync so that partial transfers and interrupted calls do not surface to
 * the caller as failures.
 */
#include "base/descriptorio.h"

#include <unistd.h>

#include <cerrno>

namespace descriptorio {

int writeAll(int fd, const char *data, std::size_t size, off_t *offset)
{
    while (size > 0) {
        // The kernel may take fewer bytes than asked, so data, size and *offset advance by n and
        // the rest is tried again.
        const ssize_t n = offset ? ::pwrite(fd, data, size, *offset) : ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return ENOSPC; // a regular file that takes nothing is full
        data += n;
        size -= static_cast<std::size_t>(n);
        if (offset)
            *offset += n;
    }
    return 0;
}

int syncChecked(int fd)
{
    while (::fsync(fd) != 0) {
        if (errno != EINTR)
            return errno;
    }
    return 0;
}

} // namespace descriptorio
