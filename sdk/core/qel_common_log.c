/*
 * qel_common: the line writer and the day's log file.
 */
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "qel_common.h"
#include "qel_common_internal.h"
#include "qel_strfuncs.h"

/* Formats each log line once into a per-thread buffer and passes it to up to three consumers: the
   console sink chosen by qel_log_set_external_output, the day's log file, and the test observer.
   s_compose turns the colour, a locale time stamp, the level and caller tags and the caller's
   format into one printf format, so the arguments are expanded only by vfprintf, once per
   consumer. The file half runs under s_log_file_mutex, which also guards the remembered paths that
   the cleaner and reader reach through the _locked functions. When a path is remembered but no
   file is open, each line retries the open. */
#define LOG_TAG "qel_common"

const char *const c_error_memory_alloc = "Memory allocation error";
const char *const c_error_sanity_check = "Sanity check error";

#define STREAM_BUFFER_SIZE (32 * 1024)
#define STAMP_MAX 32
#define TAG_WIDTH_LIMIT 100
#define CUT_KEEP 4091 /* characters kept of a line that does not fit, before "...\n" */

/* Indexed by level. Entries from the tenth on all print as [---]. Levels at or past
   QEL_LOG_LEVEL_COUNT are dropped by the writer before this table is read. */
static const char *const s_log_level_tag[QEL_LOG_LEVEL_COUNT] = {
    " [DBG] ", " [INF] ", " [ * ] ", " [MSG] ", " [QEL] ", " [WRN] ", " [ATT] ", " [ERR] ",
    " [ ! ] ", " [---] ", " [---] ", " [---] ", " [---] ", " [---] ", " [---] ", " [---] "};

/* The colour escape goes only to the console, because the file copy starts past it. Entries from
   the tenth on are empty, so those levels get a colour length of zero. */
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

static void print_it_none(const char *format, va_list args)
{
    (void)format;
    (void)args;
}

static void print_it_stdout(const char *format, va_list args) { vfprintf(stdout, format, args); }

static void print_it_stderr(const char *format, va_list args) { vfprintf(stderr, format, args); }

/* Threshold: lines whose level is below it are dropped. It is volatile, so each line reads it
   afresh without taking a lock. */
static volatile unsigned s_qel_log_level = QEL_LOG_DEBUG;
/* Console sink. It stays silent until qel_log_set_external_output picks stdout or stderr. */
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
/* Static stream buffer for each log file opened here. Only one stream uses it at a time, because
   the old file is always closed before the new one is opened. */
static char s_log_file_buf[STREAM_BUFFER_SIZE];
static char s_stdout_buf[STREAM_BUFFER_SIZE];

static pthread_mutex_t s_observer_mutex = PTHREAD_MUTEX_INITIALIZER;
static qel_log_observer_fn s_observer;
static void *s_observer_user;

/* Per-thread composition buffer, so s_compose needs no lock. Its content stays valid only until
   the same thread logs again. */
static _Thread_local char s_format[QEL_LOG_FORMAT_SIZE];

/* Seeds rand once per process for the random-string helpers, however often qel_common_init runs. */
static pthread_once_t s_seed_once = PTHREAD_ONCE_INIT;

static void s_seed_random(void) { srand((unsigned)time(NULL)); }

/* ---------------------------------------------------------------- line composition */

typedef struct line_builder {
    char *buf;
    size_t pos;
    size_t cap; /* bytes available for characters (terminator excluded) */
    /* Set once any text was clipped; s_compose then rewrites the tail. */
    int cut;
} line_builder;

static void s_lb_put(line_builder *lb, const char *text, size_t len)
{
    /* cap excludes the terminator, so pos never passes cap and s_format[pos] can always take the
       final NUL. */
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
    /* Stops after the first clipped write. */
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
    /* For "ab%5" with len 4, 'a' and 'b' make safe 2. The "%" then starts a directive whose width
       runs to the end, so the loop breaks and 2 is returned. For "a%%b" the pair is passed over as
       a whole and 4 is returned. */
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
        /* Flag, width, precision, positional and length characters extend the directive. The first
           other character ends it as the conversion. */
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
    /* The colour prefix starts at s_format[0]; everything after color_len is the uncoloured file
       form. */
    line_builder lb = {s_format, 0, QEL_LOG_FORMAT_SIZE - 1, 0};
    size_t color_len = strlen(s_ansi_seq_color[level]);
    s_lb_put(&lb, s_ansi_seq_color[level], color_len);

    time_t now = time(NULL);
    struct tm tm_now;
    char stamp[STAMP_MAX];
    /* The stamp is skipped when localtime_r or strftime fails. In the C locale, %x-%X gives the
       form that the reader's strptime pattern expects. */
    if (localtime_r(&now, &tm_now)) {
        size_t n = strftime(stamp, sizeof(stamp), "[%x-%X]", &tm_now);
        if (n > 0) {
            stamp[n] = '\0';
            /* The stamp, tag and function name go in as literals, because locale text or names may
               contain "%". */
            s_lb_put_literal(&lb, stamp);
        }
    }
    s_lb_put(&lb, s_log_level_tag[level], strlen(s_log_level_tag[level]));
    s_lb_put(&lb, "[", 1);
    s_lb_put_literal(&lb, tag);
    s_lb_put(&lb, "]", 1);
    if (func) {
        char num[16];
        /* An int needs at most 13 characters here (colon, sign, ten digits, bracket), so num never
           truncates and n is the written length. */
        int n = snprintf(num, sizeof(num), ":%d]", line);
        s_lb_put(&lb, "[", 1);
        s_lb_put_literal(&lb, func);
        s_lb_put(&lb, num, (size_t)n);
    }
    s_lb_put(&lb, " ", 1);
    s_lb_put(&lb, fmt, strlen(fmt));
    s_lb_put(&lb, "\n", 1);

    /* After a clip, the line is cut back to at most CUT_KEEP characters ending on a whole
       directive and closed with "...\n". The line feed therefore survives, and vfprintf never sees
       half a conversion. */
    if (lb.cut) {
        size_t keep = s_complete_prefix(s_format, CUT_KEEP);
        /* The cut never goes into the colour prefix, since the file copy starts at color_len. */
        if (keep < color_len)
            keep = color_len;
        memcpy(s_format + keep, "...\n", 4);
        lb.pos = keep + 4;
    }
    s_format[lb.pos] = '\0';
    return color_len;
}

/* ---------------------------------------------------------------- log file */

FILE *qel_common__log_open(const char *path, char mode)
{
    /* O_NOFOLLOW rejects a link as the final name. O_NONBLOCK keeps a planted FIFO from blocking
       the open, and it is cleared before the stream is made. */
    int flags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    const char *stream_mode;
    switch (mode) {
    case 'a':
        flags |= O_WRONLY | O_APPEND | O_CREAT;
        stream_mode = "a";
        break;
    case 'w':
        /* No O_TRUNC here: emptying waits until the ownership check below has passed. */
        flags |= O_WRONLY | O_CREAT;
        stream_mode = "w";
        break;
    case 'r':
        flags |= O_RDONLY;
        stream_mode = "rb";
        break;
    default:
        errno = EINVAL;
        return NULL;
    }
    /* 0600 applies only when this open creates the file. An existing file keeps its mode but must
       pass the checks below. */
    int fd = open(path, flags, 0600);
    if (fd < 0)
        return NULL;
    struct stat st;
    int flags_now, saved_errno;
    FILE *f = NULL;
    if (fstat(fd, &st) != 0)
        goto err;
    /* a second name (hard link) could stand for any file of this user, or of root */
    if (!S_ISREG(st.st_mode) || st.st_uid != geteuid() || st.st_nlink != 1) {
        errno = EPERM;
        goto err;
    }
    /* only now that the file is known to be ours may it be emptied */
    if (mode == 'w' && ftruncate(fd, 0) != 0)
        goto err;
    flags_now = fcntl(fd, F_GETFL);
    if (flags_now < 0 || fcntl(fd, F_SETFL, flags_now & ~O_NONBLOCK) != 0)
        goto err;
    f = fdopen(fd, stream_mode);
    if (!f)
        goto err;
    return f;
err:
    /* close may change errno, so the cause of the failure is restored for the caller. */
    saved_errno = errno;
    close(fd);
    errno = saved_errno;
    return NULL;
}

static int s_log_open_locked(const char *path, int report_every_failure)
{
    /* with a file open the caller moves to a new one, which starts empty */
    const char mode = s_log_file ? 'w' : 'a';
    /* Closing first frees s_log_file_buf for the new stream. After a failed open no file stays
       open, and every later line retries the open. */
    if (s_log_file) {
        fclose(s_log_file);
        s_log_file = NULL;
    }
    FILE *f = qel_common__log_open(path, mode);
    if (!f) {
        /* The writer's retries pass 0, so a path that keeps failing is reported once, until
           another path fails or an open succeeds. Init passes 1 and always reports. */
        if (report_every_failure || strcmp(s_log_failed_path, path) != 0) {
            fprintf(stderr, "Can't open log file %s \n", path);
            if (strlen(path) < sizeof(s_log_failed_path))
                strcpy(s_log_failed_path, path);
        }
        return -1;
    }
    /* Line buffering writes each line out as soon as its line feed arrives, so the reader's
       separate stream sees whole lines. */
    setvbuf(f, s_log_file_buf, _IOLBF, sizeof(s_log_file_buf));
    s_log_file = f;
    s_log_failed_path[0] = '\0';
    return 0;
}

/* A path too long to remember is forgotten, so retries never reopen a different file. */
static void s_remember_path(char *dest, const char *path)
{
    /* The writer's retry passes s_log_file_path itself, so copying it onto itself is skipped. */
    if (dest == path)
        return;
    /* A NULL or too long path leaves an empty path, and with an empty path the writer stops
       retrying. */
    if (!path || strlen(path) >= QEL_LOG_PATH_MAX)
        dest[0] = '\0';
    else
        memmove(dest, path, strlen(path) + 1);
}

static int s_common_init_locked(const char *log_file_path, const char *log_dir_path, int report_every_failure)
{
    for (unsigned i = 0; i < QEL_LOG_LEVEL_COUNT; i++)
        s_ansi_seq_color_len[i] = strlen(s_ansi_seq_color[i]);
    /* A NULL or empty path means console-only logging: the remembered paths are left as they were
       and 0 is returned. */
    if (!log_file_path || !*log_file_path)
        return 0;
    if (s_log_open_locked(log_file_path, report_every_failure) != 0)
        return -1;
    /* Paths are remembered only after a successful open, so a failed init keeps the earlier path
       for the writer's retries. */
    s_remember_path(s_log_dir_path, log_dir_path);
    s_remember_path(s_log_file_path, log_file_path);
    return 0;
}

int qel_common_init(const char *title, const char *log_file_path, const char *log_dir_path)
{
    (void)title;
    pthread_once(&s_seed_once, s_seed_random);
    /* Each init resets the tag width. */
    s_log_tag_width = 0;
    pthread_mutex_lock(&s_log_file_mutex);
    int rc = s_common_init_locked(log_file_path, log_dir_path, 1);
    pthread_mutex_unlock(&s_log_file_mutex);
    return rc;
}

int qel_common_deinit(void)
{
    int rc = 0;
    pthread_mutex_lock(&s_log_file_mutex);
    /* The remembered path is kept, so a line written after deinit reopens the file through the
       writer's retry. */
    if (s_log_file) {
        rc = fclose(s_log_file);
        s_log_file = NULL;
    }
    pthread_mutex_unlock(&s_log_file_mutex);
    return rc;
}

/* Returns the shared buffer, not a copy; the cleaner and the reader read it while holding the file
   lock. */
const char *qel_log_get_file_path(void) { return s_log_file_path; }

/* ---------------------------------------------------------------- the writer */

void _log_it_v(const char *func, int line, const char *tag, qel_log_level level, const char *fmt, va_list args)
{
    unsigned lvl = (unsigned)level;
    /* Drops a line that has no tag, has a level outside the tables, or is below the threshold,
       before any formatting. */
    if (!tag || lvl >= QEL_LOG_LEVEL_COUNT || lvl < s_qel_log_level)
        return;
    if (!fmt)
        fmt = "";
    size_t color_len = s_compose(func, line, tag, lvl, fmt);
    const char *file_format = s_format + color_len;

    /* Each consumer gets its own va_copy, because a va_list can be walked only once. */
    va_list console_args;
    va_copy(console_args, args);
    /* The console write runs without the file lock and uses the coloured form. */
    s_print_callback(s_format, console_args);
    va_end(console_args);

    pthread_mutex_lock(&s_log_file_mutex);
    /* With a path remembered but no file open, each line tries to reopen it and reports a failing
       path only once. */
    if (!s_log_file && s_log_file_path[0])
        s_common_init_locked(s_log_file_path, s_log_dir_path, 0);
    if (s_log_file) {
        va_list file_args;
        va_copy(file_args, args);
        vfprintf(s_log_file, file_format, file_args);
        va_end(file_args);
    }
    pthread_mutex_unlock(&s_log_file_mutex);

    /* The observer runs under its own lock, so qel_log_set_observer waits for a running call to
       finish and never swaps the user pointer during a call. */
    pthread_mutex_lock(&s_observer_mutex);
    if (s_observer) {
        char *text = NULL;
        va_list obs_args;
        va_copy(obs_args, args);
        /* The observer sees the file form with the arguments expanded; if vasprintf fails, it gets
           nothing for that line. */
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

int qel_log_set_external_output(int sink)
{
    /* 0 silences the console, and 1 and 2 pick stdout or stderr, line-buffered. Any other value is
       returned unchanged and leaves the sink as it was. A nonzero setvbuf result is returned, but
       the sink is switched anyway. */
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
        /* A NULL buffer lets the C library allocate the STREAM_BUFFER_SIZE buffer for stderr. */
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
    /* A width of 100 or more is refused with a message, and the old width is kept. */
    if (width >= TAG_WIDTH_LIMIT) {
        fprintf(stderr, "Can't set width %zd", (ssize_t)width);
        return;
    }
    s_log_tag_width = width;
}

size_t qel_get_log_tag_width(void) { return s_log_tag_width; }

const char *qel_set_appname(const char *name)
{
    /* The copy is made before the old name is freed, so passing the current name back in is
       handled. */
    char *copy = qel_strdup(name);
    free(s_appname);
    s_appname = copy;
    return s_appname;
}

const char *qel_get_appname(void) { return s_appname ? s_appname : "qel"; }

/* ---------------------------------------------------------------- shared with the cleaner and reader */

void qel_common__log_file_lock(void) { pthread_mutex_lock(&s_log_file_mutex); }

void qel_common__log_file_unlock(void) { pthread_mutex_unlock(&s_log_file_mutex); }

FILE *qel_common__log_file_locked(void) { return s_log_file; }

/* The caller holds the file lock. The remembered path is reopened in 'w' mode, which creates it if
   the cleaner renamed it away. On failure the file stays closed and the writer's retry takes over. */
int qel_common__log_file_truncate_locked(void)
{
    if (s_log_file)
        fclose(s_log_file);
    s_log_file = qel_common__log_open(s_log_file_path, 'w');
    if (s_log_file)
        setvbuf(s_log_file, s_log_file_buf, _IOLBF, sizeof(s_log_file_buf));
    return s_log_file ? 0 : -1;
}
