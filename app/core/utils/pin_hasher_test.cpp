/*
 * Checks PIN hashing against fixed stored texts and against hashes made during the run. Qt Test
 * runs a slot that has a _data partner once per row, so the rows carry the cases. Stored texts
 * come in two shapes: pbkdf2$iterations$salt$key, with salt and key in Base64, and a bare 64-digit
 * hex SHA-256, called legacy here. The blocking calls run on the test thread, while the coroutine
 * calls go through QCoro::waitFor.
 */
#include "app/core/utils/pin_hasher.h"

#include <QCoro/QCoroTask>

#include <QRegularExpression>
#include <QTest>
#include <QThread>

using namespace zorva;

class PinHasherTest : public QObject {
    Q_OBJECT

private slots:
    void knownVectors_data()
    {
        QTest::addColumn<QString>("pin");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("matches");
        // PBKDF2-HMAC-SHA256 vectors (RFC 7914 section 11), truncated to 32 bytes.
        QTest::newRow("rfc c=1") << "passwd"
                                 << "pbkdf2$1$c2FsdA==$VawEblbjCJ/sFpHCJUS2BflBhSFt3gRl5oudV8INrLw=" << true;
        QTest::newRow("rfc c=80000") << "Password"
                                     << "pbkdf2$80000$TmFDbA==$TdzY9guYviGDDO5e8icB+WQaRBjQTAQUrv8Ih2s0q1Y=" << true;
        QTest::newRow("1000 iterations")
            << "1234"
            << "pbkdf2$1000$MDEyMzQ1Njc4OWFiY2RlZg==$lthrw4diKhMqjsP6Pb8Ut8JakDM53i2wZ0MKCGR8gn4=" << true;
        QTest::newRow("1000 iterations, wrong pin")
            << "1235"
            << "pbkdf2$1000$MDEyMzQ1Njc4OWFiY2RlZg==$lthrw4diKhMqjsP6Pb8Ut8JakDM53i2wZ0MKCGR8gn4=" << false;
        QTest::newRow("one key character changed")
            << "1234"
            << "pbkdf2$1000$MDEyMzQ1Njc4OWFiY2RlZg==$mthrw4diKhMqjsP6Pb8Ut8JakDM53i2wZ0MKCGR8gn4=" << false;
        // The salt is empty but its separators remain, so the text still has four fields. The
        // Cyrillic PIN has to be hashed as UTF-8 bytes to match.
        QTest::newRow("utf-8 pin, empty salt") << "пин"
                                               << "pbkdf2$5$$7Ym3lSHv9PSvuk7BF6ClJKdLNaPVt5Ceq5IGX9Nc4d8=" << true;
        QTest::newRow("legacy sha-256") << "1234"
                                        << "03ac674216f3e15c761ee1a5e255f067953623c8b388b4459e13f978d7c846f4" << true;
        // Expected to fail although the hex value equals the one above: legacy text is matched by
        // case.
        QTest::newRow("legacy in capitals")
            << "1234"
            << "03AC674216F3E15C761EE1A5E255F067953623C8B388B4459E13F978D7C846F4" << false;
        QTest::newRow("legacy wrong pin")
            << "4321"
            << "03ac674216f3e15c761ee1a5e255f067953623c8b388b4459e13f978d7c846f4" << false;
    }
    void knownVectors()
    {
        QFETCH(QString, pin);
        QFETCH(QString, stored);
        QFETCH(bool, matches);
        QCOMPARE(PinHasher::verifyBlocking(pin, stored), matches);
    }

    void malformedHashesNeverVerify_data()
    {
        QTest::addColumn<QString>("stored");
        const QString salt = "MDEyMzQ1Njc4OWFiY2RlZg==";
        const QString key = "lthrw4diKhMqjsP6Pb8Ut8JakDM53i2wZ0MKCGR8gn4=";
        QTest::newRow("empty") << "";
        QTest::newRow("three fields") << "pbkdf2$1000$" + salt;
        // The first four fields alone would match 1234, so a parser that ignored the empty fifth
        // field would accept this row.
        QTest::newRow("five fields") << "pbkdf2$1000$" + salt + "$" + key + "$";
        QTest::newRow("zero iterations") << "pbkdf2$0$" + salt + "$" + key;
        QTest::newRow("negative iterations") << "pbkdf2$-1000$" + salt + "$" + key;
        QTest::newRow("letters as iterations") << "pbkdf2$abc$" + salt + "$" + key;
        // 2000000000 still fits a signed 32-bit int, so parsing the number does not reject it; an
        // upper limit on the count has to.
        QTest::newRow("absurd iterations") << "pbkdf2$2000000000$" + salt + "$" + key;
        QTest::newRow("salt not base64") << "pbkdf2$1000$***$" + key;
        QTest::newRow("prefix only") << "pbkdf2$";
    }
    void malformedHashesNeverVerify()
    {
        QFETCH(QString, stored);
        // 1234 is the PIN that belongs to this salt and key at 1000 iterations, so a refusal comes
        // from the malformed text and not from a wrong PIN.
        QVERIFY(!PinHasher::verifyBlocking("1234", stored));
        QVERIFY(!PinHasher::needsRehash(stored));
    }

    void needsRehashOnlyForLegacy_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("needs");
        QTest::newRow("legacy") << "03ac674216f3e15c761ee1a5e255f067953623c8b388b4459e13f978d7c846f4" << true;
        QTest::newRow("any other text") << "x" << true;
        QTest::newRow("current") << "pbkdf2$100000$a$b" << false;
        QTest::newRow("current, other count")
            << "pbkdf2$1000$MDEyMzQ1Njc4OWFiY2RlZg==$lthrw4diKhMqjsP6Pb8Ut8JakDM53i2wZ0MKCGR8gn4=" << false;
        QTest::newRow("empty") << "" << false;
    }
    void needsRehashOnlyForLegacy()
    {
        QFETCH(QString, stored);
        QFETCH(bool, needs);
        QCOMPARE(PinHasher::needsRehash(stored), needs);
    }

    void hashingTwiceGivesDifferentHashesThatBothVerify()
    {
        QThread* ui = QThread::currentThread();
        QThread* resumedOn = nullptr;
        // The lambda captures by reference and the coroutine uses those captures after it resumes,
        // so run has to outlive the task; waitFor below blocks until the task ends.
        auto run = [&]() -> QCoro::Task<QStringList> {
            const QString a = co_await PinHasher::hash("2580");
            const QString b = co_await PinHasher::hash("2580");
            resumedOn = QThread::currentThread();
            co_return QStringList{a, b};
        };
        const QStringList hashes = QCoro::waitFor(run());
        // A caller can go on using thread-bound objects after co_await if it resumes on the thread
        // it started from.
        QCOMPARE(resumedOn, ui);
        QVERIFY(hashes[0] != hashes[1]);
        static const QRegularExpression form("^pbkdf2\\$100000\\$[A-Za-z0-9+/]{22}==\\$[A-Za-z0-9+/]{43}=$");
        for (const QString& h : hashes) {
            // 7 for the prefix, 7 for 100000 and its separator, 24 for a 16-byte salt in Base64, 1
            // separator and 44 for a 32-byte key make 83.
            QCOMPARE(h.size(), 83);
            QVERIFY(form.match(h).hasMatch());
            QVERIFY(QCoro::waitFor(PinHasher::verify("2580", h)));
            QVERIFY(!QCoro::waitFor(PinHasher::verify("2581", h)));
        }
    }

    // Covers the answers, not the timing; a common prefix must not make texts of different length
    // equal.
    void constantTimeCompare()
    {
        QVERIFY(PinHasher::constantTimeEquals("abc", "abc"));
        QVERIFY(!PinHasher::constantTimeEquals("abc", "abd"));
        QVERIFY(!PinHasher::constantTimeEquals("abc", "abcd"));
        QVERIFY(PinHasher::constantTimeEquals("", ""));
    }
};

QTEST_GUILESS_MAIN(PinHasherTest)
#include "pin_hasher_test.moc"
