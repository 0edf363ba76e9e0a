/* JSON-RPC error decoding: any text gives NULL or an error whose JSON decodes to the same
 * code and message. */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "qel_common.h"
#include "qel_json_rpc_errors.h"

static void s_check(int a_ok)
{
    if (!a_ok)
        abort();
}

static void s_free(qel_json_rpc_error_t *a_e)
{
    /* The message is read only through a non-NULL error, so s_free(NULL) does nothing. */
    if (a_e)
        free(a_e->message);
    free(a_e);
}

int LLVMFuzzerTestOneInput(const uint8_t *a_data, size_t a_size)
{
    static int s_quiet;
    if (!s_quiet++)
        qel_log_level_set(QEL_LOG_CRITICAL);
    /* Inputs above 16384 bytes are skipped. */
    if (a_size > 1 << 14)
        return 0;
    char *text = malloc(a_size + 1);
    s_check(text != NULL);
    memcpy(text, a_data, a_size);
    /* The parser gets a NUL-terminated copy, since the fuzzer's bytes carry no terminator. */
    text[a_size] = '\0';
    qel_json_rpc_error_t *e = qel_json_rpc_create_from_json(text);
    if (e) {
        char *json = qel_json_rpc_error_get_json_str(e);
        s_check(json != NULL);
        /* The error's own JSON must decode again to an equal code and message. */
        qel_json_rpc_error_t *again = qel_json_rpc_create_from_json(json);
        s_check(again && again->code == e->code && !strcmp(again->message, e->message));
        s_free(again);
        free(json);
    }
    s_free(e);
    free(text);
    return 0;
}
