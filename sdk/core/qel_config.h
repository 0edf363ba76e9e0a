/* SDK configuration files: "<dir>/<name>.cfg" plus the drop-in folder "<name>.cfg.d",
 * whose ".cfg" files are read after it in name order into the same item table. Items are
 * addressed by section and key ("-" and "_" are the same) and read through typed getters
 * that never fail: a missing or mistyped item gives the caller's default. */
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct qel_config_item qel_config_item_t;
typedef struct qel_config qel_config_t;

/* The process-wide configuration; NULL while none is open (then every getter gives its
 * default). */
extern qel_config_t *g_config;

/* Remembers the configuration folder, creating it when missing. 0; -1 for NULL or empty;
 * -2 when it can't be created. */
int qel_config_init(const char *a_dir);
const char *qel_config_path(void);
void qel_config_deinit(void);

/* Opens a configuration by name (or by path without ".cfg"); NULL when its main file
 * can't be read. */
qel_config_t *qel_config_open(const char *a_name);
void qel_config_close(qel_config_t *a_config);
/* Writes every item to the log at debug level. */
void qel_config_dump(qel_config_t *a_config);

qel_config_item_t *qel_config_get_item(qel_config_t *a_config, const char *a_section, const char *a_key);
/* 'b' bool, 'd' signed 64-bit integer, 's' text, 'a' array of texts; 0 when absent. */
char qel_config_get_item_type(qel_config_t *a_config, const char *a_section, const char *a_key);

bool qel_config_get_item_bool_default(qel_config_t *a_config, const char *a_section, const char *a_key, bool a_default);
int64_t _qel_config_get_item_int(qel_config_t *a_config, const char *a_section, const char *a_key, int64_t a_default);
uint64_t _qel_config_get_item_uint(qel_config_t *a_config, const char *a_section, const char *a_key,
                                   uint64_t a_default);
/* Texts are read in the C locale. */
double qel_config_get_item_double_default(qel_config_t *a_config, const char *a_section, const char *a_key,
                                          double a_default);
/* Owned by the configuration (an integer's text lives in a per-thread buffer). */
const char *qel_config_get_item_str_default(qel_config_t *a_config, const char *a_section, const char *a_key,
                                            const char *a_default);
/* New text (free()): the value made absolute against the configuration's folder. */
char *qel_config_get_item_str_path_default(qel_config_t *a_config, const char *a_section, const char *a_key,
                                           const char *a_default);
/* The item's NULL-terminated array (owned by the configuration). Another type gives a
 * one-element array in a per-thread slot; *a_count (optional) gets the length. */
char **qel_config_get_array_str(qel_config_t *a_config, const char *a_section, const char *a_key, uint16_t *a_count);
/* New array of *a_count new absolute paths; NULL when missing or a_count is NULL. */
char **qel_config_get_item_str_path_array(qel_config_t *a_config, const char *a_section, const char *a_key,
                                          uint16_t *a_count);
void qel_config_get_item_str_path_array_free(char **a_array, uint16_t a_count);

#ifdef __cplusplus
}
#endif
