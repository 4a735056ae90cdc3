// Device certificates as the server sends them and as they are signed: the strict element reader, the
// storage form, the canonical signing text and the signature check.
#include "app/features/mesh/domain/cert_signer.h"
#include "app/features/mesh/domain/device_cert.h"
#include "app/features/mesh/domain/mesh_errors.h"
#include "app/features/mesh/domain/user_identity_key.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <functional>

using namespace zorva;

namespace {

// As long as a 32-byte key in hexadecimal. The signature check covers devicePk as text and never
// decodes it, so the digits need not form a real key.
const QString kDeviceHex = QString(64, QLatin1Char('d'));
// Characters JSON lets through unescaped: a solidus, Latin, DEL, markup, a line separator, an emoji.
const char* const kOtherCharacters = "/\xc3\xa9\x7f<>&\xe2\x80\xa8\xf0\x9f\x98\x80";

// The MeshError text `action` throws, "" when it throws none.
QString certErrorOf(const std::function<void()>& action)
{
    // Only MeshError and types derived from it are turned into text; another exception leaves this
    // helper and fails the test.
    try {
        action();
    } catch (const MeshError& error) {
        return QString::fromUtf8(error.what());
    }
    return {};
}

// QJsonDocument parses a top-level array or object, so the value is wrapped in an array and taken
// out again. That lets a row pass a bare string such as "x".
QJsonValue certJsonOf(const QByteArray& json) { return QJsonDocument::fromJson("[" + json + "]").array().at(0); }

// A server element whose certificate text is `certificate` (given as JSON source).
QJsonObject elementWith(const QByteArray& certificate, const QJsonValue& signature = QStringLiteral("00"))
{
    // The certificate goes in as a string, as the server sends it. The signature stays a
    // QJsonValue so that rows can put a number or null there.
    return {{"certificate", QString::fromUtf8(certificate)}, {"signature", signature}};
}

// The seed is one byte repeated 32 times, so the same fill yields the same key pair in every run
// and a different fill yields another.
UserIdentityKey userKey(char fill) { return UserIdentityKey(QByteArray(32, fill)); }

DeviceCert signedCert(const UserIdentityKey& key)
{
    // userPk has to be set before signing because the signed text includes it. The signature can
    // still be empty at this point, as that text leaves it out.
    DeviceCert cert{kDeviceHex, "u-1", QString::fromLatin1(key.publicKey().toHex()), "Ed25519", 1800000000000, {}};
    cert.signature = QString::fromLatin1(key.sign(cert.toCanonicalJsonWithoutSignature().toUtf8()).toHex());
    return cert;
}

}  // namespace

// Qt Test calls a slot ending in _data first to fill a table, then runs the slot of the same name
// once per row, where QFETCH picks the cells by column name. The slots without a _data partner run
// once.
class DeviceCertTest : public QObject {
    Q_OBJECT

private slots:
    void storageFormKeepsMemberOrder_data()
    {
        QTest::addColumn<std::optional<QString>>("userPk");
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("with a user key") << std::optional<QString>("ab")
                                         << QByteArray(
                                                R"({"devicePk":"dd","userId":"u-1","userPk":"ab",)"
                                                R"("algorithm":"Ed25519","validUntilEpochMs":5,"signature":"ff"})");
        // Without a user key the member must vanish from the text; writing it as null would give
        // other bytes and fail the comparison.
        QTest::newRow("legacy") << std::optional<QString>()
                                << QByteArray(R"({"devicePk":"dd","userId":"u-1",)"
                                              R"("algorithm":"Ed25519","validUntilEpochMs":5,"signature":"ff"})");
    }

    void storageFormKeepsMemberOrder()
    {
        QFETCH(std::optional<QString>, userPk);
        QFETCH(QByteArray, json);
        const DeviceCert cert{"dd", "u-1", userPk, "Ed25519", 5, "ff"};
        QCOMPARE(cert.toJson().toJson(), json);
    }

    // The signed bytes: fixed member order, no whitespace, and only the escapes JSON requires, so the
    // same certificate signed by another writer that follows the rule verifies here.
    void canonicalTextIsByteExact_data()
    {
        QTest::addColumn<QString>("userId");
        QTest::addColumn<std::optional<QString>>("userPk");
        QTest::addColumn<qint64>("validUntil");
        QTest::addColumn<QByteArray>("expected");
        // The first two members are the same in every row; userId follows them and carries the
        // text whose escaping is tested.
        const QByteArray head = R"({"algorithm":"Ed25519","devicePk":"dd","userId":)";
        QTest::newRow("plain") << "u-1" << std::optional<QString>("ab") << qint64(1700000000123)
                               << head + R"("u-1","userPk":"ab","validUntilEpochMs":1700000000123})";
        QTest::newRow("legacy leaves userPk out")
            << "u-1" << std::optional<QString>() << qint64(0) << head + R"("u-1","validUntilEpochMs":0})";
        QTest::newRow("quote and backslash") << "a\"b\\c" << std::optional<QString>() << qint64(-1)
                                             << head + "\"a\\\"b\\\\c\",\"validUntilEpochMs\":-1}";
        QTest::newRow("control characters")
            << QString::fromUtf8("\b\f\n\r\t\x01\x1f") << std::optional<QString>() << qint64(1)
            << head + "\"\\b\\f\\n\\r\\t\\u0001\\u001f\",\"validUntilEpochMs\":1}";
        // The same raw bytes are used as input and as expectation, so the row also shows that the
        // emoji, two UTF-16 units inside the QString, returns to its four UTF-8 bytes.
        QTest::newRow("everything else as it is")
            << QString::fromUtf8(kOtherCharacters) << std::optional<QString>() << qint64(1)
            << head + "\"" + QByteArray(kOtherCharacters) + "\",\"validUntilEpochMs\":1}";
    }

    void canonicalTextIsByteExact()
    {
        QFETCH(QString, userId);
        QFETCH(std::optional<QString>, userPk);
        QFETCH(qint64, validUntil);
        QFETCH(QByteArray, expected);
        // The signature "ff" appears in none of the expected texts, so a writer that let it into
        // the signed text would fail here.
        const DeviceCert cert{"dd", userId, userPk, "Ed25519", validUntil, "ff"};
        QCOMPARE(cert.toCanonicalJsonWithoutSignature().toUtf8(), expected);
    }

    // One server element; the error text, or "" with the certificate read.
    void readsServerElementsStrictly_data()
    {
        QTest::addColumn<QJsonValue>("element");
        QTest::addColumn<QString>("error");
        const QByteArray good = R"({"devicePk":"dd","userId":"u-1","userPk":"ab","algorithm":"Ed25519",)"
                                R"("validUntilEpochMs":1700000000123})";
        const QString wrong = QStringLiteral("DeviceCert: missing or wrong-typed field ");
        // Edits a copy, because QByteArray::replace changes the array it is called on. Each row
        // built this way differs from the valid certificate in one member only, so the error can
        // be traced to that member.
        const auto replaced = [&](const char* from, const char* to) {
            return QJsonValue(elementWith(QByteArray(good).replace(from, to)));
        };
        QTest::newRow("valid") << QJsonValue(elementWith(good)) << "";
        QTest::newRow("userPk null") << replaced(R"("ab")", "null") << "";
        QTest::newRow("userPk absent") << replaced(R"("userPk":"ab",)", "") << "";
        // The value counts, not the spelling: 1.0e3 is 1000, which has no fraction and is within
        // range.
        QTest::newRow("integer written as 1.0e3") << replaced("1700000000123", "1.0e3") << "";
        QTest::newRow("element an array") << certJsonOf("[]") << "DeviceCert: element is not an object";
        QTest::newRow("element a string") << certJsonOf(R"("x")") << "DeviceCert: element is not an object";
        QTest::newRow("element null") << QJsonValue() << "DeviceCert: element is not an object";
        // The certificate must be a string holding JSON; an object nested directly is refused even
        // though its content could be read.
        QTest::newRow("certificate an object")
            << QJsonValue(QJsonObject{{"certificate", QJsonObject{}}, {"signature", "00"}}) << wrong + "certificate";
        QTest::newRow("certificate missing") << QJsonValue(QJsonObject{{"signature", "00"}}) << wrong + "certificate";
        QTest::newRow("signature a number") << QJsonValue(elementWith(good, 5)) << wrong + "signature";
        QTest::newRow("signature null") << QJsonValue(elementWith(good, QJsonValue())) << wrong + "signature";
        QTest::newRow("certificate not JSON")
            << QJsonValue(elementWith("{devicePk:")) << "DeviceCert: certificate is not a JSON object";
        // This text parses without error, so it is the isObject test that refuses it. The next row
        // fails in the parser instead, because of the character after the closing brace.
        QTest::newRow("certificate a JSON array")
            << QJsonValue(elementWith("[1]")) << "DeviceCert: certificate is not a JSON object";
        QTest::newRow("certificate with trailing text")
            << QJsonValue(elementWith(good + "x")) << "DeviceCert: certificate is not a JSON object";
        QTest::newRow("devicePk a number") << replaced(R"("dd")", "7") << wrong + "devicePk";
        QTest::newRow("userId missing") << replaced(R"("userId":"u-1",)", "") << wrong + "userId";
        // Only a string, null or absence is accepted for userPk, so a number is an error and is
        // not taken for a legacy certificate.
        QTest::newRow("userPk a number") << replaced(R"("ab")", "12") << wrong + "userPk";
        QTest::newRow("userPk an object") << replaced(R"("ab")", "{}") << wrong + "userPk";
        QTest::newRow("algorithm null") << replaced(R"("Ed25519")", "null") << wrong + "algorithm";
        QTest::newRow("validity a string")
            << replaced("1700000000123", R"("1700000000123")") << wrong + "validUntilEpochMs";
        // The fraction fails the trunc comparison. The next row's 1e300 is whole and finite, and
        // falls only to the 2^53 limit; the boolean after it is no JSON number at all.
        QTest::newRow("validity a fraction") << replaced("1700000000123", "1.5") << wrong + "validUntilEpochMs";
        QTest::newRow("validity past 2^53") << replaced("1700000000123", "1e300") << wrong + "validUntilEpochMs";
        QTest::newRow("validity a boolean") << replaced("1700000000123", "true") << wrong + "validUntilEpochMs";
    }

    void readsServerElementsStrictly()
    {
        QFETCH(QJsonValue, element);
        QFETCH(QString, error);
        DeviceCert cert;
        QCOMPARE(certErrorOf([&] { cert = DeviceCert::fromServerElement(element); }), error);
        // On a throw the assignment never happens and cert keeps its defaults, so fields are
        // compared only for good rows. userPk is left out because the good rows differ in it.
        if (error.isEmpty()) {
            QCOMPARE(cert.devicePk, "dd");
            QCOMPARE(cert.userId, "u-1");
            QCOMPARE(cert.signature, "00");
        }
    }

    void oneBadElementFailsTheWholeAnswer_data()
    {
        QTest::addColumn<QJsonValue>("body");
        QTest::addColumn<QString>("error");
        // Carries no userPk, so a legacy certificate counts as a good element of a list.
        const QJsonObject good =
            elementWith(R"({"devicePk":"dd","userId":"u-1","algorithm":"A","validUntilEpochMs":1})");
        QTest::newRow("empty list") << QJsonValue(QJsonArray{}) << "";
        QTest::newRow("two good") << QJsonValue(QJsonArray{good, good}) << "";
        QTest::newRow("missing body") << QJsonValue() << "DeviceCert: the answer has no body";
        QTest::newRow("an object") << QJsonValue(good) << "DeviceCert: the answer is not a list";
        // The body is a string whose content is array text; it is not parsed a second time, so it
        // is refused.
        QTest::newRow("a text") << QJsonValue("[]") << "DeviceCert: the answer is not a list";
        // The good element comes first, so the error shows that certificates already read are
        // dropped along with the rest.
        QTest::newRow("good then a number")
            << QJsonValue(QJsonArray{good, 3}) << "DeviceCert: element is not an object";
    }

    void oneBadElementFailsTheWholeAnswer()
    {
        QFETCH(QJsonValue, body);
        QFETCH(QString, error);
        std::vector<DeviceCert> certs;
        QCOMPARE(certErrorOf([&] { certs = DeviceCert::listFromServerBody(body); }), error);
        if (error.isEmpty())
            QCOMPARE(qsizetype(certs.size()), body.toArray().size());
    }

    void unhexReadsPairsAndIgnoresAnOddTail_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("error");
        QTest::newRow("empty") << "" << QByteArray() << "";
        // The pairs are 0a, Ff and 10; the middle one gives 15 * 16 + 15 = 255, with the
        // upper-case and lower-case digit worth the same.
        QTest::newRow("either case") << "0aFf10" << QByteArray("\x0a\xff\x10", 3) << "";
        QTest::newRow("odd tail ignored") << "abc" << QByteArray("\xab") << "";
        // Three characters make one pair, so the z is never looked at and cannot cause an error.
        QTest::newRow("odd tail not even a digit") << "abz" << QByteArray("\xab") << "";
        QTest::newRow("single character") << "z" << QByteArray() << "";
        // The offset counts characters, not pairs: the second pair has i = 1 and is reported as 2.
        QTest::newRow("bad second pair") << "ab0g" << QByteArray() << "Invalid hexadecimal pair at offset 2";
        QTest::newRow("sign is no digit") << "-1" << QByteArray() << "Invalid hexadecimal pair at offset 0";
        // The text is two Arabic-Indic digits. hexValue compares against the ASCII ranges, so
        // digits of another script are refused instead of being read as 1 and 2.
        QTest::newRow("non-ASCII digit") << QString::fromUtf8("١٢") << QByteArray()
                                         << "Invalid hexadecimal pair at offset 0";
    }

    void unhexReadsPairsAndIgnoresAnOddTail()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, error);
        QByteArray out;
        QCOMPARE(certErrorOf([&] { out = CertSigner::unhex(text); }), error);
        // When unhex throws, out is never assigned, which is why the error rows expect empty
        // bytes, even where a first pair was already decoded.
        QCOMPARE(out, bytes);
    }

    // What a signature check gives for certificates changed after signing; "throws" marks a format error.
    void verifiesOnlyWhatWasSigned_data()
    {
        QTest::addColumn<std::function<void(DeviceCert&)>>("change");
        QTest::addColumn<QString>("outcome");
        using Change = std::function<void(DeviceCert&)>;
        QTest::newRow("as signed") << Change([](DeviceCert&) {}) << "valid";
        // The signature is compared as bytes after decoding, so letter case is lost. The same
        // change to userPk would break the check, since that text is itself signed.
        QTest::newRow("upper-case signature digits")
            << Change([](DeviceCert& c) { c.signature = c.signature.toUpper(); }) << "valid";
        QTest::newRow("validity moved by 1 ms") << Change([](DeviceCert& c) { ++c.validUntilEpochMs; }) << "invalid";
        QTest::newRow("another device") << Change([](DeviceCert& c) { c.devicePk[0] = QLatin1Char('e'); }) << "invalid";
        QTest::newRow("another algorithm name") << Change([](DeviceCert& c) { c.algorithm = "ed25519"; }) << "invalid";
        // verifyWithEmbeddedUserPk returns false before it decodes anything, so the intact
        // signature plays no part.
        QTest::newRow("legacy: no key to check") << Change([](DeviceCert& c) { c.userPk.reset(); }) << "invalid";
        // 63 digits decode to 31 bytes, one short of a key, and the signed text changes with them.
        QTest::newRow("63-digit user key") << Change([](DeviceCert& c) { c.userPk->chop(1); }) << "invalid";
        // The signature is 128 digits; with one more, 129 / 2 is still 64 bytes, and the signature
        // text is not part of what was signed.
        QTest::newRow("odd signature digit dropped")
            << Change([](DeviceCert& c) { c.signature += QLatin1Char('7'); }) << "valid";
        QTest::newRow("signature one byte short") << Change([](DeviceCert& c) { c.signature.chop(2); }) << "invalid";
        QTest::newRow("signature empty") << Change([](DeviceCert& c) { c.signature.clear(); }) << "invalid";
        // Character 10 starts the sixth pair, so unhex throws before the signature can be
        // compared: malformed text is kept apart from a wrong signature.
        QTest::newRow("signature not hex")
            << Change([](DeviceCert& c) { c.signature[10] = QLatin1Char('x'); }) << "throws";
        QTest::newRow("user key not hex")
            << Change([](DeviceCert& c) { (*c.userPk)[0] = QLatin1Char('g'); }) << "throws";
    }

    void verifiesOnlyWhatWasSigned()
    {
        QFETCH(std::function<void(DeviceCert&)>, change);
        QFETCH(QString, outcome);
        // Signed anew for each row, so a change made by one row cannot reach the next.
        DeviceCert cert = signedCert(userKey('\x07'));
        change(cert);
        bool valid = false;
        const QString error = certErrorOf([&] { valid = CertSigner::verifyWithEmbeddedUserPk(cert); });
        // The error is looked at first because valid is also false after a throw; otherwise
        // "throws" and "invalid" would be the same outcome.
        QCOMPARE(error.isEmpty() ? (valid ? "valid" : "invalid") : "throws", outcome);
    }

    void aSignatureHoldsOnlyForItsUserKey()
    {
        const DeviceCert cert = signedCert(userKey('\x07'));
        // verify uses the key it is given and not the one embedded in the certificate, so one
        // certificate can be tried under several keys.
        QVERIFY(CertSigner::verify(cert, userKey('\x07').publicKey()));
        QVERIFY(!CertSigner::verify(cert, userKey('\x08').publicKey()));
        QVERIFY(!CertSigner::verify(cert, QByteArray(32, '\0')));
    }

    // The same members signed in another order do not verify: the order is part of what is signed.
    void aSignatureOverAnotherMemberOrderFails()
    {
        const UserIdentityKey key = userKey('\x07');
        DeviceCert cert = signedCert(key);
        // Same members and values as the signed certificate, but in the order of the storage form,
        // where algorithm follows the keys.
        const QByteArray reordered =
            QStringLiteral(R"({"devicePk":"%1","userId":"u-1","userPk":"%2","algorithm":"Ed25519",)"
                           R"("validUntilEpochMs":1800000000000})")
                .arg(kDeviceHex, *cert.userPk)
                .toUtf8();
        cert.signature = QString::fromLatin1(key.sign(reordered).toHex());
        // A control: the new signature does hold for the reordered text, so the failure on the
        // next line comes from the member order and not from the key or the signing.
        QVERIFY(UserIdentityKey::verify(reordered, key.publicKey(), key.sign(reordered)));
        QVERIFY(!CertSigner::verifyWithEmbeddedUserPk(cert));
    }

    void identityKeyRefusesSeedsOfAnotherSize()
    {
        // One byte short of the required seed; the message must name the size that was passed.
        QCOMPARE(certErrorOf([] { UserIdentityKey(QByteArray(31, 'a')); }),
                 "UserIdentityKey requires a 32-byte seed, got 31");
    }
};

// Runs the slots under a QCoreApplication, with no display needed. The moc file included after it
// is required because a Q_OBJECT class is defined in a source file here.
QTEST_GUILESS_MAIN(DeviceCertTest)
#include "device_cert_test.moc"
