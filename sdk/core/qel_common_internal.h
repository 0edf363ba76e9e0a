/*
 * Internals of qel_common shared with its own tests and test tools only.
 */
#ifndef QEL_COMMON_INTERNAL_H
#define QEL_COMMON_INTERNAL_H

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

#ifdef __cplusplus
}
#endif

#endif /* QEL_COMMON_INTERNAL_H */
