/*
 * Checks the mesh crypto primitives against published vectors, by round trips and by the way they
 * fail. Table tests come in pairs: a _data slot fills the rows, and Qt Test runs the slot of the
 * same name once for each row. Failures are compared as short words, which thrownKind() makes from
 * the error class a call threw. The test class has no fields, so no slot depends on what another
 * one left behind. Many results are compared as hex, which makes a mismatch readable in the log.
 */
#include "app/features/mesh/data/crypto/mesh_crypto.h"
#include "app/features/mesh/domain/mesh_errors.h"

#include <QTest>

#include <functional>

using namespace zorva;
using namespace zorva::mesh_crypto;

namespace {

// QByteArray::fromHex() skips characters that are not hex digits, so a typing slip in a vector is
// not reported here; it shows up as different bytes in the comparison.
QByteArray vectorHex(const char* digits) { return QByteArray::fromHex(digits); }

// The end is excluded: byteRange(0x80, 0xa0) gives the 32 bytes 0x80 to 0x9f. The counter is an
// int so that an end of 0x100 can be reached, which a range ending in 0xff needs. If from is not
// below to, the result is empty.
QByteArray byteRange(int from, int to)
{
    QByteArray out;
    for (int b = from; b < to; ++b)
        out.append(char(b));
    return out;
}

// The kind of MeshError `action` throws: "auth", "argument", "format", "other", or "" for none.
QString thrownKind(const std::function<void()>& action)
{
    // Handlers are tried in order, so the general MeshError comes last; placed first it would take
    // the errors derived from it and call them "other". An exception of an unrelated type is not
    // caught and leaves the function.
    try {
        action();
    } catch (const MeshAuthError&) {
        return QStringLiteral("auth");
    } catch (const MeshArgumentError&) {
        return QStringLiteral("argument");
    } catch (const MeshFormatError&) {
        return QStringLiteral("format");
    } catch (const MeshError&) {
        return QStringLiteral("other");
    }
    // This null QString compares equal to the empty one a table row writes as "", so a call that
    // returns normally matches such a row.
    return {};
}

}  // namespace

// Qt Test finds the tests through the meta-object: a private slot is run as a test by being
// declared here, apart from the _data slots and the few names Qt Test reserves. A helper therefore
// belongs outside the slots section.
class MeshCryptoTest : public QObject {
    Q_OBJECT

private slots:
    // RFC 7748 section 5.2 (single scalar multiplications) and 6.1 (the Diffie-Hellman example).
    void x25519MatchesRfc7748_data()
    {
        // The names and types here must match the QFETCH lines of the test, and each row must give
        // its values in this column order.
        QTest::addColumn<QByteArray>("scalar");
        QTest::addColumn<QByteArray>("u");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("5.2 first") << vectorHex("a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4")
                                   << vectorHex("e6db6867583030db3594c1a424b15f7c726624ec26b3353b10a903a6d0ab1c4c")
                                   << vectorHex("c3da55379de9c6908e94ea4df28d084f32eccf03491c71f754b4075577a28552");
        QTest::newRow("5.2 second") << vectorHex("4b66e9d4d1b4673c5ad22691957d6af5c11b6421e0ea01d42ca4169e7918ba0d")
                                    << vectorHex("e5210f12786811d3f4b7959d0538ae2c31dbe7106fc03c3efc4cd549c715a493")
                                    << vectorHex("95cbde9476e8907d7aade45cb4b873f88b595a68799fa152e6f8f7647aac7957");
        // This row and the next are the two ends of one exchange: each takes one side's private
        // key and the other side's public key, and both must reach the same secret.
        QTest::newRow("6.1 alice") << vectorHex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a")
                                   << vectorHex("de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f")
                                   << vectorHex("4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742");
        QTest::newRow("6.1 bob") << vectorHex("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb")
                                 << vectorHex("8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a")
                                 << vectorHex("4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742");
    }
    void x25519MatchesRfc7748()
    {
        QFETCH(QByteArray, scalar);
        QFETCH(QByteArray, u);
        QFETCH(QByteArray, expected);
        QCOMPARE(x25519(scalar, u).toHex(), expected.toHex());
    }

    void x25519PublicKeysMatchRfc7748()
    {
        // The two public keys derived here are the peer values of the "6.1" rows above, crosswise:
        // the first belongs to the "6.1 bob" row and the second to "6.1 alice".
        QCOMPARE(x25519PublicKey(vectorHex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a")).toHex(),
                 QByteArray("8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a"));
        QCOMPARE(x25519PublicKey(vectorHex("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb")).toHex(),
                 QByteArray("de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f"));

        // Fresh keys have no published answer, so they are checked by their properties: the public
        // key follows from the private one, two draws differ, and both sides agree on the secret.
        const X25519KeyPair a = x25519Generate();
        const X25519KeyPair b = x25519Generate();
        QCOMPARE(a.publicKey, x25519PublicKey(a.privateKey));
        QVERIFY(a.privateKey != b.privateKey);
        QCOMPARE(x25519(a.privateKey, b.publicKey), x25519(b.privateKey, a.publicKey));
    }

    // Points of small order give the all-zero secret: a peer who sends one must not get a key.
    void x25519RefusesSmallOrderPointsAndBadSizes_data()
    {
        QTest::addColumn<QByteArray>("privateKey");
        QTest::addColumn<QByteArray>("peer");
        QTest::addColumn<QString>("kind");
        // A well-formed private key, so that in the rows using it the peer value alone causes the
        // refusal.
        const QByteArray own = vectorHex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
        QTest::newRow("zero point") << own << QByteArray(32, '\0') << "auth";
        // X25519 reads coordinates with the lowest byte first, so a leading 01 followed by zeros
        // is the number one.
        QTest::newRow("point one") << own
                                   << vectorHex("0100000000000000000000000000000000000000000000000000000000000000")
                                   << "auth";
        QTest::newRow("order eight") << own
                                     << vectorHex("e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800")
                                     << "auth";
        // Also lowest byte first: ec, then ff bytes, then 7f is 2^255 - 20, which is one less than
        // the prime 2^255 - 19.
        QTest::newRow("p minus one") << own
                                     << vectorHex("ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f")
                                     << "auth";
        // In this row and the next two just one input has a wrong size, 31, 33 or 0 bytes, and the
        // other has the right 32. The expected word is "argument", which keeps a misuse of the
        // call apart from a refused peer.
        QTest::newRow("short peer") << own << QByteArray(31, '\x09') << "argument";
        QTest::newRow("long private") << QByteArray(33, '\x01') << QByteArray(32, '\x09') << "argument";
        QTest::newRow("empty private") << QByteArray() << QByteArray(32, '\x09') << "argument";
    }
    void x25519RefusesSmallOrderPointsAndBadSizes()
    {
        QFETCH(QByteArray, privateKey);
        QFETCH(QByteArray, peer);
        QFETCH(QString, kind);
        // The secret itself is dropped. If the call returned one, thrownKind() would give an empty
        // word and the row would fail against "auth" or "argument".
        QCOMPARE(thrownKind([&] { x25519(privateKey, peer); }), kind);
    }

    // RFC 8032 section 7.1, tests 1 to 3.
    void ed25519MatchesRfc8032_data()
    {
        QTest::addColumn<QByteArray>("seed");
        QTest::addColumn<QByteArray>("publicKey");
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QByteArray>("signature");
        // The three rows sign messages of zero, one and two bytes. The two literals of a signature
        // join into 128 digits, which is 64 bytes.
        QTest::newRow("test 1") << vectorHex("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60")
                                << vectorHex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a")
                                << QByteArray()
                                << vectorHex("e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e06522490155"
                                             "5fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b");
        QTest::newRow("test 2") << vectorHex("4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb")
                                << vectorHex("3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c")
                                << vectorHex("72")
                                << vectorHex("92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da"
                                             "085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00");
        QTest::newRow("test 3") << vectorHex("c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7")
                                << vectorHex("fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025")
                                << vectorHex("af82")
                                << vectorHex("6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac"
                                             "18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc027beceea1ec40a");
    }
    void ed25519MatchesRfc8032()
    {
        QFETCH(QByteArray, seed);
        QFETCH(QByteArray, publicKey);
        QFETCH(QByteArray, message);
        QFETCH(QByteArray, signature);
        // Ed25519 signing uses no random input, so the same seed and message must give exactly the
        // published signature, not merely one that verifies.
        QCOMPARE(ed25519PublicKey(seed).toHex(), publicKey.toHex());
        QCOMPARE(ed25519Sign(seed, message).toHex(), signature.toHex());
        QVERIFY(ed25519Verify(publicKey, message, signature));

        QByteArray flipped = signature;
        // Changes a single bit, and does so in a copy, because the checks below still need the
        // good signature.
        flipped[5] = char(flipped[5] ^ 0x01);
        QVERIFY(!ed25519Verify(publicKey, message, flipped));
        // The row with the empty message matters here too: its message becomes "x", which the
        // signature does not cover.
        QVERIFY(!ed25519Verify(publicKey, message + "x", signature));
        // Wrong sizes have to come back as false. These calls are not wrapped in thrownKind(), so
        // an exception would escape the test instead of passing for a refusal.
        QVERIFY(!ed25519Verify(publicKey.left(31), message, signature));
        QVERIFY(!ed25519Verify(publicKey, message, signature.left(63)));
        QVERIFY(!ed25519Verify(QByteArray(), message, QByteArray()));
    }

    // RFC 8439 section 2.8.2.
    void chachaPolyMatchesRfc8439()
    {
        const QByteArray key = byteRange(0x80, 0xa0);
        const QByteArray nonce = vectorHex("070000004041424344454647");
        const QByteArray aad = vectorHex("50515253c0c1c2c3c4c5c6c7");
        const QByteArray plain("Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the "
                               "future, sunscreen would be it.");
        // The first three literals are the ciphertext, 48 + 48 + 18 = 114 bytes, as long as the
        // plaintext; the last one is the 16-byte tag that follows it.
        const QByteArray expected =
            vectorHex("d31a8d34648e60db7b86afbc53ef7ec2a4aded51296e08fea9e2b5a736ee62d63dbea45e8ca9671282fafb69da92728b"
                      "1a71de0a9e060b2905d6a5b67ecd3b3692ddbd7f2d778b8c9803aee328091b58fab324e4fad675945585808b4831d7bc"
                      "3ff4def08e4b7a9de576d26586cec64b6116"
                      "1ae10b594f09e26a7e902ecbd0600691");
        const QByteArray sealed = chachaPolySeal(key, nonce, aad, plain);
        QCOMPARE(sealed.toHex(), expected.toHex());
        QCOMPARE(chachaPolyOpen(key, nonce, aad, sealed), plain);
    }

    void chachaPolyRefusesWhatWasNotSealedSo_data()
    {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("nonce");
        QTest::addColumn<QByteArray>("aad");
        // flipAt is the index of a sealed byte to damage and cutTo the length to keep. Both use -1
        // for no change, because 0 is a real value for each.
        QTest::addColumn<int>("flipAt");
        QTest::addColumn<int>("cutTo");
        QTest::addColumn<QString>("kind");
        const QByteArray key(32, '\x11');
        const QByteArray nonce(12, '\x22');
        // The control row: it opens with the same values the test seals with and expects no error.
        // Each later row departs from it in one point, so a refusal can be traced to that point.
        // Key, nonce and "ad" must stay equal to the constants in the test body, or all rows would
        // lose their meaning.
        QTest::newRow("genuine") << key << nonce << QByteArray("ad") << -1 << -1 << "";
        QTest::newRow("ciphertext byte") << key << nonce << QByteArray("ad") << 0 << -1 << "auth";
        // Five bytes of text and a 16-byte tag make 21, so index 20 is the last byte of the tag,
        // while index 0 in the row above is the first byte of the ciphertext.
        QTest::newRow("tag byte") << key << nonce << QByteArray("ad") << 20 << -1 << "auth";
        QTest::newRow("other aad") << key << nonce << QByteArray("AD") << -1 << -1 << "auth";
        QTest::newRow("other nonce") << key << QByteArray(12, '\x23') << QByteArray("ad") << -1 << -1 << "auth";
        QTest::newRow("other key") << QByteArray(32, '\x12') << nonce << QByteArray("ad") << -1 << -1 << "auth";
        // Sixteen bytes are just long enough to be read as an empty ciphertext with its tag. What
        // is left is five bytes of ciphertext and eleven of the old tag, which does not verify,
        // hence "auth". One byte less, in the next row, is refused for its length.
        QTest::newRow("tag only, cut") << key << nonce << QByteArray("ad") << -1 << 16 << "auth";
        QTest::newRow("shorter than tag") << key << nonce << QByteArray("ad") << -1 << 15 << "argument";
        QTest::newRow("empty") << key << nonce << QByteArray("ad") << -1 << 0 << "argument";
        QTest::newRow("short key") << QByteArray(31, '\x11') << nonce << QByteArray("ad") << -1 << -1 << "argument";
        QTest::newRow("long nonce") << key << QByteArray(13, '\x22') << QByteArray("ad") << -1 << -1 << "argument";
    }
    void chachaPolyRefusesWhatWasNotSealedSo()
    {
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, nonce);
        QFETCH(QByteArray, aad);
        QFETCH(int, flipAt);
        QFETCH(int, cutTo);
        QFETCH(QString, kind);
        // Sealing uses fixed values and not those of the row, which serve only for opening. That
        // is how a wrong key, nonce or aad meets a message sealed with the right ones, and how a
        // badly sized key reaches chachaPolyOpen() alone.
        QByteArray sealed = chachaPolySeal(QByteArray(32, '\x11'), QByteArray(12, '\x22'), "ad", "five!");
        QCOMPARE(sealed.size(), 5 + kAeadTagSize);
        // XOR with 0x80 turns over the top bit, so the byte is certain to change whatever its
        // value was.
        if (flipAt >= 0)
            sealed[flipAt] = char(sealed[flipAt] ^ 0x80);
        if (cutTo >= 0)
            sealed.truncate(cutTo);
        // Declared outside the lambda because thrownKind() hands back only the kind of error. It
        // is read further down only in the row that expects success; in the others it stays empty.
        QByteArray opened;
        QCOMPARE(thrownKind([&] { opened = chachaPolyOpen(key, nonce, aad, sealed); }), kind);
        if (kind.isEmpty())
            QCOMPARE(opened, QByteArray("five!"));
    }

    // With nothing to encrypt the tag is still made, so the sealed form is 16 bytes and never
    // empty. Opening it must return an empty array as a success, not an error.
    void chachaPolySealsAnEmptyPlaintextToItsTag()
    {
        const QByteArray key(32, '\x01');
        const QByteArray nonce(12, '\0');
        const QByteArray sealed = chachaPolySeal(key, nonce, {}, {});
        QCOMPARE(sealed.size(), kAeadTagSize);
        QCOMPARE(chachaPolyOpen(key, nonce, {}, sealed), QByteArray());
    }

    // RFC 5869 test cases 1 to 3.
    void hkdfMatchesRfc5869_data()
    {
        QTest::addColumn<QByteArray>("ikm");
        QTest::addColumn<QByteArray>("salt");
        QTest::addColumn<QByteArray>("info");
        QTest::addColumn<QByteArray>("okm");
        // The expected output is 42 bytes, more than one 32-byte SHA-256 block, so the expand step
        // has to run twice and cut the second block to 10 bytes. The ranges give a salt of 13
        // bytes and an info of 10.
        QTest::newRow("case 1") << QByteArray(22, '\x0b') << byteRange(0x00, 0x0d) << byteRange(0xf0, 0xfa)
                                << vectorHex("3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf"
                                             "34007208d5b887185865");
        // Long inputs of 80 bytes each, and 82 bytes of output: two full blocks and 18 bytes of a
        // third.
        QTest::newRow("case 2") << byteRange(0x00, 0x50) << byteRange(0x60, 0xb0) << byteRange(0xb0, 0x100)
                                << vectorHex("b11e398dc80327a1c8e7f78c596a49344f012eda2d4efad8a050cc4c19afa97c"
                                             "59045a99cac7827271cb41c65e590e09da3275600c2f09b8367793a9aca3db71"
                                             "cc30c58179ec3e87c14c01d5c1f3434f1d87");
        // Salt and info are both empty here, so this row shows that neither is required.
        QTest::newRow("case 3") << QByteArray(22, '\x0b') << QByteArray() << QByteArray()
                                << vectorHex("8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d"
                                             "9d201395faa4b61a96c8");
    }
    void hkdfMatchesRfc5869()
    {
        QFETCH(QByteArray, ikm);
        QFETCH(QByteArray, salt);
        QFETCH(QByteArray, info);
        QFETCH(QByteArray, okm);
        // The length of the published output is also the length asked for, so a row needs no
        // column for it.
        QCOMPARE(hkdfSha256(ikm, salt, info, okm.size()).toHex(), okm.toHex());
    }

    void hkdfRefusesLengthsOutsideItsRange()
    {
        // Tests both edges of the length. HKDF numbers its blocks with one byte, which allows 255
        // blocks of 32 bytes: 8160 is the last length accepted, and 8161 and 0 are refused.
        QCOMPARE(thrownKind([] { hkdfSha256("k", {}, {}, 0); }), QStringLiteral("argument"));
        QCOMPARE(thrownKind([] { hkdfSha256("k", {}, {}, 255 * 32 + 1); }), QStringLiteral("argument"));
        QCOMPARE(hkdfSha256("k", {}, {}, 255 * 32).size(), 255 * 32);
        // Empty key material is accepted: it is the length that is limited, not the content.
        QCOMPARE(hkdfSha256({}, {}, {}, 32).size(), 32);
    }

    // RFC 4231 test cases 1-4, 6 and 7 (case 5 is a truncated output).
    void hmacMatchesRfc4231_data()
    {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QByteArray>("mac");
        QTest::newRow("case 1") << QByteArray(20, '\x0b') << QByteArray("Hi There")
                                << vectorHex("b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
        // A key shorter than the hash block is filled up with zero bytes inside HMAC, so four
        // bytes are enough.
        QTest::newRow("case 2") << QByteArray("Jefe") << QByteArray("what do ya want for nothing?")
                                << vectorHex("5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
        QTest::newRow("case 3") << QByteArray(20, '\xaa') << QByteArray(50, '\xdd')
                                << vectorHex("773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe");
        // The key is the 25 bytes 0x01 to 0x19, as byteRange() leaves out its end.
        QTest::newRow("case 4") << byteRange(0x01, 0x1a) << QByteArray(50, '\xcd')
                                << vectorHex("82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b");
        // 131 bytes exceed the 64-byte block of SHA-256, so HMAC hashes the key first and goes on
        // with the 32-byte digest. The next row uses the same key with data that is longer than a
        // block as well.
        QTest::newRow("case 6") << QByteArray(131, '\xaa')
                                << QByteArray("Test Using Larger Than Block-Size Key - Hash Key First")
                                << vectorHex("60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
        QTest::newRow("case 7") << QByteArray(131, '\xaa')
                                << QByteArray("This is a test using a larger than block-size key and a larger than "
                                              "block-size data. The key needs to be hashed before being used by the "
                                              "HMAC algorithm.")
                                << vectorHex("9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2");
    }
    void hmacMatchesRfc4231()
    {
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, data);
        QFETCH(QByteArray, mac);
        QCOMPARE(hmacSha256(key, data).toHex(), mac.toHex());
    }

    void sha256AndRandomBytes()
    {
        QCOMPARE(sha256("abc").toHex(), QByteArray("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
        QCOMPARE(sha256({}).toHex(), QByteArray("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
        // The empty key is a legal HMAC key (the Noise split mixes in empty input, not an empty key,
        // but both must work).
        QCOMPARE(hmacSha256({}, {}).toHex(),
                 QByteArray("b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad"));
        // Zero is a legal count and gives an empty array, whereas a negative one, checked below,
        // is an argument error.
        QCOMPARE(randomBytes(0), QByteArray());
        QCOMPARE(randomBytes(48).size(), 48);
        // Two honest draws of 32 bytes are equal with a chance of 1 in 2^256, so this check does
        // not fail by bad luck in practice.
        QVERIFY(randomBytes(32) != randomBytes(32));
        QCOMPARE(thrownKind([] { randomBytes(-1); }), QStringLiteral("argument"));
    }
};

// The guiless main creates a QCoreApplication, so the test runs without a display. The moc file is
// included after it because a Q_OBJECT class defined in a .cpp file needs its generated code in
// the same unit, after the class.
QTEST_GUILESS_MAIN(MeshCryptoTest)
#include "mesh_crypto_test.moc"
