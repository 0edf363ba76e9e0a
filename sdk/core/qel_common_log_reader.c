/*
 * qel_common: the log reader and the size cleaner of the log file.
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "qel_common.h"
#include "qel_common_internal.h"
#include "qel_strfuncs.h"

/* Holds the timer callback that rotates the log file once it outgrows a limit, and a reader that
   copies lines from the file starting at a time stamp. Both take the writer's file lock only
   around the shared file and path. The cleaner logs its outcome after unlocking, because logging
   takes that same lock. The reader scans through its own stream, so writers are not held up while
   it reads. */
#define LOG_TAG "qel_common"

static void s_qel_common_log_cleanner_interval(void *arg)
{
    /* The limit is read through the pointer on every tick, so the caller can change it while the
       timer runs; NULL means a limit of 0. */
    const uint32_t *limit_mib = arg;
    char *old_path = NULL;
    int unknown_size = 0, reopen_failed = 0;

    qel_common__log_file_lock();
    FILE *log_file = qel_common__log_file_locked();
    const char *log_path = qel_log_get_file_path();
    long size = log_file ? ftell(log_file) : -1;
    if (size < 0) {
        unknown_size = 1;
    } else if ((uint64_t)size / 1048576u > (limit_mib ? *limit_mib : 0u)) {
        /* The file is renamed aside, and then the truncating reopen creates a new empty file at
           the path. The old copy is removed after unlocking. */
        old_path = qel_strdup_printf("%s.old", log_path);
        if (old_path)
            rename(log_path, old_path);
        reopen_failed = qel_common__log_file_truncate_locked() != 0;
    }
    qel_common__log_file_unlock();

    if (unknown_size) {
        log_it(QEL_LOG_ERROR, "The size of the log file could not be determined; cleaning is impossible.");
        return;
    }
    if (reopen_failed)
        log_it_fl(QEL_LOG_CRITICAL, "An error occurred The logging thread was not reopened.");
    if (old_path) {
        log_it(QEL_LOG_NOTICE, "log file overwritten.");
        remove(old_path);
        free(old_path);
    }
}

qel_interval_timer_t qel_common_enable_cleaner_log(uint32_t period_ms, uint32_t *limit_mib)
{
    return qel_interval_timer_create(period_ms, s_qel_common_log_cleanner_interval, limit_mib);
}

#define READ_PIECE 32767

/* Time of a line's stamp, or -1 when the line does not begin with one. */
static time_t s_stamp_time(const char *text)
{
    struct tm tm_line;
    memset(&tm_line, 0, sizeof(tm_line));
    /* %Y reads a two-digit year at face value, so years below 100 get 2000 added. */
    if (!strptime(text, "[%m/%d/%Y-%H:%M:%S]", &tm_line))
        return (time_t)-1;
    /* the writer's C-locale stamp has a two-digit year; other locales print four */
    int year = tm_line.tm_year + 1900;
    if (year >= 0 && year < 100)
        tm_line.tm_year = year + 2000 - 1900;
    /* -1 lets mktime decide daylight saving from the local rules. */
    tm_line.tm_isdst = -1;
    return mktime(&tm_line);
}

char *qel_log_get_item(time_t start, int count)
{
    char *result = NULL;
    char *piece = NULL;
    FILE *f = NULL;

    qel_common__log_file_lock();
    const char *log_path = qel_log_get_file_path();
    if (log_path[0])
        f = qel_common__log_open(log_path, 'r');
    qel_common__log_file_unlock();
    if (!f)
        return NULL;
    piece = malloc(READ_PIECE + 1);
    if (!piece) {
        log_it_alloc_error();
        goto out;
    }

    long range_start = -1;
    int at_line_start = 1;
    /* First pass: find the first line whose stamp is not earlier than start. Continuation pieces
       of a line longer than READ_PIECE are never tested, since at_line_start stays cleared until a
       piece ends in a line feed. */
    for (;;) {
        long offset = ftell(f);
        if (!fgets(piece, READ_PIECE + 1, f))
            break;
        size_t len = strlen(piece);
        if (at_line_start) {
            time_t t = s_stamp_time(piece);
            if (t != (time_t)-1 && t >= start) {
                range_start = offset;
                fseek(f, offset, SEEK_SET);
                break;
            }
        }
        at_line_start = len > 0 && piece[len - 1] == '\n';
    }
    if (range_start < 0)
        goto out;

    int lines = 0;
    /* A count of 0 or less takes everything to the end of the file. Otherwise count complete lines
       are taken, or fewer if the file ends first. */
    while (count <= 0 || lines < count) {
        if (!fgets(piece, READ_PIECE + 1, f))
            break;
        size_t len = strlen(piece);
        if (len > 0 && piece[len - 1] == '\n')
            lines++;
    }
    long range_end = count <= 0 ? (fseek(f, 0, SEEK_END), ftell(f)) : ftell(f);
    if (range_end <= range_start)
        goto out;

    size_t range_len = (size_t)(range_end - range_start);
    result = calloc(1, range_len + 1);
    if (!result) {
        log_it_alloc_error();
        goto out;
    }
    fseek(f, range_start, SEEK_SET);
    size_t got = fread(result, 1, range_len, f);
    result[got] = '\0';
    /* One final line feed is dropped. The caller owns and frees the result. */
    if (got > 0 && result[got - 1] == '\n')
        result[got - 1] = '\0';
out:
    free(piece);
    fclose(f);
    return result;
}
