// The road of an organisation invitation through the app: the link reaches the deep-link handler,
// the router's sign-in redirect decides, the invite screen posts the acceptance and the list shows
// the organisation, against the dev server.

#include "app/core/api/dio_client.h"
#include "app/core/di/service_locator.h"
#include "app/core/router/app_router.h"
#include "app/core/storage/cache_service.h"
#include "app/core/storage/secure/secure_storage_service.h"
#include "app/core/testing/dev_server.h"
#include "app/core/testing/storage_fixture.h"
#include "app/core/theme/loading_button.h"
#include "app/core/theme/transient_bar.h"
#include "app/features/auth/presentation/screens/login_screen.h"
#include "app/features/oauth/testing/consent_road_app.h"
#include "app/features/organizations/data/tenant_remote_data_source.h"
#include "app/features/organizations/data/tenant_repository_impl.h"
#include "app/features/organizations/presentation/invite_screen.h"
#include "app/features/organizations/presentation/organization_list_screen.h"
#include "app/features/organizations/presentation/tenant_bloc.h"

#include <QJsonArray>
#include <QTest>

using namespace zorva;
using namespace zorva::testing;

// Drives the app against a test server, from an opened invitation link to the page it ends on. For
// each test init() builds a new storage fixture, app, cache and repository, and seeds an
// organisation with one open invitation. A test then calls startSignedIn() with a link, waits for
// the expected page with the polling QTRY_ macros, and reads the server's journal to see which
// requests were sent. Members hold what init() made, so the tests share no app between them.
class OrganizationsRoadTest : public QObject {
    Q_OBJECT

    DevServer server_;
    std::unique_ptr<StorageFixture> storage_;
    std::unique_ptr<CacheService> cache_;
    std::unique_ptr<ConsentRoadApp> app_;
    DevServer::Tokens ann_;
    QString tenantId_;

    // Null while another kind of page is current, so QTRY_VERIFY can poll it until the router has
    // arrived.
    template <typename Screen> Screen* page() const { return qobject_cast<Screen*>(app_->router().currentPage()); }

    void startSignedIn(bool signedIn, const QString& link)
    {
        // The tokens must be stored before start(), since the redirect is decided once the app
        // handles the link. waitFor runs the event loop until the save has finished.
        if (signedIn)
            QCoro::waitFor(app_->secure().saveTokens(ann_.accessToken, ann_.refreshToken));
        app_->start(link);
    }

private slots:
    void initTestCase()
    {
        // Points QStandardPaths at separate test directories, so a run does not touch the user's
        // own files.
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY2(server_.start(), qPrintable(server_.errorString()));
    }

    void init()
    {
        server_.reset();
        // The previous fixture is replaced only here, after cleanup() has dropped the cache that
        // was built on its boxes.
        storage_ = std::make_unique<StorageFixture>();
        app_ = std::make_unique<ConsentRoadApp>(server_.baseUrl().toString());
        cache_ = std::make_unique<CacheService>(storage_->boxes, app_->clock());
        QCoro::waitFor(cache_->init());
        ServiceLocator& l = app_->locator();
        auto dio = l.get<DioClient>();
        // One repository serves both registrations below: each TenantBloc the factory makes and
        // each direct user of ITenantRepository work on the same object.
        auto repository = std::make_shared<TenantRepositoryImpl>(std::make_shared<TenantRemoteDataSource>(*dio),
                                                                 *cache_, app_->secure());
        l.registerFactory<TenantBloc>([repository] { return std::make_shared<TenantBloc>(repository); });
        l.registerSingleton<ITenantRepository>(repository);
        ann_ = server_.mintTokens({}, {{"email", "ann@zorva.test"}, {"password", "ann-password-1"}});
        // The owner's name carries a direction override, as a hostile name would.
        const DevServer::Tokens owner = server_.mintTokens(
            {}, {{"firstName", QStringLiteral("Bo\u202Eb")}, {"lastName", "Stone"}, {"email", "bob@zorva.test"}});
        // Only the owner is seeded as a member, so the invited user can see this organisation in
        // the list only after accepting.
        tenantId_ = server_
                        .request("POST", "/__test__/tenant/seed",
                                 {{"name", "Northwind"}, {"members", QJsonObject{{owner.userId, "OWNER"}}}})
                        .json()
                        .value("id")
                        .toString();
        // The token holds a slash on purpose: put into a path unescaped, "t/1" would become two
        // segments, so the tests notice a missing percent-encoding.
        QCOMPARE(
            server_
                .request("POST", "/__test__/tenant/invitations",
                         {{"tenantId", tenantId_}, {"token", "t/1"}, {"role", "OPERATOR"}, {"inviterId", owner.userId}})
                .status,
            200);
        QCoro::waitFor(app_->store().write(QStringLiteral("onboarding_seen"), QStringLiteral("true")));
    }

    void cleanup()
    {
        // The app goes first, because its locator holds the repository that was given *cache_.
        app_.reset();
        cache_.reset();
        QCoreApplication::processEvents();
    }

    void acceptingTheLinkLeadsToTheOrganisation()
    {
        startSignedIn(true, QStringLiteral("zorvaid://invite?token=t%2F1"));
        QTRY_VERIFY(page<InviteScreen>());
        auto* invite = page<InviteScreen>();
        // The link carries "t%2F1" and the screen must hold the decoded "t/1"; the request paths
        // further down show it encoded again.
        QCOMPARE(invite->token(), QStringLiteral("t/1"));
        // Before "Accept" the screen says what the token offers, as the server states it.
        QTRY_VERIFY(invite->invitation().has_value());
        QCOMPARE(invite->description(), QStringLiteral("Bob Stone invites you to join “Northwind” as Operator."));
        QVERIFY(invite->acceptButton()->isActive());
        // Pictures are taken only when the variable names a directory; an ordinary run skips the
        // wait as well.
        if (const QString dir = qEnvironmentVariable("ZORVA_SCREENSHOTS"); !dir.isEmpty()) {
            QTest::qWait(300);
            app_->window().grab().save(dir + QStringLiteral("/org_invite_screen_light.png"));
        }
        // The invitation itself has been read by now; what matters is that the list at "/tenant"
        // has not been requested before the press.
        QVERIFY(server_.journal().isEmpty() || server_.journal("/tenant").isEmpty());
        invite->acceptButton()->click();
        QTRY_VERIFY(page<OrganizationListScreen>());
        const QJsonArray requests = server_.journal();
        QStringList road;
        for (const QJsonValue& entry : requests) {
            // The raw path keeps the escapes as sent, which a decoded path would hide.
            const QString path = entry.toObject().value("rawPath").toString();
            if (path.startsWith("/tenant"))
                road << entry.toObject().value("method").toString() + " " + path;
        }
        // The order is fixed for the first three requests only, so later ones to "/tenant" do not
        // fail the test.
        QCOMPARE(road.mid(0, 3),
                 (QStringList{"GET /tenant/invites/t%2F1", "POST /tenant/invites/t%2F1/accept", "GET /tenant"}));
        QCOMPARE(server_.journal("/tenant/invites/t/1/accept").first().toObject().value("body").toObject(),
                 QJsonObject());
        auto* list = page<OrganizationListScreen>();
        QTRY_COMPARE(list->body(), OrganizationListScreen::Body::List);
        // One card, with the seeded id, shows that the acceptance took effect on the server and
        // that the list was loaded after it.
        QCOMPARE(list->cards().size(), 1);
        QCOMPARE(list->cards().first()->property("tenantId").toString(), tenantId_);
    }

    // A token the server does not know says so, and offers nothing to accept.
    void anUnknownInvitationShowsTheServersSentence()
    {
        startSignedIn(true, QStringLiteral("zorvaid://invite?token=gone"));
        QTRY_VERIFY(page<InviteScreen>());
        auto* invite = page<InviteScreen>();
        QTRY_COMPARE(invite->description(), QStringLiteral("This invitation is no longer valid"));
        QVERIFY(!invite->acceptButton()->isActive());
        // Calling accept() directly goes round the inactive button and tests the method's own
        // check for a missing invitation.
        invite->accept();
        // Gives a request sent by mistake time to reach the journal before it is found empty.
        QTest::qWait(50);
        QVERIFY(server_.journal("/tenant/invites/gone/accept").isEmpty());
        QVERIFY(page<InviteScreen>());
    }

    // An invitation used up between reading and accepting still shows the server's refusal.
    void aRefusedAcceptanceShowsTheServersSentence()
    {
        startSignedIn(true, QStringLiteral("zorvaid://invite?token=t%2F1"));
        QTRY_VERIFY(page<InviteScreen>());
        auto* invite = page<InviteScreen>();
        QTRY_VERIFY(invite->acceptButton()->isActive());
        // Scripted only after the invitation was read, and only for the acceptance, so the first
        // request still gets the real answer.
        server_.scriptAnswer("/tenant/invites/t/1/accept", 404,
                             QJsonObject{{"message", "This invitation is no longer valid"}});
        invite->acceptButton()->click();
        QTRY_VERIFY(TransientBar::current(invite));
        QCOMPARE(TransientBar::current(invite)->text(), QStringLiteral("This invitation is no longer valid"));
        QVERIFY(page<InviteScreen>());
        // A refusal leaves the invitation on screen and the button usable for another try.
        QVERIFY(invite->acceptButton()->isActive());
    }

    void signedOutTheLinkLeadsToSignInAndPostsNothing()
    {
        startSignedIn(false, QStringLiteral("zorvaid://invite?token=t%2F1"));
        QTRY_VERIFY(page<LoginScreen>());
        QTest::qWait(50);
        QVERIFY(server_.journal("/tenant/invites/t/1/accept").isEmpty());
    }

    void rejectGoesToTheAssistantWithoutARequest()
    {
        startSignedIn(true, QStringLiteral("zorvaid://invite?token=t%2F1"));
        QTRY_VERIFY(page<InviteScreen>());
        page<InviteScreen>()->rejectButton()->click();
        // A prefix is compared, so anything the router appends to the location is accepted.
        QTRY_VERIFY(app_->router().currentLocation().startsWith("/dashboard/assistant"));
        QVERIFY(server_.journal("/tenant/invites/t/1/accept").isEmpty());
    }
};

// The moc output is included below because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(OrganizationsRoadTest)
#include "organizations_road_test.moc"
