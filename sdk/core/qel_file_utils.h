/* File-system helpers: tests on files and directories, directory trees, path arithmetic,
 * whole-file reads, sub-directory lists, removal and a ustar archive writer.
 * Returned texts are new and freed by the caller. Separator "/". */
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct qel_subs {
    char *name;
    struct qel_subs *next;
} qel_subs_t;

/* 1 when a_path names an existing regular file, else 0 (also for NULL). */
int qel_file_test(const char *a_path);
int qel_file_simple_test(const char *a_path);
int qel_dir_test(const char *a_path);
/* Not supported: always -1. */
int qel_file_mv(void);
/* 0 when a byte has its high bit set, otherwise 1 (1 for NULL). */
int qel_valid_ascii_symbols(const char *a_text);

/* Creates a_path and its missing parents (mode 0777 less the umask). 0, or -1 with errno
 * EINVAL (NULL or empty) or ENOTDIR (a directory could not be created). */
int qel_mkdir_with_parents(const char *a_path);
/* Removes a file or a whole tree. Symbolic links are removed themselves, never followed.
 * Returns the result of the last remove or rmdir. */
int qel_rm_rf(const char *a_path);
/* Reads a whole file (also pipes and /proc files) into a new terminated buffer. */
bool qel_file_get_contents(const char *a_path, char **a_contents, size_t *a_length);
/* Sub-directories in listing order, NULL when none or on failure. */
qel_subs_t *qel_get_subs(const char *a_path);
void qel_subs_free(qel_subs_t *a_list);
char *qel_get_current_dir(void);

bool qel_path_is_absolute(const char *a_path);
/* Position behind the root ("/", "//host/share/"), NULL for a relative path. */
const char *qel_path_skip_root(const char *a_path);
char *qel_path_get_basename(const char *a_path);
char *qel_path_get_dirname(const char *a_path);
/* Position behind the last "." (searched down to the second character), or NULL. */
const char *qel_path_get_ext(const char *a_path);
/* Joins the elements up to a NULL one with single separators between them. */
char *qel_build_path(const char *a_separator, const char *a_first, ...);
char *qel_build_pathv(const char *a_separator, char **a_elements);
char *qel_build_filename(const char *a_first, ...);
/* Absolute path without ".", ".." and repeated separators; NULL (logged) when
 * a_relative_to is given and not absolute. */
char *qel_canonicalize_filename(const char *a_path, const char *a_relative_to);

/* Writes a ustar archive of a directory (or a single file) into a_output, replacing it.
 * Only regular files and directories go in; links, pipes and devices are skipped (logged).
 * 1 on success, 0 on failure. */
int qel_tar_directory(const char *a_source, const char *a_output);

#ifdef __cplusplus
}
#endif
