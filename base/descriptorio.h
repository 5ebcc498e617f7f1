#pragma once

#include <sys/types.h>

#include <cstddef>

// Writes and syncs on POSIX descriptors, retrying what a signal interrupted.
// Each returns 0 or the errno of the failure.
namespace descriptorio {

// Writes all of [data, data + size) to fd, at *offset (advanced) when given,
// else at the file position.
int writeAll(int fd, const char *data, std::size_t size, off_t *offset = nullptr);
int syncChecked(int fd);

} // namespace descriptorio
