// Certificates: the file format, metadata, registry and folders, signing and public keys.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qel_cert.h"
#include "qel_enc.h"
#include "qel_enc_multisign.h"
#include "qel_keccak.h"
#include "qel_sign.h"
#include "sdk_log_capture.h"

namespace {

// Lets std::unique_ptr free certificates through qel_cert_delete; CertPtr holds only certificates
// the test owns, while registered ones are kept as raw pointers.
struct CertDeleter {
    void operator()(qel_cert_t *c) const { qel_cert_delete(c); }
};
using CertPtr = std::unique_ptr<qel_cert_t, CertDeleter>;

// Creates a fresh directory under $TMPDIR, or /tmp when it is unset, and returns its path.
std::string tempDir()
{
    std::string tmpl = std::string(getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp") + "/certXXXXXX";
    // mkdtemp rewrites the trailing XXXXXX in place, so the template is copied into a writable
    // buffer that ends in a NUL.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    return mkdtemp(buf.data());
}

// Reads the whole file as bytes; a file that can't be opened gives an empty vector.
std::vector<uint8_t> readFile(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// Writes the bytes as they are, replacing any earlier content.
void writeFile(const std::string &path, const std::vector<uint8_t> &b)
{
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char *>(b.data()), std::streamsize(b.size()));
}

// Builds an in-memory Dilithium signing certificate from the two-byte seed {seedByte, 9}; tests
// pass different seedByte values so their keys come from different seeds.
qel_cert_t *dilithiumCert(const char *name, uint8_t seedByte = 1)
{
    const uint8_t seed[2] = {seedByte, 9};
    return qel_cert_generate_mem_with_seed(name, QEL_ENC_KEY_TYPE_SIG_DILITHIUM, seed, sizeof(seed));
}

// Serialises a certificate to its file bytes; the buffer from qel_cert_mem_save is released with
// free, and a null buffer gives an empty vector so tests can assert on emptiness.
std::vector<uint8_t> saved(qel_cert_t *cert)
{
    uint32_t size = 0;
    uint8_t *buf = qel_cert_mem_save(cert, &size);
    std::vector<uint8_t> out(buf, buf + (buf ? size : 0));
    free(buf);
    return out;
}

TEST(Cert, PublicOnlyKeyOf2000BytesRoundTripsThroughAFile)
{
    // A chained key's public blob is held and stored as raw bytes: its length is ours to pick.
    CertPtr cert(qel_cert_new("raw-public"));
    cert->enc_key = qel_enc_key_new(QEL_ENC_KEY_TYPE_SIG_MULTI_CHAINED);
    ASSERT_NE(cert->enc_key, nullptr);
    std::vector<uint8_t> pub(2000);
    // Each byte is i*7 cut to eight bits (i = 40 gives 24), so a shifted or truncated copy fails
    // the memcmp below.
    for (size_t i = 0; i < pub.size(); i++)
        pub[i] = uint8_t(i * 7);
    // Only the public blob is set, so the saved file holds no private key.
    ASSERT_EQ(qel_enc_key_deserialize_pub_key(cert->enc_key, pub.data(), pub.size()), 0);
    const std::string dir = tempDir(), path = dir + "/raw-public.qcert";
    ASSERT_EQ(qel_cert_file_save(cert.get(), path.c_str()), 0);
    std::vector<uint8_t> file = readFile(path);
    // The file is the 85-byte header followed by the public key; with no private key and no
    // metadata its length is exactly 85 + 2000.
    ASSERT_EQ(file.size(), 85u + 2000);
    // The first eight bytes are the format's magic; the corrupt-file test flips one of them to get
    // the header error.
    EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + 8),
              (std::vector<uint8_t>{0x80, 0x93, 0xE2, 0x11, 0x47, 0x0C, 0x30, 0x0F}));
    // Byte 12 reads 0xF0 for this public-only chained key, against 0x00 for the Dilithium
    // certificate with its private key in the next test.
    EXPECT_EQ(file[12], 0xF0);
    CertPtr back(qel_cert_mem_load(file.data(), file.size()));
    ASSERT_TRUE(back);
    EXPECT_STREQ(back->name, "raw-public");
    EXPECT_EQ(back->enc_key->type, QEL_ENC_KEY_TYPE_SIG_MULTI_CHAINED);
    ASSERT_EQ(back->enc_key->pub_key_data_size, 2000u);
    EXPECT_EQ(memcmp(back->enc_key->pub_key_data, pub.data(), 2000), 0);
}

TEST(Cert, MetadataSurvivesSaveAndLoadAndDumpsPinned)
{
    CertPtr cert(dilithiumCert("meta-cert"));
    ASSERT_TRUE(cert);
    std::string text(300, 'x');
    qel_cert_add_meta(cert.get(), "note", QEL_CERT_META_STRING, text.data(), text.size());
    // The DATE value has eight distinct bytes so the dump below shows their stored order, lowest
    // byte first.
    qel_cert_add_meta_scalar(cert.get(), "big", QEL_CERT_META_DATE, 0x0102030405060708ULL, 8);
    qel_cert_add_meta_scalar(cert.get(), "flag", QEL_CERT_META_BOOL, 1, 1);
    qel_cert_add_meta_scalar(cert.get(), "count", QEL_CERT_META_INT, 42, 4);
    qel_cert_add_meta(cert.get(), "blob", QEL_CERT_META_CUSTOM, "\x01\xAB", 2);
    // A custom item with no value is still kept: the dump lists it with length 0 and an empty
    // value.
    qel_cert_add_meta(cert.get(), "empty", QEL_CERT_META_CUSTOM, nullptr, 0);

    std::vector<uint8_t> file = saved(cert.get());
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(file[12], 0x00);
    CertPtr back(qel_cert_mem_load(file.data(), file.size()));
    ASSERT_TRUE(back);
    char *note = qel_cert_get_meta_string(back.get(), "note");
    EXPECT_EQ(std::string(note), text);
    free(note);
    qel_cert_metadata_t *big = qel_cert_get_meta(back.get(), "big");
    ASSERT_NE(big, nullptr);
    ASSERT_EQ(big->length, 8u);
    uint64_t v;
    memcpy(&v, big->value, 8);
    EXPECT_EQ(v, 0x0102030405060708ULL);
    EXPECT_EQ(qel_cert_get_meta_int(back.get(), "count"), 42);
    EXPECT_TRUE(qel_cert_get_meta_bool(back.get(), "flag"));
    // Saving again gives the same bytes.
    EXPECT_EQ(saved(back.get()), file);

    char *dump = qel_cert_dump(back.get());
    // The dump lists items by name rather than by the order they were added, each as name, numeric
    // type, length and value: string 0, bool 1, int 2, date 3, custom 6. The 8-byte date shows as
    // hex of its stored bytes and the int as decimal 42; key sizes come from the loaded key so no
    // Dilithium size is hard-coded.
    const std::string want = "Certificate name: meta-cert\nSignature type: sig_dil\nPrivate key size: " +
                             std::to_string(back->enc_key->priv_key_data_size) +
                             "\nPublic key size: " + std::to_string(back->enc_key->pub_key_data_size) +
                             "\nMetadata section count: 6\nCertificates signatures chain size: 0\n"
                             "Metadata sections\n"
                             "big\t3\t8\t0807060504030201\n"
                             "blob\t6\t2\t01AB\n"
                             "count\t2\t4\t42\n"
                             "empty\t6\t0\t\n"
                             "flag\t1\t1\t1\n"
                             "note\t0\t300\t" +
                             text + "\n";
    EXPECT_EQ(std::string(dump), want);
    free(dump);
}

TEST(Cert, CorruptFilesAreRefusedWithTheirMessages)
{
    CertPtr cert(dilithiumCert("corrupt-cert", 2));
    ASSERT_TRUE(cert);
    qel_cert_add_meta(cert.get(), "a", QEL_CERT_META_STRING, "hi", 2);
    // The metadata section ends the file, so its one item sits at the very end.
    const std::vector<uint8_t> good = saved(cert.get());
    ASSERT_FALSE(good.empty());
    // The item is "a" and its NUL (2 bytes), a 4-byte length and a 1-byte type (5), then "hi" (2):
    // 9 bytes back from the end.
    const size_t metaAt = good.size() - (2 + 5 + 2); // the single item "a"
    // Writes v lowest byte first into width bytes starting at offset at.
    auto put = [](std::vector<uint8_t> &b, size_t at, uint64_t v, int width) {
        for (int i = 0; i < width; i++)
            b[at + i] = uint8_t(v >> (8 * i));
    };
    // The loader reports the size its header promises against the bytes it was given, so dropping
    // one byte from an N-byte file gives "N expected, N-1 on disk".
    const std::string shortBy1 = "Corrupted cert data, data sections size is smaller than exists on the disk! (" +
                                 std::to_string(good.size()) + " expected, " + std::to_string(good.size() - 1) +
                                 " on disk)";
    // The edits use these header offsets: version at 8 (4 bytes), sign type at 13 (4 bytes), then
    // 8-byte sizes at 17 and 25 for the two key blobs and at 33 for metadata. "head only" keeps 40
    // bytes, less than the 85-byte header; "lengths that wrap" makes the summed sizes overflow 64
    // bits.
    struct Case {
        const char *what;
        std::function<void(std::vector<uint8_t> &)> edit;
        std::string msg;
    } cases[] = {
        {"one byte short", [](std::vector<uint8_t> &b) { b.pop_back(); }, shortBy1},
        {"magic byte", [](std::vector<uint8_t> &b) { b[3] ^= 1; }, "Wrong cert signature, corrupted header!"},
        {"version 0", [&](std::vector<uint8_t> &b) { put(b, 8, 0, 4); },
         "Unrecognizable certificate version, corrupted file or you have too old software"},
        {"head only", [](std::vector<uint8_t> &b) { b.resize(40); }, "Corrupted cert data"},
        {"lengths that wrap", [&](std::vector<uint8_t> &b) { put(b, 25, UINT64_MAX - 10, 8); }, "Corrupted cert data"},
        {"unknown sign type", [&](std::vector<uint8_t> &b) { put(b, 13, 2, 4); },
         "Can't init new private key with sign type UNDEFINED"},
        {"item name without its end",
         [&](std::vector<uint8_t> &b) {
             // Cuts the file to the name byte "a" with no NUL and sets the metadata size to 1, so
             // the name runs to the section's end.
             b.resize(metaAt + 1);
             put(b, 33, 1, 8);
         },
         "runs past its section"},
        {"item length past the section", [&](std::vector<uint8_t> &b) { put(b, metaAt + 2, 3, 4); }, "is malformed"},
        {"scalar of 3 bytes",
         [&](std::vector<uint8_t> &b) {
             // Grows the value to three bytes and labels it INT; the section becomes 2 + 5 + 3 =
             // 10 bytes, and a 3-byte INT is refused.
             b.push_back(0);
             put(b, metaAt + 2, 3, 4);
             b[metaAt + 6] = QEL_CERT_META_INT;
             put(b, 33, 10, 8);
         },
         "is malformed"},
        {"inheritor for a key that takes none",
         [&](std::vector<uint8_t> &b) {
             // Replaces item "a" with a 4-byte custom "inheritor" item: sizeof(item) counts the
             // NUL (10 bytes) and rest holds length, type and value (9), so the section is 19
             // bytes.
             b.resize(metaAt);
             const char item[] = "inheritor";
             b.insert(b.end(), item, item + sizeof(item));
             std::vector<uint8_t> rest = {4, 0, 0, 0, QEL_CERT_META_CUSTOM, 1, 2, 3, 4};
             b.insert(b.end(), rest.begin(), rest.end());
             put(b, 33, sizeof(item) + rest.size(), 8);
         },
         "Inheritor of 4 bytes doesn't fit a SIG_DILITHIUM key"},
    };
    // Each case edits a fresh copy of the good file and captures the log only around its own load,
    // so one case's message can't satisfy another.
    for (const Case &c : cases) {
        std::vector<uint8_t> b = good;
        c.edit(b);
        SdkLogCapture log;
        EXPECT_EQ(qel_cert_mem_load(b.data(), b.size()), nullptr) << c.what;
        EXPECT_TRUE(log.contains(c.msg)) << c.what;
    }
}

// One metadata item as laid out in a file: the name without its NUL and the raw value bytes; the
// type byte is not kept.
struct MetaItem {
    std::string name;
    std::vector<uint8_t> value;
};

// The items of a saved certificate's metadata section, in file order.
std::vector<MetaItem> metaItems(const std::vector<uint8_t> &file)
{
    // Reads an 8-byte header size by memcpy, in host byte order.
    auto u64 = [&](size_t at) {
        uint64_t v = 0;
        memcpy(&v, file.data() + at, 8);
        return size_t(v);
    };
    // Metadata starts after the 85-byte header and both key blobs and spans the size stored at 33;
    // a 2000-byte public key and no private key would put it at 2085.
    size_t at = 85 + u64(17) + u64(25), end = at + u64(33);
    std::vector<MetaItem> items;
    while (at < end) {
        std::string name(reinterpret_cast<const char *>(file.data() + at));
        at += name.size() + 1;
        uint32_t length;
        memcpy(&length, file.data() + at, 4);
        // Skips the 4-byte length and the 1-byte type together to reach the value.
        at += 5;
        items.push_back({name, std::vector<uint8_t>(file.begin() + at, file.begin() + at + length)});
        at += length;
    }
    return items;
}

// The section with its items in the given order, in place of the saved one.
std::vector<uint8_t> withMetaItems(const std::vector<uint8_t> &file, const std::vector<MetaItem> &items)
{
    // Keeps the header and both key blobs unchanged, then rebuilds the metadata section from
    // items.
    uint64_t pub, priv;
    memcpy(&pub, file.data() + 17, 8);
    memcpy(&priv, file.data() + 25, 8);
    std::vector<uint8_t> out(file.begin(), file.begin() + 85 + pub + priv);
    for (const MetaItem &item : items) {
        out.insert(out.end(), item.name.begin(), item.name.end());
        out.push_back(0);
        uint32_t length = uint32_t(item.value.size());
        out.insert(out.end(), reinterpret_cast<uint8_t *>(&length), reinterpret_cast<uint8_t *>(&length) + 4);
        // Every item is written back as CUSTOM whatever its type was; the inheritor test stores
        // only custom items, so nothing changes type.
        out.push_back(QEL_CERT_META_CUSTOM);
        out.insert(out.end(), item.value.begin(), item.value.end());
    }
    // The rebuilt section's length replaces the size at 33; the key sizes still match since the
    // blobs are copied unchanged.
    uint64_t meta = out.size() - (85 + pub + priv);
    memcpy(out.data() + 33, &meta, 8);
    return out;
}

// A Picnic key's inheritor is written as the custom item "inheritor" in its sorted place
// among the other items, whichever side of it their names fall; files that carry it first,
// as older writers made them, still load.
TEST(Cert, InheritorItemTakesItsPlaceInNameOrder)
{
    // Name sets placed around "inheritor" in byte order: uppercase "Zeta_text" sorts before every
    // lowercase name, "inheritance" just before it and "inheritor_" just after; the empty set
    // leaves the inheritor as the only item.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"Zeta_text", "active"},
        {"inheritor_", "zone"},
        {"Zeta_text", "active", "inheritance", "inheritor_", "owner", "zone"},
    };
    const uint8_t seed[] = {97, 1, 2};
    for (const auto &names : cases) {
        SCOPED_TRACE(::testing::PrintToString(names));
        CertPtr cert(qel_cert_generate_mem_with_seed("picnic-meta", QEL_ENC_KEY_TYPE_SIG_PICNIC, seed, sizeof(seed)));
        ASSERT_TRUE(cert);
        // The seeded Picnic key carries a 4-byte inheritor, kept aside to compare with the saved
        // item and with each loaded key.
        ASSERT_EQ(cert->enc_key->_inheritor_size, 4u);
        const std::vector<uint8_t> inheritor(static_cast<uint8_t *>(cert->enc_key->_inheritor),
                                             static_cast<uint8_t *>(cert->enc_key->_inheritor) + 4);
        for (const std::string &name : names)
            qel_cert_add_meta(cert.get(), name.c_str(), QEL_CERT_META_CUSTOM, name.data(), name.size());

        const std::vector<uint8_t> file = saved(cert.get());
        std::vector<MetaItem> items = metaItems(file);
        ASSERT_EQ(items.size(), names.size() + 1);
        // Strictly increasing strcmp order proves the sorted placement and that no name appears
        // twice.
        for (size_t i = 1; i < items.size(); i++)
            EXPECT_LT(strcmp(items[i - 1].name.c_str(), items[i].name.c_str()), 0)
                << items[i - 1].name << " before " << items[i].name;
        size_t found = 0;
        for (const MetaItem &item : items)
            if (item.name == "inheritor") {
                found++;
                EXPECT_EQ(item.value, inheritor);
            }
        EXPECT_EQ(found, 1u);

        // Read back, from the sorted file and from one that carries the inheritor first.
        std::vector<MetaItem> older = items;
        // Moves the inheritor to the front while the other items keep their sorted order, giving a
        // file in the older layout.
        std::stable_partition(older.begin(), older.end(), [](const MetaItem &m) { return m.name == "inheritor"; });
        for (const std::vector<uint8_t> &bytes : {file, withMetaItems(file, older)}) {
            CertPtr back(qel_cert_mem_load(bytes.data(), bytes.size()));
            ASSERT_TRUE(back);
            ASSERT_EQ(back->enc_key->_inheritor_size, 4u);
            EXPECT_EQ(memcmp(back->enc_key->_inheritor, inheritor.data(), 4), 0);
            for (const std::string &name : names) {
                size_t size = 0;
                const void *value = qel_cert_get_meta_custom(back.get(), name.c_str(), &size);
                ASSERT_NE(value, nullptr) << name;
                EXPECT_EQ(std::string(static_cast<const char *>(value), size), name);
            }
            // Both layouts save back to the sorted bytes, so loading puts the items in order.
            EXPECT_EQ(saved(back.get()), file);
        }
    }
}

TEST(Cert, GettersReadOnlyTheStoredBytes)
{
    CertPtr cert(qel_cert_new("getters"));
    // Items of a width other than the getter's: read zero-extended, logged as corrupted.
    qel_cert_add_meta(cert.get(), "one", QEL_CERT_META_INT, "\x05", 1);
    // The period getter reads only the first four stored bytes, so 01 02 03 04 comes back as
    // 0x04030201.
    qel_cert_add_meta(cert.get(), "wide", QEL_CERT_META_PERIOD, "\x01\x02\x03\x04\x05\x06\x07\x08", 8);
    qel_cert_add_meta(cert.get(), "nobool", QEL_CERT_META_BOOL, nullptr, 0);
    uint8_t junk[20] = {0x02, 0x01, 0, 0, 1, 0, 0xff, 0xff, 0xff, 0x0f, 5, 0, 0, 0};
    qel_cert_add_meta(cert.get(), "sign", QEL_CERT_META_SIGN, junk, sizeof(junk));
    SdkLogCapture log;
    EXPECT_EQ(qel_cert_get_meta_int(cert.get(), "one"), 5);
    EXPECT_EQ(qel_cert_get_meta_period(cert.get(), "wide"), 0x04030201u);
    EXPECT_FALSE(qel_cert_get_meta_bool(cert.get(), "nobool"));
    // One log line for each width misfit: the 1-byte int, the 8-byte period and the empty bool.
    EXPECT_EQ(log.count("Metadata field corrupted"), 3u);
    // A block whose header claims more than the item holds is not handed out.
    EXPECT_EQ(qel_cert_get_meta_sign(cert.get(), "sign"), nullptr);
    // Type mismatches and missing items.
    EXPECT_EQ(qel_cert_get_meta_int(cert.get(), "wide"), -1);
    EXPECT_TRUE(log.contains("Requested and actual metadata types are not equal"));
    EXPECT_EQ(qel_cert_get_meta_string(cert.get(), "missing"), nullptr);
    // A missing item reads as true from the bool getter, unlike the empty BOOL above, which reads
    // false.
    EXPECT_TRUE(qel_cert_get_meta_bool(cert.get(), "missing"));
    // The custom getter refuses an item stored under another type, here an INT.
    EXPECT_EQ(qel_cert_get_meta_custom(cert.get(), "one", nullptr), nullptr);

    // A real block stored as an item comes back.
    CertPtr signer(dilithiumCert("getters-signer", 4));
    // The signature block is copied into the item, so it can be freed right after adding.
    qel_sign_t *sign = qel_cert_sign(signer.get(), "data", 4);
    ASSERT_NE(sign, nullptr);
    qel_cert_add_meta(cert.get(), "real", QEL_CERT_META_SIGN, sign, qel_sign_get_size(sign));
    free(sign);
    qel_sign_t *got = qel_cert_get_meta_sign(cert.get(), "real");
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(qel_sign_verify(got, "data", 4), 0);
    // Comparing gives 0 for the signer's certificate and non-zero for one whose key did not make
    // the signature; "getters" has no key at all.
    EXPECT_EQ(qel_cert_compare_with_sign(signer.get(), got), 0);
    EXPECT_NE(qel_cert_compare_with_sign(cert.get(), got), 0);
}

TEST(Cert, PrivateKeyFilesAreForTheirOwnerOnly)
{
    CertPtr cert(dilithiumCert("private-mode", 5));
    const std::string dir = tempDir(), path = dir + "/private-mode.qcert";
    writeFile(path, {1, 2, 3});
    chmod(path.c_str(), 0644);
    // Saving over an existing 0644 file leaves it 0600, as the file holds the private key.
    ASSERT_EQ(qel_cert_file_save(cert.get(), path.c_str()), 0);
    struct stat st {
    };
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A path that can't be written gives -2.
    EXPECT_EQ(qel_cert_file_save(cert.get(), "/proc/no/such/place.qcert"), -2);
}

TEST(Cert, RegistryFoldersAndNames)
{
    const std::string dir = tempDir();
    // A 45-character name is kept as its first 39.
    const std::string longName(45, 'n');
    // Names over 39 characters are cut to 39 when the certificate is made, so lookups must use the
    // cut name.
    qel_cert_t *longCert = dilithiumCert(longName.c_str(), 6);
    EXPECT_EQ(std::string(longCert->name), longName.substr(0, 39));
    // Once added, the registry holds longCert, so it is freed by qel_cert_delete at the end rather
    // than through CertPtr.
    ASSERT_EQ(qel_cert_add(longCert), 0);
    std::string lookup = longName.substr(0, 39);
    EXPECT_EQ(qel_cert_find_by_name(lookup.data()), longCert);
    // Adding the same certificate again gives -1, a null one -2.
    EXPECT_EQ(qel_cert_add(longCert), -1);
    EXPECT_EQ(qel_cert_add(nullptr), -2);

    // Saved into a folder, found again through a path with a backslash.
    CertPtr onDisk(dilithiumCert("disk-cert", 7));
    ASSERT_EQ(qel_cert_save_to_folder(onDisk.get(), dir.c_str()), 0);
    // find_by_name takes a writable buffer: a name with a path loads the certificate saved there,
    // and the backslash is rewritten to '/' in the caller's string, as the next check shows.
    std::string byPath = dir + "\\disk-cert";
    qel_cert_t *loaded = qel_cert_find_by_name(byPath.data());
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(byPath, dir + "/disk-cert");
    EXPECT_EQ(saved(loaded), saved(onDisk.get()));
    // Loading the same name again frees what it read and keeps the registered one.
    EXPECT_EQ(qel_cert_add_file("disk-cert", dir.c_str()), nullptr);
    std::string name = "disk-cert";
    EXPECT_EQ(qel_cert_find_by_name(name.data()), loaded);

    // Lists trim blanks around items.
    qel_cert_t **certs = nullptr;
    size_t count = 0;
    // The return is the sum of each listed certificate's signature output size; both are
    // Dilithium, so twice that of loaded, and the array follows list order.
    size_t total = qel_cert_parse_str_list(("  disk-cert ,\t" + lookup + " ").c_str(), &certs, &count);
    ASSERT_EQ(count, 2u);
    ASSERT_NE(certs, nullptr);
    EXPECT_EQ(certs[0], loaded);
    EXPECT_EQ(certs[1], longCert);
    EXPECT_EQ(total, 2 * qel_cert_sign_output_size(loaded));
    free(certs);
    count = 0;
    SdkLogCapture log;
    // One unknown name fails the whole list: no array, count 0, and 0 returned.
    EXPECT_EQ(qel_cert_parse_str_list("disk-cert, nowhere", &certs, &count), 0u);
    EXPECT_EQ(certs, nullptr);
    EXPECT_EQ(count, 0u);
    EXPECT_TRUE(log.contains("Can't load cert nowhere"));

    // Folder operations refuse names that leave the folder.
    for (const char *bad : {"../x", "a/b", ".."}) {
        EXPECT_EQ(qel_cert_add_file(bad, dir.c_str()), nullptr) << bad;
        EXPECT_EQ(qel_cert_delete_file(bad, dir.c_str()), -1) << bad;
        CertPtr c(qel_cert_new(bad));
        EXPECT_EQ(qel_cert_save_to_folder(c.get(), dir.c_str()), -1) << bad;
    }
    // A missing file gives -2, unlike -1 for a refused name, and the full path with .qcert is
    // logged.
    EXPECT_EQ(qel_cert_delete_file("missing", dir.c_str()), -2);
    EXPECT_TRUE(log.contains("File " + dir + "/missing.qcert does not exist"));
    // A 1020-character name makes the path too long; only a fragment of the logged message is
    // checked.
    EXPECT_EQ(qel_cert_add_file(std::string(1020, 'p').c_str(), dir.c_str()), nullptr);
    EXPECT_TRUE(log.contains("exeeds maximum"));

    // A folder added later loads its certificates.
    const std::string other = tempDir();
    CertPtr folderCert(dilithiumCert("folder-cert", 8));
    ASSERT_EQ(qel_cert_save_to_folder(folderCert.get(), other.c_str()), 0);
    // Adding the folder loads its certificates into the registry, so the bare name resolves
    // without a path.
    qel_cert_add_folder(other.c_str());
    std::string folderName = "folder-cert";
    qel_cert_t *fromFolder = qel_cert_find_by_name(folderName.data());
    ASSERT_NE(fromFolder, nullptr);
    EXPECT_EQ(qel_cert_delete_file("folder-cert", other.c_str()), 0);

    // Registered certificates are freed with qel_cert_delete, which also removes them from the
    // registry: the cut name no longer resolves afterwards.
    qel_cert_delete(loaded);
    qel_cert_delete(longCert);
    qel_cert_delete(fromFolder);
    EXPECT_EQ(qel_cert_find_by_name(lookup.data()), nullptr);
}

TEST(Cert, SigningChainsKeysAndPublicKeys)
{
    CertPtr a(dilithiumCert("sig-a", 10)), b(dilithiumCert("sig-b", 11));
    CertPtr c(qel_cert_generate_mem_with_seed("sig-c", QEL_ENC_KEY_TYPE_SIG_FALCON, "c", 1));
    ASSERT_TRUE(a && b && c);
    // a is signed by b and c, giving two entries in a's signature chain.
    EXPECT_EQ(qel_cert_add_cert_sign(a.get(), b.get()), 0);
    EXPECT_EQ(qel_cert_add_cert_sign(a.get(), c.get()), 0);
    EXPECT_EQ(qel_cert_count_cert_sign(a.get()), 2u);

    // Keys of the second and third certificates merged into one chain.
    qel_cert_t *certs[3] = {a.get(), b.get(), c.get()};
    // The last argument is the start index: from 1, the keys of b and c form one MULTI_CHAINED key
    // with key_count 2, which signs and verifies; a is left out.
    qel_enc_key *merged = qel_cert_get_keys_from_certs(certs, 3, 1);
    ASSERT_NE(merged, nullptr);
    EXPECT_EQ(merged->type, QEL_ENC_KEY_TYPE_SIG_MULTI_CHAINED);
    auto *params = static_cast<qel_multi_sign_params_t *>(merged->_pvt);
    ASSERT_NE(params, nullptr);
    EXPECT_EQ(params->key_count, 2);
    qel_sign_t *sign = qel_sign_create(merged, "msg", 3);
    ASSERT_NE(sign, nullptr);
    EXPECT_EQ(qel_sign_verify(sign, "msg", 3), 0);
    free(sign);
    qel_enc_key_delete(merged);
    // A single certificate from index 0 gives its own key type, not a chain.
    qel_enc_key *single = qel_cert_get_keys_from_certs(certs, 1, 0);
    ASSERT_NE(single, nullptr);
    EXPECT_EQ(single->type, QEL_ENC_KEY_TYPE_SIG_DILITHIUM);
    qel_enc_key_delete(single);
    // A start equal to the count selects no key, so nullptr.
    EXPECT_EQ(qel_cert_get_keys_from_certs(certs, 3, 3), nullptr);

    // Public-key objects and hashes agree with the serialised public key.
    uint8_t h1[32], h2[32], h3[32];
    ASSERT_EQ(qel_cert_get_pkey_hash(a.get(), h1), 0);
    qel_pkey_t *pkey = qel_cert_to_pkey(a.get());
    ASSERT_NE(pkey, nullptr);
    EXPECT_EQ(pkey->type, 0x0903);
    EXPECT_EQ(pkey->reserved[0] | pkey->reserved[1], 0);
    ASSERT_TRUE(qel_pkey_get_hash(pkey, h2));
    // The hash from the certificate, from its pkey object and the one carried in a signature (h3
    // below) all match, which is what ties a signature to its certificate.
    EXPECT_EQ(memcmp(h1, h2, 32), 0);
    qel_sign_t *s = qel_cert_sign(a.get(), "x", 1);
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(qel_sign_get_pkey_hash(s, h3));
    EXPECT_EQ(memcmp(h1, h3, 32), 0);
    qel_pkey_t *fromSign = qel_pkey_get_from_sign(s);
    ASSERT_NE(fromSign, nullptr);
    EXPECT_EQ(fromSign->type, 0x0903);
    // The pkey recovered from a signature has the same type and size as the one built from the
    // certificate.
    EXPECT_EQ(fromSign->size, pkey->size);
    EXPECT_EQ(qel_cert_compare_with_sign(a.get(), s), 0);
    // A certificate whose key did not sign gives -3; here Falcon certificate c against a's
    // Dilithium signature.
    EXPECT_EQ(qel_cert_compare_with_sign(c.get(), s), -3);
    free(fromSign);
    free(pkey);
    free(s);
    // Signing zero bytes is refused with nullptr.
    EXPECT_EQ(qel_cert_sign(a.get(), "x", 0), nullptr);
}

TEST(Cert, GeneratedCertificatesAreRegisteredSavedAndDeletedByName)
{
    // The sub folder does not exist yet; qel_cert_generate creates it when saving.
    const std::string dir = tempDir(), path = dir + "/sub/generated.qcert";
    qel_cert_t *cert = qel_cert_generate("generated", path.c_str(), QEL_ENC_KEY_TYPE_SIG_DILITHIUM);
    ASSERT_NE(cert, nullptr);
    std::string name = "generated";
    EXPECT_EQ(qel_cert_find_by_name(name.data()), cert);
    // Each readFile call makes its own vector that lives to the end of the statement; both read
    // the same file, so data and size agree.
    CertPtr fromFile(qel_cert_mem_load(readFile(path).data(), readFile(path).size()));
    ASSERT_TRUE(fromFile);
    EXPECT_EQ(saved(fromFile.get()), saved(cert));
    // Deleting by name frees the registered certificate, so cert must not be used after this.
    qel_cert_delete_by_name(name.data());
    EXPECT_EQ(qel_cert_find_by_name(name.data()), nullptr);
    SdkLogCapture log;
    // A second delete by the same name only logs that nothing was found.
    qel_cert_delete_by_name(name.data());
    EXPECT_TRUE(log.contains("Can't find \"generated\" certificate to delete it"));
    // A save that fails leaves nothing registered.
    EXPECT_EQ(qel_cert_generate("unsaved", "/proc/none/unsaved.qcert", QEL_ENC_KEY_TYPE_SIG_DILITHIUM), nullptr);
    EXPECT_TRUE(log.contains("Can't save certificate to the file!"));
    std::string unsaved = "unsaved";
    EXPECT_EQ(qel_cert_find_by_name(unsaved.data()), nullptr);
}

TEST(Cert, CryptoStartUpSetsTheSigningDefaults)
{
    // qel_enc_init returns 0, and after qel_enc_deinit the extra-debug switch reads false.
    EXPECT_EQ(qel_enc_init(), 0);
    qel_enc_deinit();
    EXPECT_FALSE(qel_enc_debug_more());
}

} // namespace
