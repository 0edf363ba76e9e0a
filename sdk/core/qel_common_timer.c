/*
 * qel_common: interval timers on the system's monotonic clock.
 */
#include <pthread.h>
#include <signal.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <uthash.h>

#include "qel_common.h"
#include "qel_common_internal.h"

/* Keeps a table of POSIX interval timers keyed by small integer handles and guarded by a
   read-write lock. Create registers a record and arms a system timer whose expiry runs
   s_posix_callback on a new thread. That callback looks the handle up under the read lock, copies
   the callback and argument, and calls them after unlocking, so a callback may create or delete
   timers. Disable deletes the system timer but keeps the record, delete removes both, and init and
   deinit remove every record. */
#define LOG_TAG "qel_common"

/*
 * Records are found by their handle, which the system timer carries as its value: an
 * expiry never touches a record that a concurrent delete may have freed.
 */
typedef struct interval_timer {
    qel_interval_timer_t handle;
    timer_t timer_id;
    int disabled;
    qel_interval_timer_cb callback;
    void *arg;
    UT_hash_handle hh;
} interval_timer;

static interval_timer *s_timers_map;
static pthread_rwlock_t s_timers_rwlock = PTHREAD_RWLOCK_INITIALIZER;
static qel_interval_timer_t s_timers_last_handle;

static void s_posix_callback(union sigval value)
{
    /* The handle travels as the timer's int value, which is why create casts it to int. */
    qel_interval_timer_t handle = (qel_interval_timer_t)value.sival_int;
    if (!handle) {
        log_it(QEL_LOG_ERROR, "Timer cb arg is NULL");
        return;
    }
    qel_interval_timer_cb callback = NULL;
    void *arg = NULL;
    interval_timer *record = NULL;
    pthread_rwlock_rdlock(&s_timers_rwlock);
    HASH_FIND(hh, s_timers_map, &handle, sizeof(handle), record);
    if (record && record->callback) {
        callback = record->callback;
        arg = record->arg;
    }
    pthread_rwlock_unlock(&s_timers_rwlock);
    if (callback)
        callback(arg);
    else
        log_it(QEL_LOG_WARNING, "Timer '%p' is not initialized", (void *)(uintptr_t)handle);
}

static void s_timer_destroy_locked(interval_timer *record)
{
    HASH_DEL(s_timers_map, record);
    /* A disabled record's system timer was already deleted by qel_interval_timer_disable. */
    if (!record->disabled)
        timer_delete(record->timer_id);
    free(record);
}

static void s_timers_clear(void)
{
    interval_timer *record, *tmp;
    pthread_rwlock_wrlock(&s_timers_rwlock);
    HASH_ITER(hh, s_timers_map, record, tmp) { s_timer_destroy_locked(record); }
    pthread_rwlock_unlock(&s_timers_rwlock);
}

void qel_interval_timer_init(void) { s_timers_clear(); }

qel_interval_timer_t qel_interval_timer_create(unsigned int period_ms, qel_interval_timer_cb callback, void *arg)
{
    interval_timer *record = calloc(1, sizeof(*record));
    if (!record) {
        log_it_alloc_error();
        return 0;
    }
    record->callback = callback;
    record->arg = arg;

    pthread_rwlock_wrlock(&s_timers_rwlock);
    interval_timer *found;
    /* Skips 0, which create returns on failure, and any handle still in use after the counter
       wraps. */
    do {
        record->handle = ++s_timers_last_handle;
        HASH_FIND(hh, s_timers_map, &record->handle, sizeof(record->handle), found);
    } while (!record->handle || found);

    struct sigevent sev;
    memset(&sev, 0, sizeof(sev));
    sev.sigev_notify = SIGEV_THREAD;
    sev.sigev_notify_function = s_posix_callback;
    sev.sigev_value.sival_int = (int)record->handle;
    if (timer_create(CLOCK_MONOTONIC, &sev, &record->timer_id) != 0) {
        pthread_rwlock_unlock(&s_timers_rwlock);
        free(record);
        return 0;
    }
    HASH_ADD(hh, s_timers_map, handle, sizeof(record->handle), record);
    struct itimerspec spec;
    spec.it_interval.tv_sec = period_ms / 1000;
    /* The period splits into seconds and nanoseconds, 1500 ms giving 1 s and 500000000 ns. It also
       sets the first expiry, and a period of 0 leaves the timer disarmed. */
    spec.it_interval.tv_nsec = (long)(period_ms % 1000) * 1000000L;
    spec.it_value = spec.it_interval;
    if (timer_settime(record->timer_id, 0, &spec, NULL) != 0) {
        /* The record is already in the table, so destroy removes it and deletes the system timer. */
        s_timer_destroy_locked(record);
        pthread_rwlock_unlock(&s_timers_rwlock);
        return 0;
    }
    qel_interval_timer_t handle = record->handle;
    pthread_rwlock_unlock(&s_timers_rwlock);
    log_it(QEL_LOG_DEBUG, "Interval timer %p created", (void *)record);
    return handle;
}

int qel_interval_timer_disable(qel_interval_timer_t timer)
{
    int rc = -1;
    interval_timer *record = NULL;
    pthread_rwlock_wrlock(&s_timers_rwlock);
    HASH_FIND(hh, s_timers_map, &timer, sizeof(timer), record);
    if (record) {
        /* Disabling twice returns 0; an unknown handle returns -1. */
        rc = record->disabled ? 0 : timer_delete(record->timer_id);
        record->disabled = 1;
    }
    pthread_rwlock_unlock(&s_timers_rwlock);
    return rc;
}

void qel_interval_timer_delete(qel_interval_timer_t timer)
{
    interval_timer *record = NULL;
    pthread_rwlock_wrlock(&s_timers_rwlock);
    HASH_FIND(hh, s_timers_map, &timer, sizeof(timer), record);
    /* An unknown handle is ignored. */
    if (record)
        s_timer_destroy_locked(record);
    pthread_rwlock_unlock(&s_timers_rwlock);
}

void qel_interval_timer_deinit(void) { s_timers_clear(); }
