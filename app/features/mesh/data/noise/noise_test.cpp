/*
 * Tests the mesh's Noise IK handshake from its symmetric state up to the transport session.
 * Helpers build an initiator and a responder from fixed static keys; a test passes the two
 * messages between them by hand, finalizes both, and turns the split keys into two sessions with
 * send and receive swapped. Fixed ephemeral keys make the output comparable with recorded bytes,
 * while random ones serve the tests of agreement, refusal and counters. Refusals are compared as
 * text that names the kind of error.
 */
#include "app/features/mesh/data/crypto/mesh_crypto.h"
#include "app/features/mesh/data/noise/noise_ik_handshake.h"
#include "app/features/mesh/data/noise/noise_session.h"
#include "app/features/mesh/data/noise/noise_symmetric_state.h"
#include "app/features/mesh/domain/mesh_errors.h"

#include <QTest>

#include <functional>
#include <limits>

using namespace zorva;

namespace zorva {

struct NoiseSessionTestAccess {
    static void setCounters(NoiseSession& session, quint64 send, quint64 receive)
    {
        session.sendCounter_ = send;
        session.receiveCounter_ = receive;
    }
};

}  // namespace zorva

namespace {

// fromHex skips characters that are not hex digits instead of failing, so a typo in a vector gives
// a shorter array and shows up only in a later check.
QByteArray noiseHex(const char* digits) { return QByteArray::fromHex(digits); }

// The keys of the published Noise test vectors (cacophony), used both for them and for the empty
// prologue and payloads the mesh itself sends.
const QByteArray kInitiatorStatic = noiseHex("e61ef9919cde45dd5f82166404bd08e38bceb5dfdfded0a34c8df7ed542214d1");
const QByteArray kInitiatorEphemeral = noiseHex("893e28b9dc6ca8d611ab664754b8ceb7bac5117349a4439a6b0569da977c464a");
const QByteArray kResponderStatic = noiseHex("4a3acbfdb163dec651dfa3194dece676d437029c62a408b4c5ea9114246e4893");
const QByteArray kResponderEphemeral = noiseHex("bbdb4cdbd309f1a1f2e1456967fe288cadd6f712d65dc7b7793d5e63da6b375b");

// The lambda copies the private key, so the source stays valid after the argument is gone. It
// replaces the random input of one side, which is what lets whole messages be compared with
// recorded bytes.
NoiseIKHandshake::EphemeralSource fixedEphemeral(const QByteArray& privateKey)
{
    return [privateKey] { return NoiseKeyPair{privateKey, mesh_crypto::x25519PublicKey(privateKey)}; };
}

// Takes the responder's public key up front, as IK requires, because message 1 is already
// encrypted to it. With the default empty source two calls give different messages under the same
// static keys. The prologue has to equal the responder's, since both sides hash it.
NoiseIKHandshake initiator(QByteArrayView prologue = {}, NoiseIKHandshake::EphemeralSource e = {})
{
    return NoiseIKHandshake::startInitiator(kInitiatorStatic, mesh_crypto::x25519PublicKey(kInitiatorStatic), prologue,
                                            mesh_crypto::x25519PublicKey(kResponderStatic), std::move(e));
}

// Gets no key of the initiator, which it learns from message 1. The prologue comes first here,
// unlike in startInitiator, and swapped arguments would still compile because all are byte views.
NoiseIKHandshake responder(QByteArrayView prologue = {}, NoiseIKHandshake::EphemeralSource e = {})
{
    return NoiseIKHandshake::startResponder(prologue, kResponderStatic, mesh_crypto::x25519PublicKey(kResponderStatic),
                                            std::move(e));
}

struct SessionPair {
    NoiseSession initiator;
    NoiseSession responder;
};

// The order is fixed: each write feeds the other side's read, and finalizeWithHash works only once
// message 2 is done. Both sides obtain the same k1 and k2, so the responder's session takes them
// swapped: k1 carries initiator to responder, k2 the way back. Without the swap both would seal
// with k1 and neither could open the other's messages.
SessionPair handshakeOnce()
{
    NoiseIKHandshake i = initiator();
    NoiseIKHandshake r = responder();
    r.readMessage1(i.writeMessage1({}));
    i.readMessage2(r.writeMessage2({}));
    const auto a = i.finalizeWithHash();
    const auto b = r.finalizeWithHash();
    return SessionPair{NoiseSession(a.k1, a.k2, a.handshakeHash), NoiseSession(b.k2, b.k1, b.handshakeHash)};
}

// "<kind>: <text>" of the MeshError `action` throws, "" for none.
QString noiseErrorOf(const std::function<void()>& action)
{
    // Handlers are tried from top to bottom, so the general MeshError stands last; placed first it
    // would catch the kinds derived from it and report them as "other". Exceptions of unrelated
    // types pass through.
    try {
        action();
    } catch (const MeshFormatError& e) {
        return QStringLiteral("format: ") + QString::fromUtf8(e.what());
    } catch (const MeshStateError& e) {
        return QStringLiteral("state: ") + QString::fromUtf8(e.what());
    } catch (const MeshAuthError& e) {
        return QStringLiteral("auth: ") + QString::fromUtf8(e.what());
    } catch (const MeshArgumentError& e) {
        return QStringLiteral("argument: ") + QString::fromUtf8(e.what());
    } catch (const MeshError& e) {
        return QStringLiteral("other: ") + QString::fromUtf8(e.what());
    }
    return {};
}

// Works on its own copy, so the caller's message stays genuine. XOR with 0x01 always changes the
// byte, for example 0x5a becomes 0x5b; `at` must lie inside the array.
QByteArray withBitFlipped(QByteArray bytes, qsizetype at)
{
    bytes[at] = char(bytes[at] ^ 0x01);
    return bytes;
}

}  // namespace

// Qt Test runs the private slots as tests. A slot with the suffix _data runs before its namesake
// and supplies the rows, which QFETCH reads by column name, so the names in both have to match.
class NoiseTest : public QObject {
    Q_OBJECT

private slots:
    // The published vector of Noise_IK_25519_ChaChaPoly_SHA256 (prologue "John Galt", non-empty
    // payloads), which python3-dissononce reproduces byte for byte, then the transport messages that
    // follow it in the vector.
    void handshakeAndTransportMatchThePublishedVector()
    {
        const QByteArray prologue = noiseHex("4a6f686e2047616c74");
        NoiseIKHandshake i = initiator(prologue, fixedEphemeral(kInitiatorEphemeral));
        NoiseIKHandshake r = responder(prologue, fixedEphemeral(kResponderEphemeral));

        const QByteArray m1 = i.writeMessage1(noiseHex("4c756477696720766f6e204d69736573"));
        // 112 bytes: 32 of ephemeral key, 48 of encrypted static key (32 plus a 16-byte tag), then
        // the 16-byte payload with its own tag.
        QCOMPARE(m1.toHex(),
                 QByteArray("ca35def5ae56cec33dc2036731ab14896bc4c75dbb07a61f879f8e3afa4c7944"
                            "718da798efbcd91528520204f904b9bd6c7413dccdc214d951e15253e39987f1"
                            "8146e8cd0873654207148333479d4d16c289f0294b29960a72f48e0b7bba2e89"
                            "083169825e59642148d492020664ccf7"));
        QCOMPARE(r.readMessage1(m1).toHex(), QByteArray("4c756477696720766f6e204d69736573"));
        QCOMPARE(r.remoteStatic(), std::optional(mesh_crypto::x25519PublicKey(kInitiatorStatic)));

        const QByteArray m2 = r.writeMessage2(noiseHex("4d757272617920526f746862617264"));
        QCOMPARE(m2.toHex(),
                 QByteArray("95ebc60d2b1fa672c1f46a8aa265ef51bfe38e7ccb39ec5be34069f144808843"
                            "5361e70b2ed446e6c9ec387d1d6b3b840f194e373979d241b203c4acafccf5"));
        QCOMPARE(i.readMessage2(m2).toHex(), QByteArray("4d757272617920526f746862617264"));

        const auto a = i.finalizeWithHash();
        const auto b = r.finalizeWithHash();
        QCOMPARE(a.handshakeHash.toHex(),
                 QByteArray("0b0f68fb0c27e03ce9b97565995ed4838cc0581b762ef72b062f6a546419fad7"));
        QCOMPARE(b.handshakeHash, a.handshakeHash);
        QCOMPARE(b.k1, a.k1);
        QCOMPARE(b.k2, a.k2);

        NoiseSession is(a.k1, a.k2, a.handshakeHash);
        NoiseSession rs(b.k2, b.k1, b.handshakeHash);
        struct Step {
            bool fromInitiator;
            const char* payload;
            const char* ciphertext;
        };
        // Each direction has its own key and counter: rows one and three use counters 0 and 1 of
        // the initiator, rows two and four those of the responder. Reordering the rows of one
        // direction would change the nonces and break the comparison.
        const Step steps[] = {
            {true, "462e20412e20486179656b", "050e9f3c8fac16b68dbce8f8c4bfbf6617c897f9ada4aa29aa19c8"},
            {false, "4361726c204d656e676572", "344233a6cabb7141d80f3da2fedc311d9646bbb0f505afe403a667"},
            {true, "4a65616e2d426170746973746520536179",
             "62cdeeb172ad7ade7aa7d9e069da5790f12331bfa00177787a1d0810c67dc3b2b4"},
            {false, "457567656e2042f6686d20766f6e2042617765726b",
             "029bead1b40992327044d409d9a1f3ad8f36c3c452775d557e18bbeb2e8dfcead32d514024"},
        };
        for (const Step& step : steps) {
            NoiseSession& sender = step.fromInitiator ? is : rs;
            NoiseSession& receiver = step.fromInitiator ? rs : is;
            const QByteArray sealed = sender.encrypt(noiseHex(step.payload));
            QCOMPARE(sealed.toHex(), QByteArray(step.ciphertext));
            QCOMPARE(receiver.decrypt(sealed).toHex(), QByteArray(step.payload));
        }
    }

    // What the mesh itself sends (empty prologue and payloads), with the same keys; the expected
    // bytes come from python3-dissononce.
    void emptyPrologueAndPayloadsMatchDissononce()
    {
        NoiseIKHandshake i = initiator({}, fixedEphemeral(kInitiatorEphemeral));
        NoiseIKHandshake r = responder({}, fixedEphemeral(kResponderEphemeral));
        const QByteArray m1 = i.writeMessage1({});
        QCOMPARE(m1.size(), 96);
        // The first 64 bytes equal those of the published vector, because the ephemeral key and
        // the encrypted static key do not depend on the prologue. The difference starts at byte 64
        // with the static key's tag, which also covers the handshake hash and through it the
        // prologue.
        QCOMPARE(m1.toHex(),
                 QByteArray("ca35def5ae56cec33dc2036731ab14896bc4c75dbb07a61f879f8e3afa4c7944"
                            "718da798efbcd91528520204f904b9bd6c7413dccdc214d951e15253e39987f1"
                            "b2115bd383c41c3c8aabf178a07f112a9f365f38ab33928c48ee73d78f0c59db"));
        QCOMPARE(r.readMessage1(m1), QByteArray());
        const QByteArray m2 = r.writeMessage2({});
        QCOMPARE(m2.size(), 48);
        QCOMPARE(m2.toHex(),
                 QByteArray("95ebc60d2b1fa672c1f46a8aa265ef51bfe38e7ccb39ec5be34069f144808843"
                            "558d05ff8c31a737a39ba0506a0fc812"));
        QCOMPARE(i.readMessage2(m2), QByteArray());
        const auto a = i.finalizeWithHash();
        QCOMPARE(a.handshakeHash.toHex(),
                 QByteArray("88228e666d4d4deff97b18cbe6c35e3929f7d013950fec6e7d8d3dba086e75fc"));
        QCOMPARE(a.k1.toHex(), QByteArray("08747499ec590f2ed8e168d12514006b66f50a670323d86cbb1f53ffe6b7b51a"));
        QCOMPARE(a.k2.toHex(), QByteArray("a90c10410ca35f6e96b000749d038bfaba08dadf59be96c3fc9918c220b5ee2d"));
    }

    void freshHandshakesAgreeAndDiffer()
    {
        const SessionPair one = handshakeOnce();
        QCOMPARE(one.initiator.sendKey(), one.responder.receiveKey());
        QCOMPARE(one.initiator.receiveKey(), one.responder.sendKey());
        QCOMPARE(one.initiator.handshakeHash(), one.responder.handshakeHash());
        // Both ends count from 0, so one shared key for both directions would seal two messages
        // under the same key and nonce.
        QVERIFY(one.initiator.sendKey() != one.initiator.receiveKey());
        // Random ephemeral keys: a second run shares nothing with the first.
        const SessionPair two = handshakeOnce();
        QVERIFY(two.initiator.handshakeHash() != one.initiator.handshakeHash());
        QVERIFY(two.initiator.sendKey() != one.initiator.sendKey());
    }

    void symmetricStateFollowsTheFramework()
    {
        NoiseSymmetricState s = NoiseSymmetricState::initializeSymmetric();
        // The protocol name is exactly 32 bytes, the length of a SHA-256 hash, so it becomes h
        // unhashed, and the chaining key starts out equal to it.
        QCOMPARE(s.handshakeHash(), QByteArray("Noise_IK_25519_ChaChaPoly_SHA256"));
        QCOMPARE(s.chainingKey(), s.handshakeHash());
        QVERIFY(!s.hasKey());
        // Without a key both directions pass the bytes through and mix them into h.
        QCOMPARE(s.encryptAndHash("abc"), QByteArray("abc"));
        const QByteArray h1 = s.handshakeHash();
        // Mixing sets h to the SHA-256 of h followed by the data. Since h was still the bare name,
        // the input is simply the name with "abc" appended; the check below repeats the step from
        // h1 with "de".
        QCOMPARE(h1, mesh_crypto::sha256(QByteArray("Noise_IK_25519_ChaChaPoly_SHA256abc")));
        QCOMPARE(s.decryptAndHash("de"), QByteArray("de"));
        QCOMPARE(s.handshakeHash(), mesh_crypto::sha256(h1 + "de"));

        // The two-output HKDF is RFC 5869 with the chaining key as salt and no info, cut in two.
        const QByteArray ck(32, '\x07');
        const QByteArray ikm(32, '\x09');
        const auto [out1, out2] = NoiseHkdf::hkdfN(ck, ikm);
        QCOMPARE(out1 + out2, mesh_crypto::hkdfSha256(ikm, ck, {}, 64));

        s.mixKey(ikm);
        QVERIFY(s.hasKey());
        QCOMPARE(s.nonce(), quint64(0));
        // The copy must be taken before sealing: opening needs the same key, nonce 0 and the same
        // h that the writer used. Afterwards both have mixed in the ciphertext, so their hashes
        // agree again.
        NoiseSymmetricState reader = s;
        const QByteArray sealed = s.encryptAndHash("secret");
        QCOMPARE(sealed.size(), 6 + 16);
        QCOMPARE(s.nonce(), quint64(1));
        QCOMPARE(reader.decryptAndHash(sealed), QByteArray("secret"));
        QCOMPARE(reader.handshakeHash(), s.handshakeHash());
        QCOMPARE(reader.split(), s.split());

        // The destructive case comes last: 15 bytes fail the length check, while 16 pass it and
        // fail at the tag, after which `reader` must not be used again.
        QCOMPARE(noiseErrorOf([&] { reader.decryptAndHash(QByteArray(15, 'x')); }),
                 QStringLiteral("format: ciphertext too short for Poly1305 tag"));
        QVERIFY(noiseErrorOf([&] { reader.decryptAndHash(QByteArray(16, 'x')); }).startsWith("auth: "));

        QCOMPARE(noiseNonce(0).toHex(), QByteArray("000000000000000000000000"));
        QCOMPARE(noiseNonce(1).toHex(), QByteArray("000000000100000000000000"));
        QCOMPARE(noiseNonce(0x0102030405060708ULL).toHex(), QByteArray("000000000807060504030201"));
    }

    void roleMethodsRefuseTheOtherRole()
    {
        NoiseIKHandshake i = initiator();
        NoiseIKHandshake r = responder();
        QVERIFY(i.isInitiator());
        QVERIFY(!r.isInitiator());
        QCOMPARE(noiseErrorOf([&] { r.writeMessage1({}); }),
                 QStringLiteral("state: writeMessage1 called on responder"));
        QCOMPARE(noiseErrorOf([&] { i.readMessage1(QByteArray(96, 'x')); }),
                 QStringLiteral("state: readMessage1 called on initiator"));
        QCOMPARE(noiseErrorOf([&] { i.writeMessage2({}); }),
                 QStringLiteral("state: writeMessage2 called on initiator"));
        QCOMPARE(noiseErrorOf([&] { r.readMessage2(QByteArray(48, 'x')); }),
                 QStringLiteral("state: readMessage2 called on responder"));
        // Steps out of order within the right role.
        QCOMPARE(noiseErrorOf([&] { r.writeMessage2({}); }),
                 QStringLiteral("state: writeMessage2 called out of order"));
        QCOMPARE(noiseErrorOf([&] { i.readMessage2(QByteArray(48, 'x')); }),
                 QStringLiteral("state: readMessage2 called out of order"));
        QCOMPARE(noiseErrorOf([&] { i.finalizeWithHash(); }),
                 QStringLiteral("state: finalizeWithHash called out of order"));
        // The refused calls above left the initiator's state untouched, so its first real step
        // still succeeds. A second write is then refused, and finalizing has to wait until message
        // 2 has been read.
        i.writeMessage1({});
        QCOMPARE(noiseErrorOf([&] { i.writeMessage1({}); }),
                 QStringLiteral("state: writeMessage1 called out of order"));
        QCOMPARE(noiseErrorOf([&] { i.finalizeWithHash(); }),
                 QStringLiteral("state: finalizeWithHash called out of order"));
    }

    // Bytes from a peer: every one of these ends in an error, none in a crash, and a responder that
    // refused one still reads the genuine message afterwards.
    void malformedMessage1IsRefused_data()
    {
        // The altered rows start from a message that a separate initiator made for the same
        // responder key. Unchanged it would be accepted, so their refusal comes from the
        // alteration alone.
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QString>("error");
        NoiseIKHandshake i = initiator();
        const QByteArray genuine = i.writeMessage1({});
        QTest::newRow("95 bytes") << genuine.left(95) << "format: IK msg1 too short: 95 < 96";
        QTest::newRow("empty") << QByteArray() << "format: IK msg1 too short: 0 < 96";
        QTest::newRow("a message 2") << QByteArray(48, '\x05') << "format: IK msg1 too short: 48 < 96";
        QTest::newRow("garbage") << QByteArray(96, '\x5a') << "auth: ChaCha20-Poly1305 tag does not verify";
        // An all-zero X25519 public key gives an all-zero shared secret whatever the private key
        // is, so this row fails before a tag is checked.
        QTest::newRow("zero ephemeral") << QByteArray(32, '\0') + genuine.mid(32)
                                        << "auth: X25519 shared secret is all zero";
        // Byte 3 lies in the ephemeral key (0 to 31), byte 40 in the encrypted static key (32 to
        // 79), and byte 95 is the last of the payload's tag (80 to 95).
        QTest::newRow("ephemeral bit") << withBitFlipped(genuine, 3) << "auth: ChaCha20-Poly1305 tag does not verify";
        QTest::newRow("static bit") << withBitFlipped(genuine, 40) << "auth: ChaCha20-Poly1305 tag does not verify";
        QTest::newRow("payload tag bit") << withBitFlipped(genuine, 95)
                                         << "auth: ChaCha20-Poly1305 tag does not verify";
        // The extra byte is not cut off: the payload part becomes 17 bytes, read as one byte of
        // ciphertext and a tag shifted by one.
        QTest::newRow("trailing byte") << genuine + "x"
                                       << "auth: ChaCha20-Poly1305 tag does not verify";
        // The counter-example: a valid message with another random ephemeral key, so the expected
        // error is empty and the test skips its recovery part.
        QTest::newRow("another initiator's") << initiator().writeMessage1({}) << "";
    }
    void malformedMessage1IsRefused()
    {
        QFETCH(QByteArray, message);
        QFETCH(QString, error);
        NoiseIKHandshake i = initiator();
        const QByteArray genuine = i.writeMessage1({});
        NoiseIKHandshake r = responder();
        QCOMPARE(noiseErrorOf([&] { r.readMessage1(message); }), error);
        if (!error.isEmpty()) {
            // In the "payload tag bit" row the static key decrypts correctly before the payload
            // fails, so remoteStatic may be set only after the last tag has verified.
            QVERIFY(!r.remoteStatic());
            // The refused message must leave hash, chaining key and nonce as they were, or the
            // genuine one would fail at its first tag. Equal final hashes confirm that nothing of
            // the bad message stayed mixed in.
            QCOMPARE(r.readMessage1(genuine), QByteArray());
            QCOMPARE(i.readMessage2(r.writeMessage2({})), QByteArray());
            QCOMPARE(i.finalizeWithHash().handshakeHash, r.finalizeWithHash().handshakeHash);
        }
    }

    void malformedMessage2IsRefused_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QString>("error");
        QTest::newRow("47 bytes") << QByteArray(47, '\x01') << "format: IK msg2 too short: 47 < 48";
        QTest::newRow("empty") << QByteArray() << "format: IK msg2 too short: 0 < 48";
        QTest::newRow("garbage") << QByteArray(48, '\x5a') << "auth: ChaCha20-Poly1305 tag does not verify";
        // Everything after the first 32 bytes counts as encrypted payload, here 3952 bytes and a
        // 16-byte tag, so excess length is caught by the tag and not by a size check.
        QTest::newRow("long garbage") << QByteArray(4000, '\x33') << "auth: ChaCha20-Poly1305 tag does not verify";
        QTest::newRow("zero ephemeral") << QByteArray(48, '\0') << "auth: X25519 shared secret is all zero";
        // A message 1 where a message 2 belongs: long enough, but made under other keys.
        QTest::newRow("a message 1") << initiator().writeMessage1({}) << "auth: ChaCha20-Poly1305 tag does not verify";
    }
    void malformedMessage2IsRefused()
    {
        QFETCH(QByteArray, message);
        QFETCH(QString, error);
        NoiseIKHandshake i = initiator();
        NoiseIKHandshake r = responder();
        r.readMessage1(i.writeMessage1({}));
        const QByteArray genuine = r.writeMessage2({});
        QCOMPARE(noiseErrorOf([&] { i.readMessage2(message); }), error);
        // A refused message 2 does not count as received: finalizing stays out of order until the
        // genuine one has been read.
        QCOMPARE(noiseErrorOf([&] { i.finalizeWithHash(); }),
                 QStringLiteral("state: finalizeWithHash called out of order"));
        QCOMPARE(i.readMessage2(genuine), QByteArray());
        QCOMPARE(i.finalizeWithHash().k1, r.finalizeWithHash().k1);
    }

    void tamperedGenuineMessage2IsRefused()
    {
        NoiseIKHandshake i = initiator();
        NoiseIKHandshake r = responder();
        r.readMessage1(i.writeMessage1({}));
        const QByteArray genuine = r.writeMessage2({});
        // The offsets are the ends of each part: 0 and 31 bound the ephemeral key, 32 and 47 the
        // tag, which is all that follows for an empty payload. One initiator takes all four
        // failures and must still read the genuine message.
        for (qsizetype at : {0, 31, 32, 47})
            QVERIFY(noiseErrorOf([&] { i.readMessage2(withBitFlipped(genuine, at)); }).startsWith("auth: "));
        QCOMPARE(i.readMessage2(genuine), QByteArray());
    }

    void aResponderWithAnotherKeyCannotReadMessage1()
    {
        NoiseIKHandshake i = initiator();
        const auto other = mesh_crypto::x25519Generate();
        NoiseIKHandshake impostor = NoiseIKHandshake::startResponder({}, other.privateKey, other.publicKey);
        QVERIFY(noiseErrorOf([&] { impostor.readMessage1(i.writeMessage1({})); }).startsWith("auth: "));
    }

    void keysOfTheWrongSizeAreRefused()
    {
        const QByteArray key(32, '\x01');
        QCOMPARE(noiseErrorOf([&] { NoiseIKHandshake::startInitiator(key, key, {}, QByteArray(31, '\x01')); }),
                 QStringLiteral("argument: remote static public key must be 32 bytes, got 31"));
        QCOMPARE(noiseErrorOf([&] { NoiseIKHandshake::startResponder({}, QByteArray(), key); }),
                 QStringLiteral("argument: local static private key must be 32 bytes, got 0"));
        QCOMPARE(noiseErrorOf([&] { NoiseSession(key, QByteArray(16, '\x01'), {}); }),
                 QStringLiteral("argument: session keys must be 32 bytes"));
    }

    void sessionNoncesCountFromZero()
    {
        SessionPair p = handshakeOnce();
        const QByteArray first = p.initiator.encrypt("one");
        const QByteArray second = p.initiator.encrypt("two");
        QCOMPARE(p.initiator.sendCounter(), quint64(2));
        const QByteArray key = p.initiator.sendKey();
        // Opens the ciphertexts without the session to pin the nonces themselves: 0 for the first
        // message, 1 for the second, with the counter's lowest byte in fifth place.
        QCOMPARE(mesh_crypto::chachaPolyOpen(key, noiseHex("000000000000000000000000"), {}, first), QByteArray("one"));
        QCOMPARE(mesh_crypto::chachaPolyOpen(key, noiseHex("000000000100000000000000"), {}, second), QByteArray("two"));
        QCOMPARE(p.responder.decrypt(first), QByteArray("one"));
        QCOMPARE(p.responder.decrypt(second), QByteArray("two"));
        QCOMPARE(p.responder.receiveCounter(), quint64(2));
        QCOMPARE(p.responder.sendCounter(), quint64(0));
    }

    void sessionOpensAnEmptyPlaintext()
    {
        SessionPair p = handshakeOnce();
        const QByteArray sealed = p.responder.encrypt({});
        QCOMPARE(sealed.size(), 16);
        QCOMPARE(p.initiator.decrypt(sealed), QByteArray());
        QCOMPARE(p.initiator.receiveCounter(), quint64(1));
    }

    void failedOpensChangeNothing_data()
    {
        // -1 switches a change off, so each row either flips a bit or cuts. The sealed message has
        // 26 bytes, 10 of text and 16 of tag, which makes 25 the last tag byte. Cut to 16 bytes it
        // passes the length check, but those bytes are not a matching tag; at 15 the length check
        // refuses it.
        QTest::addColumn<int>("flipAt");
        QTest::addColumn<int>("cutTo");
        QTest::addColumn<QString>("error");
        QTest::newRow("first byte") << 0 << -1 << "auth: ChaCha20-Poly1305 tag does not verify";
        QTest::newRow("tag byte") << 25 << -1 << "auth: ChaCha20-Poly1305 tag does not verify";
        QTest::newRow("tag only") << -1 << 16 << "auth: ChaCha20-Poly1305 tag does not verify";
        QTest::newRow("15 bytes") << -1 << 15 << "format: ciphertext too short";
        QTest::newRow("empty") << -1 << 0 << "format: ciphertext too short";
    }
    void failedOpensChangeNothing()
    {
        QFETCH(int, flipAt);
        QFETCH(int, cutTo);
        QFETCH(QString, error);
        SessionPair p = handshakeOnce();
        const QByteArray genuine = p.initiator.encrypt("ten bytes!");
        QByteArray bad = flipAt >= 0 ? withBitFlipped(genuine, flipAt) : genuine;
        if (cutTo >= 0)
            bad.truncate(cutTo);
        QCOMPARE(noiseErrorOf([&] { p.responder.decrypt(bad); }), error);
        QCOMPARE(p.responder.receiveCounter(), quint64(0));
        QCOMPARE(p.responder.sendCounter(), quint64(0));
        // The genuine message, sealed under the same counter value, still opens.
        QCOMPARE(p.responder.decrypt(genuine), QByteArray("ten bytes!"));
        QCOMPARE(p.responder.receiveCounter(), quint64(1));
    }

    void sessionIsStrictlyInOrder()
    {
        SessionPair p = handshakeOnce();
        const QByteArray first = p.initiator.encrypt("first");
        const QByteArray second = p.initiator.encrypt("second");
        // Sealed under counter 1 while the responder expects 0, so the tag fails. The failure
        // leaves the counter at 0, which lets `first` open and moves it to 1; the replay then
        // fails under 1, and `second` opens at last.
        QVERIFY(noiseErrorOf([&] { p.responder.decrypt(second); }).startsWith("auth: "));
        QCOMPARE(p.responder.decrypt(first), QByteArray("first"));
        // A replay of what already opened fails too.
        QVERIFY(noiseErrorOf([&] { p.responder.decrypt(first); }).startsWith("auth: "));
        QCOMPARE(p.responder.decrypt(second), QByteArray("second"));
    }

    // The counter is taken before sealing: two seals back to back never share a value.
    void sessionNeverReusesACounter()
    {
        SessionPair p = handshakeOnce();
        const QByteArray a = p.initiator.encrypt("same");
        const QByteArray b = p.initiator.encrypt("same");
        QVERIFY(a != b);
        QCOMPARE(p.initiator.sendCounter(), quint64(2));
    }

    void sessionRefusesAtTheCounterLimit()
    {
        // The limit itself is not used as a nonce. From 2^64 - 2 one message goes through and
        // moves the counter to 2^64 - 1; after that encrypt refuses without changing it, since a
        // wrap to 0 would repeat nonces. The replay at the end reports the counter and not the
        // tag, so decrypt checks the limit before opening.
        constexpr quint64 kLimit = std::numeric_limits<quint64>::max();
        SessionPair p = handshakeOnce();
        NoiseSessionTestAccess::setCounters(p.initiator, kLimit - 1, 0);
        NoiseSessionTestAccess::setCounters(p.responder, 0, kLimit - 1);
        const QByteArray last = p.initiator.encrypt("last");
        QCOMPARE(p.initiator.sendCounter(), kLimit);
        QCOMPARE(noiseErrorOf([&] { p.initiator.encrypt("one more"); }),
                 QStringLiteral("state: send counter exhausted"));
        QCOMPARE(p.initiator.sendCounter(), kLimit);
        QCOMPARE(p.responder.decrypt(last), QByteArray("last"));
        QCOMPARE(noiseErrorOf([&] { p.responder.decrypt(last); }), QStringLiteral("state: receive counter exhausted"));
    }
};

// Supplies main with a QCoreApplication, as no GUI is needed. The moc include below is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(NoiseTest)
#include "noise_test.moc"
