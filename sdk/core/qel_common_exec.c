/*
 * qel_common: shell commands and their output.
 */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "qel_common.h"
#include "qel_common_internal.h"
#include "qel_strfuncs.h"

#define LOG_TAG "qel_common"

/* Buffer size, so at most 4095 characters of output are kept. */
#define CMD_OUTPUT_MAX 4096

/* Removes just one trailing line feed: "a\n\n" becomes "a\n". */
static void s_strip_one_lf(char *text)
{
    size_t len = strlen(text);
    if (len > 0 && text[len - 1] == '\n')
        text[len - 1] = '\0';
}

int exec_with_ret(char **out, const char *command)
{
    if (!command) {
        log_it_sanity_error();
        /* The same 255 as a popen failure, and *out is left untouched in both cases. */
        return 255;
    }
    FILE *pipe_in = popen(command, "r");
    if (!pipe_in) {
        log_it(QEL_LOG_ERROR, "Cmd execution error: '%s'", qel_strerror(errno));
        return 255;
    }
    char buf[CMD_OUTPUT_MAX] = {0};
    /* Only the first line, up to 4095 characters, is read; empty output yields "". */
    if (!fgets(buf, sizeof(buf), pipe_in))
        buf[0] = '\0';
    if (out) {
        s_strip_one_lf(buf);
        *out = qel_strdup(buf);
    }
    return pclose(pipe_in);
}

char *exec_with_ret_multistring(const char *command)
{
    if (!command) {
        log_it_sanity_error();
        /* Failures return an allocated empty string, so callers can't tell them from empty output. */
        return qel_strdup("");
    }
    FILE *pipe_in = popen(command, "r");
    if (!pipe_in)
        return qel_strdup("");
    char buf[CMD_OUTPUT_MAX] = {0};
    char chunk[CMD_OUTPUT_MAX];
    size_t used = 0;
    /* output beyond the limit is read and dropped, so the command is not cut off */
    while (fgets(chunk, sizeof(chunk), pipe_in)) {
        size_t n = strlen(chunk);
        /* One byte is kept for the terminator: with used at 4090 and a 10-character chunk, 5 are
           copied, and later chunks copy 0 but are still read. */
        size_t room = sizeof(buf) - 1 - used;
        if (n > room)
            n = room;
        memcpy(buf + used, chunk, n);
        used += n;
    }
    buf[used] = '\0';
    pclose(pipe_in);
    s_strip_one_lf(buf);
    return qel_strdup(buf);
}

int exec_silent(const char *command)
{
    if (!command) {
        log_it_sanity_error();
        return -1;
    }
    /* execl returns only on failure; on success this process becomes the shell. */
    execl("/bin/sh", "sh", "-c", command, (char *)NULL);
    return -1;
}
