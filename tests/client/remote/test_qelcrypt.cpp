// Session keys: the exchange on both sides, the session cipher and the key roles.
#include <gtest/gtest.h>

#include "qelcrypt.h"
#include "qt_log_capture.h"

namespace {
// Keeps both ends of one exchange. `alice` is the key set under test and `bob` is the responder.
// `bobMessage` keeps the responder's reply so that later steps can offer it again and check that
// it is refused.
struct Exchanged {
    QelCrypt alice;
    QelKeyMsrln bob;
    QByteArray bobMessage;
};

// Runs one full exchange. The initiator message must be exactly `c_aliceSize` bytes and the reply
// exactly `c_bobSize` bytes before `alice` derives its session key under `id`. A failed ASSERT
// here returns only from this helper, so the calling test goes on.
void exchange(Exchanged &e, const QByteArray &id = "k1")
{
    const QByteArray a = e.alice.generateAliceMessage();
    ASSERT_EQ(a.size(), QelKeyMsrln::c_aliceSize);
    e.bobMessage = e.bob.generateBobMessage(a);
    ASSERT_EQ(e.bobMessage.size(), QelKeyMsrln::c_bobSize);
    ASSERT_TRUE(e.alice.generateSharedSessionKey(e.bobMessage, id));
}

// Encodes with the session role only. `out` starts empty, so a key set with no session key gives
// an empty result.
QByteArray enc(QelCrypt &c, QByteArray in)
{
    QByteArray out;
    c.encode(in, out, KeyRoleSession);
    return out;
}
} // namespace

TEST(QelCrypt, ExchangeAgreesAndPeerDecrypts)
{
    Exchanged e;
    exchange(e);
    // The peer key is built from the responder's own shared secret and the same id. Decoding
    // `alice`'s output with it shows that both sides reached the same key.
    QelKey peer(QEL_ENC_KEY_TYPE_SALSA2012, e.bob.sharedSecret(), "k1");
    const QByteArray c1 = enc(e.alice, "hello"), c2 = enc(e.alice, "hello");
    // Five plaintext bytes become 13 bytes. The two encodings of the same text also differ, so
    // each call adds 8 bytes that vary from call to call.
    EXPECT_EQ(c1.size(), 5 + 8);
    EXPECT_NE(c1, c2);
    QByteArray plain;
    peer.decode(c1, plain);
    EXPECT_EQ(plain, "hello");
    // Another id gives another key.
    QelKey other(QEL_ENC_KEY_TYPE_SALSA2012, e.bob.sharedSecret(), "k2");
    // Same secret under id `k2`: decoding with it must not give back the text, so the id takes
    // part in the key.
    other.decode(c1, plain);
    EXPECT_NE(plain, "hello");
}

TEST(QelCrypt, BadRepliesKeepThePreviousKey)
{
    Exchanged e;
    exchange(e);
    QelKey peer(QEL_ENC_KEY_TYPE_SALSA2012, e.bob.sharedSecret(), "k1");
    // A reply too short for the exchange fails; so does a second final step.
    e.alice.generateAliceMessage();
    // A reply cut to 2047 bytes is refused.
    EXPECT_FALSE(e.alice.generateSharedSessionKey(e.bobMessage.left(2047), "k9"));
    EXPECT_FALSE(e.alice.generateSharedSessionKey(QByteArray(), "k9"));
    QelCrypt fresh;
    // A key set that never produced an initiator message refuses even a well-formed reply.
    EXPECT_FALSE(fresh.generateSharedSessionKey(e.bobMessage, "k1")); // no exchange started
    QByteArray plain;
    // After all these refusals, the key from the first exchange still encodes text the peer can
    // read.
    peer.decode(enc(e.alice, "still"), plain);
    EXPECT_EQ(plain, "still");
}

TEST(QelCrypt, RepeatedFinalStepIsRefused)
{
    Exchanged e;
    exchange(e);
    // Once an exchange has finished, the same reply cannot be used to finish it a second time.
    EXPECT_FALSE(e.alice.generateSharedSessionKey(e.bobMessage, "k1"));
}

TEST(QelCrypt, ResponderNeedsExactInitiatorSize)
{
    QelCrypt alice;
    const QByteArray a = alice.generateAliceMessage();
    QelKeyMsrln bob;
    // Tries sizes on either side of the initiator message, plus zero. When `size` is larger than
    // `a.size()`, `'x'` filler brings the input to exactly `size` bytes. Any size but the exact
    // one must give an empty reply.
    for (int size : {1823, 1825, 0})
        EXPECT_TRUE(bob.generateBobMessage(a.left(size) + QByteArray(qMax(0, size - a.size()), 'x')).isEmpty()) << size;
}

TEST(QelCrypt, CopyIsIndependentAndSkipsRoleTwo)
{
    Exchanged e;
    exchange(e);
    QString seed = "seed";
    e.alice.initKey(QEL_ENC_KEY_TYPE_SALSA2012, seed, KeyRoleInit);
    // Copying does not carry the role-2 key, so the copy's `roleToKey(KeyRoleInit)` is null.
    QelCrypt copy(e.alice);
    EXPECT_EQ(copy.roleToKey(KeyRoleInit), nullptr);
    QelKey peer(QEL_ENC_KEY_TYPE_SALSA2012, e.bob.sharedSecret(), "k1");
    // A new exchange on the original leaves the copy's key alone.
    Exchanged again;
    const QByteArray a = e.alice.generateAliceMessage();
    // A second exchange with a fresh responder under `k2` replaces the original's session key. The
    // copy must keep the `k1` key.
    ASSERT_TRUE(e.alice.generateSharedSessionKey(again.bob.generateBobMessage(a), "k2"));
    QByteArray plain;
    peer.decode(enc(copy, "copy"), plain);
    EXPECT_EQ(plain, "copy");
    peer.decode(enc(e.alice, "orig"), plain);
    EXPECT_NE(plain, "orig");
    // A copy made while an exchange is pending cannot finish it.
    e.alice.generateAliceMessage();
    // A copy taken after `generateAliceMessage` cannot complete that exchange.
    QelCrypt midway(e.alice);
    EXPECT_FALSE(midway.generateSharedSessionKey(again.bobMessage, "k3"));
}

TEST(QelCrypt, CopyOfAFreshSetHasNoKeys)
{
    QelCrypt fresh;
    QelCrypt copy(fresh);
    QByteArray in = "x", out = "unchanged";
    // With no keys, `encode` leaves `out` as it was rather than clearing it.
    copy.encode(in, out, KeyRoleSession);
    EXPECT_EQ(out, "unchanged");
    EXPECT_FALSE(copy.hasSessionKey());
}

TEST(QelCrypt, RolesWithoutKeysLeaveOutputAndLog)
{
    struct Case {
        int role;
        const char *line;
    };
    // Roles 1 and 2 each log their own number. Role 0 logs as role 2, so it is served by the
    // role-2 key.
    for (const Case &c :
         {Case{1, "[QelCrypt] Error! No key for role! [1]"}, Case{2, "[QelCrypt] Error! No key for role! [2]"},
          Case{0, "[QelCrypt] Error! No key for role! [2]"}}) {
        QelCrypt crypt;
        // A new capture on each pass ties the expected line to this case alone.
        QtLogCapture log;
        QByteArray in = "x", out = "unchanged";
        crypt.encode(in, out, KeyRole(c.role));
        crypt.decode(in, out, KeyRole(c.role));
        EXPECT_EQ(out, "unchanged") << c.role;
        EXPECT_TRUE(log.any(c.line)) << c.role;
    }
}

TEST(QelCrypt, InitKeyOnlyForRoleTwo)
{
    QelCrypt crypt;
    QString seed = "seed";
    {
        QtLogCapture log;
        // `initKey` accepts only `KeyRoleInit`. With the session role it logs the role number and
        // sets no role-2 key.
        crypt.initKey(QEL_ENC_KEY_TYPE_SALSA2012, seed, KeyRoleSession);
        EXPECT_TRUE(log.any("Wrong key role 1"));
        EXPECT_EQ(crypt.roleToKey(KeyRoleInit), nullptr);
    }
    crypt.initKey(QEL_ENC_KEY_TYPE_SALSA2012, seed, KeyRoleInit);
    QByteArray in = "round", out, back;
    // Encoding under role 0 and decoding under `KeyRoleInit` round-trips, since both reach the
    // same role-2 key.
    crypt.encode(in, out, KeyRole(0));
    crypt.decode(out, back, KeyRoleInit);
    EXPECT_EQ(back, "round");
}

TEST(QelCrypt, RandomStringUsesAlphabet)
{
    // The output is exactly the requested length and uses only ASCII letters and digits. Two calls
    // give different texts.
    const QString s = QelCrypt::getRandomString(200);
    EXPECT_EQ(s.size(), 200);
    for (QChar ch : s)
        EXPECT_TRUE(ch.isLetterOrNumber() && ch.unicode() < 128);
    EXPECT_NE(s, QelCrypt::getRandomString(200));
    // Not Qt's seeded sequence: the same seed twice still gives two different texts.
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    qsrand(7);
    const QString first = QelCrypt::getRandomString(32);
    qsrand(7);
    const QString second = QelCrypt::getRandomString(32);
    QT_WARNING_POP
    EXPECT_NE(first, second);
}
