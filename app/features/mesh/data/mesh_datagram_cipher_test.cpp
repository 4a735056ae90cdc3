// The voice datagram cipher: its keys and sealed bytes against values computed independently with
// python3-cryptography (HKDF-SHA256, ChaCha20-Poly1305), its nonce layout and its argument checks.
#include "app/features/mesh/data/mesh_datagram_cipher.h"
#include "app/features/mesh/domain/mesh_errors.h"

#include <QTest>

using namespace zorva;

// Lets the enum travel through the test table as a QVariant; the macro has to stand outside any
// namespace.
Q_DECLARE_METATYPE(zorva::CipherDirection)

namespace {

// The bytes 00 to 1f, the secret behind the expected values in the table below; changing it
// invalidates both rows.
QByteArray countingSecret()
{
    QByteArray secret(32, '\0');
    for (int i = 0; i < 32; ++i)
        secret[i] = char(i);
    return secret;
}

}  // namespace

class MeshDatagramCipherTest : public QObject {
    Q_OBJECT

private slots:
    void labelsAreTenBytesSharingTheirFirstSeven()
    {
        // Built from a C string, so the length stops before the NUL: 10, where sizeof of the array
        // gives 11.
        const QByteArray a(MeshDatagramCipher::kAToBLabel);
        const QByteArray b(MeshDatagramCipher::kBToALabel);
        QCOMPARE(a.size(), 10);
        QCOMPARE(b.size(), 10);
        QCOMPARE(a.left(7), b.left(7));
        QVERIFY(a.right(3) != b.right(3));
    }

    // Qt Test pairs this with the slot of the same name without the suffix and runs that slot once
    // for each row.
    void matchesAnIndependentImplementation_data()
    {
        QTest::addColumn<CipherDirection>("direction");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("nonce");
        // Holds 27 bytes in each row: 11 of ciphertext for the 11 characters of plaintext, then
        // the 16-byte tag.
        QTest::addColumn<QByteArray>("sealed");
        // Secret 00 01 .. 1f, sequence 1, plaintext "voice frame".
        QTest::newRow("aToB") << CipherDirection::aToB
                              << QByteArray::fromHex("f3698dfc46ee5cbdd27e7da5a4199704c51a1b1f5373cc474a79ab610afdd619")
                              << QByteArray::fromHex("000000000000000000000001")
                              << QByteArray::fromHex("8521c53a59095033379db4e5f8964acf61952e4e95f9143ef03b15");
        QTest::newRow("bToA") << CipherDirection::bToA
                              << QByteArray::fromHex("da2107b2c3276ea228f14e43c7692ec6b8afa4d5ecd5a9fc5b018ff60d8d5f77")
                              << QByteArray::fromHex("010000000000000000000001")
                              << QByteArray::fromHex("d5db93dd1d864c7a58f39672aea763f56c6bfe709692d3df9b2b28");
    }

    void matchesAnIndependentImplementation()
    {
        QFETCH(CipherDirection, direction);
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, nonce);
        QFETCH(QByteArray, sealed);
        const MeshDatagramCipher cipher = MeshDatagramCipher::derive(direction, countingSecret());
        // Checked in the order the values are built, and a failed QCOMPARE leaves the slot, so the
        // first mismatch tells whether key derivation, nonce layout or sealing differs.
        QCOMPARE(cipher.key().toHex(), key.toHex());
        QCOMPARE(cipher._buildNonce(1).toHex(), nonce.toHex());
        QCOMPARE(cipher.encrypt("voice frame", 1).toHex(), sealed.toHex());
    }

    void nonceCarriesDirectionAndBigEndianSequence()
    {
        const MeshDatagramCipher cipher = MeshDatagramCipher::derive(CipherDirection::bToA, countingSecret());
        // Eight different bytes make a swapped byte order visible: 01 for bToA, three zero bytes,
        // then 01 to 08 with the highest first.
        QCOMPARE(cipher._buildNonce(0x0102030405060708ULL).toHex(), QByteArray("010000000102030405060708"));
        QCOMPARE(cipher._buildNonce(0).toHex(), QByteArray("010000000000000000000000"));
    }

    void refusesSecretsOfAnotherLength_data()
    {
        QTest::addColumn<int>("length");
        // The lengths just below and just above 32 catch a check that tests only one bound.
        QTest::newRow("31") << 31;
        QTest::newRow("33") << 33;
        QTest::newRow("empty") << 0;
    }

    void refusesSecretsOfAnotherLength()
    {
        QFETCH(int, length);
        try {
            // Returning normally leads to QFAIL; the handler takes only MeshArgumentError, so
            // another exception type does not pass as the expected refusal.
            MeshDatagramCipher::derive(CipherDirection::aToB, QByteArray(length, '\x01'));
            QFAIL("derived from a secret of the wrong size");
        } catch (const MeshArgumentError& error) {
            // The text must name the actual length, so row 31 expects a message ending in "got
            // 31".
            QCOMPARE(QString::fromUtf8(error.what()),
                     QStringLiteral("transportSecret must be 32 bytes, got %1").arg(length));
        }
    }
};

// Runs the slots under a QCoreApplication, without a display; the moc output is included after it
// because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(MeshDatagramCipherTest)
#include "mesh_datagram_cipher_test.moc"
