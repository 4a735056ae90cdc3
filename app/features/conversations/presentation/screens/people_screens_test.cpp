/*
 * Checks the pure rules behind the contact-request and user-search screens: the wait between
 * requests, which requests count as open, displayed names, the starting tab and the search text.
 * Nothing here touches a widget or a server. The time rules receive the current moment as an
 * argument, so all ages are measured from one fixed instant and the expected texts are exact. Qt
 * Test runs each "_data" slot first and then the slot of the same name once per row.
 */
#include "app/features/conversations/presentation/screens/contact_request_rules.h"
#include "app/l10n/app_localizations.h"

#include <QTest>

#include <memory>

using namespace zorva;
namespace rules = zorva::contact_request_rules;

namespace {

const Instant kNow = Instant::fromUtc(2026, 3, 1, 12);

// `createdAt` is a JSON value so that a row can also pass text that is no date. An empty status
// leaves the key out altogether, which is how the open requests here are written.
QJsonObject sentRequest(const QString& receiver, const QJsonValue& createdAt, const QString& status = {})
{
    QJsonObject r{{"id", "s-" + receiver}, {"receiverId", receiver}, {"createdAt", createdAt}};
    if (!status.isEmpty())
        r.insert("status", status);
    return r;
}

}  // namespace

class PeopleScreensTest : public QObject {
    Q_OBJECT

private slots:
    void cooldownTextCountsWholeMinutes_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<qint64>("leftSeconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("2 h 5 min") << "ru" << qint64(2 * 3600 + 5 * 60) << "Следующий запрос через 2ч 5мин";
        QTest::newRow("40 min") << "ru" << qint64(40 * 60) << "Следующий запрос через 40мин";
        // Less than a whole minute gives no text at all rather than "0 min".
        QTest::newRow("59 s") << "ru" << qint64(59) << QString();
        // 4199 seconds are 69 whole minutes, so 1 h 9 min; the remaining 59 seconds are dropped,
        // not rounded up.
        QTest::newRow("1 h 9 min 59 s") << "ru" << qint64(3600 + 9 * 60 + 59) << "Следующий запрос через 1ч 9мин";
        QTest::newRow("already over") << "ru" << qint64(-5) << QString();
        QTest::newRow("en hours") << "en" << qint64(3600 + 9 * 60) << "Next request in 1 h 9 min";
        QTest::newRow("en minutes") << "en" << qint64(40 * 60) << "Next request in 40 min";
    }
    void cooldownTextCountsWholeMinutes()
    {
        QFETCH(QString, language);
        QFETCH(qint64, leftSeconds);
        QFETCH(QString, text);
        const std::unique_ptr<AppLocalizations> texts = createAppLocalizations(language);
        QCOMPARE(rules::cooldownText(kNow.addSeconds(leftSeconds), kNow, *texts), text);
        // With no next time there is nothing to count down to, and the text is empty in either
        // language.
        QCOMPARE(rules::cooldownText(std::nullopt, kNow, *texts), QString());
    }

    // The wait is 3 hours, or 10800 seconds, from the request's time. The texts are built from
    // what is left of it, so each row's age and cooldown add up to 3 hours, less the dropped
    // seconds.
    void sendingWaitsThreeHoursAfterAnOpenRequest_data()
    {
        QTest::addColumn<QJsonObject>("request");
        QTest::addColumn<bool>("allowed");
        QTest::addColumn<QString>("cooldown");
        // The age is 6630 seconds, which leaves 4170, or 69 minutes 30 seconds: shown as 1 h 9
        // min.
        QTest::newRow("1 h 50 min old") << sentRequest("u", kNow.addSeconds(-(3600 + 50 * 60 + 30)).toIsoString())
                                        << false << QStringLiteral("Следующий запрос через 1ч 9мин");
        QTest::newRow("2 h 59 min old") << sentRequest("u", kNow.addSeconds(-(2 * 3600 + 59 * 60)).toIsoString())
                                        << false << QStringLiteral("Следующий запрос через 1мин");
        // With 30 seconds left sending is still refused, yet the text is already empty, so an
        // empty text must not be read as permission.
        QTest::newRow("3 h minus 30 s") << sentRequest("u", kNow.addSeconds(-(3 * 3600 - 30)).toIsoString()) << false
                                        << QString();
        // The limit is inclusive: at exactly 3 hours sending is allowed again.
        QTest::newRow("3 h old") << sentRequest("u", kNow.addSeconds(-3 * 3600).toIsoString()) << true << QString();
        // A time that cannot be parsed does not block sending, although the request still counts
        // as open.
        QTest::newRow("unreadable times") << sentRequest("u", "yesterday") << true << QString();
        // 600 seconds have passed since `updatedAt`, leaving 10200, or 170 minutes: 2 h 50 min.
        QTest::newRow("updatedAt when createdAt is missing")
            << QJsonObject{{"receiverId", "u"}, {"updatedAt", kNow.addSeconds(-600).toIsoString()}} << false
            << QStringLiteral("Следующий запрос через 2ч 50мин");
    }
    void sendingWaitsThreeHoursAfterAnOpenRequest()
    {
        QFETCH(QJsonObject, request);
        QFETCH(bool, allowed);
        QFETCH(QString, cooldown);
        const auto open = rules::openRequestTo({request}, "u");
        // The request must be found before its next time is computed, because *open is
        // dereferenced below.
        QVERIFY(open);
        QCOMPARE(rules::sendAllowed(open, kNow), allowed);
        const std::unique_ptr<AppLocalizations> russian = createAppLocalizations(u"ru");
        if (!allowed)
            QCOMPARE(rules::cooldownText(rules::nextAllowedAt(*open), kNow, *russian), cooldown);
    }

    // Accepted and rejected requests are passed over even when created this very moment, so no
    // wait applies to them; one without a status is open.
    void settledRequestsAreNotOpen()
    {
        const QList<QJsonObject> sent{sentRequest("a", kNow.toIsoString(), "ACCEPTED"),
                                      sentRequest("b", kNow.toIsoString(), "REJECTED"),
                                      sentRequest("c", kNow.toIsoString())};
        QVERIFY(!rules::openRequestTo(sent, "a"));
        QVERIFY(!rules::openRequestTo(sent, "b"));
        QVERIFY(rules::openRequestTo(sent, "c"));
        QVERIFY(rules::sendAllowed(rules::openRequestTo(sent, "a"), kNow));
    }

    void displayNameFallsBackToUserNameThenEmail_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        QTest::addColumn<QString>("username");  // "-" for none
        QTest::addColumn<QString>("name");
        QTest::newRow("both names") << "Ann"
                                    << "Lee"
                                    << "ann"
                                    << "Ann Lee";
        QTest::newRow("first name, empty last") << "Ann"
                                                << ""
                                                << "ann"
                                                << "Ann";
        // A single name stands alone, with no space left over from the missing part.
        QTest::newRow("last name only") << "-"
                                        << "Lee"
                                        << "ann"
                                        << "Lee";
        // An empty first name counts the same as an absent one, so the user name is used, with "@"
        // in front.
        QTest::newRow("no names") << ""
                                  << "-"
                                  << "ann"
                                  << "@ann";
        QTest::newRow("no names, no user name") << "-"
                                                << "-"
                                                << "-"
                                                << "ann@zorva.local";
    }
    void displayNameFallsBackToUserNameThenEmail()
    {
        QFETCH(QString, first);
        QFETCH(QString, last);
        QFETCH(QString, username);
        QFETCH(QString, name);
        UserSearchEntity user;
        user.id = "u";
        user.email = "ann@zorva.local";
        auto opt = [](const QString& v) { return v == "-" ? std::nullopt : std::optional<QString>(v); };
        user.firstName = opt(first);
        user.lastName = opt(last);
        user.username = opt(username);
        QCOMPARE(rules::displayName(user), name);
    }

    void tabComesFromTheQuery_data()
    {
        QTest::addColumn<QString>("tab");
        QTest::addColumn<int>("index");
        QTest::newRow("incoming") << "incoming" << 1;
        QTest::newRow("sent") << "sent" << 0;
        QTest::newRow("none") << "" << 0;
        // The match is case-sensitive, and anything but "incoming" falls back to tab 0.
        QTest::newRow("upper case") << "INCOMING" << 0;
    }
    void tabComesFromTheQuery()
    {
        QFETCH(QString, tab);
        QFETCH(int, index);
        QCOMPARE(rules::initialTab(tab), index);
    }

    // The second argument picks the side by forming the keys, as in "senderName" and
    // "senderUsername". An empty name falls back to the user name, written with "@" in the title
    // but without it for the avatar. With neither, the title is empty while the avatar still gets
    // "?".
    void requestRowsNameTheOtherSide()
    {
        const QJsonObject full{{"senderName", "Ann"}, {"senderUsername", "ann"}};
        const QJsonObject handle{{"senderName", ""}, {"senderUsername", "ann"}};
        const QJsonObject bare{{"id", "r"}};
        QCOMPARE(rules::requestTitle(full, "sender"), QStringLiteral("Ann"));
        QCOMPARE(rules::requestTitle(handle, "sender"), QStringLiteral("@ann"));
        QCOMPARE(rules::requestTitle(bare, "sender"), QString());
        QCOMPARE(rules::requestAvatarLabel(handle, "sender"), QStringLiteral("ann"));
        QCOMPARE(rules::requestAvatarLabel(bare, "sender"), QStringLiteral("?"));
        // Only one leading "@" is removed, and only from the very first position: a space before
        // it leaves the text as typed.
        QCOMPARE(rules::searchQueryOf("@@anna"), QStringLiteral("@anna"));
        QCOMPARE(rules::searchQueryOf(" @anna"), QStringLiteral(" @anna"));
    }
};

// A QCoreApplication is enough here, so the test runs without a display.
QTEST_GUILESS_MAIN(PeopleScreensTest)
#include "people_screens_test.moc"
