// Key faults seen through the SDK's key functions, which this program links wrapped
// (extra.cmake): every call passes through unless a test arms a wrapper. A key set
// releases its role-2 key, and a key exchange whose initiator message could not be made
// whole is never sent.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <map>
#include <set>

#include "fake_vpn_server.h"
#include "qelcrypt.h"
#include "reactor_environment.h"
#include "qelsession.h"
#include "qt_log_capture.h"

extern "C" {
qel_enc_key *__real_qel_enc_key_new_generate(qel_enc_key_type type, const void *kex_buf, size_t kex_size,
                                             const void *seed, size_t seed_size, size_t key_size);
void __real_qel_enc_key_delete(qel_enc_key *key);
}

namespace {
// Replaces the generation of MSRLN keys while set.
std::function<qel_enc_key *()> s_msrlnGenerate;
// Keys are told apart by the order in which they were generated, not by address: a key
// deleted just before the next one is made may well hand that one its address.
int s_generated = 0;
std::map<const qel_enc_key *, int> s_liveGeneration;
// The generation numbers of the generated keys released through the wrapper.
std::set<int> s_deleted;
} // namespace

extern "C" qel_enc_key *__wrap_qel_enc_key_new_generate(qel_enc_key_type type, const void *kex_buf, size_t kex_size,
                                                        const void *seed, size_t seed_size, size_t key_size)
{
    qel_enc_key *key = type == QEL_ENC_KEY_TYPE_MSRLN && s_msrlnGenerate
                           ? s_msrlnGenerate()
                           : __real_qel_enc_key_new_generate(type, kex_buf, kex_size, seed, seed_size, key_size);
    if (key)
        s_liveGeneration[key] = ++s_generated;
    return key;
}

extern "C" void __wrap_qel_enc_key_delete(qel_enc_key *key)
{
    auto it = s_liveGeneration.find(key);
    if (it != s_liveGeneration.end()) {
        s_deleted.insert(it->second);
        s_liveGeneration.erase(it);
    }
    __real_qel_enc_key_delete(key);
}

namespace {
const auto *s_env = ::testing::AddGlobalTestEnvironment(new ReactorEnvironment);

// The generation number of the key set's role-2 key, 0 when it has none.
int roleTwoKey(const QelCrypt &crypt)
{
    const auto *key = dynamic_cast<const QelKey *>(crypt.roleToKey(KeyRoleInit));
    auto it = key ? s_liveGeneration.find(key->data()) : s_liveGeneration.end();
    return it == s_liveGeneration.end() ? 0 : it->second;
}
} // namespace

// The role-2 key is released when it is replaced and when its key set goes.
TEST(QelCryptFaults, RoleTwoKeyIsReleased)
{
    s_deleted.clear();
    int first = 0, second = 0;
    {
        QelCrypt crypt;
        QString seed = "seed";
        crypt.initKey(QEL_ENC_KEY_TYPE_SALSA2012, seed, KeyRoleInit);
        first = roleTwoKey(crypt);
        ASSERT_NE(first, 0);
        crypt.initKey(QEL_ENC_KEY_TYPE_SALSA2012, seed, KeyRoleInit);
        second = roleTwoKey(crypt);
        ASSERT_NE(second, 0);
        ASSERT_NE(second, first);
        EXPECT_EQ(s_deleted.count(first), 1u);
        EXPECT_EQ(s_deleted.count(second), 0u);
    }
    EXPECT_EQ(s_deleted.count(second), 1u);
}

// Generation that fails still hands back a key, or none: the exchange is refused before
// anything reaches the server.
TEST(QelCryptFaults, ExchangeWithoutAWholeInitiatorMessageIsNotSent)
{
    struct Case {
        const char *name;
        std::function<qel_enc_key *()> generate;
    };
    const Case cases[] = {
        {"no key", []() -> qel_enc_key * { return nullptr; }},
        {"key without public data", []() { return qel_enc_key_new(QEL_ENC_KEY_TYPE_MSRLN); }},
        {"public data one byte short",
         []() {
             qel_enc_key *key = __real_qel_enc_key_new_generate(QEL_ENC_KEY_TYPE_MSRLN, nullptr, 0, nullptr, 0, 0);
             if (key)
                 key->pub_key_data_size = size_t(QelKeyMsrln::c_aliceSize - 1);
             return key;
         }},
    };
    FakeVpnServer server;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QelSession session(nullptr, 0);
        session.setQelUri("127.0.0.1", server.port());
        QSignalSpy ok(&session, &QelSession::encryptInitialized);
        QtLogCapture log;
        s_msrlnGenerate = c.generate;
        QelNetworkReply *reply = session.requestServerPublicKey();
        s_msrlnGenerate = nullptr;
        EXPECT_EQ(reply, nullptr);
        EXPECT_TRUE(log.has(QtCriticalMsg, "Can't generate the key exchange message"));
        EXPECT_FALSE(log.any("Public key requested"));
        QTest::qWait(100);
        EXPECT_EQ(server.exchanges(), 0);
        EXPECT_EQ(ok.size(), 0);
    }
    // Generation working again, the same session exchanges as usual.
    QelSession session(nullptr, 0);
    session.setQelUri("127.0.0.1", server.port());
    QSignalSpy ok(&session, &QelSession::encryptInitialized);
    ASSERT_NE(session.requestServerPublicKey(), nullptr);
    EXPECT_TRUE(ok.wait(5000));
    EXPECT_EQ(server.exchanges(), 1);
}
