/*
 * Checks organisation data at two levels: entities decoded from and encoded to literal JSON, and
 * the tenant repository talking to a local dev server. init() rebuilds storage, clock, cache,
 * client and repository before each test and gives the client Ann's token. A repository test then
 * seeds organisations, scripts answers or stores ids, makes its call through run() and looks at
 * the value or the error that comes back. Functions ending in _data supply the rows for the test
 * of the same name.
 */
#include "app/core/api/api_exception.h"
#include "app/core/api/dio_client.h"
#include "app/core/storage/cache_service.h"
#include "app/core/testing/dev_server.h"
#include "app/core/testing/fake_clock.h"
#include "app/core/testing/rest_client_fixture.h"
#include "app/core/testing/storage_fixture.h"
#include "app/core/testing/wait.h"
#include "app/core/utils/json_reader.h"
#include "app/core/utils/ordered_json.h"
#include "app/features/organizations/data/tenant_remote_data_source.h"
#include "app/features/organizations/data/tenant_repository_impl.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace zorva;
using namespace zorva::testing;
using namespace std::chrono_literals;

namespace {

// Text that does not parse, or whose top level is not an object, gives an empty object instead of
// an error. A typing slip in a literal therefore shows up as missing fields, and a row that
// expects a refusal would still pass.
QJsonObject objectOf(const QByteArray& json) { return QJsonDocument::fromJson(json).object(); }

// Turns a missing role into the word "none", so that a plain text column can express both a role
// and its absence.
QString roleText(const std::optional<TenantRole>& role)
{
    return role ? tenantRoleText(*role) : QStringLiteral("none");
}

}  // namespace

class OrganizationsDataTest : public QObject {
    Q_OBJECT

    DevServer server_;
    // The order of these members matters: they are destroyed from the bottom up, so the repository
    // goes before the cache and client it uses, and the cache before the storage and clock it was
    // built on.
    std::unique_ptr<FakeClock> clock_;
    std::unique_ptr<StorageFixture> storage_;
    std::unique_ptr<CacheService> cache_;
    std::unique_ptr<RestClientFixture> rest_;
    std::unique_ptr<TenantRepositoryImpl> repository_;
    DevServer::Tokens ann_;

    // The keys of members are user ids and the values are role names. With an empty id the key is
    // left out of the request, and the id is taken from the server's answer; callers should use
    // the returned id in either case.
    QString seedTenant(const QJsonObject& members, const QString& id = {}, const QString& kyb = "UNVERIFIED")
    {
        QJsonObject body{{"name", "Acme"}, {"members", members}, {"kybStatus", kyb}};
        if (!id.isEmpty())
            body.insert("id", id);
        return server_.request("POST", "/__test__/tenant/seed", body).json().value("id").toString();
    }

private slots:
    // The server starts once for the whole run and is only reset between tests. If it cannot
    // start, the failed check here keeps the test functions from running.
    void initTestCase() { QVERIFY2(server_.start(), qPrintable(server_.errorString())); }

    void init()
    {
        server_.reset();
        // The users of the old storage and clock are dropped before those are replaced; otherwise
        // the assignments below would destroy objects that a living cache, client or repository
        // still refers to.
        repository_.reset();
        rest_.reset();
        cache_.reset();
        storage_ = std::make_unique<StorageFixture>();
        clock_ = std::make_unique<FakeClock>();
        cache_ = std::make_unique<CacheService>(storage_->boxes, *clock_);
        // The cache is opened to completion before the repository gets it.
        QCoro::waitFor(cache_->init());
        rest_ = std::make_unique<RestClientFixture>(server_.baseUrl().toString(), *clock_);
        repository_ = std::make_unique<TenantRepositoryImpl>(std::make_shared<TenantRemoteDataSource>(*rest_->dio),
                                                             *cache_, *storage_->secure);
        ann_ = server_.mintTokens({}, {{"firstName", "Ann"}, {"email", "ann@zorva.local"}});
        // Only the client receives Ann's token. Nothing is written to secure storage here, so a
        // test that needs a stored token or user id has to save it itself.
        rest_->tokens->access = ann_.accessToken;
    }

    void decodesRecordsStrictly_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("valid");
        // Only id and name are required; the other fields may be absent.
        QTest::newRow("smallest") << QByteArray(R"({"id":"t","name":"N"})") << true;
        QTest::newRow("complete") << QByteArray(R"({"id":"t","name":"N","description":"d","logoUrl":null,
            "website":"w","email":"e","phone":"p","address":"a","kybStatus":"PENDING","myRole":"OPERATOR",
            "members":[{"id":"m","email":"","firstName":null,"role":"VIEWER","userId":"u"}]})")
                                  << true;
        // A null list is accepted, whereas an object in the same place is refused further down.
        QTest::newRow("members null") << QByteArray(R"({"id":"t","name":"N","members":null})") << true;
        QTest::newRow("no id") << QByteArray(R"({"name":"N"})") << false;
        QTest::newRow("name a number") << QByteArray(R"({"id":"t","name":5})") << false;
        // An unknown status is an error and does not fall back to the default, although a missing
        // status is allowed.
        QTest::newRow("kybStatus unknown") << QByteArray(R"({"id":"t","name":"N","kybStatus":"DONE"})") << false;
        QTest::newRow("myRole unknown") << QByteArray(R"({"id":"t","name":"N","myRole":"KING"})") << false;
        QTest::newRow("members an object") << QByteArray(R"({"id":"t","name":"N","members":{}})") << false;
        QTest::newRow("member a text") << QByteArray(R"({"id":"t","name":"N","members":["m"]})") << false;
        QTest::newRow("member without role")
            << QByteArray(R"({"id":"t","name":"N","members":[{"id":"m","email":"e"}]})") << false;
        // The email key must be present in a member, but its text may be empty, as in the
        // "complete" row.
        QTest::newRow("member without email")
            << QByteArray(R"({"id":"t","name":"N","members":[{"id":"m","role":"ADMIN"}]})") << false;
        QTest::newRow("member userId a number")
            << QByteArray(R"({"id":"t","name":"N","members":[{"id":"m","email":"","role":"ADMIN","userId":5}]})")
            << false;
    }
    void decodesRecordsStrictly()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, valid);
        if (!valid) {
            // Refusal must take the form of JsonDecodeError; another exception type fails the row.
            QVERIFY_THROWS_EXCEPTION(JsonDecodeError, TenantEntity::fromJson(objectOf(json)));
            return;
        }
        const TenantEntity tenant = TenantEntity::fromJson(objectOf(json));
        // Encoding writes every key and reads back to an equal record.
        const QJsonObject written = QJsonDocument::fromJson(tenant.toJson().toJson()).object();
        // The eleven keys are id, name, description, logoUrl, website, email, phone, address,
        // kybStatus, myRole and members. The "smallest" row has two of them on input and still
        // writes eleven.
        QCOMPARE(written.keys().size(), 11);
        QCOMPARE(TenantEntity::fromJson(written), tenant);
        // Equal records must have equal hashes, or lookups in hashed containers would miss them.
        QCOMPARE(qHash(TenantEntity::fromJson(written)), qHash(tenant));
    }

    // What an invitation offers: the inviter's name from first and last name, else none (the
    // address still known); a role outside the four, or no organisation name, is refused.
    void decodesInvitations_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("inviter");  // "!" : refused
        // The expected text is name and address joined by a bar. Here " Ann " is trimmed and
        // joined to "Lee" with one space, giving "Ann Lee|a@x".
        QTest::newRow("named inviter") << QByteArray(
            R"({"tenantId":"t","tenantName":"N","role":"ADMIN","inviter":{"id":"u","email":"a@x","firstName":" Ann ","lastName":"Lee"}})")
                                       << "Ann Lee|a@x";
        // A null first name and an empty last name count as no name at all, not as an empty one,
        // hence the dash.
        QTest::newRow("inviter without a name") << QByteArray(
            R"({"tenantId":"t","tenantName":"N","role":"VIEWER","inviter":{"id":"u","email":"a@x","firstName":null,"lastName":""}})")
                                                << "-|a@x";
        QTest::newRow("nobody sent it") << QByteArray(
            R"({"tenantId":"t","tenantName":"N","role":"VIEWER","inviter":null})")
                                        << "-|-";
        QTest::newRow("unknown role") << QByteArray(R"({"tenantId":"t","tenantName":"N","role":"KING"})") << "!";
        QTest::newRow("no organisation name") << QByteArray(R"({"tenantId":"t","role":"ADMIN"})") << "!";
        // A null inviter is accepted in the row for an invitation nobody sent, but an inviter of
        // the wrong type is refused.
        QTest::newRow("inviter a text") << QByteArray(
            R"({"tenantId":"t","tenantName":"N","role":"ADMIN","inviter":"Ann"})")
                                        << "!";
    }
    void decodesInvitations()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, inviter);
        if (inviter == "!") {
            QVERIFY_THROWS_EXCEPTION(JsonDecodeError, TenantInvitationEntity::fromJson(objectOf(json)));
            return;
        }
        const TenantInvitationEntity invitation = TenantInvitationEntity::fromJson(objectOf(json));
        // The dash stands for an absent value, so a name that was wrongly decoded as empty text
        // would give "|a@x" and fail against "-|a@x".
        QCOMPARE(invitation.inviterName.value_or("-") + "|" + invitation.inviterEmail.value_or("-"), inviter);
    }

    void writesTextForms()
    {
        const TenantEntity tenant = TenantEntity::fromJson(objectOf(R"({"id":"t","name":"N","myRole":"ADMIN",
            "members":[{"id":"m","email":"a@b","lastName":"L","role":"OWNER"}]})"));
        // Pins the whole text form, including absent fields printed as null and members printed in
        // full. A new field or a changed order has to be reflected here.
        QCOMPARE(tenant.toString(),
                 QStringLiteral("TenantEntity(id: t, name: N, description: null, logoUrl: null, website: null, "
                                "email: null, phone: null, address: null, kybStatus: KybStatus.none, "
                                "myRole: TenantRole.admin, members: [TenantMemberEntity(id: m, email: a@b, "
                                "firstName: null, lastName: L, role: TenantRole.owner, userId: null)])"));
        const QJsonObject written = QJsonDocument::fromJson(tenant.toJson().toJson()).object();
        // The input has no kybStatus; it decodes to KybStatus::None, which is written back as
        // "UNVERIFIED".
        QCOMPARE(written.value("kybStatus").toString(), QStringLiteral("UNVERIFIED"));
        // isNull() is false for a missing key, so this also proves that userId is written
        // explicitly as null.
        QVERIFY(written.value("members").toArray()[0].toObject().value("userId").isNull());
        TenantEntity other = tenant;
        // Changes only a role inside the copied member list, to show that comparison reaches into
        // the members.
        other.members[0].role = TenantRole::Admin;
        QVERIFY(other != tenant);
    }

    void mapsServerObjects_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QString>("me");  // empty: mapped without a current user
        QTest::addColumn<QString>("myRole");
        QTest::addColumn<QString>("email");
        QTest::newRow("role alone") << QByteArray(R"({"id":"t","name":"N","role":"ADMIN"})") << QString()
                                    << "TenantRole.admin"
                                    << "none";
        // When both keys are present, myRole decides: VIEWER is kept and ADMIN is ignored.
        QTest::newRow("myRole kept over role")
            << QByteArray(R"({"id":"t","name":"N","role":"ADMIN","myRole":"VIEWER"})") << QString()
            << "TenantRole.viewer"
            << "none";
        // The same object serves two rows. With "u1" as the current user, the member row m1 gives
        // OWNER and overrides the top-level VIEWER; without a current user the members are not
        // consulted and VIEWER stands.
        const QByteArray detail = R"({"id":"t","name":"N","role":"VIEWER","members":[
            {"id":"m1","role":"OWNER","user":{"id":"u1","email":"o@x"}},
            {"id":"m2","role":"ADMIN","user":{"id":"u2","email":"a@x"}}]})";
        QTest::newRow("own member row wins in a detail") << detail << "u1"
                                                         << "TenantRole.owner"
                                                         << "none";
        QTest::newRow("list ignores the members") << detail << QString() << "TenantRole.viewer"
                                                  << "none";
        // User u1 appears twice, first as ADMIN and then as OPERATOR, and the later row decides. A
        // search that stopped at the first match would fail here.
        QTest::newRow("last matching member wins")
            << QByteArray(R"({"id":"t","name":"N","members":[{"id":"m1","role":"ADMIN","user":{"id":"u1"}},
                {"id":"m2","role":"OPERATOR","user":{"id":"u1"}}]})")
            << "u1"
            << "TenantRole.operator"
            << "none";
        QTest::newRow("no role anywhere") << QByteArray(R"({"id":"t","name":"N"})") << "u9"
                                          << "none"
                                          << "none";
        // The server's own email and phone keys are not carried over, so both end up absent.
        QTest::newRow("server email without contactEmail")
            << QByteArray(R"({"id":"t","name":"N","email":"x@y","phone":"1"})") << QString() << "none"
            << "none";
        // The entity's email comes from contactEmail: "c@y" is taken and "x@y" is dropped.
        QTest::newRow("contactEmail renamed")
            << QByteArray(R"({"id":"t","name":"N","contactEmail":"c@y","email":"x@y"})") << QString() << "none"
            << "c@y";
    }
    void mapsServerObjects()
    {
        QFETCH(QByteArray, raw);
        QFETCH(QString, me);
        QFETCH(QString, myRole);
        QFETCH(QString, email);
        const QJsonObject source = objectOf(raw);
        // An empty optional means that there is no current user, as when a list is mapped; it is
        // different from an optional holding empty text.
        std::optional<QJsonValue> current;
        if (!me.isEmpty())
            current = QJsonValue(me);
        const TenantEntity tenant = TenantEntity::fromJson(TenantRepositoryImpl::mapTenant(source, current));
        QCOMPARE(roleText(tenant.myRole), myRole);
        QCOMPARE(tenant.email.value_or("none"), email);
        // Holds for each row, and has weight in the one whose raw object contains a phone.
        QVERIFY(!tenant.phone);
        QCOMPARE(objectOf(raw), source);  // the raw object is left as it was
    }

    void flattensMembers()
    {
        const QJsonObject raw = objectOf(R"({"id":"t","name":"N","kybStatus":null,"members":[
            {"id":"m1","role":"ADMIN","user":{"id":"u1","firstName":"F"}},
            {"id":"m2","role":"VIEWER","user":{"id":"u2","email":null,"lastName":"L"}}]})");
        // The current user is the number 5, which matches neither member, so this part looks only
        // at how the nested user objects are flattened.
        const TenantEntity tenant = TenantEntity::fromJson(TenantRepositoryImpl::mapTenant(raw, QJsonValue(5)));
        QCOMPARE(tenant.kybStatus, KybStatus::None);
        QCOMPARE(tenant.members.size(), 2);
        QCOMPARE(tenant.members[0].id, QStringLiteral("m1"));
        QCOMPARE(tenant.members[0].userId, std::optional<QString>("u1"));
        // The first member's user has no email key. The mapping supplies empty text, without which
        // strict decoding would refuse the member.
        QCOMPARE(tenant.members[0].email, QString());
        QCOMPARE(tenant.members[0].firstName, std::optional<QString>("F"));
        QCOMPARE(tenant.members[1].lastName, std::optional<QString>("L"));
        // A numeric id never equals a text id.
        const QJsonObject numeric = objectOf(R"({"id":"t","name":"N","members":[
            {"id":"m1","role":"OWNER","user":{"id":"5"}}]})");
        QVERIFY(!TenantEntity::fromJson(TenantRepositoryImpl::mapTenant(numeric, QJsonValue(5))).myRole);
    }

    void findsTheCurrentUser_data()
    {
        QTest::addColumn<QString>("storedId");
        QTest::addColumn<QString>("accessToken");
        QTest::addColumn<QString>("expected");  // empty: none
        // A stored id takes precedence even though the token names another subject.
        QTest::newRow("stored id first") << "stored" << tokenOf("from-token") << "stored";
        QTest::newRow("token subject") << QString() << tokenOf("from-token") << "from-token";
        QTest::newRow("no token") << QString() << QString() << QString();
        // A token needs three parts separated by dots. This row and the ones after it each break a
        // different step of reading the subject, and each must end in no user instead of an error.
        QTest::newRow("two parts") << QString() << "a.b" << QString();
        QTest::newRow("payload not base64url") << QString() << "a.!!!.c" << QString();
        // The middle part decodes properly to the text hello, so the failure comes only when that
        // text is parsed as JSON.
        const QString notJson = QStringLiteral("a.")
            + QString::fromLatin1(QByteArray("hello").toBase64(QByteArray::Base64UrlEncoding)) + ".c";
        QTest::newRow("payload not JSON") << QString() << notJson << QString();
        // The payload is a proper JSON object, but a numeric sub is not converted to the text "5";
        // it counts as no subject.
        const QString numericSub =
            QStringLiteral("a.")
            + QString::fromLatin1(
                QByteArray(R"({"sub":5})").toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals))
            + ".c";
        QTest::newRow("sub a number") << QString() << numericSub << QString();
    }
    void findsTheCurrentUser()
    {
        QFETCH(QString, storedId);
        QFETCH(QString, accessToken);
        QFETCH(QString, expected);
        // Empty columns are not saved at all, so those rows run with the value missing from
        // storage, not stored as empty text.
        if (!accessToken.isEmpty())
            QCoro::waitFor(storage_->secure->saveTokens(accessToken, "refresh"));
        if (!storedId.isEmpty())
            QCoro::waitFor(storage_->secure->saveUserId(storedId));
        const std::optional<QString> found = QCoro::waitFor(repository_->currentUserId());
        QCOMPARE(found.value_or(QString()), expected);
        // A subject read from the token is kept as the user id.
        QCOMPARE(QCoro::waitFor(storage_->secure->getUserId()).value_or(QString()), expected);
    }

    // Follows one detail request from the stored token to the mapped role. No user id is stored,
    // so the repository has to take Bob's id from the token's subject and find his member row.
    void detailMapsOwnRoleFromTokenSubject()
    {
        const DevServer::Tokens bob = server_.mintTokens({}, {{"firstName", "Bob"}});
        // The id contains a slash, a space and a question mark on purpose, for the path check at
        // the end.
        const QString id = seedTenant({{ann_.userId, "OWNER"}, {bob.userId, "ADMIN"}}, "org/1 ?");
        // Two tokens are in play: the one in secure storage tells the repository who the user is,
        // and the one in the client authorises the request. Both must belong to Bob, or the role
        // would be looked up for somebody else.
        QCoro::waitFor(storage_->secure->saveTokens(tokenOf(bob.userId), "refresh"));
        rest_->tokens->access = bob.accessToken;
        const auto out = run(repository_->getTenant(id), clock_.get());
        QVERIFY(!out.error);
        QCOMPARE(out.value->myRole, std::optional<TenantRole>(TenantRole::Admin));
        QCOMPARE(out.value->members.size(), 2);
        QVERIFY(std::any_of(out.value->members.begin(), out.value->members.end(),
                            [&](const TenantMemberEntity& m) { return m.userId == ann_.userId; }));
        const QJsonArray journal = server_.journal();
        // The slash becomes %2F, the space %20 and the question mark %3F. Unescaped, the slash
        // would split the id into two path segments and the question mark would start a query. The
        // check reads the last journal entry, so no other request may follow getTenant().
        QCOMPARE(journal.last().toObject().value("rawPath").toString(), QStringLiteral("/tenant/org%2F1%20%3F"));
    }

    void listFallsBackToTheCacheAtAnyAge()
    {
        seedTenant({{ann_.userId, "VIEWER"}});
        // This successful call fills the cache that the second call depends on.
        const auto fresh = run(repository_->getMyTenants(), clock_.get());
        QVERIFY(!fresh.error);
        QCOMPARE(fresh.value->size(), 1);
        // Moves the clock 400 days ahead, so an age limit shorter than that on the fallback would
        // make the second call fail.
        clock_->advance(std::chrono::hours(24 * 400));
        server_.scriptAnswer("/tenant", 503, QJsonObject{{"message", "Down for maintenance"}}, 1, "GET");
        const auto cached = run(repository_->getMyTenants(), clock_.get());
        QVERIFY(!cached.error);
        // The cached answer equals the fresh one, own role included, and the server's 503 does not
        // show in the result.
        QCOMPARE(*cached.value, *fresh.value);
        QCOMPARE(cached.value->first().myRole, std::optional<TenantRole>(TenantRole::Viewer));
    }

    // The counterpart of the previous test: init() has built a new cache and no list was loaded,
    // so there is nothing to fall back on and the server's message has to reach the caller.
    void listFailureWithoutCachePassesOn()
    {
        server_.scriptAnswer("/tenant", 503, QJsonObject{{"message", "Down for maintenance"}}, 1, "GET");
        const auto out = run(repository_->getMyTenants(), clock_.get());
        QCOMPARE(out.errorAs<ApiException>()->message(), QStringLiteral("Down for maintenance"));
    }

    // The status "X" makes decoding fail, yet the list is already in the cache with its one entry.
    // This fixes the order in the repository: store the answer first, decode it second. Decoding
    // first would leave the cache without the list.
    void undecodableListIsCachedBeforeItFails()
    {
        server_.scriptAnswer("/tenant", 200, QJsonArray{QJsonObject{{"id", "t"}, {"name", "N"}, {"kybStatus", "X"}}}, 1,
                             "GET");
        const auto out = run(repository_->getMyTenants(), clock_.get());
        QVERIFY(out.errorAs<JsonDecodeError>());
        QCOMPARE(cache_->getTenants()->size(), 1);
    }

    void startKybReadsTheAddress_data()
    {
        QTest::addColumn<QJsonValue>("answer");
        QTest::addColumn<QString>("url");  // "!" for a failure
        QTest::newRow("address") << QJsonValue(QJsonObject{{"webSdkUrl", "https://v/x"}}) << "https://v/x";
        // A missing or null address is a success with empty text, so a caller has to check for
        // emptiness as well as for errors.
        QTest::newRow("missing") << QJsonValue(QJsonObject{}) << "";
        QTest::newRow("null") << QJsonValue(QJsonObject{{"webSdkUrl", QJsonValue::Null}}) << "";
        // A value of the wrong type is a decoding failure, and so is an answer that is not an
        // object.
        QTest::newRow("a number") << QJsonValue(QJsonObject{{"webSdkUrl", 3}}) << "!";
        QTest::newRow("not an object") << QJsonValue(QJsonArray{}) << "!";
    }
    void startKybReadsTheAddress()
    {
        QFETCH(QJsonValue, answer);
        QFETCH(QString, url);
        const QString id = seedTenant({{ann_.userId, "OWNER"}});
        // The scripted path includes the seeded id, so the answer is meant for this organisation's
        // start call alone.
        server_.scriptAnswer("/tenant/" + id + "/kyb/start", 200, answer);
        const auto out = run(repository_->startKyb(id), clock_.get());
        if (url == "!") {
            QVERIFY(out.errorAs<JsonDecodeError>());
            return;
        }
        QCOMPARE(*out.value, url);
    }
};

// Runs without a GUI application object but still with a core one, whose event loop the waits on
// coroutines need. The moc file is included below because the Q_OBJECT class is defined in this
// source file.
QTEST_GUILESS_MAIN(OrganizationsDataTest)
#include "organizations_data_test.moc"
