// The stored ping text is read back at every start and may have been edited by hand:
// any text must load without a fault, and what loads must survive writing and reading
// again unchanged.
#include <cstdlib>

#include <QString>

#include "pingctl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<int>(size));
    const QMap<PingStorage::Key, int> loaded = PingStorage::fromText(text);
    for (auto it = loaded.cbegin(); it != loaded.cend(); ++it)
        if (it.key().first.isEmpty() || it.key().first.contains(QLatin1Char(',')))
            std::abort();
    if (PingStorage::fromText(PingStorage::toText(loaded)) != loaded)
        std::abort();
    return 0;
}
