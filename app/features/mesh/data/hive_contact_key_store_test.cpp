// The persistent contact key store on a real box file: device entries, the pinned and alternative
// user id mappings, and entries that do not decode.
#include "app/core/storage/box/box.h"
#include "app/core/storage/box/box_store.h"
#include "app/core/utils/json_reader.h"
#include "app/features/mesh/data/hive_contact_key_store.h"
#include "app/features/mesh/domain/mesh_errors.h"

#include <QTemporaryDir>
#include <QTest>

using namespace zorva;

namespace {

// A key whose bytes are all the same: '\x0a' gives "0a" repeated 32 times in hexadecimal, so keys
// sort by their fill byte.
PeerId hiveKey(char fill) { return PeerId(QByteArray(PeerId::kSize, fill)); }

// The device key is upper-cased on purpose, to show that the store folds it for its box key. The
// certificate's own user key, 64 times 'a', differs from the owners the tests pass in, so a lookup
// that took the owner from the certificate would be noticed.
DeviceCert hiveCert(const PeerId& device, const QString& userId = QStringLiteral("u-1"))
{
    return DeviceCert{device.toHex().toUpper(), userId, QString(64, QLatin1Char('a')), "Ed25519", 5, "ff"};
}

using Mappings = QList<QPair<QString, QString>>;
using RawEntries = QList<QPair<QString, QString>>;

}  // namespace

class HiveContactKeyStoreTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // Declared before store_, which refers to a box reached through it, so that the store is
    // destroyed first.
    std::unique_ptr<BoxStore> boxes_;
    std::shared_ptr<HiveContactKeyStore> store_;

    // Direct access to the box behind the store, used to check the exact text written and to plant
    // entries the store itself would not write.
    Box& box() { return boxes_->openedBox(QString::fromLatin1(HiveContactKeyStore::kBoxName)); }

private slots:
    void init()
    {
        QVERIFY(dir_.isValid());
        boxes_ = std::make_unique<BoxStore>(dir_.path());
        store_ = HiveContactKeyStore::open(*boxes_);
        // The directory lives as long as the test object, so the box file carries entries from one
        // test or data row to the next unless it is emptied here.
        store_->clear();
    }

    void cleanup()
    {
        // The store goes before the BoxStore whose box it refers to.
        store_.reset();
        boxes_.reset();
    }

    void filesDevicesUnderLowerCaseKeys()
    {
        const PeerId user = hiveKey('\x11');
        store_->addContactCerts({hiveCert(hiveKey('\xab')), hiveCert(hiveKey('\xcd'))}, user);
        QCOMPARE(box().keys(), (QStringList{hiveKey('\xab').toHex(), hiveKey('\xcd').toHex()}));
        // The whole text is compared, so member order counts too: "userPk" comes before "cert",
        // and the certificate keeps its upper-case device key although the entry is filed in lower
        // case.
        QCOMPARE(*box().getText(hiveKey('\xab').toHex()),
                 QStringLiteral(R"({"userPk":"%1","cert":{"devicePk":"%2","userId":"u-1","userPk":"%3",)"
                                R"("algorithm":"Ed25519","validUntilEpochMs":5,"signature":"ff"}})")
                     .arg(user.toHex(), hiveKey('\xab').toHex().toUpper(), QString(64, QLatin1Char('a'))));
        QCOMPARE(store_->lookupUserByDevice(hiveKey('\xab')), user);
        QCOMPARE(store_->lookupUserByDevice(hiveKey('\x01')), std::nullopt);
        QCOMPARE(store_->devicesFor(user), (std::vector<PeerId>{hiveKey('\xab'), hiveKey('\xcd')}));

        // A later certificate of the same device moves it to its new owner.
        store_->addContactCerts({hiveCert(hiveKey('\xab'))}, hiveKey('\x22'));
        QCOMPARE(store_->lookupUserByDevice(hiveKey('\xab')), hiveKey('\x22'));
        // The device's entry was overwritten rather than added to, so the first owner keeps only
        // the other device.
        QCOMPARE(store_->devicesFor(user), (std::vector<PeerId>{hiveKey('\xcd')}));
    }

    // The first key recorded for a user id stays pinned; every key gets its alternative entry.
    void pinsTheFirstKeyAndRecordsEveryKey()
    {
        store_->putContactUserIdMapping("u-1", hiveKey('\x11'));
        store_->putContactUserIdMapping("u-1", hiveKey('\x22'));
        // Repeating the first key rewrites its alternative entry with the same text, so three
        // calls leave three entries: one pin and two alternatives.
        store_->putContactUserIdMapping("u-1", hiveKey('\x11'));
        QCOMPARE(store_->userPkForContactUserId("u-1"), hiveKey('\x11'));
        // In key order the pin comes first, because ':' sorts before the 'A' of "userIdAlt:".
        QCOMPARE(box().keys(),
                 (QStringList{"userId:u-1", "userIdAlt:u-1:" + hiveKey('\x11').toHex(),
                              "userIdAlt:u-1:" + hiveKey('\x22').toHex()}));
        QCOMPARE(store_->userPkForContactUserId("u-2"), std::nullopt);
        store_->clear();
        QCOMPARE(box().length(), 0);
    }

    void pinnedValueThatIsNoKeyReadsAsNone_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("63 digits") << QString(63, QLatin1Char('a'));
        QTest::newRow("65 digits") << QString(65, QLatin1Char('a'));
        QTest::newRow("not hexadecimal") << QString(64, QLatin1Char('g'));
        QTest::newRow("empty") << QString();
    }

    void pinnedValueThatIsNoKeyReadsAsNone()
    {
        QFETCH(QString, value);
        // Written past the store, as putContactUserIdMapping only writes the text of a valid
        // PeerId.
        box().putText("userId:u-1", value);
        QCOMPARE(store_->userPkForContactUserId("u-1"), std::nullopt);
    }

    // Raw entries as an older or damaged store may hold them, and the pairs read from them.
    void readsUserIdMappings_data()
    {
        QTest::addColumn<RawEntries>("entries");
        QTest::addColumn<Mappings>("expected");
        const QString a = hiveKey('\x0a').toHex();
        const QString b = hiveKey('\x0b').toHex();
        QTest::newRow("pin and its alternative give one pair")
            << RawEntries{{"userId:u-1", a}, {"userIdAlt:u-1:" + a, a}} << Mappings{{"u-1", a}};
        QTest::newRow("two keys for one id")
            << RawEntries{{"userId:u-1", a}, {"userIdAlt:u-1:" + a, a}, {"userIdAlt:u-1:" + b, b}}
            << Mappings{{"u-1", a}, {"u-1", b}};
        // After the prefix the rest is "tenant:7:" and the key. Splitting at the first colon would
        // give the id "tenant" and a key text that does not parse.
        QTest::newRow("an id with colons splits at the last one")
            << RawEntries{{"userIdAlt:tenant:7:" + a, a}} << Mappings{{"tenant:7", a}};
        // With no colon in the rest there is no way to tell an id from a key, although the value
        // alone would be a valid key.
        QTest::newRow("rest without a colon is skipped") << RawEntries{{"userIdAlt:" + a, a}} << Mappings{};
        // Here the only colon is at position 0, which would give an empty user id.
        QTest::newRow("rest with only a leading colon is skipped") << RawEntries{{"userIdAlt::" + a, a}} << Mappings{};
        // Both "xyz" and "abc" fail to parse as keys, and the valid pin after them must still be
        // read.
        QTest::newRow("key that does not parse is skipped")
            << RawEntries{{"userId:u-1", "xyz"}, {"userIdAlt:u-2:abc", "abc"}, {"userId:u-3", b}}
            << Mappings{{"u-3", b}};
        // "user:u-1" resembles a mapping key but starts with neither prefix, so its valid value is
        // ignored.
        QTest::newRow("device entries and other keys are skipped")
            << RawEntries{{a, "{}"}, {"user:u-1", a}, {"userId:u-1", a}} << Mappings{{"u-1", a}};
    }

    void readsUserIdMappings()
    {
        QFETCH(RawEntries, entries);
        QFETCH(Mappings, expected);
        for (const auto& [key, value] : entries)
            box().putText(key, value);
        Mappings got;
        for (const auto& [userId, key] : store_->allUserIdMappings())
            got.append({userId, key.toHex()});
        // Order is compared too, so the expected pairs are written in the box's key order rather
        // than in order of insertion.
        QCOMPARE(got, expected);
    }

    void devicesForSkipsWhatDoesNotDecode()
    {
        const PeerId user = hiveKey('\x11');
        store_->addContactCerts({hiveCert(hiveKey('\xab'))}, user);
        // The mapping entries hold the same user key as their value, yet must not be counted as
        // devices.
        store_->putContactUserIdMapping("u-1", user);
        const QString userHex = user.toHex();
        // Keys 01 to 05 sort before the good device ab, so the scan has to get past all five to
        // find it. The first two fail as JSON objects; the other three name the right owner and
        // fail only at the certificate: none at all, a device key that is too short, and one that
        // is a number.
        box().putText(hiveKey('\x01').toHex(), "not json");
        box().putText(hiveKey('\x02').toHex(), "[1]");
        box().putText(hiveKey('\x03').toHex(), QStringLiteral(R"({"userPk":"%1"})").arg(userHex));
        box().putText(hiveKey('\x04').toHex(),
                      QStringLiteral(R"({"userPk":"%1","cert":{"devicePk":"short"}})").arg(userHex));
        box().putText(hiveKey('\x05').toHex(), QStringLiteral(R"({"userPk":"%1","cert":{"devicePk":7}})").arg(userHex));
        QCOMPARE(store_->devicesFor(user), (std::vector<PeerId>{hiveKey('\xab')}));
    }

    void lookupOfADamagedEntryFails_data()
    {
        QTest::addColumn<QString>("value");
        // The rows fail at successive stages: parsing the text, finding the member, and turning
        // its value into a key.
        QTest::newRow("not JSON") << "{";
        QTest::newRow("no userPk") << "{}";
        QTest::newRow("userPk not a key") << R"({"userPk":"abc"})";
    }

    void lookupOfADamagedEntryFails()
    {
        QFETCH(QString, value);
        box().putText(hiveKey('\x01').toHex(), value);
        // The stages throw different types, so either one counts as the failure; any other
        // exception would escape and fail the test by itself.
        bool failed = false;
        try {
            store_->lookupUserByDevice(hiveKey('\x01'));
        } catch (const JsonDecodeError&) {
            failed = true;
        } catch (const MeshError&) {
            failed = true;
        }
        QVERIFY(failed);
    }

    void survivesAReopen()
    {
        store_->putContactUserIdMapping("u-1", hiveKey('\x11'));
        store_.reset();
        // The assignment destroys the old BoxStore before the box is opened again, so the pin read
        // below has to come from the file in dir_.
        boxes_ = std::make_unique<BoxStore>(dir_.path());
        store_ = HiveContactKeyStore::open(*boxes_);
        QCOMPARE(store_->userPkForContactUserId("u-1"), hiveKey('\x11'));
    }
};

QTEST_GUILESS_MAIN(HiveContactKeyStoreTest)
#include "hive_contact_key_store_test.moc"
