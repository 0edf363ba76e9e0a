// Known-answer test support: the deterministic AES-256-CTR generator that the published
// post-quantum answer files were made with, and a reader for their ".rsp" text form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace kat {

// The answer files' generator: a 32-byte key, a 16-byte counter block, one Update after
// every request (so the split of requests matters).
class Drbg
{
public:
    explicit Drbg(const uint8_t a_entropy[48]) { init(a_entropy); }
    void init(const uint8_t a_entropy[48]);
    void randombytes(uint8_t *a_out, size_t a_len);
    std::vector<uint8_t> bytes(size_t a_len);

private:
    void update(const uint8_t *a_data);
    uint8_t m_key[32];
    uint8_t m_v[16];
};

// While alive, the SDK's randombytes() draws from a Drbg seeded with a_seed; the kernel
// source comes back when it goes. One at a time.
class ScopedRandomSource
{
public:
    explicit ScopedRandomSource(const std::vector<uint8_t> &a_seed);
    ~ScopedRandomSource();
    ScopedRandomSource(const ScopedRandomSource &) = delete;
    ScopedRandomSource &operator=(const ScopedRandomSource &) = delete;
    Drbg &drbg();
};

// One entry of an answer file: field name -> value as written (hex upper case or decimal).
using Entry = std::map<std::string, std::string>;

struct RspFile {
    std::string header; // the "# name" line without "# "
    std::vector<Entry> entries;
};

// Opens a data file for reading. A file that cannot be opened fails the running test with
// "cannot open <path>: <reason>" (and a_error, when given, holds that text); returns false then.
bool openData(const std::string &a_path, std::ifstream &a_in, std::string *a_error = nullptr);
// Reads an answer file; on any fault the returned header is empty and error says why (a file
// that cannot be opened also fails the running test, as openData).
RspFile readRsp(const std::string &a_path, std::string *a_error = nullptr);
std::vector<uint8_t> unhex(const std::string &a_hex);
std::string hex(const uint8_t *a_data, size_t a_len);
inline std::string hex(const std::vector<uint8_t> &a_data) { return hex(a_data.data(), a_data.size()); }
// The known-answer folder: tests/data/kat of the source tree, or OSTREL_KAT_DIR.
std::string katDir();
// The entropy the drivers start from: bytes 0, 1, ..., 47.
std::vector<uint8_t> driverEntropy();

} // namespace kat
