/* Item layout, shared with the configuration's tests and fuzz target. */
#pragma once

#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>

#include <uthash.h>

#include "qel_config.h"

#ifdef __cplusplus
extern "C" {
#endif

struct qel_config_item {
    char *name; /* "section:key", "-" turned into "_" */
    char type; /* 'b', 'd', 's' or 'a' */
    union {
        bool val_bool;
        int64_t val_int;
        char *val_str;
        char **val_arr; /* NULL-terminated */
    };
    UT_hash_handle hh;
};

struct qel_config {
    char *name; /* path of the main file without ".cfg" */
    qel_config_item_t *items;
};

/* Reads one more file into a_config (the loader behind qel_config_open). 0, or -1 when
 * the file can't be opened. */
int qel_config_load_file(qel_config_t *a_config, const char *a_path);
/* Reads an open stream the same way; a_path names it in messages. */
void qel_config_load_stream(qel_config_t *a_config, FILE *a_stream, const char *a_path);

#ifdef __cplusplus
}
#endif
