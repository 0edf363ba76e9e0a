/*
 * Implements the deterministic generator of the known-answer tests and the helpers for their
 * answer files. Drbg encrypts successive counter values with AES-256 to give output, and rekeys
 * through update() after each request. ScopedRandomSource installs one Drbg, kept in s_current, as
 * the library's test random source, through the plain function drawFromCurrent, and removes it
 * again on destruction.
 */
#include "kat_drbg.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <stdexcept>

#include "qel_rand_internal.h"

namespace kat {

namespace {

// Encrypts exactly one block with padding off, so EVP_EncryptUpdate writes all 16 bytes and no
// final call is needed; on failure the context is freed before the throw.
void aes256Block(const uint8_t a_key[32], const uint8_t a_in[16], uint8_t a_out[16])
{
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    int len = 0;
    if (!ctx || EVP_EncryptInit_ex(ctx, EVP_aes_256_ecb(), nullptr, a_key, nullptr) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx, 0) != 1 || EVP_EncryptUpdate(ctx, a_out, &len, a_in, 16) != 1) {
        EVP_CIPHER_CTX_free(ctx);
        throw std::runtime_error("AES-256 block failed");
    }
    EVP_CIPHER_CTX_free(ctx);
}

// Treats the block as a 128-bit big-endian number: a carry moves left only while a byte wraps to
// zero, so ...00FF becomes ...0100, and all FF becomes all zero.
void increment(uint8_t a_v[16])
{
    for (int i = 15; i >= 0; i--)
        if (++a_v[i])
            break;
}

// The hook is a plain function pointer, so it reaches the one live generator through this.
Drbg *s_current = nullptr;

void drawFromCurrent(void *a_buf, size_t a_size) { s_current->randombytes(static_cast<uint8_t *>(a_buf), a_size); }

} // namespace

// Makes 48 bytes from three counter steps and XORs a_data into them when given; the first 32
// become the key and the last 16 the counter.
void Drbg::update(const uint8_t *a_data)
{
    uint8_t temp[48];
    for (int i = 0; i < 3; i++) {
        increment(m_v);
        aes256Block(m_key, m_v, temp + 16 * i);
    }
    if (a_data)
        for (int i = 0; i < 48; i++)
            temp[i] ^= a_data[i];
    memcpy(m_key, temp, 32);
    memcpy(m_v, temp + 32, 16);
}

void Drbg::init(const uint8_t a_entropy[48])
{
    memset(m_key, 0, sizeof(m_key));
    memset(m_v, 0, sizeof(m_v));
    update(a_entropy);
}

// A 20-byte request uses two blocks and only the first 4 bytes of the second, then rekeys once. So
// two 10-byte requests match one 20-byte request only in the first 10 bytes.
void Drbg::randombytes(uint8_t *a_out, size_t a_len)
{
    uint8_t block[16];
    while (a_len) {
        increment(m_v);
        aes256Block(m_key, m_v, block);
        size_t n = a_len < 16 ? a_len : 16;
        memcpy(a_out, block, n);
        a_out += n;
        a_len -= n;
    }
    update(nullptr);
}

std::vector<uint8_t> Drbg::bytes(size_t a_len)
{
    std::vector<uint8_t> out(a_len);
    randombytes(out.data(), a_len);
    return out;
}

ScopedRandomSource::ScopedRandomSource(const std::vector<uint8_t> &a_seed)
{
    // A second live source is refused, since s_current would be replaced under the first.
    if (a_seed.size() != 48 || s_current)
        throw std::logic_error("ScopedRandomSource needs a 48-byte seed and no other source alive");
    s_current = new Drbg(a_seed.data());
    qel_rand_set_test_source(drawFromCurrent);
}

ScopedRandomSource::~ScopedRandomSource()
{
    // The hook is removed before the generator is freed, so no draw can reach a deleted Drbg.
    qel_rand_set_test_source(nullptr);
    delete s_current;
    s_current = nullptr;
}

Drbg &ScopedRandomSource::drbg() { return *s_current; }

std::vector<uint8_t> unhex(const std::string &a_hex)
{
    std::vector<uint8_t> out;
    // A string of odd length gives an empty result.
    if (a_hex.size() % 2)
        return out;
    out.reserve(a_hex.size() / 2);
    for (size_t i = 0; i < a_hex.size(); i += 2)
        out.push_back(uint8_t(std::stoul(a_hex.substr(i, 2), nullptr, 16)));
    return out;
}

std::string hex(const uint8_t *a_data, size_t a_len)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(a_len * 2);
    for (size_t i = 0; i < a_len; i++) {
        out.push_back(digits[a_data[i] >> 4]);
        out.push_back(digits[a_data[i] & 15]);
    }
    return out;
}

bool openData(const std::string &a_path, std::ifstream &a_in, std::string *a_error)
{
    // errno is cleared first, so a failure that sets no errno reads "unknown error".
    errno = 0;
    a_in.open(a_path);
    if (a_in.is_open())
        return true;
    std::string why = "cannot open " + a_path + ": " + (errno ? strerror(errno) : "unknown error");
    ADD_FAILURE() << why;
    if (a_error)
        *a_error = why;
    return false;
}

RspFile readRsp(const std::string &a_path, std::string *a_error)
{
    RspFile file;
    std::ifstream in;
    if (!openData(a_path, in, a_error))
        return file;
    std::string line;
    auto fail = [&](const std::string &why) {
        if (a_error)
            *a_error = a_path + ": " + why;
        return RspFile{};
    };
    // A blank line ends an entry, and several blank lines in a row add nothing.
    if (!std::getline(in, line) || line.rfind("# ", 0) != 0)
        return fail("no \"# name\" header line");
    std::string header = line.substr(2);
    Entry entry;
    while (std::getline(in, line)) {
        if (line.empty()) {
            if (!entry.empty())
                file.entries.push_back(entry);
            entry.clear();
            continue;
        }
        size_t eq = line.find(" = ");
        if (eq == std::string::npos)
            return fail("line without \" = \": " + line.substr(0, 40));
        // If a field repeats within one entry, its last value wins.
        entry[line.substr(0, eq)] = line.substr(eq + 3);
    }
    if (!entry.empty())
        file.entries.push_back(entry);
    file.header = header;
    return file;
}

std::string katDir()
{
    if (const char *dir = getenv("OSTREL_KAT_DIR"))
        return dir;
    return std::string(OSTREL_TESTS_SOURCE_DIR) + "/data/kat";
}

std::vector<uint8_t> driverEntropy()
{
    std::vector<uint8_t> entropy(48);
    for (int i = 0; i < 48; i++)
        entropy[i] = uint8_t(i);
    return entropy;
}

} // namespace kat
