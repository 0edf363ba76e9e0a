#define _GNU_SOURCE

#include "qel_mmdb_memory.h"

#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

// The reader has no way to open bytes in memory, but it maps files: the bytes go into an
// anonymous memory file, which the reader maps through its /proc path.
int MMDB_open_memory(const char *buffer, size_t size, MMDB_s *db)
{
    if (!buffer || !db || (int32_t)size <= 0)
        return MMDB_OUT_OF_MEMORY_ERROR;

    const int saved_errno = errno;
    int status = MMDB_IO_ERROR;
    const int fd = memfd_create("mmdb", MFD_CLOEXEC);
    if (fd < 0)
        goto out;
    for (size_t written = 0; written < size;) {
        const ssize_t n = write(fd, buffer + written, size - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            goto out;
        written += (size_t)n;
    }
    char path[64];
    snprintf(path, sizeof(path), "/proc/self/fd/%d", fd);
    status = MMDB_open(path, MMDB_MODE_MMAP, db);
    if (status == MMDB_SUCCESS) {
        // The name is only the memory file's passing one.
        free((void *)db->filename);
        db->filename = NULL;
    }
out:
    if (fd >= 0)
        close(fd);
    if (status != MMDB_SUCCESS)
        errno = saved_errno;
    return status;
}

void qel_mmdb_close_memory(MMDB_s *db)
{
    if (db)
        MMDB_close(db);
}
