/*
 * Loads line-oriented "[section]" and "key=value" configuration files into a uthash table of typed
 * items, and serves them back through getters that fall back to a caller's default.
 * qel_config_open builds the main file's path from the folder remembered by qel_config_init and
 * reads it through qel_config_load_file and qel_config_load_stream. It then reads each ".cfg" file
 * of the matching ".d" folder in byte order into the same table, so later files override earlier
 * keys. Parsing keeps a small state from line to line (the current section and any open multi-line
 * array), and each value is typed once at load as a bool, integer, array or text. Getters look
 * items up by the normalized "section:key" name, and the pointers they return stay owned by the
 * configuration until qel_config_close.
 */
#include "qel_config.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "qel_common.h"
#include "qel_config_internal.h"
#include "qel_file_utils.h"
#include "qel_math_convert_internal.h"
#include "qel_strfuncs.h"

#define LOG_TAG "qel_config"

/* Longest main file path that qel_config_open accepts; the ".d" folder is scanned only when the
   path leaves room for that suffix. */
#define CONFIG_PATH_MAX 1023
/* First capacity of the line buffer in s_read_line, doubled as needed; it is also the threshold
   for the long-line warning. */
#define CONFIG_LINE_BUF 1024
/* A longer line is no configuration: it is skipped, so a hostile file can't take the memory. */
#define CONFIG_LINE_MAX (1024 * 1024)
/* Largest array that qel_config_get_array_str hands out, so its length fits the uint16_t count. */
#define CONFIG_ARRAY_MAX UINT16_MAX

qel_config_t *g_config = NULL;
/* Owned copy set by qel_config_init; NULL until then, and qel_config_open then resolves names
   against the current directory. */
static char *s_configs_path = NULL;
/* Set from the [general] debug-config item on each qel_config_open; it turns on the dump of the
   opened configuration and the tag on not-found messages. */
static bool debug_config = false;

int qel_config_init(const char *a_dir)
{
    if (!a_dir || !*a_dir) {
        log_it(QEL_LOG_ERROR, "Empty path!");
        return -1;
    }
    /* An existing folder is kept as is; only a missing one is created, parents included. */
    if (!qel_dir_test(a_dir) && qel_mkdir_with_parents(a_dir) != 0) {
        log_it(QEL_LOG_ERROR, "Invalid path %s!", a_dir);
        return -2;
    }
    /* The new path is copied before the old one is freed, so a failed allocation leaves the
       previous folder in place. */
    char *copy = strdup(a_dir);
    if (!copy) {
        log_it_alloc_error();
        return -1;
    }
    free(s_configs_path);
    s_configs_path = copy;
    return 0;
}

const char *qel_config_path(void) { return s_configs_path; }

/* Nothing is released here; s_configs_path stays until the next qel_config_init replaces it. */
void qel_config_deinit(void) {}

/* ---- items ---- */

static void s_item_value_free(qel_config_item_t *a_item)
{
    /* Only texts and arrays own memory; bools and integers live in the union itself. */
    if (a_item->type == 's')
        free(a_item->val_str);
    else if (a_item->type == 'a')
        qel_strfreev(a_item->val_arr);
    a_item->val_str = NULL;
}

static void s_item_free(qel_config_item_t *a_item)
{
    s_item_value_free(a_item);
    free(a_item->name);
    free(a_item);
}

/* "section:key" with every "-" read as "_". New text. */
static char *s_item_name(const char *a_section, const char *a_key)
{
    /* Example: section "net" and key "max-peers" give "net:max_peers", so "max-peers" and
       "max_peers" find the same item. The section is normalized too. */
    char *name = qel_strdup_printf("%s:%s", a_section, a_key);
    for (char *p = name; p && *p; p++)
        if (*p == '-')
            *p = '_';
    return name;
}

static qel_config_item_t *s_find(qel_config_t *a_config, const char *a_section, const char *a_key, char **a_name)
{
    /* On allocation failure the name is NULL and the item is reported as missing. */
    char *name = s_item_name(a_section, a_key);
    qel_config_item_t *item = NULL;
    if (name)
        HASH_FIND_STR(a_config->items, name, item);
    /* Callers that insert take the computed name and reuse it as the hash key instead of building
       it twice. */
    if (a_name)
        *a_name = name;
    else
        free(name);
    return item;
}

static void s_item_remove(qel_config_t *a_config, const char *a_section, const char *a_key)
{
    qel_config_item_t *item = s_find(a_config, a_section, a_key, NULL);
    if (item) {
        /* Used when a key gets an empty value or an empty array, which unsets any earlier
           definition, including one from an earlier file. */
        HASH_DEL(a_config->items, item);
        s_item_free(item);
    }
}

/* Takes the value (a text or an array) over; a redefined item keeps its place. */
static void s_item_set(qel_config_t *a_config, const char *a_section, const char *a_key, char a_type,
                       const void *a_value)
{
    char *name = NULL;
    qel_config_item_t *item = s_find(a_config, a_section, a_key, &name);
    if (!name) {
        log_it_alloc_error();
        return;
    }
    /* On redefinition the entry stays in the table, so its place in iteration order (and in
       qel_config_dump) is that of its first definition; only the old value is released. */
    if (item) {
        free(name);
        s_item_value_free(item);
    } else {
        if (!(item = calloc(1, sizeof(*item)))) {
            free(name);
            log_it_alloc_error();
            return;
        }
        item->name = name;
        /* The key pointer is item->name itself, so the name must live as long as the entry;
           s_item_free releases both together. */
        HASH_ADD_KEYPTR(hh, a_config->items, item->name, strlen(item->name), item);
    }
    item->type = a_type;
    /* For 'b' and 'd' the value is copied from the pointed-to variable; for 's' and 'a' the
       pointer itself is stored. */
    switch (a_type) {
    case 'b':
        item->val_bool = *(const bool *)a_value;
        break;
    case 'd':
        item->val_int = *(const int64_t *)a_value;
        break;
    case 's':
        item->val_str = (char *)a_value;
        break;
    case 'a':
        item->val_arr = (char **)a_value;
        break;
    }
}

/* ---- loader ---- */

static bool s_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

static bool s_ascii_iequal(const char *a, const char *b)
{
    /* Only a is lowercased, so b must already be lowercase. "TRUE" and "True" match "true", but
       "truex" does not, because both strings must end together. */
    for (; *a && *b; a++, b++) {
        char x = (*a >= 'A' && *a <= 'Z') ? (char)(*a + 32) : *a;
        if (x != *b)
            return false;
    }
    return !*a && !*b;
}

/* Appends the non-empty pieces of a comma-separated text to a NULL-terminated array. */
/* Slots held for an array of a_len items and its NULL: a power of two, so appending one
 * item at a time moves the array only O(log n) times. */
static size_t s_array_slots(size_t a_len)
{
    /* Smallest power of two, at least 2, that holds a_len items plus the NULL. Example: 0 or 1
       gives 2, 2 or 3 gives 4, and 4 gives 8. */
    size_t slots = 2;
    while (slots < a_len + 1)
        slots *= 2;
    return slots;
}

static char **s_array_append(char **a_array, size_t *a_len, char *a_text)
{
    char *save = NULL;
    /* strtok_r skips empty pieces, so "a,,b," yields "a" and "b"; a_text is cut in place, and each
       piece is copied. */
    for (char *piece = strtok_r(a_text, ",", &save); piece; piece = strtok_r(NULL, ",", &save)) {
        size_t slots = s_array_slots(*a_len);
        /* An append needs a_len+2 slots (the new item and the NULL). Example: with 1 item,
           slots(1)=2 is too few, so the array grows to slots(2)=4; with 2 items, 4 slots suffice
           and no realloc happens. A NULL array always goes through realloc. */
        char **grown =
            a_array && *a_len + 2 <= slots ? a_array : realloc(a_array, s_array_slots(*a_len + 1) * sizeof(char *));
        char *copy = strdup(piece);
        /* On failure the items appended so far stay and the rest of the text is dropped; a grown
           block is kept so the pointer that realloc may have moved is not lost. */
        if (!grown || !copy) {
            free(copy);
            log_it_alloc_error();
            if (grown)
                a_array = grown;
            break;
        }
        a_array = grown;
        a_array[(*a_len)++] = copy;
        a_array[*a_len] = NULL;
    }
    return a_array;
}

/* Parser state carried from one line to the next within a single stream. */
typedef struct {
    /* Name of the last "[...]" header; NULL until the first one. */
    char *section;
    char *array_key; /* set while an array is open */
    char **array;
    size_t array_len;
} s_parse_state;

static void s_close_array(qel_config_t *a_config, s_parse_state *a_st)
{
    /* Only a non-empty array is stored; "key=[]" unsets the key instead, like an empty scalar
       value. */
    if (a_st->array_len)
        s_item_set(a_config, a_st->section, a_st->array_key, 'a', a_st->array);
    else {
        s_item_remove(a_config, a_st->section, a_st->array_key);
        qel_strfreev(a_st->array);
    }
    /* Resets the state so the next line is parsed as an ordinary line again. */
    free(a_st->array_key);
    a_st->array_key = NULL;
    a_st->array = NULL;
    a_st->array_len = 0;
}

/* Continues an open array with a_text; closes it when the text ends with "]". */
static void s_array_line(qel_config_t *a_config, s_parse_state *a_st, char *a_text)
{
    size_t len = strlen(a_text);
    /* Only a trailing "]" closes the array; a "]" elsewhere stays in the piece's text. */
    bool closes = len && a_text[len - 1] == ']';
    if (closes)
        a_text[len - 1] = '\0';
    a_st->array = s_array_append(a_st->array, &a_st->array_len, a_text);
    if (closes)
        s_close_array(a_config, a_st);
}

static void s_parse_line(qel_config_t *a_config, const char *a_path, s_parse_state *a_st, char *a_line, int a_no)
{
    /* A "#" starts a comment anywhere on the line, even inside a value. */
    a_line[strcspn(a_line, "#\r\n")] = '\0';
    char *w = a_line;
    /* Every ASCII space is removed, including spaces inside values. Example: "  name = my node #
       x" becomes "name=mynode". */
    for (char *r = a_line; *r; r++)
        if (!s_ascii_space(*r))
            *w++ = *r;
    *w = '\0';
    size_t len = (size_t)(w - a_line);
    if (!len)
        return;
    /* While an array is open, every non-empty line belongs to it, even one that looks like a
       header or a key. */
    if (a_st->array_key) {
        s_array_line(a_config, a_st, a_line);
        return;
    }
    /* Example: "[net]" sets the section "net", and "[]" sets an empty section. */
    if (a_line[0] == '[' && a_line[len - 1] == ']') {
        char *section = strndup(a_line + 1, len - 2);
        if (!section) {
            log_it_alloc_error();
            return;
        }
        free(a_st->section);
        a_st->section = section;
        return;
    }
    /* Keys before the first header are dropped with a warning. */
    if (!a_st->section) {
        log_it(QEL_LOG_WARNING, "Config \"%s\": line %d belongs to unknown section. Dump it", a_path, a_no);
        return;
    }
    char *eq = strchr(a_line, '=');
    if (!eq) {
        log_it(QEL_LOG_WARNING, "Config \"%s\": unknown pattern on line %d, dump it", a_path, a_no);
        return;
    }
    *eq = '\0';
    const char *key = a_line;
    char *value = eq + 1;
    /* "key=" with nothing after it unsets the key. */
    if (!*value) {
        s_item_remove(a_config, a_st->section, key);
        return;
    }
    /* Values are typed in this order: bool, then integer, then array, then text. So "1" is an
       integer, while "1.5" and "0x10" are texts. */
    if (s_ascii_iequal(value, "true") || s_ascii_iequal(value, "false")) {
        bool b = s_ascii_iequal(value, "true");
        s_item_set(a_config, a_st->section, key, 'b', &b);
        return;
    }
    char *end = NULL;
    errno = 0;
    long long n = strtoll(value, &end, 10);
    /* The whole value must be a base-10 number within the long long range; "12abc", or a number
       past that range, falls through to the later cases. */
    if (end && !*end && errno != ERANGE) {
        int64_t v = n;
        s_item_set(a_config, a_st->section, key, 'd', &v);
        return;
    }
    /* "[" opens an array, and the rest of the value is its first line. "k=[a,b]" is complete at
       once, while "k=[a," continues on the following lines. */
    if (value[0] == '[') {
        if (!(a_st->array_key = strdup(key))) {
            log_it_alloc_error();
            return;
        }
        s_array_line(a_config, a_st, value + 1);
        return;
    }
    /* The text is copied because the reader reuses a_line for the next line. */
    char *copy = strdup(value);
    if (copy)
        s_item_set(a_config, a_st->section, key, 's', copy);
    else
        log_it_alloc_error();
}

/*
 * Opens a configuration file for reading only when it is a regular file (a link to one
 * is followed): a FIFO would block the loader, a device would never end.
 */
static FILE *s_open_regular(const char *a_path)
{
    /* O_NONBLOCK keeps open() from waiting on a FIFO that has no writer; the flag is cleared again
       before reading. */
    int fd = open(a_path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return NULL;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        /* Gives the caller's log an error code when the file is not a regular one. */
        errno = EINVAL;
        return NULL;
    }
    int flags = fcntl(fd, F_GETFL);
    /* Blocking mode is restored so stdio reads don't stop early with EAGAIN. On success fdopen
       owns the descriptor; otherwise it is closed here. */
    FILE *f = flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0 ? fdopen(fd, "r") : NULL;
    if (!f)
        close(fd);
    return f;
}

int qel_config_load_file(qel_config_t *a_config, const char *a_path)
{
    FILE *f = s_open_regular(a_path);
    if (!f) {
        log_it(QEL_LOG_ERROR, "Can't open config file \"%s\", error %d", a_path, errno);
        return -1;
    }
    log_it(QEL_LOG_DEBUG, "Opened config %s", a_path);
    /* Parse problems are only logged; the result is 0 whenever the file could be opened. */
    qel_config_load_stream(a_config, f, a_path);
    fclose(f);
    return 0;
}

/*
 * Reads one line, its line feed included, into *a_line (grown as needed). Returns its
 * length, -1 at the end of the stream, or -2 for a line longer than CONFIG_LINE_MAX,
 * which is read to its end and dropped.
 */
static ssize_t s_read_line(FILE *a_stream, char **a_line, size_t *a_cap)
{
    size_t len = 0;
    int c;
    bool too_long = false;
    while ((c = getc(a_stream)) != EOF) {
        if (!too_long) {
            /* Two bytes are needed: one for the incoming character and one for the terminator
               written at the end. */
            if (len + 2 > *a_cap) {
                /* Capacity starts at CONFIG_LINE_BUF and doubles: 1024, 2048, 4096 and so on. */
                size_t cap = *a_cap ? *a_cap * 2 : CONFIG_LINE_BUF;
                char *grown = realloc(*a_line, cap);
                if (!grown) {
                    log_it_alloc_error();
                    /* A failed allocation is handled like an overlong line: the rest of the line
                       is skipped and -2 is returned. */
                    too_long = true;
                } else {
                    *a_line = grown;
                    *a_cap = cap;
                }
            }
            if (!too_long)
                (*a_line)[len++] = (char)c;
            /* Past the limit, characters are no longer stored, but reading goes on to the line
               feed, so the next call starts on a fresh line. */
            if (len > CONFIG_LINE_MAX)
                too_long = true;
        }
        if (c == '\n')
            break;
    }
    if (too_long)
        return -2;
    /* A last line without a line feed is still returned with its length. */
    if (c == EOF && len == 0)
        return -1;
    (*a_line)[len] = '\0';
    return (ssize_t)len;
}

void qel_config_load_stream(qel_config_t *a_config, FILE *a_stream, const char *a_path)
{
    /* Zeroed state: no section yet and no open array. */
    s_parse_state st = {0};
    char *line = NULL;
    size_t cap = 0;
    ssize_t n;
    for (int no = 0; (n = s_read_line(a_stream, &line, &cap)) != -1; no++) {
        if (n == -2) {
            log_it(QEL_LOG_ERROR, "Config \"%s\": line %d is longer than %d bytes, dropped", a_path, no,
                   CONFIG_LINE_MAX);
            continue;
        }
        /* Lines are read whole; one that a 1024-byte buffer can't hold is noted once. */
        if ((size_t)n > CONFIG_LINE_BUF - 1)
            log_it(QEL_LOG_WARNING, "Config \"%s\": line %d is too long, preserving the tail ...", a_path, no);
        /* s_parse_line edits line in place; the buffer is then reused for the next read. */
        s_parse_line(a_config, a_path, &st, line, no);
    }
    free(line);
    /* An array still open at the end of the file is dropped. */
    qel_strfreev(st.array);
    free(st.array_key);
    free(st.section);
}

/* Sorts by byte order, so "10-x.cfg" loads before "2-y.cfg". */
static int s_name_order(const struct dirent **a, const struct dirent **b) { return strcmp((*a)->d_name, (*b)->d_name); }

qel_config_t *qel_config_open(const char *a_name)
{
    if (!a_name || !*a_name) {
        log_it(QEL_LOG_ERROR, "Empty config name!");
        return NULL;
    }
    log_it(QEL_LOG_DEBUG, "Looking for config name %s...", a_name);
    /* Without qel_config_init the directory is empty, and only the plain "<name>.cfg" form is
       used. */
    const char *dir = s_configs_path ? s_configs_path : "";
    size_t dir_len = strlen(dir);
    /* A directory shorter than 4 characters is compared whole instead of wrapping. */
    size_t prefix = dir_len >= 4 ? dir_len - 4 : dir_len;
    char *path;
    /* Example: with the folder "/etc/app" the prefix is 4. The name "node" becomes
       "/etc/app/node.cfg", while "/etc/app/node" starts with "/etc" and becomes
       "/etc/app/node.cfg" without the folder being added again. */
    if (s_configs_path && strncmp(a_name, dir, prefix) != 0)
        path = qel_strdup_printf("%s/%s.cfg", dir, a_name);
    else
        path = qel_strdup_printf("%s.cfg", a_name);
    if (!path) {
        log_it_alloc_error();
        return NULL;
    }
    size_t path_len = strlen(path);
    if (path_len > CONFIG_PATH_MAX) {
        log_it(QEL_LOG_ERROR, "Too long config name!");
        free(path);
        return NULL;
    }
    qel_config_t *config = calloc(1, sizeof(*config));
    /* The name is the path without its ".cfg"; s_absolute later uses it to find the file's folder. */
    if (!config || !(config->name = strndup(path, path_len - 4))) {
        log_it_alloc_error();
        free(config);
        free(path);
        return NULL;
    }
    /* Only the main file is required; drop-in files below may be missing or fail to open without
       failing the open. */
    if (qel_config_load_file(config, path) != 0) {
        qel_config_close(config);
        free(path);
        return NULL;
    }
    /* Read from the process-wide g_config, not from the configuration just loaded; while g_config
       is NULL this gives false. */
    debug_config = qel_config_get_item_bool_default(g_config, "general", "debug-config", false);
    /* This bound keeps the "<path>.d" folder path within CONFIG_PATH_MAX. */
    if (path_len <= 1020) {
        char *drop_dir = qel_strdup_printf("%s.d", path);
        struct dirent **entries = NULL;
        int count = drop_dir ? scandir(drop_dir, &entries, NULL, s_name_order) : -1;
        if (count < 0)
            log_it(QEL_LOG_DEBUG, "Cannot open directory %s", drop_dir ? drop_dir : path);
        /* Every entry is freed, whether it matches or not. Only names ending in ".cfg" are loaded,
           and s_open_regular rejects any that are not regular files. */
        for (int i = 0; i < count; i++) {
            size_t len = strlen(entries[i]->d_name);
            if (len >= 4 && !strcmp(entries[i]->d_name + len - 4, ".cfg")) {
                char *drop_path = qel_strdup_printf("%s/%s", drop_dir, entries[i]->d_name);
                if (drop_path)
                    qel_config_load_file(config, drop_path);
                free(drop_path);
            }
            free(entries[i]);
        }
        free(entries);
        free(drop_dir);
    }
    free(path);
    if (debug_config)
        qel_config_dump(config);
    return config;
}

void qel_config_close(qel_config_t *a_config)
{
    if (!a_config)
        return;
    qel_config_item_t *item, *tmp;
    /* HASH_ITER saves the next pointer before the body runs, so deleting the current item is
       allowed here. */
    HASH_ITER(hh, a_config->items, item, tmp)
    {
        HASH_DEL(a_config->items, item);
        s_item_free(item);
    }
    free(a_config->name);
    free(a_config);
}

void qel_config_dump(qel_config_t *a_config)
{
    if (!a_config)
        return;
    log_it(QEL_LOG_DEBUG, " Config %s", a_config->name);
    /* hh.next walks the items in insertion order, which s_item_set keeps for redefined keys. */
    for (qel_config_item_t *item = a_config->items; item; item = item->hh.next) {
        switch (item->type) {
        case 'a':
            log_it(QEL_LOG_DEBUG, " Array param: %s = ", item->name);
            for (char **p = item->val_arr; p && *p; p++)
                log_it(QEL_LOG_DEBUG, " %s", *p);
            break;
        case 'b':
            log_it(QEL_LOG_DEBUG, " Bool param: %s = %d", item->name, item->val_bool);
            break;
        case 'd':
            log_it(QEL_LOG_DEBUG, " Int param: %s = %llu", item->name, (unsigned long long)item->val_int);
            break;
        case 's':
            log_it(QEL_LOG_DEBUG, " String param: %s = %s", item->name, item->val_str);
            break;
        }
    }
}

/* ---- getters ---- */

qel_config_item_t *qel_config_get_item(qel_config_t *a_config, const char *a_section, const char *a_key)
{
    if (!a_config || !a_section || !a_key)
        return NULL;
    char *name = NULL;
    qel_config_item_t *item = s_find(a_config, a_section, a_key, &name);
    /* Missing items are normal; they are shown only while debugging configurations. */
    if (!item)
        _log_it(NULL, 0, debug_config ? LOG_TAG : NULL, QEL_LOG_DEBUG, "Not found param \"%s\"", name ? name : "");
    free(name);
    return item;
}

char qel_config_get_item_type(qel_config_t *a_config, const char *a_section, const char *a_key)
{
    qel_config_item_t *item = qel_config_get_item(a_config, a_section, a_key);
    /* Also 0 for a NULL configuration, section or key, since qel_config_get_item returns NULL for
       them. */
    return item ? item->type : 0;
}

static void s_wrong_type(qel_config_item_t *a_item, const char *a_what, qel_log_level a_level)
{
    log_it(a_level, "Parameter \"%s\" '%c' %s", a_item->name, a_item->type, a_what);
}

bool qel_config_get_item_bool_default(qel_config_t *a_config, const char *a_section, const char *a_key, bool a_default)
{
    qel_config_item_t *item = qel_config_get_item(a_config, a_section, a_key);
    if (!item)
        return a_default;
    /* A mistyped item logs an error and gives the default rather than being converted; "1" is not
       a bool. */
    if (item->type != 'b') {
        s_wrong_type(item, "is not bool", QEL_LOG_ERROR);
        return a_default;
    }
    return item->val_bool;
}

int64_t _qel_config_get_item_int(qel_config_t *a_config, const char *a_section, const char *a_key, int64_t a_default)
{
    qel_config_item_t *item = qel_config_get_item(a_config, a_section, a_key);
    if (!item)
        return a_default;
    if (item->type != 'd') {
        s_wrong_type(item, "is not signed integer", QEL_LOG_ERROR);
        return a_default;
    }
    return item->val_int;
}

uint64_t _qel_config_get_item_uint(qel_config_t *a_config, const char *a_section, const char *a_key, uint64_t a_default)
{
    if (!a_config) {
        log_it_sanity_error();
        return a_default;
    }
    qel_config_item_t *item = qel_config_get_item(a_config, a_section, a_key);
    if (!item)
        return a_default;
    if (item->type != 'd') {
        s_wrong_type(item, "is not unsigned integer", QEL_LOG_ERROR);
        return a_default;
    }
    /* Example: "limit=-1" read as unsigned gives a_default with a warning. */
    if (item->val_int < 0) {
        log_it(QEL_LOG_WARNING, "Unsigned parameter \"%s\" requested, but the value is negative: %llu", item->name,
               (unsigned long long)item->val_int);
        return a_default;
    }
    return (uint64_t)item->val_int;
}

double qel_config_get_item_double_default(qel_config_t *a_config, const char *a_section, const char *a_key,
                                          double a_default)
{
    qel_config_item_t *item = qel_config_get_item(a_config, a_section, a_key);
    if (!item)
        return a_default;
    /* Integers convert directly and texts such as "1.5" are parsed; bools and arrays give the
       default. */
    if (item->type == 'd')
        return (double)item->val_int;
    if (item->type == 's')
        return qel_strtod_c(item->val_str);
    s_wrong_type(item, "can't be represented as double", QEL_LOG_ERROR);
    return a_default;
}

static const char *s_item_as_str(qel_config_item_t *a_item)
{
    switch (a_item->type) {
    case 's':
        return a_item->val_str;
    case 'b':
        /* Bools are returned as static literals. */
        return a_item->val_bool ? "true" : "false";
    case 'd':
        return qel_itoa(a_item->val_int);
    case 'a':
        /* A stored array holds at least one element, because s_close_array never stores an empty
           one; this returns that first element. */
        return a_item->val_arr ? a_item->val_arr[0] : NULL;
    }
    return NULL;
}

const char *qel_config_get_item_str_default(qel_config_t *a_config, const char *a_section, const char *a_key,
                                            const char *a_default)
{
    qel_config_item_t *item = qel_config_get_item(a_config, a_section, a_key);
    if (!item)
        return a_default;
    const char *s = s_item_as_str(item);
    if (!s) {
        s_wrong_type(item, "is not string", QEL_LOG_ERROR);
        return a_default;
    }
    return s;
}

/* The value made absolute against the folder of the configuration's own file. */
static char *s_absolute(qel_config_t *a_config, const char *a_value)
{
    /* a_config->name is the main file's path without ".cfg", so its dirname is the configuration's
       folder. */
    char *dir = qel_path_get_dirname(a_config->name);
    /* A relative folder is not used as the base; NULL is passed instead. */
    char *base = dir && qel_path_is_absolute(dir) ? dir : NULL;
    char *r = qel_canonicalize_filename(a_value, base);
    free(dir);
    return r;
}

char *qel_config_get_item_str_path_default(qel_config_t *a_config, const char *a_section, const char *a_key,
                                           const char *a_default)
{
    qel_config_item_t *item = qel_config_get_item(a_config, a_section, a_key);
    if (item && item->type == 's')
        return s_absolute(a_config, item->val_str);
    if (item)
        s_wrong_type(item, "is not string", QEL_LOG_ERROR);
    /* The default is copied too, so the result is always the caller's to free. */
    return a_default ? strdup(a_default) : NULL;
}

char **qel_config_get_array_str(qel_config_t *a_config, const char *a_section, const char *a_key, uint16_t *a_count)
{
    /* Holds the one-element array for non-array items; the next such call in the same thread
       overwrites it. */
    static _Thread_local char *s_single[2];
    qel_config_item_t *item = qel_config_get_item(a_config, a_section, a_key);
    if (a_count)
        *a_count = 0;
    if (!item)
        return NULL;
    if (item->type == 'a') {
        size_t count = qel_str_countv(item->val_arr);
        /* Past the limit, the result is NULL with a count of 0, rather than a truncated count. */
        if (count > CONFIG_ARRAY_MAX) {
            log_it(QEL_LOG_ERROR, "Array \"%s\" in section \"%s\" has %zu items, more than %d", a_key, a_section, count,
                   CONFIG_ARRAY_MAX);
            return NULL;
        }
        if (a_count)
            *a_count = (uint16_t)count;
        return item->val_arr;
    }
    log_it(QEL_LOG_WARNING, "Parameter \"%s\" '%c' is not array", item->name, item->type);
    /* The element points into the item or at a literal; it is not a copy. */
    s_single[0] = (char *)s_item_as_str(item);
    s_single[1] = NULL;
    if (a_count)
        *a_count = 1;
    return s_single;
}

char **qel_config_get_item_str_path_array(qel_config_t *a_config, const char *a_section, const char *a_key,
                                          uint16_t *a_count)
{
    /* The count is required because the result is not NULL-terminated, and its length comes only
       through *a_count. */
    if (!a_count)
        return NULL;
    char **values = qel_config_get_array_str(a_config, a_section, a_key, a_count);
    if (!values || !*a_count)
        return NULL;
    /* Holds exactly *a_count entries with no terminating NULL; pass the same count to
       qel_config_get_item_str_path_array_free. */
    char **r = calloc(*a_count, sizeof(char *));
    if (!r) {
        log_it_alloc_error();
        *a_count = 0;
        return NULL;
    }
    for (uint16_t i = 0; i < *a_count; i++)
        r[i] = values[i] ? s_absolute(a_config, values[i]) : NULL;
    return r;
}

void qel_config_get_item_str_path_array_free(char **a_array, uint16_t a_count)
{
    if (!a_array)
        return;
    /* An entry may be NULL where s_absolute failed; free(NULL) does nothing. */
    for (uint16_t i = 0; i < a_count; i++)
        free(a_array[i]);
    free(a_array);
}
