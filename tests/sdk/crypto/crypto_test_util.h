// Small helpers of the key-type tests: an owning key pointer, byte patterns and log look-ups.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "../core/sdk_core_test_util.h"
#include "qel_enc_key.h"

using Bytes = std::vector<uint8_t>;

struct KeyDeleter {
    void operator()(qel_enc_key *k) const { qel_enc_key_delete(k); }
};
using KeyPtr = std::unique_ptr<qel_enc_key, KeyDeleter>;

// n bytes that differ from position to position and from salt to salt.
inline Bytes cryptoPattern(size_t n, uint8_t salt = 0)
{
    Bytes v(n);
    for (size_t i = 0; i < n; i++)
        v[i] = (uint8_t)(i * 37 + salt + (i >> 7));
    return v;
}

// True when one of the lines ends with msg.
inline bool cryptoLogged(const std::vector<SdkLogEntry> &a_lines, const std::string &a_msg)
{
    for (auto &l : a_lines)
        if (sdkEndsWith(l, a_msg))
            return true;
    return false;
}

inline Bytes keyPriv(const qel_enc_key *k)
{
    auto *p = static_cast<const uint8_t *>(k->priv_key_data);
    return p ? Bytes(p, p + k->priv_key_data_size) : Bytes();
}

inline Bytes keyPub(const qel_enc_key *k)
{
    auto *p = static_cast<const uint8_t *>(k->pub_key_data);
    return p ? Bytes(p, p + k->pub_key_data_size) : Bytes();
}
