// Country database opened from memory: any input either is refused with a status or
// opens, answers a lookup and closes without touching memory it does not own.
#include <cstdint>
#include <initializer_list>

#include "qel_mmdb_memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    MMDB_s db;
    if (MMDB_open_memory(reinterpret_cast<const char *>(data), size, &db) != MMDB_SUCCESS)
        return 0;
    for (const char *ip : {"1.2.3.4", "::ffff:5.6.7.8"}) {
        int gai_error = 0;
        int mmdb_error = 0;
        MMDB_lookup_result_s result = MMDB_lookup_string(&db, ip, &gai_error, &mmdb_error);
        if (result.found_entry) {
            MMDB_entry_data_s entry;
            MMDB_get_value(&result.entry, &entry, "country", "iso_code", NULL);
        }
    }
    qel_mmdb_close_memory(&db);
    return 0;
}
