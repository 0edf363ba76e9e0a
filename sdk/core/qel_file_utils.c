/*
 * Works on POSIX paths and directory trees: tests and creates directories, removes trees, reads
 * whole files, lists sub-directories and writes ustar archives. Path texts are handled as plain
 * strings, without touching the disk, by the basename, dirname, root and join helpers;
 * qel_canonicalize_filename builds on the join helpers and the current directory. The archive
 * writer walks a tree with lstat, reads each file whole through qel_file_get_contents and names
 * entries with the join helpers. The only state kept between calls is the getcwd buffer size
 * remembered by qel_get_current_dir.
 */
#include "qel_file_utils.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "qel_common.h"
#include "qel_strfuncs.h"

#define LOG_TAG "file_utils"

/* stat follows links, so a link to a regular file passes, and a dangling link does not. */
int qel_file_test(const char *a_path)
{
    struct stat st;
    return a_path && stat(a_path, &st) == 0 && S_ISREG(st.st_mode);
}

int qel_file_simple_test(const char *a_path) { return qel_file_test(a_path); }

int qel_dir_test(const char *a_path)
{
    struct stat st;
    return a_path && stat(a_path, &st) == 0 && S_ISDIR(st.st_mode);
}

int qel_file_mv(void) { return -1; }

int qel_valid_ascii_symbols(const char *a_text)
{
    if (!a_text)
        return 1;
    for (const unsigned char *p = (const unsigned char *)a_text; *p; p++)
        if (*p & 0x80)
            return 0;
    return 1;
}

/* An existing directory counts as success, and so does EEXIST when the path turns out to be a
   directory, as when another process created it first. Every other failure is reported as ENOTDIR,
   replacing the errno set by mkdir. */
static int s_mkdir_one(const char *a_path)
{
    if (qel_dir_test(a_path))
        return 0;
    if (mkdir(a_path, 0777) != 0 && !(errno == EEXIST && qel_dir_test(a_path))) {
        errno = ENOTDIR;
        return -1;
    }
    return 0;
}

/* Cuts the copy at each "/" in turn, so every prefix is created before the next. Example:
   "/a//b/c" creates "/a", then "/a//b", then the whole path. A trailing "/" makes the last step a
   test of a directory just created. */
int qel_mkdir_with_parents(const char *a_path)
{
    if (!a_path || !*a_path) {
        errno = EINVAL;
        return -1;
    }
    char *copy = strdup(a_path);
    if (!copy) {
        errno = ENOMEM;
        return -1;
    }
    int rc = 0;
    char *p = copy;
    /* Skipping the leading slashes keeps the first cut from producing an empty path or "/". */
    while (*p == '/')
        p++;
    for (; *p && rc == 0; p++) {
        if (*p != '/')
            continue;
        *p = '\0';
        rc = s_mkdir_one(copy);
        *p = '/';
        /* A run of slashes gives only one cut. */
        while (p[1] == '/')
            p++;
    }
    if (rc == 0)
        rc = s_mkdir_one(copy);
    free(copy);
    return rc;
}

/* The open fails for files, links and anything that is not a directory, and remove() then deletes
   that entry itself. Failures on children are not returned; a child left behind makes the final
   rmdir fail instead. */
int qel_rm_rf(const char *a_path)
{
    if (!a_path)
        return -1;
    /* O_NOFOLLOW: a link to a directory is unlinked itself, its target is left alone. */
    int fd = open(a_path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return remove(a_path);
    DIR *dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return -1;
    }
    struct dirent *e;
    while ((e = readdir(dir))) {
        if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, ".."))
            continue;
        /* When the child path cannot be built, that child is skipped and the rmdir below fails. */
        char *child = qel_build_filename(a_path, e->d_name, NULL);
        if (child) {
            qel_rm_rf(child);
            free(child);
        }
    }
    closedir(dir);
    return rmdir(a_path);
}

/* Reads a stream of unknown size in pieces into a buffer that doubles as it fills. */
static bool s_read_stream(int a_fd, char **a_contents, size_t *a_length)
{
    /* The first buffer fits the first piece and a terminator; after that the capacity doubles
       until data and terminator fit. Example: two full pieces give a capacity of 4097, then 8194.
       An empty stream ends with a one-byte buffer holding only the terminator. */
    char piece[4096];
    char *buf = NULL;
    size_t len = 0, cap = 0;
    for (;;) {
        ssize_t n = read(a_fd, piece, sizeof(piece));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            goto fail;
        if (n == 0)
            break;
        if (!buf) {
            cap = (size_t)n + 1;
            if (!(buf = malloc(cap)))
                goto fail;
        }
        while (len + (size_t)n + 1 > cap) {
            /* Stops cap*2 from wrapping around. */
            if (cap > SIZE_MAX / 2)
                goto fail;
            char *grown = realloc(buf, cap * 2);
            if (!grown)
                goto fail;
            buf = grown;
            cap *= 2;
        }
        memcpy(buf + len, piece, (size_t)n);
        len += (size_t)n;
    }
    if (!buf && !(buf = malloc(1)))
        goto fail;
    buf[len] = '\0';
    *a_contents = buf;
    if (a_length)
        *a_length = len;
    return true;
fail:
    free(buf);
    return false;
}

/* The outputs are cleared first, so any failure leaves NULL and 0. A non-empty regular file is
   read into one buffer of its stat size; pipes, empty files and files that report size 0, like
   /proc files, go through s_read_stream instead. */
bool qel_file_get_contents(const char *a_path, char **a_contents, size_t *a_length)
{
    if (!a_path || !a_contents) {
        log_it_sanity_error();
        return false;
    }
    *a_contents = NULL;
    if (a_length)
        *a_length = 0;
    int fd = open(a_path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    bool ok = false;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        size_t size = (size_t)st.st_size, got = 0;
        /* The comparison keeps size + 1 from wrapping. */
        char *buf = (uint64_t)st.st_size < SIZE_MAX ? malloc(size + 1) : NULL;
        if (buf) {
            ok = true;
            while (got < size) {
                ssize_t n = read(fd, buf + got, size - got);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0) {
                    ok = false;
                    break;
                }
                /* A file that shrank since fstat ends early; the bytes read so far are returned.
                   Bytes added after fstat are not read. */
                if (n == 0)
                    break;
                got += (size_t)n;
            }
            if (ok) {
                buf[got] = '\0';
                *a_contents = buf;
                if (a_length)
                    *a_length = got;
            } else {
                free(buf);
            }
        }
    } else {
        ok = s_read_stream(fd, a_contents, a_length);
    }
    close(fd);
    return ok;
}

/* d_type is used when the file system fills it in; otherwise fstatat without following links, so a
   link to a directory never counts as one. */
static bool s_entry_is_dir(DIR *a_dir, const struct dirent *a_entry)
{
    if (a_entry->d_type != DT_UNKNOWN)
        return a_entry->d_type == DT_DIR;
    struct stat st;
    return fstatat(dirfd(a_dir), a_entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

qel_subs_t *qel_get_subs(const char *a_path)
{
    DIR *dir = a_path ? opendir(a_path) : NULL;
    if (!dir)
        return NULL;
    /* The tail pointer appends each node at the end in constant time, which keeps the listing
       order. */
    qel_subs_t *head = NULL, **tail = &head;
    struct dirent *e;
    while ((e = readdir(dir))) {
        if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..") || !s_entry_is_dir(dir, e))
            continue;
        qel_subs_t *node = calloc(1, sizeof(*node));
        if (!node || !(node->name = strdup(e->d_name))) {
            free(node);
            log_it_alloc_error();
            qel_subs_free(head);
            head = NULL;
            break;
        }
        *tail = node;
        tail = &node->next;
    }
    closedir(dir);
    return head;
}

void qel_subs_free(qel_subs_t *a_list)
{
    while (a_list) {
        qel_subs_t *next = a_list->next;
        free(a_list->name);
        free(a_list);
        a_list = next;
    }
}

/* PWD is used only when it names the same device and inode as ".", which keeps the caller's path
   through links. Otherwise getcwd is retried with a doubling buffer on ERANGE up to 1 GiB.
   s_max_len keeps the last size across calls, so later calls start there. Any other failure, or an
   empty result, gives "/". */
char *qel_get_current_dir(void)
{
    static size_t s_max_len = 4096;
    const char *pwd = getenv("PWD");
    struct stat a, b;
    if (pwd && stat(pwd, &a) == 0 && stat(".", &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino) {
        char *r = strdup(pwd);
        if (!r)
            log_it_alloc_error();
        return r;
    }
    size_t len = s_max_len;
    for (;;) {
        char *buf = malloc(len);
        if (!buf) {
            log_it_alloc_error();
            return NULL;
        }
        if (getcwd(buf, len) && *buf)
            return buf;
        int err = errno;
        free(buf);
        if (err != ERANGE || len >= ((size_t)1 << 30))
            break;
        len *= 2;
        s_max_len = len;
    }
    char *r = strdup("/");
    if (!r)
        log_it_alloc_error();
    return r;
}

bool qel_path_is_absolute(const char *a_path)
{
    if (!a_path) {
        log_it_sanity_error();
        return false;
    }
    return a_path[0] == '/';
}

/* Example: "//host/share/x" gives "x", and "//host/share" gives its end. "//host" alone, "//" and
   "///a" fall through to plain slash skipping, giving "host", "" and "a". */
const char *qel_path_skip_root(const char *a_path)
{
    if (!a_path) {
        log_it_sanity_error();
        return NULL;
    }
    if (a_path[0] != '/')
        return NULL;
    /* "//host/share/" is a root of its own */
    if (a_path[1] == '/' && a_path[2] && a_path[2] != '/') {
        const char *host_end = strchr(a_path + 2, '/');
        if (host_end && host_end[1] && host_end[1] != '/') {
            const char *p = strchr(host_end + 1, '/');
            if (!p)
                return host_end + 1 + strlen(host_end + 1);
            while (*p == '/')
                p++;
            return p;
        }
    }
    const char *p = a_path;
    while (*p == '/')
        p++;
    return p;
}

/* Trailing slashes are ignored: "/a/b//" gives "b", "///" gives "/" and "" gives ".". */
char *qel_path_get_basename(const char *a_path)
{
    if (!a_path) {
        log_it_sanity_error();
        return NULL;
    }
    if (!*a_path)
        return strdup(".");
    size_t end = strlen(a_path);
    while (end > 0 && a_path[end - 1] == '/')
        end--;
    if (!end)
        return strdup("/");
    size_t start = end;
    while (start > 0 && a_path[start - 1] != '/')
        start--;
    return strndup(a_path + start, end - start);
}

/* Example: "a/b//c" cuts at the last "/" and then drops the slash before it, giving "a/b"; "/a"
   and "//a" give "/", and "a/" gives "a". */
char *qel_path_get_dirname(const char *a_path)
{
    log_it(QEL_LOG_DEBUG, "qel_path_get_dirname(a_file_name=\"%s\")", a_path ? a_path : "(null)");
    if (!a_path) {
        log_it_sanity_error();
        return NULL;
    }
    const char *slash = strrchr(a_path, '/');
    if (!slash) {
        log_it(QEL_LOG_DEBUG, "l_base is NULL, return dup of .");
        return strdup(".");
    }
    size_t len = (size_t)(slash - a_path);
    while (len > 1 && a_path[len - 1] == '/')
        len--;
    if (len == 0)
        len = 1; /* keep the first character: "/a" gives "/" */
    char *r = strndup(a_path, len);
    log_it(QEL_LOG_DEBUG, "l_base=%s", r ? r : "(null)");
    return r;
}

const char *qel_path_get_ext(const char *a_path)
{
    if (!a_path)
        return NULL;
    size_t len = strlen(a_path);
    if (len < 2)
        return NULL;
    /* The search stops at index 1, so a dot in the first position is not an extension: ".bashrc"
       gives NULL, and "a.tar.gz" gives "gz". */
    for (size_t i = len - 1; i >= 1; i--)
        if (a_path[i] == '.')
            return a_path + i + 1;
    return NULL;
}

/* Joins n elements (NULL entries and empty ones skipped). See the header for the rules. */
static char *s_build_path(const char *a_sep, const char *const *a_elems, size_t a_count)
{
    /* total counts each element with one separator, plus one for the terminator. Only the first
       non-empty element keeps its leading separators, each pair of cores is joined by exactly one
       separator, and only the trailing separators of the last non-empty element stay. Example with
       "/": "/usr/", "/lib", "x/" gives "/usr/lib/x/". An empty separator strips nothing and simply
       concatenates. */
    if (!a_sep) {
        log_it_sanity_error();
        return NULL;
    }
    size_t seplen = strlen(a_sep), total = 1;
    for (size_t i = 0; i < a_count; i++)
        total += (a_elems[i] ? strlen(a_elems[i]) : 0) + seplen;
    char *out = malloc(total + seplen);
    if (!out)
        return NULL;
    size_t o = 0;
    bool have_core = false, first = true;
    const char *only_seps = NULL;
    const char *last_trail = NULL;
    size_t last_trail_len = 0;
    for (size_t i = 0; i < a_count; i++) {
        const char *e = a_elems[i];
        if (!e || !*e)
            continue;
        size_t len = strlen(e), lead = 0, trail = 0;
        if (seplen) {
            while (len - lead >= seplen && !memcmp(e + lead, a_sep, seplen))
                lead += seplen;
            while (len - lead - trail >= seplen && !memcmp(e + len - trail - seplen, a_sep, seplen))
                trail += seplen;
        }
        size_t core = len - lead - trail;
        if (first) {
            memcpy(out + o, e, lead);
            o += lead;
            first = false;
        }
        /* A separator-only element adds no core; when it comes last, its separators become the
           trailing part, so "a", "/" gives "a/". */
        if (!core) {
            if (!only_seps)
                only_seps = e;
            last_trail = e;
            last_trail_len = lead;
            continue;
        }
        if (have_core) {
            memcpy(out + o, a_sep, seplen);
            o += seplen;
        }
        memcpy(out + o, e + lead, core);
        o += core;
        have_core = true;
        last_trail = e + lead + core;
        last_trail_len = trail;
    }
    /* When every element is separators only, a copy of the first such element is returned; with no
       non-empty element the result is "". */
    if (!have_core) {
        free(out);
        return strdup(only_seps ? only_seps : "");
    }
    memcpy(out + o, last_trail, last_trail_len);
    o += last_trail_len;
    out[o] = '\0';
    return out;
}

/* Collects the arguments up to the terminating NULL into an array that starts at 8 entries and
   doubles. */
static char *s_build_path_va(const char *a_sep, const char *a_first, va_list a_args)
{
    size_t count = 0, cap = 8;
    const char **elems = malloc(cap * sizeof(*elems));
    if (!elems)
        return NULL;
    for (const char *e = a_first; e; e = va_arg(a_args, const char *)) {
        if (count == cap) {
            const char **grown = realloc(elems, 2 * cap * sizeof(*elems));
            if (!grown) {
                free(elems);
                return NULL;
            }
            elems = grown;
            cap *= 2;
        }
        elems[count++] = e;
    }
    char *r = s_build_path(a_sep, elems, count);
    free(elems);
    return r;
}

char *qel_build_path(const char *a_separator, const char *a_first, ...)
{
    va_list args;
    va_start(args, a_first);
    char *r = s_build_path_va(a_separator, a_first, args);
    va_end(args);
    return r;
}

char *qel_build_filename(const char *a_first, ...)
{
    va_list args;
    va_start(args, a_first);
    char *r = s_build_path_va("/", a_first, args);
    va_end(args);
    return r;
}

/* A NULL array counts as empty, which gives "". */
char *qel_build_pathv(const char *a_separator, char **a_elements)
{
    size_t count = 0;
    while (a_elements && a_elements[count])
        count++;
    return s_build_path(a_separator, (const char *const *)a_elements, count);
}

/* A relative path is first joined to a_relative_to or to the current directory. The root is then
   copied, and each component is handled in turn: empty ones and "." are dropped, ".." removes the
   last kept component but never the root, and every kept component is followed by "/". Each
   component first loses any leading "%" characters. Example: "/a/./b/../c/" gives "/a/c". */
char *qel_canonicalize_filename(const char *a_path, const char *a_relative_to)
{
    if (!a_path || (a_relative_to && !qel_path_is_absolute(a_relative_to))) {
        log_it_sanity_error();
        return NULL;
    }
    char *full;
    if (a_path[0] == '/') {
        full = strdup(a_path);
    } else if (a_relative_to) {
        full = qel_build_filename(a_relative_to, a_path, NULL);
    } else {
        char *cwd = qel_get_current_dir();
        full = cwd ? qel_build_filename(cwd, a_path, NULL) : NULL;
        free(cwd);
    }
    if (!full)
        return NULL;
    const char *rest = qel_path_skip_root(full);
    /* A joined path without a leading "/" is returned with "/" in front and no further reduction. */
    if (!rest) {
        char *r = qel_build_filename("/", full, NULL);
        free(full);
        return r;
    }
    /* The root plus each kept component with its "/" never exceeds the input by more than one
       character, and the second extra byte holds the terminator. */
    char *out = malloc(strlen(full) + 2);
    if (!out) {
        free(full);
        return NULL;
    }
    size_t root_len;
    size_t slashes = strspn(full, "/");
    /* A "//host/share" root is copied whole. Otherwise exactly two slashes stay "//" and any other
       run becomes "/", so "///a" gives "/a" and "//a" keeps "//a". */
    if (slashes == 2 && rest > full + 2) {
        root_len = (size_t)(rest - full); /* "//host/share/", or "//host/share" alone */
        memcpy(out, full, root_len);
    } else {
        root_len = slashes == 2 ? 2 : 1;
        memcpy(out, "//", root_len);
    }
    size_t o = root_len;
    const char *p = rest;
    while (*p) {
        while (*p == '/')
            p++;
        const char *start = p;
        while (*p && *p != '/')
            p++;
        while (start < p && *start == '%')
            start++;
        size_t len = (size_t)(p - start);
        if (!len || (len == 1 && start[0] == '.'))
            continue;
        if (len == 2 && start[0] == '.' && start[1] == '.') {
            if (o > root_len) {
                /* Steps back over the "/" behind the previous component, then over the component
                   itself, stopping at the root. */
                o--; /* the separator behind the previous component */
                while (o > root_len && out[o - 1] != '/')
                    o--;
            }
            continue;
        }
        memcpy(out + o, start, len);
        o += len;
        out[o++] = '/';
    }
    /* Drops the "/" written after the last component. */
    if (o > root_len)
        o--;
    out[o] = '\0';
    free(full);
    return out;
}

/* ---- ustar writer ---- */

#define TAR_BLOCK 512
#define TAR_NAME_MAX 99
#define TAR_PREFIX_MAX 155
#define TAR_OCTAL11_MAX 077777777777ULL

/* Loops over partial writes and retries on EINTR; a write that returns 0 counts as failure. */
static bool s_write_all(int a_fd, const void *a_buf, size_t a_len)
{
    const uint8_t *p = a_buf;
    while (a_len) {
        ssize_t n = write(a_fd, p, a_len);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        a_len -= (size_t)n;
    }
    return true;
}

/* Fills name (and prefix, when the name is too long for its field alone). */
static void s_tar_set_name(uint8_t *a_hdr, const char *a_name)
{
    /* The name field is 100 bytes at offset 0 and the prefix field 155 bytes at offset 345, and
       the header arrives zeroed, so a name of at most 99 bytes stays terminated. */
    size_t len = strlen(a_name);
    if (len <= TAR_NAME_MAX) {
        memcpy(a_hdr, a_name, len);
        return;
    }
    /* Split at a "/" so that the prefix and the name each fit their field; a directory's
     * final "/" stays with the name. */
    for (size_t cut = len - 1; cut-- > 0;) {
        if (a_name[cut] != '/' || cut > TAR_PREFIX_MAX)
            continue;
        if (len - cut - 1 > TAR_NAME_MAX)
            break;
        memcpy(a_hdr + 345, a_name, cut);
        memcpy(a_hdr, a_name + cut + 1, len - cut - 1);
        return;
    }
    log_it(QEL_LOG_WARNING, "Archive name too long, cut to %d characters: %s", TAR_NAME_MAX, a_name);
    memcpy(a_hdr, a_name, TAR_NAME_MAX);
}

/* Fields by offset: mode at 100, size at 124 and mtime at 136, each 12 bytes holding 11 octal
   digits and a terminator (hence TAR_OCTAL11_MAX), checksum at 148, type at 156 and the magic at
   257. Directories get type "5" and size 0. */
static bool s_tar_header(int a_fd, const char *a_name, bool a_dir, uint64_t a_size, time_t a_mtime)
{
    uint8_t hdr[TAR_BLOCK] = {0};
    if (a_size > TAR_OCTAL11_MAX) {
        log_it(QEL_LOG_ERROR, "File too large for the archive: %s", a_name);
        return false;
    }
    /* The fields hold 11 octal digits: out-of-range times are clamped, not spilled. */
    uint64_t mtime = a_mtime < 0 ? 0 : (uint64_t)a_mtime > TAR_OCTAL11_MAX ? TAR_OCTAL11_MAX : (uint64_t)a_mtime;
    s_tar_set_name(hdr, a_name);
    memcpy(hdr + 100, a_dir ? "0000777" : "0100644", 8);
    snprintf((char *)hdr + 124, 12, "%llo", (unsigned long long)(a_dir ? 0 : a_size));
    snprintf((char *)hdr + 136, 12, "%llo", (unsigned long long)mtime);
    hdr[156] = a_dir ? '5' : '0';
    memcpy(hdr + 257, "ustar", 6);
    /* The checksum is summed with its own field as eight spaces, then written as six octal digits
       and a terminator, leaving the eighth byte a space. */
    memset(hdr + 148, ' ', 8);
    unsigned sum = 0;
    for (size_t i = 0; i < TAR_BLOCK; i++)
        sum += hdr[i];
    char chk[8];
    snprintf(chk, sizeof(chk), "%6o", sum);
    memcpy(hdr + 148, chk, 7);
    return s_write_all(a_fd, hdr, TAR_BLOCK);
}

static bool s_tar_file(int a_fd, const char *a_path, const char *a_name, const struct stat *a_st)
{
    /* Refused before reading: a file the size field cannot hold is never loaded whole. */
    if (a_st->st_size < 0 || (uint64_t)a_st->st_size > TAR_OCTAL11_MAX) {
        log_it(QEL_LOG_ERROR, "File too large for the archive: %s", a_name);
        log_it(QEL_LOG_ERROR, "Failed to add file to tar");
        return false;
    }
    char *data = NULL;
    size_t len = 0;
    if (!qel_file_get_contents(a_path, &data, &len))
        return false;
    /* The header uses the length actually read, not the stat size, so it matches the data written
       even if the file changed between the two. */
    bool ok = s_tar_header(a_fd, a_name, false, len, a_st->st_mtime);
    if (!ok)
        log_it(QEL_LOG_ERROR, "Failed to add file to tar");
    if (ok && len)
        ok = s_write_all(a_fd, data, len);
    /* Data is padded to whole blocks: 700 bytes leave 188 in the last block and get 324 zero
       bytes. */
    if (ok && len % TAR_BLOCK) {
        static const uint8_t zeros[TAR_BLOCK];
        ok = s_write_all(a_fd, zeros, TAR_BLOCK - len % TAR_BLOCK);
    }
    free(data);
    return ok;
}

/* a_follow: only the source the caller named may be a link; entries below it never are. */
static bool s_tar_dir(int a_fd, const char *a_path, const char *a_name, const struct stat *a_st, bool a_follow)
{
    /* The directory entry's name gets a trailing "/", and s_tar_set_name keeps it with the name
       part. */
    char *dir_name = qel_strdup_printf("%s/", a_name);
    bool ok = dir_name && s_tar_header(a_fd, dir_name, true, 0, a_st->st_mtime);
    free(dir_name);
    if (!ok) {
        log_it(QEL_LOG_ERROR, "Failed to add directory to tar");
        return false;
    }
    /* Only the top-level source may be opened through a link; every entry below it comes from
       lstat and is opened with O_NOFOLLOW. */
    int fd = open(a_path, O_RDONLY | O_DIRECTORY | O_CLOEXEC | (a_follow ? 0 : O_NOFOLLOW));
    DIR *dir = fd >= 0 ? fdopendir(fd) : NULL;
    if (!dir) {
        if (fd >= 0)
            close(fd);
        log_it(QEL_LOG_ERROR, "Failed to open input directory");
        return false;
    }
    struct dirent *e;
    /* The first failure ends the walk and is returned, including a child that lstat cannot read. */
    while (ok && (e = readdir(dir))) {
        if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, ".."))
            continue;
        char *child = qel_build_filename(a_path, e->d_name, NULL);
        char *child_name = qel_build_filename(a_name, e->d_name, NULL);
        struct stat st;
        if (!child || !child_name) {
            ok = false;
        } else if (lstat(child, &st) != 0) {
            ok = false;
        } else if (S_ISDIR(st.st_mode)) {
            ok = s_tar_dir(a_fd, child, child_name, &st, false);
        } else if (S_ISREG(st.st_mode)) {
            ok = s_tar_file(a_fd, child, child_name, &st);
        } else {
            /* Links could loop or leave the tree; pipes block; devices never end. */
            log_it(QEL_LOG_WARNING, "Skipping %s: not a regular file or directory", child);
        }
        free(child);
        free(child_name);
    }
    closedir(dir);
    return ok;
}

/* The output is created or truncated before the source is checked, so a failed call leaves a
   partial archive. The source is checked with stat, which follows a link. Entries are named from
   the source's basename, so archive paths start at that name. */
int qel_tar_directory(const char *a_source, const char *a_output)
{
    if (!a_source || !a_output)
        return 0;
    int fd = open(a_output, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        log_it(QEL_LOG_ERROR, "Failed to open output file");
        return 0;
    }
    char *base = qel_path_get_basename(a_source);
    struct stat st;
    bool ok = false;
    if (!base) {
        ok = false;
    } else if (stat(a_source, &st) == 0 && S_ISREG(st.st_mode)) {
        ok = s_tar_file(fd, a_source, base, &st);
    } else if (stat(a_source, &st) == 0 && S_ISDIR(st.st_mode)) {
        ok = s_tar_dir(fd, a_source, base, &st, true);
    } else {
        log_it(QEL_LOG_ERROR, "Failed to open input directory");
    }
    free(base);
    /* Two zero blocks end the archive; they are written even after a failure, and a failed write
       or close makes the result 0. */
    static const uint8_t end[2 * TAR_BLOCK];
    if (!s_write_all(fd, end, sizeof(end)))
        ok = false;
    if (close(fd) != 0)
        ok = false;
    return ok ? 1 : 0;
}
