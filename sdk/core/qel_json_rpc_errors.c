/*
 * Keeps a per-thread list of JSON-RPC error codes with formatted messages, and converts single
 * errors to and from json-c objects and JSON text. Registration formats the message, refuses a
 * code already present, and appends to the calling thread's list, so lookups and the exported
 * array follow registration order. Deinit walks the list and frees each message and node. The
 * parsing functions build standalone errors that are never linked into the list. The JSON pair
 * type only references json-c objects, and freeing it releases just the struct.
 */
#include "qel_json_rpc_errors.h"

#include <stdarg.h>
#include <stdlib.h>
#include <string.h>

#include "qel_common.h"
#include "qel_strfuncs.h"

#define LOG_TAG "qel_json_rpc_errors"

/* Thread-local head: errors registered on one thread are invisible to search, add and get on any
   other thread, and each thread must run deinit for its own list. */
static _Thread_local qel_json_rpc_error_t *s_errors = NULL;

int qel_json_rpc_error_init(void)
{
    s_errors = NULL;
    return 0;
}

void qel_json_rpc_error_deinit(void)
{
    while (s_errors) {
        /* The next pointer is read before the node is freed, because it cannot be read afterwards. */
        qel_json_rpc_error_t *next = s_errors->next;
        free(s_errors->message);
        free(s_errors);
        s_errors = next;
    }
}

int _qel_json_rpc_error_cmp_by_code(const qel_json_rpc_error_t *a_error, int32_t a_code)
{
    if (a_error->code == a_code)
        return 0;
    return a_error->code < a_code ? -1 : 1;
}

qel_json_rpc_error_t *qel_json_rpc_error_search_by_code(int32_t a_code)
{
    /* Linear scan that returns the first match; add refuses duplicates, so at most one entry has a
       given code. */
    for (qel_json_rpc_error_t *e = s_errors; e; e = e->next)
        if (_qel_json_rpc_error_cmp_by_code(e, a_code) == 0)
            return e;
    return NULL;
}

int qel_json_rpc_error_add(int32_t a_code, const char *a_format, ...)
{
    va_list args;
    va_start(args, a_format);
    /* The message is formatted before the duplicate check, so the duplicate and failure paths must
       free it. */
    char *message = qel_strdup_vprintf(a_format, args);
    va_end(args);
    if (qel_json_rpc_error_search_by_code(a_code)) {
        free(message);
        return 1;
    }
    /* When formatting failed, calloc is skipped, so a failed format and a failed node allocation
       both return 2. */
    qel_json_rpc_error_t *e = message ? calloc(1, sizeof(*e)) : NULL;
    if (!e) {
        free(message);
        log_it_alloc_error();
        return 2;
    }
    e->code = a_code;
    e->message = message;
    /* Walking a pointer to the link handles the empty list with the same code and keeps
       registration order, which qel_json_rpc_error_get reproduces in its array. */
    qel_json_rpc_error_t **tail = &s_errors;
    while (*tail)
        tail = &(*tail)->next;
    *tail = e;
    log_it(QEL_LOG_ERROR, "Registration type error. Code error: %d message: %s", a_code, message);
    return 0;
}

int qel_json_rpc_add_standart_erros(void)
{
    log_it(QEL_LOG_DEBUG, "Registration standart type erros");
    /* The result of registering code 0 is dropped, so the return value reports only the
       registration of code 1; calling this twice gives 1. */
    qel_json_rpc_error_add(0, "Unknown error");
    return qel_json_rpc_error_add(1, "Not found handler for this request");
}

json_object *qel_json_rpc_error_get(void)
{
    /* An empty registry gives NULL, not an empty array. */
    if (!s_errors)
        return NULL;
    json_object *arr = json_object_new_array();
    /* Each element is the wrapped {"error": {...}} form, and the array takes over the reference
       returned for it. */
    for (qel_json_rpc_error_t *e = s_errors; e && arr; e = e->next)
        json_object_array_add(arr, qel_json_rpc_error_get_json(e));
    return arr;
}

json_object *qel_json_rpc_error_get_json(const qel_json_rpc_error_t *a_error)
{
    if (!a_error)
        return NULL;
    json_object *inner = json_object_new_object();
    json_object_object_add(inner, "code", json_object_new_int64(a_error->code));
    json_object_object_add(inner, "message", json_object_new_string(a_error->message ? a_error->message : ""));
    json_object *outer = json_object_new_object();
    json_object_object_add(outer, "error", inner);
    return outer;
}

char *qel_json_rpc_error_get_json_str(const qel_json_rpc_error_t *a_error)
{
    log_it(QEL_LOG_NOTICE, "Translation struct qel_json_rpc_error to JSON string");
    json_object *obj = qel_json_rpc_error_get_json(a_error);
    if (!obj)
        return NULL;
    /* The serialised text belongs to obj, so it is copied before json_object_put releases obj; the
       caller frees the copy. */
    char *r = strdup(json_object_to_json_string(obj));
    json_object_put(obj);
    return r;
}

qel_json_rpc_error_t *qel_json_rpc_create_from_json_object(json_object *a_object)
{
    json_object *inner = NULL, *code = NULL, *message = NULL;
    /* "error" is unwrapped only when it holds an object; so both {"code":5,"message":"x"} and
       {"error":{"code":5,"message":"x"}} yield code 5 and message "x". */
    if (a_object && json_object_object_get_ex(a_object, "error", &inner) &&
        json_object_is_type(inner, json_type_object))
        a_object = inner;
    /* Outside text: both members must be there with the right types. */
    if (!json_object_is_type(a_object, json_type_object) || !json_object_object_get_ex(a_object, "code", &code) ||
        !json_object_is_type(code, json_type_int) || !json_object_object_get_ex(a_object, "message", &message) ||
        !json_object_is_type(message, json_type_string)) {
        log_it(QEL_LOG_ERROR, "Malformed JSON-RPC error: \"code\" or \"message\" is missing or of a wrong type");
        return NULL;
    }
    qel_json_rpc_error_t *e = calloc(1, sizeof(*e));
    /* The message is copied because its text belongs to the json-c object, which the caller or
       create_from_json releases. */
    if (!e || !(e->message = strdup(json_object_get_string(message)))) {
        free(e);
        log_it_alloc_error();
        return NULL;
    }
    /* The value is read as 64 bits and cast to 32 bits, so codes outside the int32_t range do not
       keep their value. */
    e->code = (int32_t)json_object_get_int64(code);
    return e;
}

qel_json_rpc_error_t *qel_json_rpc_create_from_json(const char *a_text)
{
    log_it(QEL_LOG_NOTICE, "Translation JSON string to struct qel_json_rpc_error");
    /* A NULL text takes the same path as a parse failure. */
    json_object *obj = a_text ? json_tokener_parse(a_text) : NULL;
    if (!obj) {
        log_it(QEL_LOG_ERROR, "Malformed JSON-RPC error: the text is not JSON");
        return NULL;
    }
    qel_json_rpc_error_t *e = qel_json_rpc_create_from_json_object(obj);
    json_object_put(obj);
    return e;
}

qel_json_rpc_error_JSON_t *qel_json_rpc_error_JSON_create(void)
{
    qel_json_rpc_error_JSON_t *pair = calloc(1, sizeof(*pair));
    if (!pair)
        log_it_alloc_error();
    return pair;
}

qel_json_rpc_error_JSON_t *qel_json_rpc_error_JSON_add_data(int32_t a_code, const char *a_message)
{
    qel_json_rpc_error_JSON_t *pair = qel_json_rpc_error_JSON_create();
    if (pair) {
        /* The pair holds the only references to these new objects; the caller must release them
           with json_object_put before qel_json_rpc_error_JSON_free. */
        pair->code = json_object_new_int(a_code);
        pair->message = json_object_new_string(a_message ? a_message : "");
    }
    return pair;
}

void qel_json_rpc_error_JSON_free(qel_json_rpc_error_JSON_t *a_pair) { free(a_pair); }
