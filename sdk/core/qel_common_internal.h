/*
 * Internals of qel_common: shared between the module's own source files, and the log
 * observer for tests and test tools. Nothing here is part of the public interface.
 */
#ifndef QEL_COMMON_INTERNAL_H
#define QEL_COMMON_INTERNAL_H

#include <stdio.h>

#include "qel_common.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Observer of every written line: receives the level, the tag and the line as the log
 * file gets it (no colour, with the final line feed), whether or not a file is open.
 * Meant for tests that check what was logged; NULL removes it. Only one at a time.
 */
typedef void (*qel_log_observer_fn)(qel_log_level level, const char *tag, const char *line, void *user);
void qel_log_set_observer(qel_log_observer_fn observer, void *user);

/*
 * The day's log file, for the cleaner and the reader. The lock guards the open file and
 * the remembered path (qel_log_get_file_path); the functions named _locked need it held.
 * The file is NULL while none is open. Truncating reopens the remembered path empty;
 * it returns 0, or -1 with no file open afterwards.
 */
/*
 * Opens a file of the log folder, which other users may write: a link or a file of
 * theirs planted under the name must never be written or read. The open follows no
 * link and accepts only a regular file with one name, owned by the effective user; a
 * new file gets mode 0600. Modes: 'a' appends, 'w' empties the file (both create it
 * when absent), 'r' reads. NULL with errno set when it can't open or the check fails.
 */
FILE *qel_common__log_open(const char *path, char mode);

void qel_common__log_file_lock(void);
void qel_common__log_file_unlock(void);
FILE *qel_common__log_file_locked(void);
int qel_common__log_file_truncate_locked(void);

#ifdef __cplusplus
}
#endif

#endif /* QEL_COMMON_INTERNAL_H */
