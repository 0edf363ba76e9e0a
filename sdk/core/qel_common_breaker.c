/*
 * qel_common: the select breaker pipe and the vector read and write wrappers.
 */
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include "qel_common.h"
#include "qel_common_internal.h"

#define LOG_TAG "qel_common"

/* Guards breaker_set and s_breaker_created so that concurrent first calls create only one pipe. */
static pthread_mutex_t s_breaker_mutex = PTHREAD_MUTEX_INITIALIZER;
/* Index 0 is the read end handed to select() callers and index 1 is the write end; both stay -1
   until pipe2 succeeds. */
static int breaker_set[2] = {-1, -1};
static int s_breaker_created;
static const struct timespec break_latency = {0, 1000000};

int get_select_breaker(void)
{
    pthread_mutex_lock(&s_breaker_mutex);
    /* A failed pipe2 leaves s_breaker_created at 0, so the next call tries again and meanwhile -1
       is returned. */
    if (!s_breaker_created) {
        if (pipe2(breaker_set, O_CLOEXEC) == 0) {
            s_breaker_created = 1;
        } else {
            breaker_set[0] = breaker_set[1] = -1;
        }
    }
    int fd = breaker_set[0];
    pthread_mutex_unlock(&s_breaker_mutex);
    return fd;
}

int send_select_break(void)
{
    pthread_mutex_lock(&s_breaker_mutex);
    int created = s_breaker_created;
    int rd = breaker_set[0], wr = breaker_set[1];
    pthread_mutex_unlock(&s_breaker_mutex);
    if (!created)
        return -1;
    unsigned char byte = 0;
    if (write(wr, &byte, 1) != 1)
        return -1;
    /* The 1 ms pause gives a select() watching the read end time to see it readable before this
       function reads the byte back, so the pipe does not fill. */
    nanosleep(&break_latency, NULL);
    /* With 0xff preset, the final check passes only when the read stored the zero byte written
       above. */
    byte = 0xff;
    if (read(rd, &byte, 1) != 1)
        return -1;
    return byte == 0 ? 0 : -1;
}

ssize_t qel_readv(int fd, const struct iovec *iov, int iovcnt, int *err_out)
{
    ssize_t rc = readv(fd, iov, iovcnt);
    /* err_out is optional and receives errno only on failure, otherwise 0. */
    if (err_out)
        *err_out = rc == -1 ? errno : 0;
    return rc;
}

ssize_t qel_writev(int fd, const char *unused, const struct iovec *iov, int iovcnt, int *err_out)
{
    (void)unused;
    ssize_t rc = writev(fd, iov, iovcnt);
    if (err_out)
        *err_out = rc == -1 ? errno : 0;
    return rc;
}
