/* Runs a fuzz target once over every file of the folders given on the command line.
 * Used where libFuzzer is not available, so the seed inputs are checked by every build.
 *
 * Exits with 1 when no folder is given, when a folder cannot be opened or listed to its
 * end, when one of its files cannot be read, or when a folder holds no seed input: an
 * empty-looking folder is far more often a fault of the walk (or a lost corpus) than an
 * intended one, and a run over nothing proves nothing. */
#include <dirent.h>
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

static int run_file(const char *path)
{
    FILE *f = fopen(path, "rb");
    if (!f)
        return -1;
    if (fseek(f, 0, SEEK_END) != 0) {
        fclose(f);
        return -1;
    }
    long len = ftell(f);
    rewind(f);
    if (len < 0) {
        fclose(f);
        return -1;
    }
    uint8_t *buf = malloc(len > 0 ? (size_t)len : 1);
    if (!buf) {
        fclose(f);
        return -1;
    }
    size_t got = len > 0 ? fread(buf, 1, (size_t)len, f) : 0;
    int failed = ferror(f) || got != (size_t)len;
    fclose(f);
    if (!failed)
        LLVMFuzzerTestOneInput(buf, got);
    free(buf);
    return failed ? -1 : 0;
}

/* Runs every regular file of one folder; returns how many ran, or -1 after an error
 * (already reported). */
static int run_folder(const char *dir)
{
    DIR *d = opendir(dir);
    if (!d) {
        fprintf(stderr, "%s: cannot open the folder: %s\n", dir, strerror(errno));
        return -1;
    }
    int count = 0;
    for (;;) {
        errno = 0;
        struct dirent *e = readdir(d);
        if (!e) {
            if (errno) {
                fprintf(stderr, "%s: listing the folder failed: %s\n", dir, strerror(errno));
                count = -1;
            }
            break;
        }
        if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, ".."))
            continue;
        char path[4096];
        struct stat st;
        if (snprintf(path, sizeof path, "%s/%s", dir, e->d_name) >= (int)sizeof path) {
            fprintf(stderr, "%s/%s: path too long\n", dir, e->d_name);
            count = -1;
            break;
        }
        if (stat(path, &st) != 0) {
            fprintf(stderr, "%s: %s\n", path, strerror(errno));
            count = -1;
            break;
        }
        if (!S_ISREG(st.st_mode))
            continue;
        if (run_file(path) != 0) {
            fprintf(stderr, "%s: cannot read the seed input\n", path);
            count = -1;
            break;
        }
        ++count;
    }
    closedir(d);
    if (count == 0)
        fprintf(stderr, "%s: no seed inputs in the folder\n", dir);
    return count;
}

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: %s <corpus folder>...\n", argv[0]);
        return 1;
    }
    int total = 0, failed = 0;
    for (int i = 1; i < argc; ++i) {
        int n = run_folder(argv[i]);
        if (n <= 0)
            failed = 1;
        else
            total += n;
    }
    /* An empty input is always worth one run. */
    LLVMFuzzerTestOneInput((const uint8_t *)"", 0);
    printf("%d seed inputs ran\n", total);
    return failed;
}
