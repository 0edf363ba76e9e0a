/* Configuration loader: any bytes, read as a main file and then as a drop-in file, give a
 * well-formed item table that survives being written out and read again. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "qel_config_internal.h"
#include "qel_common.h"

static void s_check(int a_ok)
{
    if (!a_ok)
        abort();
}

static void s_load(qel_config_t *a_cfg, const void *a_data, size_t a_size)
{
    static const char c_empty;
    /* An empty input is given a one-byte dummy buffer rather than a zero size, and the load is
       then skipped, so the stream is still opened and closed. */
    FILE *f = fmemopen((void *)(a_size ? a_data : &c_empty), a_size ? a_size : 1, "r");
    s_check(f != NULL);
    if (a_size)
        qel_config_load_stream(a_cfg, f, "fuzz");
    fclose(f);
}

static void s_check_table(qel_config_t *a_cfg)
{
    /* Items are walked along hh.next, the order in which they were added to the table. */
    for (qel_config_item_t *i = a_cfg->items; i; i = i->hh.next) {
        /* Every name has the form section:key with at least one ':' and no '-'; s_serialise relies
           on that colon. */
        s_check(strchr(i->name, ':') != NULL && strchr(i->name, '-') == NULL);
        s_check(strpbrk(i->name, " \t\r\n\v\f#") == NULL);
        s_check(i->type == 'b' || i->type == 'd' || i->type == 's' || i->type == 'a');
        if (i->type == 's')
            s_check(*i->val_str && strpbrk(i->val_str, " \t\r\n\v\f#") == NULL);
        if (i->type == 'a') {
            /* An array holds at least one element, and no element is empty or holds a comma, so
               the "[a,b]" form splits back into the same elements. */
            s_check(i->val_arr && i->val_arr[0]);
            for (char **p = i->val_arr; *p; p++)
                s_check(**p && strchr(*p, ',') == NULL && strpbrk(*p, " \t\r\n\v\f#") == NULL);
        }
    }
}

/* Writes the table as "[section]\nkey=value" lines; 0 when a name can't be split back. */
static int s_serialise(qel_config_t *a_cfg, FILE *a_out)
{
    for (qel_config_item_t *i = a_cfg->items; i; i = i->hh.next) {
        /* s_check_table has already required a ':' in every name, so colon is never NULL here. */
        const char *colon = strchr(i->name, ':');
        if (strchr(colon + 1, ':') || colon[1] == '[')
            return 0; /* ambiguous: a ':' in the section or the key, or "[key=...]" reads as a header */
        /* For example, an item "net:port" of type 'd' with value 5 is written as "[net]\nport=5". */
        fprintf(a_out, "[%.*s]\n%s=", (int)(colon - i->name), i->name, colon + 1);
        switch (i->type) {
        case 'b':
            fputs(i->val_bool ? "true" : "false", a_out);
            break;
        case 'd':
            fprintf(a_out, "%lld", (long long)i->val_int);
            break;
        case 's':
            fputs(i->val_str, a_out);
            break;
        case 'a':
            fputc('[', a_out);
            for (char **p = i->val_arr; *p; p++)
                fprintf(a_out, "%s%s", p == i->val_arr ? "" : ",", *p);
            fputc(']', a_out);
            break;
        }
        fputc('\n', a_out);
    }
    return 1;
}

static int s_same(qel_config_t *a, qel_config_t *b)
{
    qel_config_item_t *x = a->items, *y = b->items;
    /* Both tables are walked pairwise in insertion order, so the reread table must hold the same
       items in the same order, not just the same set. */
    for (; x && y; x = x->hh.next, y = y->hh.next) {
        if (strcmp(x->name, y->name) || x->type != y->type)
            return 0;
        if ((x->type == 'b' && x->val_bool != y->val_bool) || (x->type == 'd' && x->val_int != y->val_int) ||
            (x->type == 's' && strcmp(x->val_str, y->val_str)))
            return 0;
        if (x->type == 'a') {
            char **p = x->val_arr, **q = y->val_arr;
            for (; *p && *q; p++, q++)
                if (strcmp(*p, *q))
                    return 0;
            /* Arrays of different lengths differ even when their common prefix matches. */
            if (*p || *q)
                return 0;
        }
    }
    /* Equal only when both walks end together; a longer table on either side fails. */
    return !x && !y;
}

int LLVMFuzzerTestOneInput(const uint8_t *a_data, size_t a_size)
{
    static int s_quiet;
    /* The log level is lowered on the first call only; s_quiet counts the calls. */
    if (!s_quiet++)
        qel_log_level_set(QEL_LOG_CRITICAL); /* parse messages are expected here */
    if (a_size > 1 << 16)
        return 0;
    /* For example, 10 input bytes are loaded whole, and then bytes 5 to 9 are loaded again as a
       drop-in over the first load. */
    size_t half = a_size / 2;
    qel_config_t *cfg = calloc(1, sizeof(*cfg));
    s_check(cfg != NULL);
    s_load(cfg, a_data, a_size);
    s_load(cfg, a_data + half, a_size - half); /* as a drop-in over the first */
    s_check_table(cfg);

    char *text = NULL;
    size_t text_len = 0;
    /* text and text_len are read only after fclose, which makes them hold the full written output. */
    FILE *f = open_memstream(&text, &text_len);
    s_check(f != NULL);
    int ok = s_serialise(cfg, f);
    fclose(f);
    /* When s_serialise refuses the table, the round trip is skipped, but the table checks above
       have still run. */
    if (ok) {
        qel_config_t *again = calloc(1, sizeof(*again));
        s_check(again != NULL);
        s_load(again, text, text_len);
        /* The table read back from its own written form must match the first one item for item. */
        s_check(s_same(cfg, again));
        qel_config_close(again);
    }
    free(text);
    qel_config_close(cfg);
    return 0;
}
