/*
 * Checks rules that need neither a server nor a window: which role actions are offered, how
 * members are named, how a topic is read and updated, and how its time is labelled. The table
 * tests come in pairs: the function ending in _data fills the rows, then its namesake runs once
 * for each row and fetches the columns by name, so the names in both must match. The time tests
 * also depend on initTestCase, which Qt Test runs before the others, to set the local zone.
 */
#include "app/features/groups/domain/group_roles.h"
#include "app/features/groups/domain/topic.h"

#include <QJsonDocument>
#include <QTest>

#include <ctime>

using namespace zorva;
using group_roles::Control;
using group_roles::RoleOption;

// Lets a list of options be stored in a test table's column and fetched back by type. The macro
// specializes a global Qt template, so it has to stay outside any namespace.
Q_DECLARE_METATYPE(std::vector<RoleOption>)

namespace {

// Builds a member with only the fields the rules read. A name left out stays nullopt, which is a
// different input from an empty string; the naming table uses both.
GroupMemberEntity member(const QString& userId, const QString& role, std::optional<QString> first = {},
                         std::optional<QString> last = {}, std::optional<QString> username = {})
{
    GroupMemberEntity m;
    m.id = "m-" + userId;
    m.userId = userId;
    m.role = role;
    m.firstName = std::move(first);
    m.lastName = std::move(last);
    m.username = std::move(username);
    return m;
}

// Text that is not a valid JSON object gives an empty object and no error, so a typo in a literal
// shows up as missing keys.
QJsonObject json(const char* text) { return QJsonDocument::fromJson(text).object(); }

}  // namespace

// The role rules of a group, the topic record and the topic list's time labels.
class GroupsRulesTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The time labels are local: fix the zone so the table means the same everywhere.
        qputenv("TZ", "Europe/Moscow");
        // Makes the C library read the changed variable before a test converts a time.
        tzset();
    }

    // The compared lists are ordered, so a row fixes the order of the options as well as the
    // choice. MODERATOR stands for a role outside the three known ones: an owner may then be
    // offered both role changes, as neither is already in effect. An admin is not offered
    // MakeAdmin in any row, and an owner as the target gives an empty list whoever asks.
    void roleSheetOffersByRoles_data()
    {
        QTest::addColumn<QString>("mine");
        QTest::addColumn<QString>("theirs");
        QTest::addColumn<std::vector<RoleOption>>("offered");
        using O = RoleOption;
        QTest::newRow("owner, member") << "OWNER"
                                       << "MEMBER" << std::vector<O>{O::MakeAdmin, O::Remove};
        QTest::newRow("owner, admin") << "OWNER"
                                      << "ADMIN" << std::vector<O>{O::MakeMember, O::Remove};
        QTest::newRow("owner, other") << "OWNER"
                                      << "MODERATOR" << std::vector<O>{O::MakeAdmin, O::MakeMember, O::Remove};
        QTest::newRow("admin, member") << "ADMIN"
                                       << "MEMBER" << std::vector<O>{O::Remove};
        QTest::newRow("admin, admin") << "ADMIN"
                                      << "ADMIN" << std::vector<O>{O::MakeMember, O::Remove};
        QTest::newRow("admin, other") << "ADMIN"
                                      << "MODERATOR" << std::vector<O>{O::MakeMember, O::Remove};
        QTest::newRow("owner, owner") << "OWNER"
                                      << "OWNER" << std::vector<O>{};
        QTest::newRow("admin, owner") << "ADMIN"
                                      << "OWNER" << std::vector<O>{};
        QTest::newRow("member, member") << "MEMBER"
                                        << "MEMBER" << std::vector<O>{};
    }
    void roleSheetOffersByRoles()
    {
        QFETCH(QString, mine);
        QFETCH(QString, theirs);
        QFETCH(std::vector<RoleOption>, offered);
        QCOMPARE(group_roles::roleSheetOptions(mine, theirs), offered);
    }

    // Each refusal has its own reason: my own row, the owner's row, or my role being too low. The
    // admin on their own row isolates the first reason, since another admin's row is accepted just
    // above.
    void manageButtonNeverOnMyRowNorTheOwners()
    {
        const std::optional<QString> me = QStringLiteral("me");
        QVERIFY(group_roles::canManage("OWNER", me, member("a", "ADMIN")));
        QVERIFY(group_roles::canManage("ADMIN", me, member("a", "ADMIN")));
        QVERIFY(!group_roles::canManage("OWNER", me, member("me", "OWNER")));
        QVERIFY(!group_roles::canManage("ADMIN", me, member("me", "ADMIN")));
        QVERIFY(!group_roles::canManage("ADMIN", me, member("o", "OWNER")));
        QVERIFY(!group_roles::canManage("MEMBER", me, member("a", "MEMBER")));
        // A missing role counts as the lowest one, so it grants nothing.
        QCOMPARE(group_roles::effectiveRole(std::nullopt), QStringLiteral("MEMBER"));
    }

    // The two names differ only when a member has neither a name nor a user name: the list falls
    // back to the user id, while the sheet gets an empty text. An empty last name must not leave a
    // trailing space after the first.
    void membersAreNamedByTheTwoRules_data()
    {
        QTest::addColumn<GroupMemberEntity>("who");
        QTest::addColumn<QString>("listed");
        QTest::addColumn<QString>("inSheet");
        QTest::newRow("names") << member("u1", "MEMBER", "Ann", "Lee", "ann") << "Ann Lee"
                               << "Ann Lee";
        QTest::newRow("first only") << member("u1", "MEMBER", "Ann", "") << "Ann"
                                    << "Ann";
        QTest::newRow("user name") << member("u1", "MEMBER", {}, {}, "ann") << "ann"
                                   << "ann";
        QTest::newRow("nothing") << member("u1", "MEMBER") << "u1"
                                 << "";
    }
    void membersAreNamedByTheTwoRules()
    {
        QFETCH(GroupMemberEntity, who);
        QFETCH(QString, listed);
        QFETCH(QString, inSheet);
        QCOMPARE(group_roles::memberDisplayName(who), listed);
        QCOMPARE(group_roles::memberSheetName(who), inSheet);
    }

    void topicReaderIsStrictOnIdAndTitle()
    {
        const Topic full = Topic::fromMap(json(R"({"id":"t1","title":"General","icon":"🔥",
            "lastMessageContent":"hi","lastMessageAt":"2026-03-01T10:00:00Z","lastMessageSenderName":"Ann Lee",
            "lastMessageSenderId":"u1","lastMessageIsDelivered":true,"lastMessageIsRead":true})"));
        QCOMPARE(full.icon, QStringLiteral("🔥"));
        QVERIFY(full.lastMessageAt && full.lastMessageIsRead && full.lastMessageIsDelivered);
        // The count is not read from the record, so even a full one starts at 0.
        QCOMPARE(full.unreadCount, 0);

        // A null icon is treated as absent and gets the default, and a time that cannot be parsed
        // becomes no time instead of an error.
        const Topic bare = Topic::fromMap(json(R"({"id":"t2","title":"B","icon":null,"lastMessageAt":"soon"})"));
        QCOMPARE(bare.icon, QStringLiteral("💬"));
        QVERIFY(!bare.lastMessageAt);
        QVERIFY(!bare.lastMessageContent);

        // In turn: no id, a title that is a number, and no title.
        for (const char* broken : {R"({"title":"no id"})", R"({"id":"t","title":7})", R"({"id":"t"})"})
            QVERIFY_THROWS_EXCEPTION(std::exception, Topic::fromMap(json(broken)));
    }

    void aNewMessageCountsAndKeepsTheTopic()
    {
        Topic topic = Topic::fromMap(json(R"({"id":"t1","title":"General","icon":"🎨"})"));
        MessageEntity message;
        message.conversationId = "g";
        message.topicId = "t1";
        message.content = "hello";
        message.senderId = "u2";
        message.senderName = "Boris Petrov";
        message.sentAt = Instant::fromUtc(2026, 3, 1, 9, 0);
        // Each call returns a new topic, so chaining two arrivals counts 0, 1, 2 and carries the
        // icon through both copies.
        const Topic next = topic.withNewMessage(message).withNewMessage(message);
        QCOMPARE(next.unreadCount, 2);
        QCOMPARE(next.icon, QStringLiteral("🎨"));
        QCOMPARE(next.lastMessageContent, std::optional<QString>("hello"));
        QVERIFY(next.lastMessageIsDelivered && !next.lastMessageIsRead);
        QCOMPARE(topics::iconChoices().size(), 12);
        // This icon consists of two code points, so the check fails if the second one is lost.
        QCOMPARE(topics::iconChoices().last(), QString::fromUcs4(U"\U0001F3D7\uFE0F"));
    }

    void timeLabelsFollowTheDay_data()
    {
        QTest::addColumn<QString>("sent");
        QTest::addColumn<QString>("label");
        // "Now" is 2026-03-15 12:00 in Moscow (09:00 UTC).
        QTest::newRow("today") << "2026-03-15T06:05:00Z"
                               << "09:05";
        // Moscow is three hours ahead of UTC: 21:30 on the 14th is already 00:30 on the 15th
        // there, so it counts as today. The next row, at 20:30 UTC, is 23:30 on the 14th and gets
        // a date.
        QTest::newRow("today, local midnight") << "2026-03-14T21:30:00Z"
                                               << "00:30";
        QTest::newRow("yesterday in Moscow") << "2026-03-14T20:30:00Z"
                                             << "14 мар.";
        QTest::newRow("this year") << "2026-01-02T10:00:00Z"
                                   << "2 янв.";
        QTest::newRow("last year") << "2025-12-31T10:00:00Z"
                                   << "31.12.25";
        QTest::newRow("no time") << ""
                                 << "";
    }
    void timeLabelsFollowTheDay()
    {
        QFETCH(QString, sent);
        QFETCH(QString, label);
        // The current time is passed in, so the labels do not depend on when the test runs.
        const QDateTime now = Instant::fromUtc(2026, 3, 15, 9, 0).toDateTime();
        QCOMPARE(topics::timeLabel(Instant::parse(sent), now), label);
    }
};

// Runs on a core application, with no display needed. The test class is declared in a .cpp, so its
// generated moc code has to be included below.
QTEST_GUILESS_MAIN(GroupsRulesTest)
#include "groups_rules_test.moc"
