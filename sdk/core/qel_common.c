/*
 * Shared runtime helpers. Each log line is built per thread as one format string holding colour,
 * stamp, level tag, location and the caller's format. That string is printed to the selected
 * console sink, written to a log file under a lock, and passed formatted to an optional observer.
 * A timer-driven cleaner rotates the file by size, and a reader returns lines from a start time
 * onward. Interval timers map small handles to POSIX thread-notified timers through a hash guarded
 * by a read-write lock. The remaining helpers convert, serialise, run shell commands, make random
 * text and wake select calls.
 */
#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <inttypes.h>
#include <pthread.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <uthash.h>

#include "qel_common.h"
#include "qel_common_internal.h"
#include "qel_strfuncs.h"

#define LOG_TAG "qel_common"

const char *const c_error_memory_alloc = "Memory allocation error";
const char *const c_error_sanity_check = "Sanity check error";

/* Size of the static buffers given to the log file stream and stdout, which are switched to line
   buffering. */
#define STREAM_BUFFER_SIZE (32 * 1024)
#define STAMP_MAX 32
#define TAG_WIDTH_LIMIT 100
#define CUT_KEEP 4091 /* characters kept of a line that does not fit, before "...\n" */

/* Indexed by level. The first nine levels have their own tag; the rest share a placeholder, and
   their colour entries are empty, so no escape sequence is written for them. */
static const char *const s_log_level_tag[QEL_LOG_LEVEL_COUNT] = {
    " [DBG] ", " [INF] ", " [ * ] ", " [MSG] ", " [QEL] ", " [WRN] ", " [ATT] ", " [ERR] ",
    " [ ! ] ", " [---] ", " [---] ", " [---] ", " [---] ", " [---] ", " [---] ", " [---] "};

static const char *const s_ansi_seq_color[QEL_LOG_LEVEL_COUNT] = {"\x1b[0;37;40m",
                                                                  "\x1b[1;32;40m",
                                                                  "\x1b[0;32;40m",
                                                                  "\x1b[1;33;40m",
                                                                  "\x1b[0;36;40m",
                                                                  "\x1b[1;35;40m",
                                                                  "\x1b[1;36;40m",
                                                                  "\x1b[1;31;40m",
                                                                  "\x1b[1;37;41m",
                                                                  "",
                                                                  "",
                                                                  "",
                                                                  "",
                                                                  "",
                                                                  "",
                                                                  ""};

static size_t s_ansi_seq_color_len[QEL_LOG_LEVEL_COUNT];

typedef void (*print_callback_fn)(const char *format, va_list args);

/* Default console sink, which drops everything, so nothing reaches the console until
   qel_log_set_external_output chooses stdout or stderr. */
static void print_it_none(const char *format, va_list args)
{
    (void)format;
    (void)args;
}

static void print_it_stdout(const char *format, va_list args) { vfprintf(stdout, format, args); }

static void print_it_stderr(const char *format, va_list args) { vfprintf(stderr, format, args); }

/* Threshold read by every writer without a lock; lines whose level is below it are dropped. */
static volatile unsigned s_qel_log_level = QEL_LOG_DEBUG;
static print_callback_fn s_print_callback = print_it_none;
static size_t s_log_tag_width;
static char *s_appname;

/*
 * The log file and the remembered paths are shared between writers on any thread, the
 * day change of the client's logger and the cleaner's timer thread: one lock guards
 * them, held only around the file half of a line.
 */
static pthread_mutex_t s_log_file_mutex = PTHREAD_MUTEX_INITIALIZER;
static FILE *s_log_file;
static char s_log_file_path[QEL_LOG_PATH_MAX];
static char s_log_dir_path[QEL_LOG_PATH_MAX];
/* A path that failed to open is reported once by the writer's retries, not per line. */
static char s_log_failed_path[QEL_LOG_PATH_MAX];
/* The stream keeps using this buffer after setvbuf, so it has static storage; the open and reopen
   paths and the cleaner all hand it to the current file. */
static char s_log_file_buf[STREAM_BUFFER_SIZE];
static char s_stdout_buf[STREAM_BUFFER_SIZE];

static pthread_mutex_t s_observer_mutex = PTHREAD_MUTEX_INITIALIZER;
static qel_log_observer_fn s_observer;
static void *s_observer_user;

/* Thread-local buffers let writers compose at the same time, and each string returned from them
   stays valid until the same thread calls that function again. */
static _Thread_local char s_format[QEL_LOG_FORMAT_SIZE];
static _Thread_local char s_itoa_buf[21];
static _Thread_local char s_node_addr_buf[23];
static _Thread_local char s_strerror_buf[255];

/* rand is seeded only once, however many times qel_common_init runs. */
static pthread_once_t s_seed_once = PTHREAD_ONCE_INIT;

static void s_seed_random(void) { srand((unsigned)time(NULL)); }

/* ---------------------------------------------------------------- line composition */

typedef struct line_builder {
    char *buf;
    size_t pos;
    size_t cap; /* bytes available for characters (terminator excluded) */
    /* Set once any put had to shorten its text; s_compose then trims the line and finishes it with
       "...". */
    int cut;
} line_builder;

static void s_lb_put(line_builder *lb, const char *text, size_t len)
{
    /* pos never passes cap because every put is clipped to the remaining room, so this subtraction
       cannot wrap. */
    size_t room = lb->cap - lb->pos;
    if (len > room) {
        len = room;
        lb->cut = 1;
    }
    memcpy(lb->buf + lb->pos, text, len);
    lb->pos += len;
}

/* Tags and function names become part of the format: a "%" in them is written as "%%". */
static void s_lb_put_literal(line_builder *lb, const char *text)
{
    /* If "%%" arrives with one byte of room, only one '%' is written; the cut handling later trims
       that lone '%' away. */
    for (const char *p = text; *p && !lb->cut; p++) {
        if (*p == '%')
            s_lb_put(lb, "%%", 2);
        else
            s_lb_put(lb, p, 1);
    }
}

/*
 * Length of the longest prefix of format[0..len) that holds only whole conversion
 * directives, so that a cut never leaves a dangling "%" for vfprintf.
 */
static size_t s_complete_prefix(const char *format, size_t len)
{
    /* safe is the end of the last complete piece. Example: "ab %d" cut after five bytes returns 5,
       but "ab %l" returns 3, because the directive has no conversion letter yet. */
    size_t i = 0, safe = 0;
    while (i < len) {
        if (format[i] != '%') {
            safe = ++i;
            continue;
        }
        size_t j = i + 1;
        if (j < len && format[j] == '%') {
            safe = i = j + 1;
            continue;
        }
        /* Flags, widths, precision, argument positions and length modifiers are skipped; the first
           other character is taken as the conversion letter. */
        while (j < len && strchr("#0- +'123456789.*$hlLqjzt", format[j]))
            j++;
        if (j >= len)
            break; /* the directive runs into the cut */
        safe = i = j + 1;
    }
    return safe;
}

/*
 * Composes colour, stamp, tags and the caller's format into s_format. Returns the
 * length of the colour prefix (the file copy starts behind it).
 */
static size_t s_compose(const char *func, int line, const char *tag, unsigned level, const char *fmt)
{
    /* One byte of the buffer is kept back for the terminator. */
    line_builder lb = {s_format, 0, QEL_LOG_FORMAT_SIZE - 1, 0};
    size_t color_len = strlen(s_ansi_seq_color[level]);
    s_lb_put(&lb, s_ansi_seq_color[level], color_len);

    time_t now = time(NULL);
    struct tm tm_now;
    char stamp[STAMP_MAX];
    /* If the time cannot be converted or does not fit the stamp buffer, the line has no stamp. The
       stamp goes in as a literal, so any '%' in locale date text is doubled. */
    if (localtime_r(&now, &tm_now)) {
        size_t n = strftime(stamp, sizeof(stamp), "[%x-%X]", &tm_now);
        if (n > 0) {
            stamp[n] = '\0';
            s_lb_put_literal(&lb, stamp);
        }
    }
    s_lb_put(&lb, s_log_level_tag[level], strlen(s_log_level_tag[level]));
    s_lb_put(&lb, "[", 1);
    s_lb_put_literal(&lb, tag);
    s_lb_put(&lb, "]", 1);
    if (func) {
        char num[16];
        /* Holds the smallest int as well: ":-2147483648]" is 13 characters. */
        int n = snprintf(num, sizeof(num), ":%d]", line);
        s_lb_put(&lb, "[", 1);
        s_lb_put_literal(&lb, func);
        s_lb_put(&lb, num, (size_t)n);
    }
    s_lb_put(&lb, " ", 1);
    /* The caller's format is copied raw, so its directives stay live for the vfprintf calls that
       follow. */
    s_lb_put(&lb, fmt, strlen(fmt));
    s_lb_put(&lb, "\n", 1);

    if (lb.cut) {
        /* A line that did not fit keeps at most CUT_KEEP bytes ending on a whole directive, then
           "...\n". It never keeps less than the colour prefix, so the file copy, which starts
           behind that prefix, stays valid. */
        size_t keep = s_complete_prefix(s_format, CUT_KEEP);
        if (keep < color_len)
            keep = color_len;
        memcpy(s_format + keep, "...\n", 4);
        lb.pos = keep + 4;
    }
    s_format[lb.pos] = '\0';
    /* The file and observer copies begin at this offset, so they carry no escape sequence. */
    return color_len;
}

/* ---------------------------------------------------------------- log file */

static int s_log_open_locked(const char *path, int report_every_failure)
{
    /* When a stream is already open, freopen reuses it and opens the path for writing again; the
       first open appends. */
    FILE *f;
    if (s_log_file)
        f = freopen(path, "w", s_log_file);
    else
        f = fopen(path, "a");
    if (!f) {
        s_log_file = NULL;
        /* Explicit init reports every failure. The writer's per-line retries report a failure only
           once for each path, until an open succeeds. */
        if (report_every_failure || strcmp(s_log_failed_path, path) != 0) {
            fprintf(stderr, "Can't open log file %s \n", path);
            if (strlen(path) < sizeof(s_log_failed_path))
                strcpy(s_log_failed_path, path);
        }
        return -1;
    }
    setvbuf(f, s_log_file_buf, _IOLBF, sizeof(s_log_file_buf));
    s_log_file = f;
    /* A success clears the remembered failure, so a later failure of the same path is printed
       again. */
    s_log_failed_path[0] = '\0';
    return 0;
}

/* A path too long to remember is forgotten, so retries never reopen a different file. */
static void s_remember_path(char *dest, const char *path)
{
    /* The writer's retry passes the remembered buffers themselves; copying one onto itself is
       skipped, and memmove tolerates overlap. */
    if (dest == path)
        return;
    if (!path || strlen(path) >= QEL_LOG_PATH_MAX)
        dest[0] = '\0';
    else
        memmove(dest, path, strlen(path) + 1);
}

static int s_common_init_locked(const char *log_file_path, const char *log_dir_path, int report_every_failure)
{
    for (unsigned i = 0; i < QEL_LOG_LEVEL_COUNT; i++)
        s_ansi_seq_color_len[i] = strlen(s_ansi_seq_color[i]);
    /* A null or empty path means console only. The call succeeds, and any paths remembered earlier
       stay as they were. */
    if (!log_file_path || !*log_file_path)
        return 0;
    if (s_log_open_locked(log_file_path, report_every_failure) != 0)
        return -1;
    /* Paths are remembered only after an open succeeds, so the writer's retries always target a
       path that once opened. */
    s_remember_path(s_log_dir_path, log_dir_path);
    s_remember_path(s_log_file_path, log_file_path);
    return 0;
}

int qel_common_init(const char *title, const char *log_file_path, const char *log_dir_path)
{
    (void)title;
    pthread_once(&s_seed_once, s_seed_random);
    s_log_tag_width = 0;
    pthread_mutex_lock(&s_log_file_mutex);
    int rc = s_common_init_locked(log_file_path, log_dir_path, 1);
    pthread_mutex_unlock(&s_log_file_mutex);
    return rc;
}

/* The remembered path is kept, so the next line logged after deinit reopens the file through the
   writer's retry. */
int qel_common_deinit(void)
{
    int rc = 0;
    pthread_mutex_lock(&s_log_file_mutex);
    if (s_log_file) {
        rc = fclose(s_log_file);
        s_log_file = NULL;
    }
    pthread_mutex_unlock(&s_log_file_mutex);
    return rc;
}

/* Points at the static buffer, read without the lock; it is empty when no file was ever opened. */
const char *qel_log_get_file_path(void) { return s_log_file_path; }

/* ---------------------------------------------------------------- the writer */

void _log_it_v(const char *func, int line, const char *tag, qel_log_level level, const char *fmt, va_list args)
{
    unsigned lvl = (unsigned)level;
    /* A null tag, an out-of-range level or a level below the threshold drops the line silently. */
    if (!tag || lvl >= QEL_LOG_LEVEL_COUNT || lvl < s_qel_log_level)
        return;
    if (!fmt)
        fmt = "";
    /* Composition needs no lock because s_format belongs to the calling thread. */
    size_t color_len = s_compose(func, line, tag, lvl, fmt);
    const char *file_format = s_format + color_len;

    /* Each consumer gets its own copy of the argument list, because a va_list that vfprintf has
       consumed cannot be reused. */
    va_list console_args;
    va_copy(console_args, args);
    s_print_callback(s_format, console_args);
    va_end(console_args);

    pthread_mutex_lock(&s_log_file_mutex);
    /* After a failed open or a failed cleaner reopen, every line retries the remembered path
       before writing. */
    if (!s_log_file && s_log_file_path[0])
        s_common_init_locked(s_log_file_path, s_log_dir_path, 0);
    if (s_log_file) {
        va_list file_args;
        va_copy(file_args, args);
        vfprintf(s_log_file, file_format, file_args);
        va_end(file_args);
    }
    pthread_mutex_unlock(&s_log_file_mutex);

    /* The observer receives the formatted text without colour and runs while this mutex is held,
       so a call to qel_log_set_observer waits for it to finish. The observer must not log itself,
       because the mutex is not recursive. */
    pthread_mutex_lock(&s_observer_mutex);
    if (s_observer) {
        char *text = NULL;
        va_list obs_args;
        va_copy(obs_args, args);
        if (vasprintf(&text, file_format, obs_args) >= 0) {
            s_observer(level, tag, text, s_observer_user);
            free(text);
        }
        va_end(obs_args);
    }
    pthread_mutex_unlock(&s_observer_mutex);
}

void _log_it(const char *func, int line, const char *tag, qel_log_level level, const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    _log_it_v(func, line, tag, level, fmt, args);
    va_end(args);
}

void qel_log_set_observer(qel_log_observer_fn observer, void *user)
{
    pthread_mutex_lock(&s_observer_mutex);
    s_observer = observer;
    s_observer_user = user;
    pthread_mutex_unlock(&s_observer_mutex);
}

/* Sink 0 is none, 1 is stdout and 2 is stderr; any other value is returned unchanged and the sink
   stays as it was. setvbuf must run before the chosen stream is first used, so choose the sink
   early. */
int qel_log_set_external_output(int sink)
{
    switch (sink) {
    case 0:
        s_print_callback = print_it_none;
        return 0;
    case 1: {
        int rc = setvbuf(stdout, s_stdout_buf, _IOLBF, sizeof(s_stdout_buf));
        s_print_callback = print_it_stdout;
        return rc;
    }
    case 2: {
        /* A NULL buffer lets the C library allocate the stderr buffer. */
        int rc = setvbuf(stderr, NULL, _IOLBF, STREAM_BUFFER_SIZE);
        s_print_callback = print_it_stderr;
        return rc;
    }
    default:
        return sink;
    }
}

void qel_log_level_set(qel_log_level level) { s_qel_log_level = (unsigned)level; }

qel_log_level qel_log_level_get(void) { return (qel_log_level)s_qel_log_level; }

void qel_set_log_tag_width(size_t width)
{
    /* A width of 100 or more is rejected, and the previous width stays in place. */
    if (width >= TAG_WIDTH_LIMIT) {
        fprintf(stderr, "Can't set width %zd", (ssize_t)width);
        return;
    }
    s_log_tag_width = width;
}

size_t qel_get_log_tag_width(void) { return s_log_tag_width; }

const char *qel_set_appname(const char *name)
{
    /* The copy is made before the old name is freed, so passing the current name back is allowed.
       If the copy is NULL, the getter falls back to "qel". */
    char *copy = qel_strdup(name);
    free(s_appname);
    s_appname = copy;
    return s_appname;
}

const char *qel_get_appname(void) { return s_appname ? s_appname : "qel"; }

/* ---------------------------------------------------------------- cleaner and reader */

static void s_qel_common_log_cleanner_interval(void *arg)
{
    /* The limit is read through the pointer on every tick, so it must outlive the timer. A NULL
       pointer counts as 0. */
    const uint32_t *limit_mib = arg;
    char *old_path = NULL;
    int unknown_size = 0, reopen_failed = 0;

    pthread_mutex_lock(&s_log_file_mutex);
    /* The write position of the stream is taken as the file's size. */
    long size = s_log_file ? ftell(s_log_file) : -1;
    if (size < 0) {
        unknown_size = 1;
    } else if ((uint64_t)size / 1048576u > (limit_mib ? *limit_mib : 0u)) {
        /* The current file is renamed aside and a fresh empty file is opened in its place; the
           renamed copy is removed after the notice is logged. */
        old_path = qel_strdup_printf("%s.old", s_log_file_path);
        if (old_path)
            rename(s_log_file_path, old_path);
        FILE *f = freopen(s_log_file_path, "w", s_log_file);
        if (f)
            setvbuf(f, s_log_file_buf, _IOLBF, sizeof(s_log_file_buf));
        else
            reopen_failed = 1;
        /* On failure no file is left open, and the writer retries the remembered path on the next
           line. */
        s_log_file = f;
    }
    /* Messages are logged only after unlocking, because logging takes this same lock. */
    pthread_mutex_unlock(&s_log_file_mutex);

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

/* Returns the timer handle, or 0 when creation failed; the timer keeps limit_mib and reads it on
   each period. */
qel_interval_timer_t qel_common_enable_cleaner_log(uint32_t period_ms, uint32_t *limit_mib)
{
    return qel_interval_timer_create(period_ms, s_qel_common_log_cleanner_interval, limit_mib);
}

/* fgets reads at most this many characters into one piece, so a longer line arrives in several
   pieces. */
#define READ_PIECE 32767

/* Time of a line's stamp, or -1 when the line does not begin with one. */
static time_t s_stamp_time(const char *text)
{
    struct tm tm_line;
    memset(&tm_line, 0, sizeof(tm_line));
    /* Matches the writer's stamp in the C locale, where %x prints month/day/two-digit year. %Y
       reads those two digits as a year such as 24, which becomes 2024. */
    if (!strptime(text, "[%m/%d/%Y-%H:%M:%S]", &tm_line))
        return (time_t)-1;
    /* the writer's C-locale stamp has a two-digit year; other locales print four */
    int year = tm_line.tm_year + 1900;
    if (year >= 0 && year < 100)
        tm_line.tm_year = year + 2000 - 1900;
    /* The stamp is local time, so mktime is left to decide on daylight saving. */
    tm_line.tm_isdst = -1;
    return mktime(&tm_line);
}

char *qel_log_get_item(time_t start, int count)
{
    char *result = NULL;
    char *piece = NULL;
    FILE *f = NULL;

    /* A separate read stream is opened on the current path. Since the writer is line buffered,
       complete lines are already in the file. */
    pthread_mutex_lock(&s_log_file_mutex);
    if (s_log_file_path[0])
        f = fopen(s_log_file_path, "rb");
    pthread_mutex_unlock(&s_log_file_mutex);
    if (!f)
        return NULL;
    piece = malloc(READ_PIECE + 1);
    if (!piece) {
        log_it_alloc_error();
        goto out;
    }

    long range_start = -1;
    int at_line_start = 1;
    for (;;) {
        long offset = ftell(f);
        if (!fgets(piece, READ_PIECE + 1, f))
            break;
        size_t len = strlen(piece);
        /* Only pieces that begin a line are parsed, so the middle of a long line is never taken
           for a stamp. */
        if (at_line_start) {
            time_t t = s_stamp_time(piece);
            if (t != (time_t)-1 && t >= start) {
                range_start = offset;
                /* The reader seeks back to the start of the matching line, so that line is both
                   counted and returned. */
                fseek(f, offset, SEEK_SET);
                break;
            }
        }
        at_line_start = len > 0 && piece[len - 1] == '\n';
    }
    if (range_start < 0)
        goto out;

    int lines = 0;
    /* A count of zero or less reads to the end of the file. Otherwise lines are counted by their
       newline, so with count 2 the loop stops right after the second newline. */
    while (count <= 0 || lines < count) {
        if (!fgets(piece, READ_PIECE + 1, f))
            break;
        size_t len = strlen(piece);
        if (len > 0 && piece[len - 1] == '\n')
            lines++;
    }
    /* The range ends at the end of the file when there is no count limit, or else just after the
       last counted line. */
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
    /* Only the final newline is dropped. */
    if (got > 0 && result[got - 1] == '\n')
        result[got - 1] = '\0';
out:
    free(piece);
    fclose(f);
    return result;
}

/* ---------------------------------------------------------------- helpers */

void qel_delete_multy(int count, ...)
{
    /* count must match the number of pointers passed; each one is handed to free. */
    if (count < 1) {
        log_it(QEL_LOG_ERROR, "Wrong count in QEL_DELETE macros, maybe many args?");
        return;
    }
    va_list args;
    va_start(args, count);
    for (int i = 0; i < count; i++) {
        void *p = va_arg(args, void *);
        free(p);
    }
    va_end(args);
}

uint8_t *qel_serialize_multy(uint8_t *buffer, uint64_t total_size, int count, ...)
{
    /* The arguments are (pointer, uint64_t size) pairs, so count is twice the number of pieces.
       Sizes must be passed as uint64_t, because that is the type va_arg reads. */
    if (total_size == 0 || count < 0 || count % 2 != 0) {
        log_it_sanity_error();
        return NULL;
    }
    /* Only matters where size_t is narrower than 64 bits. */
    if (total_size > SIZE_MAX) {
        log_it_sanity_error();
        return NULL;
    }
    /* With no buffer, a zeroed one is allocated, and the caller owns it. */
    if (!buffer) {
        buffer = calloc(1, (size_t)total_size);
        if (!buffer) {
            log_it_alloc_error();
            return NULL;
        }
    }
    va_list args;
    va_start(args, count);
    uint64_t offset = 0;
    int fits = 1;
    for (int i = 0; i < count / 2; i++) {
        const void *piece = va_arg(args, const void *);
        uint64_t size = va_arg(args, uint64_t);
        /* a piece that does not fit is counted for the report but never written */
        if (fits && size <= total_size - offset) {
            /* A NULL piece leaves its span as it was, which is zeros in a freshly allocated
               buffer. */
            if (size && piece)
                memcpy(buffer + offset, piece, (size_t)size);
        } else {
            fits = 0;
        }
        offset += size;
    }
    va_end(args);
    if (offset != total_size)
        log_it(QEL_LOG_WARNING, "Error size in the object serialize. %llu != %llu", (unsigned long long)offset,
               (unsigned long long)total_size);
    return buffer;
}

int qel_deserialize_multy(const uint8_t *data, uint64_t total_size, int count, ...)
{
    if (total_size == 0 || count < 0 || count % 2 != 0) {
        log_it_sanity_error();
        return -1;
    }
    va_list args;
    va_start(args, count);
    uint64_t offset = 0;
    for (int i = 0; i < count / 2; i++) {
        void *dest = va_arg(args, void *);
        uint64_t size = va_arg(args, uint64_t);
        /* Stops at the first piece that reaches past the data and returns -2; the pieces before it
           are already copied. */
        if (size > total_size - offset) {
            log_it(QEL_LOG_ERROR, "Error size in the object deserialize. %llu > %llu",
                   (unsigned long long)(offset + size), (unsigned long long)total_size);
            va_end(args);
            return -2;
        }
        if (size && dest && data)
            memcpy(dest, data + offset, (size_t)size);
        offset += size;
    }
    va_end(args);
    /* Consuming less than total_size only logs a warning, and the call still returns 0. */
    if (offset != total_size)
        log_it(QEL_LOG_WARNING, "Error size in the object deserialize. %llu != %llu", (unsigned long long)offset,
               (unsigned long long)total_size);
    return 0;
}

#define DUMP_ROW 80
#define DUMP_ASCII_COLUMN 61

/* Each 16-byte row is 80 characters: "  +0000:  " is 10, the 16 hex pairs bring the column to 58,
   the characters go in columns 61 to 76, and a newline ends the row. The caller frees the text. */
char *qel_dump_hex(const void *data, size_t size)
{
    if (!data || !size)
        return NULL;
    size_t rows = size / 16 + (size % 16 ? 1 : 0);
    /* Keeps rows * DUMP_ROW + 1 from overflowing. */
    if (rows > (SIZE_MAX - 1) / DUMP_ROW) {
        log_it_fl(QEL_LOG_CRITICAL, "Memory allocation error!");
        return NULL;
    }
    char *text = calloc(1, rows * DUMP_ROW + 1);
    if (!text) {
        log_it_fl(QEL_LOG_CRITICAL, "Memory allocation error!");
        return NULL;
    }
    memset(text, ' ', rows * DUMP_ROW);
    const uint8_t *bytes = data;
    static const char digits[] = "0123456789abcdef";
    for (size_t r = 0; r < rows; r++) {
        char *row = text + r * DUMP_ROW;
        size_t first = r * 16;
        size_t n = size - first < 16 ? size - first : 16;
        char head[32];
        int head_len = snprintf(head, sizeof(head), "  +%04lx:  ", (unsigned long)first);
        size_t col = (size_t)head_len;
        /* Very large offsets widen the head, so it is clamped to leave the character column in
           place. */
        if (col > DUMP_ASCII_COLUMN - 1)
            col = DUMP_ASCII_COLUMN - 1;
        memcpy(row, head, col);
        for (size_t i = 0; i < n && col + 3 <= DUMP_ASCII_COLUMN; i++) {
            row[col++] = digits[bytes[first + i] >> 4];
            row[col++] = digits[bytes[first + i] & 0x0f];
            row[col++] = ' ';
        }
        for (size_t i = 0; i < n; i++)
            row[DUMP_ASCII_COLUMN + i] = isprint(bytes[first + i]) ? (char)bytes[first + i] : '.';
        row[DUMP_ROW - 1] = '\n';
    }
    return text;
}

/* Writes two uppercase digits per byte with no terminator, so out needs 2 * size bytes. Returns
   the number of input bytes. */
size_t qel_bin2hex(char *out, const void *data, size_t size)
{
    static const char digits[] = "0123456789ABCDEF";
    if (!out || !data)
        return 0;
    const uint8_t *bytes = data;
    for (size_t i = 0; i < size; i++) {
        out[2 * i] = digits[bytes[i] >> 4];
        out[2 * i + 1] = digits[bytes[i] & 0x0f];
    }
    return size;
}

/* Example: 'f' (0x66) gives 0x66 - 0x57 = 15, and '9' (0x39) gives 9. Characters are not checked;
   qel_is_hex_string can vet the text first. */
static uint8_t s_hex_digit(unsigned char c)
{
    if (c > 0x60)
        return (uint8_t)(c - 0x57);
    if (c > 0x40)
        return (uint8_t)(c - 0x37);
    return (uint8_t)(c - 0x30);
}

/* An odd length makes the first character a byte of its own, so "abc" gives 0x0a 0xbc. The return
   value is the input length, and out needs (length + 1) / 2 bytes. */
ssize_t qel_hex2bin(uint8_t *out, const char *text, ssize_t length)
{
    if (!out || !text)
        return 0;
    if (length <= 0)
        return length;
    const unsigned char *t = (const unsigned char *)text;
    size_t i = 0, o = 0;
    if (length % 2) {
        out[o++] = s_hex_digit(t[0]);
        i = 1;
    }
    for (; i < (size_t)length; i += 2)
        out[o++] = (uint8_t)((s_hex_digit(t[i]) << 4) | s_hex_digit(t[i + 1]));
    return length;
}

/* Returns 0 for all hex, 1 at the first other character, and -1 for null or zero length. A NUL
   before length ends the check, and that counts as hex. */
int qel_is_hex_string(const char *text, size_t length)
{
    if (!text || !length)
        return -1;
    for (size_t i = 0; i < length && text[i]; i++)
        if (!isxdigit((unsigned char)text[i]))
            return 1;
    return 0;
}

/* Copies the first size bytes of the value's in-memory form; bytes beyond eight are zeroed. */
static void s_store_number(uint64_t value, void *out, size_t size)
{
    memset(out, 0, size);
    memcpy(out, &value, size < sizeof(value) ? size : sizeof(value));
}

static int s_has_hex_prefix(const char *text) { return text[0] == '0' && (text[1] == 'x' || text[1] == 'X'); }

void qel_digit_from_string(const char *text, void *out, size_t size)
{
    if (!text || !out)
        return;
    /* "0x" or "0X" selects base 16, otherwise base 10. Text that cannot be parsed gives 0, and
       values too large saturate, as strtoull does. */
    uint64_t value = s_has_hex_prefix(text) ? strtoull(text + 2, NULL, 16) : strtoull(text, NULL, 10);
    s_store_number(value, out, size);
}

void qel_digit_from_string2(const char *text, void *out, size_t size)
{
    if (!text || !out)
        return;
    uint64_t value;
    if (s_has_hex_prefix(text)) {
        value = strtoull(text + 2, NULL, 16);
    } else {
        unsigned short g[4] = {0, 0, 0, 0};
        /* Example: "1A::2B::3C::4D" gives 0x001A002B003C004D; groups that are missing or cannot be
           parsed stay 0. */
        sscanf(text, "%hx::%hx::%hx::%hx", &g[0], &g[1], &g[2], &g[3]);
        value = ((uint64_t)g[0] << 48) | ((uint64_t)g[1] << 32) | ((uint64_t)g[2] << 16) | (uint64_t)g[3];
    }
    s_store_number(value, out, size);
}

const char *qel_itoa(int64_t value)
{
    char *end = s_itoa_buf + sizeof(s_itoa_buf) - 1;
    char *p = end;
    *p = '\0';
    int negative = value < 0;
    /* work on the negative side: the most negative value has no positive twin */
    int64_t v = negative ? value : -value;
    do {
        *--p = (char)('0' - (v % 10));
        v /= 10;
    } while (v);
    if (negative)
        *--p = '-';
    /* The digits are moved to the start, so the returned pointer is always the buffer itself. */
    if (p != s_itoa_buf)
        memmove(s_itoa_buf, p, (size_t)(end - p) + 1);
    return s_itoa_buf;
}

/* the XSI variant says when the system has no text for a code */
extern int __xpg_strerror_r(int errnum, char *buf, size_t buflen);

const char *qel_strerror(int64_t code)
{
    /* Codes outside int, codes the system rejects, and codes it calls unknown all give "Unknown
       error code N". */
    if (code < INT32_MIN || code > INT32_MAX ||
        __xpg_strerror_r((int)code, s_strerror_buf, sizeof(s_strerror_buf)) != 0 ||
        strncmp(s_strerror_buf, "Unknown error", 13) == 0)
        snprintf(s_strerror_buf, sizeof(s_strerror_buf), "Unknown error code %lld", (long long)code);
    return s_strerror_buf;
}

const char *qel_stream_node_addr_to_str_static(uint64_t address)
{
    /* Four uppercase digits per 16-bit group: 0x0001000200030004 gives "0001::0002::0003::0004",
       22 characters plus the terminator. */
    snprintf(s_node_addr_buf, sizeof(s_node_addr_buf), "%04hX::%04hX::%04hX::%04hX", (unsigned short)(address >> 48),
             (unsigned short)(address >> 32), (unsigned short)(address >> 16), (unsigned short)address);
    return s_node_addr_buf;
}

static const char s_random_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

void qel_random_string_fill(char *buffer, size_t length)
{
    if (!buffer)
        return;
    /* Uses rand, seeded once by qel_common_init; the buffer is not terminated. */
    for (size_t i = 0; i < length; i++)
        buffer[i] = s_random_alphabet[rand() % 62];
}

char *qel_random_string_create_alloc(size_t length)
{
    /* Keeps length + 1 from wrapping to zero. */
    if (length == SIZE_MAX) {
        log_it_sanity_error();
        return NULL;
    }
    char *text = malloc(length + 1);
    if (!text) {
        log_it_alloc_error();
        return NULL;
    }
    qel_random_string_fill(text, length);
    text[length] = '\0';
    return text;
}

/* ---------------------------------------------------------------- shell commands */

#define CMD_OUTPUT_MAX 4096

static void s_strip_one_lf(char *text)
{
    size_t len = strlen(text);
    if (len > 0 && text[len - 1] == '\n')
        text[len - 1] = '\0';
}

/* Keeps only the first output line, up to 4095 characters, without its newline. *out is set only
   when out is non-null, and the caller frees it. Returns pclose's wait status, or 255 when the
   command is null or popen fails. */
int exec_with_ret(char **out, const char *command)
{
    if (!command) {
        log_it_sanity_error();
        return 255;
    }
    FILE *pipe_in = popen(command, "r");
    if (!pipe_in) {
        log_it(QEL_LOG_ERROR, "Cmd execution error: '%s'", qel_strerror(errno));
        return 255;
    }
    char buf[CMD_OUTPUT_MAX] = {0};
    if (!fgets(buf, sizeof(buf), pipe_in))
        buf[0] = '\0';
    if (out) {
        s_strip_one_lf(buf);
        *out = qel_strdup(buf);
    }
    return pclose(pipe_in);
}

char *exec_with_ret_multistring(const char *command)
{
    if (!command) {
        log_it_sanity_error();
        return qel_strdup("");
    }
    FILE *pipe_in = popen(command, "r");
    if (!pipe_in)
        return qel_strdup("");
    char buf[CMD_OUTPUT_MAX] = {0};
    char chunk[CMD_OUTPUT_MAX];
    /* Up to 4095 bytes of output are kept in total, and one trailing newline is removed. */
    size_t used = 0;
    /* output beyond the limit is read and dropped, so the command is not cut off */
    while (fgets(chunk, sizeof(chunk), pipe_in)) {
        size_t n = strlen(chunk);
        size_t room = sizeof(buf) - 1 - used;
        if (n > room)
            n = room;
        memcpy(buf + used, chunk, n);
        used += n;
    }
    buf[used] = '\0';
    pclose(pipe_in);
    s_strip_one_lf(buf);
    return qel_strdup(buf);
}

int exec_silent(const char *command)
{
    if (!command) {
        log_it_sanity_error();
        return -1;
    }
    /* On success execl replaces the calling process and never returns; -1 means the exec itself
       failed. */
    execl("/bin/sh", "sh", "-c", command, (char *)NULL);
    return -1;
}

/* ---------------------------------------------------------------- select breaker */

static pthread_mutex_t s_breaker_mutex = PTHREAD_MUTEX_INITIALIZER;
/* One pipe is created on first request and shared by all callers; its read end is meant for select
   sets. */
static int breaker_set[2] = {-1, -1};
static int s_breaker_created;
static const struct timespec break_latency = {0, 1000000};

int get_select_breaker(void)
{
    pthread_mutex_lock(&s_breaker_mutex);
    if (!s_breaker_created) {
        /* Close-on-exec keeps the pipe out of processes started through popen or exec. */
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
    /* A zero byte makes the read end readable, which wakes any select waiting on it. The byte
       stays for about a millisecond, then this call drains it and returns 0 when the same byte
       comes back. */
    unsigned char byte = 0;
    if (write(wr, &byte, 1) != 1)
        return -1;
    nanosleep(&break_latency, NULL);
    byte = 0xff;
    if (read(rd, &byte, 1) != 1)
        return -1;
    return byte == 0 ? 0 : -1;
}

ssize_t qel_readv(int fd, const struct iovec *iov, int iovcnt, int *err_out)
{
    ssize_t rc = readv(fd, iov, iovcnt);
    if (err_out)
        *err_out = rc == -1 ? errno : 0;
    return rc;
}

/* The second argument is ignored. */
ssize_t qel_writev(int fd, const char *unused, const struct iovec *iov, int iovcnt, int *err_out)
{
    (void)unused;
    ssize_t rc = writev(fd, iov, iovcnt);
    if (err_out)
        *err_out = rc == -1 ? errno : 0;
    return rc;
}

/* ---------------------------------------------------------------- interval timers */

/*
 * Records are found by their handle, which the system timer carries as its value: an
 * expiry never touches a record that a concurrent delete may have freed.
 */
typedef struct interval_timer {
    /* Never 0; this is the hash key and the value the system timer carries. */
    qel_interval_timer_t handle;
    timer_t timer_id;
    /* Set once the system timer has been deleted; the record stays so its handle is still found. */
    int disabled;
    qel_interval_timer_cb callback;
    void *arg;
    UT_hash_handle hh;
} interval_timer;

static interval_timer *s_timers_map;
static pthread_rwlock_t s_timers_rwlock = PTHREAD_RWLOCK_INITIALIZER;
static qel_interval_timer_t s_timers_last_handle;

/* Runs on a thread the system starts for each expiry. The callback and its argument are copied
   under the read lock and called after unlocking, so a callback may delete its own timer without
   blocking on the lock. */
static void s_posix_callback(union sigval value)
{
    qel_interval_timer_t handle = (qel_interval_timer_t)value.sival_int;
    /* Handle 0 is never issued. */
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
    /* A disabled record's system timer is already gone, so only the record is freed. */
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
    /* Handles increase one by one; after wrapping, 0 and any handle still in use are skipped. */
    do {
        record->handle = ++s_timers_last_handle;
        HASH_FIND(hh, s_timers_map, &record->handle, sizeof(record->handle), found);
    } while (!record->handle || found);

    struct sigevent sev;
    memset(&sev, 0, sizeof(sev));
    sev.sigev_notify = SIGEV_THREAD;
    sev.sigev_notify_function = s_posix_callback;
    /* The handle is stored rather than the record address, so each expiry finds the record through
       the hash. */
    sev.sigev_value.sival_int = (int)record->handle;
    if (timer_create(CLOCK_MONOTONIC, &sev, &record->timer_id) != 0) {
        pthread_rwlock_unlock(&s_timers_rwlock);
        free(record);
        return 0;
    }
    HASH_ADD(hh, s_timers_map, handle, sizeof(record->handle), record);
    struct itimerspec spec;
    /* Example: 1500 ms gives 1 s plus 500000000 ns, and the first expiry comes after one period. A
       period of 0 leaves the timer disarmed. */
    spec.it_interval.tv_sec = period_ms / 1000;
    spec.it_interval.tv_nsec = (long)(period_ms % 1000) * 1000000L;
    spec.it_value = spec.it_interval;
    if (timer_settime(record->timer_id, 0, &spec, NULL) != 0) {
        s_timer_destroy_locked(record);
        pthread_rwlock_unlock(&s_timers_rwlock);
        return 0;
    }
    qel_interval_timer_t handle = record->handle;
    pthread_rwlock_unlock(&s_timers_rwlock);
    log_it(QEL_LOG_DEBUG, "Interval timer %p created", (void *)record);
    return handle;
}

/* Deletes the system timer but keeps the record. Disabling again returns 0, and an unknown handle
   returns -1. */
int qel_interval_timer_disable(qel_interval_timer_t timer)
{
    int rc = -1;
    interval_timer *record = NULL;
    pthread_rwlock_wrlock(&s_timers_rwlock);
    HASH_FIND(hh, s_timers_map, &timer, sizeof(timer), record);
    if (record) {
        rc = record->disabled ? 0 : timer_delete(record->timer_id);
        record->disabled = 1;
    }
    pthread_rwlock_unlock(&s_timers_rwlock);
    return rc;
}

/* An unknown handle is ignored. A callback already copied by an expiry can still run once after
   the record is gone. */
void qel_interval_timer_delete(qel_interval_timer_t timer)
{
    interval_timer *record = NULL;
    pthread_rwlock_wrlock(&s_timers_rwlock);
    HASH_FIND(hh, s_timers_map, &timer, sizeof(timer), record);
    if (record)
        s_timer_destroy_locked(record);
    pthread_rwlock_unlock(&s_timers_rwlock);
}

/* Frees every remaining record and deletes each system timer that is still active. */
void qel_interval_timer_deinit(void) { s_timers_clear(); }
