#ifndef QEL_MMDB_MEMORY_H
#define QEL_MMDB_MEMORY_H

#include <stddef.h>

#include <maxminddb.h>

#ifdef __cplusplus
extern "C" {
#endif

// Opens a MaxMind DB held in memory. The reader works on its own private copy of the
// bytes (anonymous memory, nothing read from disk), so the caller's buffer may be freed
// at any time. Returns MMDB_SUCCESS or the reader's error code: MMDB_OUT_OF_MEMORY_ERROR
// for a null buffer or a size that is not a positive 32-bit number (the handle is then
// untouched), MMDB_INVALID_METADATA_ERROR, MMDB_UNKNOWN_DATABASE_FORMAT_ERROR or
// MMDB_INVALID_DATA_ERROR for a database that does not hold together, MMDB_IO_ERROR when
// no private copy could be made. errno is kept on failure. Close it only with
// qel_mmdb_close_memory().
int MMDB_open_memory(const char *buffer, size_t size, MMDB_s *db);

// Closes a database opened by MMDB_open_memory() and releases its copy of the bytes.
void qel_mmdb_close_memory(MMDB_s *db);

#ifdef __cplusplus
}
#endif

#endif // QEL_MMDB_MEMORY_H
