/*
 * Rebuilds a signature answer file as text and returns its SHA-256 in hex. Seeds and messages come
 * from a driver generator, and the caller's entry function signs each message while that entry's
 * seed feeds the random source.
 */
#include "kat_sign.h"

#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>

#include "kat_drbg.h"

namespace kat {

bool fullRunsAffordable()
{
    // Under the armhf job's emulator they would take minutes; the single entries still run.
    if (std::getenv("OSTREL_TEST_EMULATOR"))
        return false;
#if defined(__SANITIZE_ADDRESS__)
    return false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return false;
#endif
#endif
#ifdef NDEBUG
    return true;
#else
    return false;
#endif
}

std::string signFileSha256(const std::string &a_header, int a_count, const SignEntryFn &a_entry)
{
    Drbg driver(driverEntropy().data());
    std::vector<std::vector<uint8_t>> seeds, msgs;
    // Seeds and messages are drawn in pairs before any entry runs; message i has 33*(i+1) bytes,
    // so entry 0 gets 33 and entry 2 gets 99.
    for (int i = 0; i < a_count; i++) {
        seeds.push_back(driver.bytes(48));
        msgs.push_back(driver.bytes(33 * (size_t)(i + 1)));
    }
    std::string text = "# " + a_header + "\n\n";
    for (int i = 0; i < a_count; i++) {
        SignOutput out;
        {
            // The inner scope ends the random source before the entry is formatted, so each entry
            // draws only from its own seed.
            ScopedRandomSource source(seeds[i]);
            out = a_entry(msgs[i]);
        }
        text += "count = " + std::to_string(i) + "\nseed = " + hex(seeds[i]) +
                "\nmlen = " + std::to_string(msgs[i].size()) + "\nmsg = " + hex(msgs[i]) + "\npk = " + hex(out.pk) +
                "\nsk = " + hex(out.sk) + "\nsmlen = " + std::to_string(out.sm.size()) + "\nsm = " + hex(out.sm) +
                "\n\n";
    }
    unsigned char md[32];
    unsigned int md_len = 0;
    EVP_Digest(text.data(), text.size(), md, &md_len, EVP_sha256(), nullptr);
    std::string digest;
    char two[3];
    // Each digest byte becomes two lower-case hex digits, so a 32-byte SHA-256 gives 64
    // characters.
    for (unsigned i = 0; i < md_len; i++) {
        snprintf(two, sizeof(two), "%02x", md[i]);
        digest += two;
    }
    return digest;
}

} // namespace kat
