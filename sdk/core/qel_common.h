/*
 * qel_common: the SDK's log writer and the small runtime every other module shares.
 *
 * Logging: each SDK source file defines LOG_TAG (its module name, e.g. "qel_common")
 * before using log_it() and friends. Lines are written to the console sink (none by
 * default) and, once qel_common_init() was given a path, appended to the log file.
 *
 * Thread rules: _log_it() may be called from any thread. Functions returning a
 * "per-thread buffer" hand out storage of the calling thread that the next call of the
 * same function on that thread overwrites; never free it.
 */
#ifndef QEL_COMMON_H
#define QEL_COMMON_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Levels 0..8 have names; the writer also accepts 9..15 (tagged " [---] "). */
typedef enum qel_log_level {
    QEL_LOG_DEBUG = 0,
    QEL_LOG_INFO = 1,
    QEL_LOG_NOTICE = 2,
    QEL_LOG_MSG = 3,
    QEL_LOG_QEL = 4,
    QEL_LOG_WARNING = 5,
    QEL_LOG_ATT = 6,
    QEL_LOG_ERROR = 7,
    QEL_LOG_CRITICAL = 8
} qel_log_level;

/* Number of levels the writer knows; 16 and above are dropped. */
#define QEL_LOG_LEVEL_COUNT 16

/* Size of the per-thread buffer a line's format is composed in. */
#define QEL_LOG_FORMAT_SIZE 4096

/* Largest path remembered for the log file and directory, terminator included. */
#define QEL_LOG_PATH_MAX 1024

extern const char *const c_error_memory_alloc; /* "Memory allocation error" */
extern const char *const c_error_sanity_check; /* "Sanity check error" */

#if defined(__GNUC__) || defined(__clang__)
#define QEL_PRINTF_LIKE(fmt_index, first_arg) __attribute__((format(printf, fmt_index, first_arg)))
#else
#define QEL_PRINTF_LIKE(fmt_index, first_arg)
#endif

/*
 * Writes one log line: "[stamp] [LVL] [tag][func:line] message\n" (the bracketed
 * function part only when func is not NULL). Dropped when level is below the minimum,
 * 16 or more, or when tag is NULL. A "%" in tag or func is written literally. The
 * 4096-byte limit applies to the composed format only: a message passed as the
 * argument of "%s" is written whole.
 */
void _log_it(const char *func, int line, const char *tag, qel_log_level level, const char *fmt, ...)
    QEL_PRINTF_LIKE(5, 6);
void _log_it_v(const char *func, int line, const char *tag, qel_log_level level, const char *fmt, va_list args)
    QEL_PRINTF_LIKE(5, 0);

#define log_it(level, ...) _log_it(NULL, 0, LOG_TAG, (level), __VA_ARGS__)
#define log_it_fl(level, ...) _log_it(__func__, __LINE__, LOG_TAG, (level), __VA_ARGS__)
#define log_it_alloc_error() _log_it(__func__, __LINE__, LOG_TAG, QEL_LOG_CRITICAL, "%s", c_error_memory_alloc)
#define log_it_sanity_error() _log_it(__func__, __LINE__, LOG_TAG, QEL_LOG_WARNING, "%s", c_error_sanity_check)

/*
 * Starts the writer. title is accepted and not used. A NULL or empty log_file_path
 * returns 0 and opens nothing. With a file already open, the stream moves to the new
 * path with truncation; otherwise the path is opened for appending. Returns 0, or -1
 * when the file can't be opened (then "Can't open log file <path> " goes to stderr).
 */
int qel_common_init(const char *title, const char *log_file_path, const char *log_dir_path);
/* Closes the log file; returns fclose's result, 0 when none was open. */
int qel_common_deinit(void);

/* 0: no console output (default), 1: stdout, 2: stderr; other values change nothing. */
int qel_log_set_external_output(int sink);
void qel_log_level_set(qel_log_level level);
qel_log_level qel_log_level_get(void);
/* Widths of 100 or more are refused with a message on stderr. */
void qel_set_log_tag_width(size_t width);
size_t qel_get_log_tag_width(void);
/* Stores a copy of name (owned by the module) and returns that copy. */
const char *qel_set_appname(const char *name);
/* The application name, "qel" until one is set. */
const char *qel_get_appname(void);
/* Remembered log file path ("" before the first successful start). */
const char *qel_log_get_file_path(void);

typedef uint32_t qel_interval_timer_t;

/*
 * Arms a periodic cleaner: every period_ms, when the log file is larger than
 * *limit_mib MiB, it is moved aside and started empty. The caller keeps limit_mib alive.
 * Returns the timer handle, 0 on failure.
 */
qel_interval_timer_t qel_common_enable_cleaner_log(uint32_t period_ms, uint32_t *limit_mib);

/*
 * Returns the part of the log file that starts with the first line stamped at or after
 * start: the rest of the file for count 0, else count lines, without the final line
 * feed. Newly allocated (free()), NULL when nothing matches or on error.
 */
char *qel_log_get_item(time_t start, int count);

/* Frees count pointers, skipping NULL ones. */
void qel_delete_multy(int count, ...);

#define QEL_PP_NARG_(...) QEL_PP_ARG_N_(__VA_ARGS__)
#define QEL_PP_ARG_N_(_1, _2, _3, _4, _5, _6, _7, _8, _9, _10, _11, _12, _13, _14, _15, _16, N, ...) N
#define QEL_PP_NARG(...) QEL_PP_NARG_(__VA_ARGS__, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0)
/* Frees up to 16 pointers: QEL_DELETE_MULTY(a, b, c). */
#define QEL_DELETE_MULTY(...) qel_delete_multy(QEL_PP_NARG(__VA_ARGS__), __VA_ARGS__)

/*
 * Packs pieces one behind the other: after count come count/2 pairs (const void *piece,
 * uint64_t size). With buffer NULL a zeroed buffer of total_size is allocated. Never
 * writes beyond total_size. Returns the buffer, or NULL on bad arguments or no memory.
 */
uint8_t *qel_serialize_multy(uint8_t *buffer, uint64_t total_size, int count, ...);
/*
 * Unpacks data into pieces: after count come count/2 pairs (void *dest, uint64_t size).
 * Returns 0, -1 on bad arguments, -2 when a piece runs past total_size.
 */
int qel_deserialize_multy(const uint8_t *data, uint64_t total_size, int count, ...);

/* Hex dump with 80-character rows; newly allocated, NULL for NULL data or size 0. */
char *qel_dump_hex(const void *data, size_t size);
/* Writes 2*size upper-case hex digits, no terminator. Returns size, 0 for NULL pointers. */
size_t qel_bin2hex(char *out, const void *data, size_t size);
/* Digits are not checked. Returns length (0 for NULL pointers). */
ssize_t qel_hex2bin(uint8_t *out, const char *text, ssize_t length);
/* 0: all hex digits, 1: one is not, -1: NULL text or zero length. */
int qel_is_hex_string(const char *text, size_t length);
/* Parses "0x..." as hex, else decimal, into size bytes of out (host order). */
void qel_digit_from_string(const char *text, void *out, size_t size);
/* As above, but text without "0x" is read as "XXXX::XXXX::XXXX::XXXX". */
void qel_digit_from_string2(const char *text, void *out, size_t size);

/* Per-thread buffer: decimal text of value. */
const char *qel_itoa(int64_t value);
/* Per-thread buffer: the system's text for code, or "Unknown error code N". */
const char *qel_strerror(int64_t code);
/* Per-thread buffer: "XXXX::XXXX::XXXX::XXXX", most significant group first. */
const char *qel_stream_node_addr_to_str_static(uint64_t address);

/* Writes length random characters of [A-Za-z0-9], no terminator. */
void qel_random_string_fill(char *buffer, size_t length);
/* Newly allocated terminated random text of length characters. */
char *qel_random_string_create_alloc(size_t length);

/*
 * Shell helpers. Never build command from outside input: it is run by /bin/sh.
 * exec_with_ret stores a new copy of the first output line (no line feed) in *out when
 * out is not NULL and returns the wait status, 255 when the command can't start.
 */
int exec_with_ret(char **out, const char *command);
/* All output (at most 4095 characters) without one final line feed; newly allocated. */
char *exec_with_ret_multistring(const char *command);
/* Replaces the process image with "/bin/sh -c command"; returns -1 only on failure. */
int exec_silent(const char *command);

/* Read end of the wake-up pipe (created on first use), -1 on failure. */
int get_select_breaker(void);
/* Wakes a select() watching get_select_breaker(); 0 on success, -1 otherwise. */
int send_select_break(void);

ssize_t qel_readv(int fd, const struct iovec *iov, int iovcnt, int *err_out);
ssize_t qel_writev(int fd, const char *unused, const struct iovec *iov, int iovcnt, int *err_out);

/*
 * Interval timers: callbacks run on threads of the C library, never under the
 * registry's lock. Handles are never 0.
 */
typedef void (*qel_interval_timer_cb)(void *arg);
void qel_interval_timer_init(void);
qel_interval_timer_t qel_interval_timer_create(unsigned int period_ms, qel_interval_timer_cb callback, void *arg);
/* Stops the system timer; the handle stays registered until deleted. */
int qel_interval_timer_disable(qel_interval_timer_t timer);
/* Stops and forgets the timer; an unknown handle does nothing. */
void qel_interval_timer_delete(qel_interval_timer_t timer);
void qel_interval_timer_deinit(void);

#ifdef __cplusplus
}
#endif

#endif /* QEL_COMMON_H */
