// Signature answer files rebuilt whole: the NIST signature driver's order of requests, so a
// test can compare the SHA-256 of all 100 entries with the published digest.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kat {

struct SignOutput {
    std::vector<uint8_t> pk, sk, sm;
};

// Runs one entry: key generation and signing of a_msg while the entry's generator feeds
// randombytes() (a ScopedRandomSource is alive around the call).
using SignEntryFn = std::function<SignOutput(const std::vector<uint8_t> &a_msg)>;

// True in an optimised build without sanitizers that runs natively (no emulator, see
// OSTREL_TEST_EMULATOR), where whole-file runs are cheap enough.
bool fullRunsAffordable();

// The text of the answer file with a_count entries ("# " a_header, then the entries) and
// its SHA-256 in lower-case hex.
std::string signFileSha256(const std::string &a_header, int a_count, const SignEntryFn &a_entry);

} // namespace kat
