// The mail records as the server sends them, and the mail calls as they reach the dev server.
#include "app/core/api/api_exception.h"
#include "app/core/testing/dev_server.h"
#include "app/core/testing/fake_clock.h"
#include "app/core/testing/rest_client_fixture.h"
#include "app/core/utils/json_reader.h"
#include "app/features/mail/data/mail_remote_data_source.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace zorva;
using namespace zorva::testing;

namespace {

// Text that does not parse, or is not an object, comes out as an empty object, so a typing slip in
// a fixture behaves like "{}".
QJsonValue mailJson(const char* text) { return QJsonDocument::fromJson(QByteArray(text)).object(); }

// The fields of a decoded record as texts, so that one table covers every record type.
QVariantMap decodeMail(const QString& kind, const QJsonValue& json, const Instant& now)
{
    // Instants are compared as UTC text, so a date given with a zone offset has one expected form;
    // an absent one reads "none".
    auto date = [](const std::optional<Instant>& i) { return i ? i->toUtc().toIsoString() : QStringLiteral("none"); };
    if (kind == u"account") {
        const MailAccountEntity a = MailAccountEntity::fromJson(json);
        return {{"address", a.address},
                {"host", a.clientSettings ? a.clientSettings->host : QStringLiteral("none")},
                {"imapPort", a.clientSettings ? QString::number(a.clientSettings->imapPort) : QString()}};
    }
    if (kind == u"availability") {
        const MailAvailabilityEntity a = MailAvailabilityEntity::fromJson(json);
        return {{"localpart", a.localpart}, {"available", a.available}, {"reason", a.reason.value_or("none")}};
    }
    if (kind == u"password") {
        const MailAppPasswordEntity p = MailAppPasswordEntity::fromJson(json);
        return {{"id", p.id},
                {"label", p.label},
                {"createdAt", date(p.createdAt)},
                {"password", p.password.value_or("none")}};
    }
    if (kind == u"folder") {
        const MailFolderEntity f = MailFolderEntity::fromJson(json);
        // The counts are cast to qlonglong so that the variant holds the same type as the expected
        // values in the table.
        return {{"path", f.path},
                {"role", f.role},
                {"name", f.name},
                {"total", qlonglong(f.total)},
                {"unseen", qlonglong(f.unseen)}};
    }
    if (kind == u"item") {
        // Items and messages take the current time as an argument because it stands in for a date
        // that is missing or unreadable.
        const MailListItemEntity i = MailListItemEntity::fromJson(json, now);
        return {{"uid", qlonglong(i.uid)}, {"from", i.from}, {"date", date(i.date)}, {"seen", i.seen}};
    }
    // Any kind not matched above is decoded as a message, so a misspelled kind in a table row ends
    // up here too.
    const MailMessageEntity m = MailMessageEntity::fromJson(json, now);
    QStringList names;
    for (const MailAttachmentEntity& a : m.attachments)
        names << QString::number(a.index) + QLatin1Char(':') + a.filename;
    return {{"subject", m.subject},
            {"date", date(m.date)},
            {"messageId", m.messageId.value_or("none")},
            {"attachments", names.join(',')},
            {"text", m.text}};
}

// What a call failed with: "" when it succeeded, "decode", or "api <status> <code>". QCoro's
// waitFor does not carry an exception out, so the call is settled inside a coroutine.
template <typename T> QString mailFailureOf(QCoro::Task<T> task)
{
    // The task is passed as a parameter, not captured: a coroutine keeps its parameters in its own
    // frame, while captures live in the lambda object.
    auto run = [](QCoro::Task<T> t) -> QCoro::Task<QString> {
        try {
            co_await std::move(t);
        } catch (const ApiException& e) {
            // The code is read from the error's data when there is any. Without one the text would
            // end in a space, which trimmed() removes, so a bare 404 reads "api 404".
            const QString code = e.data() ? e.data()->value(QStringLiteral("code")).toString() : QString();
            co_return QStringLiteral("api %1 %2").arg(e.statusCode().value_or(0)).arg(code).trimmed();
        } catch (const JsonDecodeError&) {
            co_return QStringLiteral("decode");
        }
        co_return QString();
    };
    return QCoro::waitFor(run(std::move(task)));
}

}  // namespace

// Runs the mail data source against a DevServer that is started once for all tests. Qt calls
// init() before every test function and every data row, so each starts from a reset server, newly
// minted tokens and a new client. Tests then check two sides: what the data source returned, and
// what the server wrote in its journal.
class MailDataTest : public QObject {
    Q_OBJECT

    FakeClock clock_{Instant::fromUtc(2026, 3, 7, 9, 5)};
    DevServer server_;
    // mail_ is built from rest_->dio, and being declared after rest_ it is destroyed before it.
    std::unique_ptr<RestClientFixture> rest_;
    std::unique_ptr<MailRemoteDataSource> mail_;
    DevServer::Tokens user_;

    // Gives the newest journal entry for a path without its query. With no entry the result is an
    // empty object, so a request that was not sent shows up as a mismatch in the fields compared.
    QJsonObject lastRequest(const QString& path)
    {
        const QJsonArray entries = server_.journal(path);
        return entries.isEmpty() ? QJsonObject() : entries.last().toObject();
    }

    // The order of the body's keys is taken from the journal's own list, since a QJsonObject sorts
    // its keys and would lose the order in which they were sent.
    QStringList keysOf(const QJsonObject& entry)
    {
        QStringList keys;
        for (const QJsonValue& k : entry.value("keys").toArray())
            keys << k.toString();
        return keys;
    }

private slots:
    void initTestCase() { QVERIFY2(server_.start(), qPrintable(server_.errorString())); }

    void init()
    {
        server_.reset();
        rest_ = std::make_unique<RestClientFixture>(server_.baseUrl().toString(), clock_);
        // Tokens are minted after the reset, so the user belongs to the server state the test will
        // work with.
        user_ = server_.mintTokens();
        rest_->tokens->access = user_.accessToken;
        mail_ = std::make_unique<MailRemoteDataSource>(rest_->dio, clock_);
    }

    void decodesRecords_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QVariant>("expected");  // invalid: decoding fails
        // Rows that expect a failure still name a field, but it is not read: decoding has to throw
        // before there is anything to look up.
        const QVariant fails;
        // The same moment as clock_, written as decodeMail() writes dates.
        const QString now = QStringLiteral("2026-03-07T09:05:00.000Z");
        QTest::newRow("folder without role or name")
            << "folder" << QByteArray(R"({"path":"Work"})") << "role" << QVariant("custom");
        QTest::newRow("folder named by its path")
            << "folder" << QByteArray(R"({"path":"Work"})") << "name" << QVariant("Work");
        QTest::newRow("numbers are truncated")
            << "folder" << QByteArray(R"({"path":"A","unseen":3.9})") << "unseen" << QVariant(qlonglong(3));
        QTest::newRow("folder without path") << "folder" << QByteArray(R"({"role":"inbox"})") << "path" << fails;
        QTest::newRow("item without date is now") << "item" << QByteArray(R"({"uid":1})") << "date" << QVariant(now);
        QTest::newRow("item with unreadable date is now")
            << "item" << QByteArray(R"({"uid":1,"date":"soon"})") << "date" << QVariant(now);
        // 03:04:05 at an offset of +02:00 is 01:04:05 in UTC.
        QTest::newRow("item date with zone") << "item" << QByteArray(R"({"uid":1,"date":"2026-01-02T03:04:05+02:00"})")
                                             << "date" << QVariant("2026-01-02T01:04:05.000Z");
        QTest::newRow("item without uid") << "item" << QByteArray(R"({"from":"a"})") << "uid" << fails;
        QTest::newRow("item seen of the wrong type")
            << "item" << QByteArray(R"({"uid":1,"seen":"yes"})") << "seen" << fails;
        QTest::newRow("message without uid fails though it is not kept")
            << "message" << QByteArray(R"({"subject":"s"})") << "subject" << fails;
        QTest::newRow("message uid of the wrong type")
            << "message" << QByteArray(R"({"uid":"7"})") << "subject" << fails;
        // Covers two rules at once: the index 2.7 is cut to 2, and a missing filename becomes
        // "attachment".
        QTest::newRow("attachment without filename")
            << "message" << QByteArray(R"({"uid":7,"attachments":[{"index":2.7}]})") << "attachments"
            << QVariant("2:attachment");
        QTest::newRow("attachment that is not an object")
            << "message" << QByteArray(R"({"uid":7,"attachments":[1]})") << "attachments" << fails;
        QTest::newRow("unkept attachment key of the wrong type")
            << "message" << QByteArray(R"({"uid":7,"attachments":[{"index":0,"size":"big"}]})") << "attachments"
            << fails;
        QTest::newRow("message html is never the text")
            << "message" << QByteArray(R"({"uid":7,"html":"<b>x</b>"})") << "text" << QVariant("");
        QTest::newRow("message without messageId")
            << "message" << QByteArray(R"({"uid":7})") << "messageId" << QVariant("none");
        const char* account = R"({"address":"a@z","localpart":"a","domain":"z","status":"active"})";
        QTest::newRow("account") << "account" << QByteArray(account) << "address" << QVariant("a@z");
        // Takes one key at a time out of a record that otherwise decodes, which shows that each of
        // the four is required by itself and not just as a group.
        for (const char* key : {"address", "localpart", "domain", "status"}) {
            QJsonObject broken = QJsonDocument::fromJson(account).object();
            broken.remove(QLatin1String(key));
            QTest::addRow("account without %s", key)
                << "account" << QJsonDocument(broken).toJson(QJsonDocument::Compact) << "address" << fails;
        }
        // The port is expected as text because decodeMail() turns it into a string, so that
        // accounts without settings can give an empty one.
        QTest::newRow("client settings") << "account"
                                         << QByteArray(R"({"address":"a@z","localpart":"a","domain":"z","status":"s",
                 "clientSettings":{"host":"h","imapPort":993,"smtpPort":465,"login":"a@z"}})")
                                         << "imapPort" << QVariant("993");
        // Settings that are present but incomplete fail the whole account; they are not dropped as
        // if they had been absent, which would give "none".
        QTest::newRow("client settings without a port")
            << "account" << QByteArray(R"({"address":"a@z","localpart":"a","domain":"z","status":"s",
                 "clientSettings":{"host":"h","smtpPort":465,"login":"a@z"}})")
            << "host" << fails;
        QTest::newRow("empty availability") << "availability" << QByteArray("{}") << "available" << QVariant(false);
        QTest::newRow("availability reason")
            << "availability" << QByteArray(R"({"reason":"TAKEN"})") << "reason" << QVariant("TAKEN");
        // A password's date that cannot be read stays absent, unlike an item's date, which falls
        // back to now.
        QTest::newRow("password with an empty date")
            << "password" << QByteArray(R"({"id":"p","createdAt":""})") << "createdAt" << QVariant("none");
        QTest::newRow("password with an unreadable date")
            << "password" << QByteArray(R"({"id":"p","createdAt":"yesterday"})") << "createdAt" << QVariant("none");
        QTest::newRow("password without id") << "password" << QByteArray(R"({"label":"x"})") << "label" << fails;
    }

    void decodesRecords()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, json);
        QFETCH(QString, field);
        QFETCH(QVariant, expected);
        const QJsonValue value = QJsonDocument::fromJson(json).object();
        // The expected failure is settled first, because calling decodeMail() outside the macro
        // would let the exception escape the test.
        if (!expected.isValid()) {
            QVERIFY_THROWS_EXCEPTION(JsonDecodeError, decodeMail(kind, value, clock_.now()));
            return;
        }
        const QVariantMap fields = decodeMail(kind, value, clock_.now());
        // A field name that decodeMail() does not produce gives an invalid variant, which cannot
        // equal the valid expected one, so a misspelled field fails the row.
        QCOMPARE(fields.value(field), expected);
    }

    // What each call sends: the path with its query (a folder as a form-style component), the body's
    // keys in order, optional keys only when given.
    void callsReachTheServerAsTheyShould()
    {
        // Seeds 30 messages and a second folder of two, whose name has a space and a slash to
        // exercise the escaping.
        server_.request("POST", "/__test__/mail/seed",
                        {{"userId", user_.userId},
                         {"count", 30},
                         {"folders", QJsonArray{QJsonObject{{"name", "My Box/2"}, {"count", 2}}}}});

        // Of the 30 messages the first page holds 25 and hands out the cursor 6. Passing 6 back
        // asks for uids below it, which brings the remaining five and no further cursor.
        const MailPage first = QCoro::waitFor(mail_->getMessages(QStringLiteral("INBOX"), std::nullopt));
        QCOMPARE(first.items.size(), 25);
        QCOMPARE(first.nextCursor, std::optional<std::int64_t>(6));
        const MailPage last = QCoro::waitFor(mail_->getMessages(QStringLiteral("INBOX"), 6));
        QCOMPARE(last.items.size(), 5);
        QCOMPARE(last.nextCursor, std::nullopt);
        QCOMPARE(lastRequest("/mail/messages").value("query").toString(), QStringLiteral("beforeUid=6&folder=INBOX"));

        const MailPage custom = QCoro::waitFor(mail_->getMessages(QStringLiteral("My Box/2"), std::nullopt));
        QCOMPARE(custom.items.size(), 2);
        // The raw path is compared because a decoded query would hide the escaping: the space must
        // travel as "+" and the slash as "%2F".
        QCOMPARE(lastRequest("/mail/messages").value("rawPath").toString(),
                 QStringLiteral("/mail/messages?folder=My+Box%2F2"));

        // Passing false selects the "unread" address. The uid and folder travel in the URL, and
        // the body stays an empty object.
        QCoro::waitFor(mail_->setSeen(2, false, QStringLiteral("My Box/2")));
        const QJsonObject unread = lastRequest("/mail/messages/2/unread");
        QCOMPARE(unread.value("rawPath").toString(), QStringLiteral("/mail/messages/2/unread?folder=My+Box%2F2"));
        // A request that was not sent would also give an empty body here; the raw path compared
        // just before rules that out.
        QCOMPARE(unread.value("body").toObject(), QJsonObject());

        // The first save returns uid 1, and the second passes it back as the draft to replace,
        // which adds replaceUid after the other keys.
        QCOMPARE(QCoro::waitFor(mail_->saveDraft("a@b", "s", "t", std::nullopt)), std::optional<std::int64_t>(1));
        QCOMPARE(keysOf(lastRequest("/mail/drafts")), QStringList({"to", "subject", "text"}));
        QCoro::waitFor(mail_->saveDraft("a@b", "s", "t", 1));
        QCOMPARE(keysOf(lastRequest("/mail/drafts")), QStringList({"to", "subject", "text", "replaceUid"}));

        // Neither an absent reply id nor an empty attachment list leaves a key in the body.
        // Sending shares its path with listing, so the journal must be read before the next call
        // to either.
        QCoro::waitFor(mail_->sendMessage("a@b", "s", " t ", std::nullopt, {}));
        QCOMPARE(keysOf(lastRequest("/mail/messages")), QStringList({"to", "subject", "text"}));
        // With both given, the optional keys follow the fixed ones in this order, and the quotes
        // in the subject must come through the JSON encoding unchanged.
        QCoro::waitFor(mail_->sendMessage("a@b", "s \"q\"", "t\n", QStringLiteral("<m@x>"),
                                          {MailOutgoingAttachment{QByteArray("aGk=").toBase64(), "x.txt"}}));
        const QJsonObject sent = lastRequest("/mail/messages");
        QCOMPARE(keysOf(sent), QStringList({"to", "subject", "text", "inReplyTo", "attachments"}));
        QCOMPARE(sent.value("body").toObject().value("subject").toString(), QStringLiteral("s \"q\""));
        QCOMPARE(sent.value("body").toObject().value("attachments").toArray().first().toObject().keys().size(), 2);

        const MailAppPasswordEntity created = QCoro::waitFor(mail_->createAppPassword(QStringLiteral("Laptop")));
        // The password itself is present only in the answer to its creation; the listing below
        // returns the same entry without it.
        QVERIFY(created.password && !created.password->isEmpty());
        const QList<MailAppPasswordEntity> listed = QCoro::waitFor(mail_->listAppPasswords());
        QCOMPARE(listed.size(), 1);
        QCOMPARE(listed.first().password, std::nullopt);
        // Revoking uses the id from the creation answer, and the empty list afterwards shows that
        // this id names the listed entry.
        QCoro::waitFor(mail_->revokeAppPassword(created.id));
        QVERIFY(QCoro::waitFor(mail_->listAppPasswords()).isEmpty());
    }

    // A deleted message is not lost: it waits in Trash (read again from there, unread if it was),
    // and only a delete in Trash removes it.
    void aDeletedMessageGoesToTrashAndLeavesOnlyFromThere()
    {
        server_.request("POST", "/__test__/mail/account", {{"userId", user_.userId}, {"hasMailbox", true}});
        // The message is delivered unread, and its uid is taken from the server's answer instead
        // of being assumed.
        const qint64 uid = server_
                               .request("POST", "/__test__/mail/deliver",
                                        {{"userId", user_.userId},
                                         {"subject", "Quarterly figures"},
                                         {"text", "See the table."},
                                         {"seen", false}})
                               .json()
                               .value("uid")
                               .toInteger();
        // Sends a new request on every call, so each check sees the folder as it is after the step
        // before it.
        const auto folder = [this](const QString& path) {
            return QCoro::waitFor(mail_->getMessages(path, std::nullopt)).items;
        };

        QCoro::waitFor(mail_->deleteMessage(uid, QStringLiteral("INBOX")));
        QVERIFY(folder(QStringLiteral("INBOX")).isEmpty());
        const QList<MailListItemEntity> trash = folder(QStringLiteral("Trash"));
        QCOMPARE(trash.size(), 1);
        QCOMPARE(trash.first().subject, QStringLiteral("Quarterly figures"));
        QVERIFY(!trash.first().seen);
        // From here on the uid comes from the Trash listing, so the test does not depend on the
        // message keeping its INBOX uid after the move.
        const MailMessageEntity kept = QCoro::waitFor(mail_->getMessage(trash.first().uid, QStringLiteral("Trash")));
        QCOMPARE(kept.text, QStringLiteral("See the table."));

        QCoro::waitFor(mail_->deleteMessage(trash.first().uid, QStringLiteral("Trash")));
        QVERIFY(folder(QStringLiteral("Trash")).isEmpty());
        // INBOX is checked again so that a delete in Trash that put the message back would be
        // noticed.
        QVERIFY(folder(QStringLiteral("INBOX")).isEmpty());
    }

    void idsEnterPathsEscaped()
    {
        server_.request("POST", "/__test__/mail/account", {{"userId", user_.userId}, {"hasMailbox", true}});
        // The id has to stay a single path segment. Left unescaped, its slashes would split it and
        // the request would name a different path; escaped, it is merely an unknown id and gets a
        // 404.
        QCOMPARE(mailFailureOf(mail_->revokeAppPassword(QStringLiteral("../x/y"))), QStringLiteral("api 404"));
        // The whole journal is read here, not one path's entries, because the path itself is what
        // is being tested.
        QCOMPARE(server_.journal().last().toObject().value("rawPath").toString(),
                 QStringLiteral("/mail/app-passwords/..%2Fx%2Fy"));
        // A raw "&" would end the folder value and start another parameter, so "a&b=c" has to
        // arrive as "a%26b%3Dc".
        QCOMPARE(mailFailureOf(mail_->downloadAttachment(1, 0, QStringLiteral("a&b=c"))), QStringLiteral("api 404"));
        QCOMPARE(server_.journal().last().toObject().value("rawPath").toString(),
                 QStringLiteral("/mail/messages/1/attachments/0?folder=a%26b%3Dc"));
    }

    // A missing or null count reads as zero, and a fraction is cut, not rounded: 3.9 gives 3.
    void unreadCountReadsUnseen_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<qlonglong>("count");
        QTest::newRow("missing") << QByteArray("{}") << 0LL;
        QTest::newRow("null") << QByteArray(R"({"unseen":null})") << 0LL;
        QTest::newRow("fraction") << QByteArray(R"({"unseen":3.9})") << 3LL;
    }

    void unreadCountReadsUnseen()
    {
        QFETCH(QByteArray, answer);
        QFETCH(qlonglong, count);
        // The answer must be scripted before the call, since it replaces what the server would
        // reply on that path.
        server_.scriptAnswer("/mail/unread-count", 200, mailJson(answer.constData()));
        QCOMPARE(QCoro::waitFor(mail_->getUnreadCount()), count);
    }

    void answersOfTheWrongShapeFail()
    {
        // Not every odd shape is an error: null items read as an empty page without a cursor,
        // while an object in place of the password list fails to decode.
        server_.scriptAnswer("/mail/messages", 200, mailJson(R"({"items":null})"));
        const MailPage page = QCoro::waitFor(mail_->getMessages(QStringLiteral("INBOX"), std::nullopt));
        QVERIFY(page.items.isEmpty());
        QCOMPARE(page.nextCursor, std::nullopt);
        server_.scriptAnswer("/mail/app-passwords", 200, mailJson(R"({"id":"p"})"));
        QCOMPARE(mailFailureOf(mail_->listAppPasswords()), QStringLiteral("decode"));
    }

    void missingMailboxIsNamed()
    {
        // init() mints tokens but sets up no mailbox, so the server answers 404, and the code in
        // its data must reach the caller along with the status.
        QCOMPARE(mailFailureOf(mail_->getAccount()), QStringLiteral("api 404 mail_account_not_found"));
    }
};

// Runs with a QCoreApplication and no GUI, which still provides the event loop that waitFor()
// needs. The moc file is included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(MailDataTest)
#include "mail_data_test.moc"
