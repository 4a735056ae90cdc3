/*
 * Runs the service against a real BoxStore on disk and a FakeClock, so delays pass by advancing
 * the clock and not by waiting. Before each test function and each data row, init builds a new
 * store, clock and service over the same directory. The tests check how the phrase falls back,
 * what a new store reads back, how damaged values and a closed box fail, and, through
 * pendingTimers, when the restart timer is armed, replaced and dropped.
 */
#include "app/core/storage/box/box_error.h"
#include "app/core/storage/box/box_store.h"
#include "app/core/testing/fake_clock.h"
#include "app/features/assistant/data/wake_word_service.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

using namespace zorva;
using namespace std::chrono_literals;

// The wake-phrase settings over a real box in a temporary directory, and the listening lifecycle
// on virtual time.
class WakeWordServiceTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    std::unique_ptr<BoxStore> boxes_;
    std::unique_ptr<FakeClock> clock_;
    // Declared last so that it is destroyed first: it holds references to the store and the clock
    // above.
    std::unique_ptr<WakeWordService> service_;

    Box& box() { return boxes_->openedBox(WakeWordService::kBoxName); }

private slots:
    void init()
    {
        QVERIFY(dir_.isValid());
        // Goes before the old store and clock are replaced below, or it would be left referring to
        // destroyed objects.
        service_.reset();
        boxes_ = std::make_unique<BoxStore>(dir_.path());
        // dir_ lives for the whole run, so without this the settings written by the previous test
        // would still be there.
        boxes_->deleteBoxFromDisk(WakeWordService::kBoxName);
        QCoro::waitFor(WakeWordService::initBox(*boxes_));
        clock_ = std::make_unique<FakeClock>();
        service_ = std::make_unique<WakeWordService>(*boxes_, *clock_);
    }

    void cleanup()
    {
        service_.reset();
        boxes_.reset();
    }

    void effectivePhrasePerLanguage_data()
    {
        QTest::addColumn<QString>("stored");  // "-": nothing stored
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("phrase");
        const QString russian = QString::fromUtf8("Привет, Зорва");
        QTest::newRow("nothing stored, en") << "-"
                                            << "en"
                                            << "Hello Zorva";
        QTest::newRow("nothing stored, de") << "-"
                                            << "de"
                                            << "Hello Zorva";
        QTest::newRow("nothing stored, ru") << "-"
                                            << "ru" << russian;
        QTest::newRow("nothing stored, ru-RU") << "-"
                                               << "ru-RU" << russian;
        // Stored but empty: the built-in phrase is used, just as when the key is absent.
        QTest::newRow("empty phrase, ru") << ""
                                          << "ru" << russian;
        QTest::newRow("own phrase, en") << "Hey computer"
                                        << "en"
                                        << "Hey computer";
        QTest::newRow("own phrase, ru") << "Hey computer"
                                        << "ru"
                                        << "Hey computer";
        // A stored phrase wins before the language is looked at, so an unknown code makes no
        // difference.
        QTest::newRow("own phrase, xx") << "Hey computer"
                                        << "xx"
                                        << "Hey computer";
    }

    void effectivePhrasePerLanguage()
    {
        QFETCH(QString, stored);
        QFETCH(QString, code);
        QFETCH(QString, phrase);
        if (stored != "-")
            service_->setSettingPhrase(stored);
        QCOMPARE(service_->effectivePhrase(code), phrase);
        // A null and an empty QString compare equal, so this holds both for nothing stored and for
        // an empty stored phrase.
        QCOMPARE(service_->settingPhrase(), stored == "-" ? QString() : stored);
        // Storing a phrase does not touch the switch, which still reads as off because "enabled"
        // is absent.
        QCOMPARE(service_->isSettingEnabled(), false);
    }

    // The settings outlive the run: a new store over the same files reads them back.
    void settingsSurviveARestart()
    {
        service_->setSettingEnabled(true);
        service_->setSettingPhrase("Hey computer");
        // The service must not outlive the store it refers to, which the next line replaces.
        service_.reset();
        boxes_ = std::make_unique<BoxStore>(dir_.path());
        QCoro::waitFor(WakeWordService::initBox(*boxes_));
        QCoro::waitFor(WakeWordService::initBox(*boxes_));  // already open: nothing happens
        WakeWordService again(*boxes_, *clock_);
        QVERIFY(again.isSettingEnabled());
        // For "ru" the built-in phrase would be the Russian one, so this answer can only come from
        // the stored setting.
        QCOMPARE(again.effectivePhrase("ru"), QStringLiteral("Hey computer"));
    }

    void wronglyTypedValueFailsTheRead_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value");
        QTest::newRow("enabled as a text") << "enabled" << QJsonValue("yes");
        // The number 1 is not taken for true: isBool looks at the JSON type, not at the value.
        QTest::newRow("enabled as a number") << "enabled" << QJsonValue(1);
        QTest::newRow("phrase as a number") << "phrase" << QJsonValue(5);
        QTest::newRow("phrase as a list") << "phrase" << QJsonValue(QJsonArray{"Hello"});
    }

    void wronglyTypedValueFailsTheRead()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        // Written straight to the box, since the service's own setters accept only a bool or a
        // QString.
        box().put(key, value);
        try {
            // The phrase is read through effectivePhrase to show that a damaged value is not
            // covered up by the built-in phrase.
            if (key == "enabled")
                service_->isSettingEnabled();
            else
                service_->effectivePhrase("en");
            QFAIL("the read did not fail");
        } catch (const BoxError& error) {
            // The message has to name both the box and the key, so that the damaged setting can be
            // found.
            QVERIFY2(error.message().contains(WakeWordService::kBoxName), qPrintable(error.message()));
            QVERIFY2(error.message().contains("\"" + key + "\""), qPrintable(error.message()));
        }
        // A resume over a damaged switch fails the same way and starts nothing.
        if (key == "enabled") {
            // resume reads the switch before it arms the timer, so the throw leaves none pending.
            QVERIFY_THROWS_EXCEPTION(BoxError, service_->resume());
            QCOMPARE(clock_->pendingTimers(), 0);
        }
    }

    void readBeforeTheBoxIsOpenFails()
    {
        // The service keeps no Box of its own and asks the store on each call, so closing the box
        // shows at once, in reads and writes alike.
        boxes_->closeBox(WakeWordService::kBoxName);
        QVERIFY_THROWS_EXCEPTION(BoxError, service_->isSettingEnabled());
        QVERIFY_THROWS_EXCEPTION(BoxError, service_->setSettingPhrase("x"));
    }

    void resumeWithTheSettingOffDoesNothing()
    {
        // The box is new, so "enabled" is absent and reads as false.
        service_->resume();
        QVERIFY(!service_->isActive());
        QCOMPARE(clock_->pendingTimers(), 0);
    }

    // A second resume within the five seconds restarts the one timer; its firing changes nothing.
    void resumeKeepsOneRestartTimer()
    {
        service_->setSettingEnabled(true);
        service_->resume();
        QVERIFY(service_->isActive());
        QCOMPARE(clock_->pendingTimers(), 1);
        // Now at 3 s, with the first timer due at 5 s. The resume below replaces it with one due
        // at 8 s.
        clock_->advance(3s);
        service_->resume();
        QCOMPARE(clock_->pendingTimers(), 1);
        // Now at 6 s: the first timer would have fired by now, so the one still pending is the
        // second.
        clock_->advance(3s);
        QCOMPARE(clock_->pendingTimers(), 1);
        // Now at 8 s: the second timer fires once and is gone.
        clock_->advance(2s);
        QCOMPARE(clock_->pendingTimers(), 0);
        QVERIFY(service_->isActive());
        QVERIFY(!service_->isRunning());
    }

    void pauseAndStopCancelTheTimer_data()
    {
        QTest::addColumn<bool>("stop");
        QTest::addColumn<bool>("activeAfter");
        QTest::newRow("pause: still wanted") << false << true;
        QTest::newRow("stop: no longer wanted") << true << false;
    }

    void pauseAndStopCancelTheTimer()
    {
        QFETCH(bool, stop);
        QFETCH(bool, activeAfter);
        // With the switch off, resume would arm no timer and the check for zero timers below would
        // prove nothing.
        service_->setSettingEnabled(true);
        service_->resume();
        if (stop)
            service_->stop();
        else
            service_->pause();
        QCOMPARE(clock_->pendingTimers(), 0);
        QCOMPARE(service_->isActive(), activeAfter);
        QVERIFY(!service_->isRunning());
    }
};

QTEST_GUILESS_MAIN(WakeWordServiceTest)
#include "wake_word_service_test.moc"
