/* Registry of JSON-RPC error codes and messages, one per thread, and the error's JSON
 * form {"error": {"code": ..., "message": ...}} (json-c objects). */
#pragma once

#include <stdint.h>

#include <json-c/json.h>

#include "qel_common.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct qel_json_rpc_error {
    int32_t code;
    char *message; /* owned */
    struct qel_json_rpc_error *next;
} qel_json_rpc_error_t;

typedef struct qel_json_rpc_error_JSON {
    json_object *code;
    json_object *message;
} qel_json_rpc_error_JSON_t;

/* Empties the calling thread's registry without freeing it; 0. */
int qel_json_rpc_error_init(void);
/* Frees the calling thread's registry. */
void qel_json_rpc_error_deinit(void);
/* 0 registered, 1 the code is registered already (nothing changes), 2 no memory. */
int qel_json_rpc_error_add(int32_t a_code, const char *a_format, ...) QEL_PRINTF_LIKE(2, 3);
qel_json_rpc_error_t *qel_json_rpc_error_search_by_code(int32_t a_code);
/* 0 when the error has the code, -1 when its code is smaller, 1 when larger. */
int _qel_json_rpc_error_cmp_by_code(const qel_json_rpc_error_t *a_error, int32_t a_code);
/* Registers 0 "Unknown error" and 1 "Not found handler for this request". */
int qel_json_rpc_add_standart_erros(void);

/* New json-c array of every error of the thread's registry; NULL when it is empty. */
json_object *qel_json_rpc_error_get(void);
/* New json-c object: the error's JSON form. */
json_object *qel_json_rpc_error_get_json(const qel_json_rpc_error_t *a_error);
/* New text (free()): the JSON form serialised by json-c. */
char *qel_json_rpc_error_get_json_str(const qel_json_rpc_error_t *a_error);

/* New unregistered error (free message and error) from an object holding "code" and
 * "message", or wrapping them in "error". NULL (logged) when either is missing or of the
 * wrong type; the object is not taken over. */
qel_json_rpc_error_t *qel_json_rpc_create_from_json_object(json_object *a_object);
/* The same from a JSON text; NULL (logged) when it does not parse. */
qel_json_rpc_error_t *qel_json_rpc_create_from_json(const char *a_text);

qel_json_rpc_error_JSON_t *qel_json_rpc_error_JSON_create(void);
qel_json_rpc_error_JSON_t *qel_json_rpc_error_JSON_add_data(int32_t a_code, const char *a_message);
/* Frees the pair only, not the json-c objects in it. */
void qel_json_rpc_error_JSON_free(qel_json_rpc_error_JSON_t *a_pair);

#ifdef __cplusplus
}
#endif
