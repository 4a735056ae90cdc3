/*
 * Checks links, notification payloads and opened files, first through the functions that translate
 * them and then through a real AppRouter fed by a fake plugin. In the tables an empty expected
 * location means that nothing is to be opened. The router tests set the plugin's start-up values
 * before the handlers read them, start the router afterwards, and wait with settle() before
 * looking at the stacks, since navigations are applied asynchronously. Time moves only when a test
 * advances the FakeClock, so the repeat window needs no real waiting.
 */
#include "app/core/router/app_router.h"
#include "app/core/router/deep_link_handler.h"
#include "app/core/router/location.h"
#include "app/core/router/notification_routing.h"
#include "app/core/testing/fake_clock.h"
#include "app/core/testing/fixed_redirect_session.h"
#include "app/core/testing/log_capture.h"
#include "app/core/url_scheme/url_scheme_handler.h"
#include "app/core/url_scheme/url_scheme_paths.h"
#include "app/core/utils/clock.h"

#include "engine/plugins/deep_links/deep_links_plugin.h"

#include <QTest>

using namespace zorva;

namespace {

// Stands in for the plugin: tests assign the fields before a handler reads them, and emit the
// inherited signals to play later arrivals.
class Links : public engine::DeepLinksPlugin {
public:
    QString initial;
    QStringList files;
    QString initialLink() const override { return initial; }
    QStringList initialFiles() const override { return files; }
};

}  // namespace

class LinksTest : public QObject {
    Q_OBJECT

private slots:
    void schemeLinksTranslate_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("location");  // empty: none
        QTest::newRow("chat, one segment") << "zorvaid://chat/42"
                                           << "/dashboard/messenger/42";
        // A chat link takes exactly one segment. A second one makes the link invalid rather than
        // being ignored, unlike the user links further down.
        QTest::newRow("chat, two segments") << "zorvaid://chat/42/x"
                                            << "";
        QTest::newRow("chat, no segment") << "zorvaid://chat"
                                          << "";
        // If the path were decoded before it is split, this would become two segments and be
        // refused like the row with two. The slash has to stay escaped in the result too, or the
        // route would see an extra segment.
        QTest::newRow("chat, escaped slash stays one segment") << "zorvaid://chat/a%2Fb"
                                                               << "/dashboard/messenger/a%2Fb";
        // Unescaped, the "?" would start a query in the new location and cut the chat id down to
        // "a".
        QTest::newRow("chat, query characters escaped") << "zorvaid://chat/a%3Fb%26c"
                                                        << "/dashboard/messenger/a%3Fb%26c";
        QTest::newRow("profile") << "zorvaid://profile/anna"
                                 << "/dashboard/user/anna";
        QTest::newRow("calendar ignores path and query") << "zorvaid://calendar/x/y?eventId=1"
                                                         << "/dashboard/calendar";
        QTest::newRow("assistant") << "zorvaid://assistant"
                                   << "/dashboard/assistant";
        // The query is carried over in its encoded form, so the code still reads as "a&b" and does
        // not break off at the "&".
        QTest::newRow("oauth callback with query") << "zorvaid://oauth-callback?code=a%26b&state=s"
                                                   << "/oauth/desktop-callback?code=a%26b&state=s";
        // The question mark stays even with nothing behind it, whereas a consent link without a
        // query gets none.
        QTest::newRow("oauth callback without query") << "zorvaid://oauth-callback"
                                                      << "/oauth/desktop-callback?";
        // The user host belongs to DeepLinkHandler. Both handlers receive the same links, so one
        // that both translated would navigate twice.
        QTest::newRow("user host is not the scheme handler's") << "zorvaid://user/anna"
                                                               << "";
        // The host name alone is not enough; the scheme has to be the app's own.
        QTest::newRow("other scheme") << "https://chat/42"
                                      << "";
    }

    void schemeLinksTranslate()
    {
        QFETCH(QString, link);
        QFETCH(QString, location);
        QCOMPARE(UrlSchemePaths::translate(link).value_or(QString()), location);
    }

    void webLinksResolve_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("location");  // empty: none
        QTest::addColumn<bool>("push");
        // Consent is the one kind of link that is pushed, so the current stack stays beneath it;
        // the other targets replace the stack.
        QTest::newRow("consent on own host") << "https://id.zorva.test/oauth/auth?client_id=c&state=s"
                                             << "/oauth/authorize?client_id=c&state=s" << true;
        QTest::newRow("consent without query") << "https://id.zorva.test/oauth/auth"
                                               << "/oauth/authorize" << true;
        QTest::newRow("consent on other host") << "https://evil.example/oauth/auth?client_id=c"
                                               << "" << false;
        QTest::newRow("invite host") << "zorvaid://invite?token=t1"
                                     << "/invite?token=t1" << false;
        // An empty token counts the same as a missing one.
        QTest::newRow("invite host, empty token") << "zorvaid://invite?token="
                                                  << "" << false;
        QTest::newRow("invite on the service's web host") << "https://zorva.test/invite?token=t4"
                                                          << "/invite?token=t4" << false;
        // The token's real value is "a&b=c". Put into the location without escaping, it would end
        // at "a" and add a second parameter named "b".
        QTest::newRow("invite token with & and =") << "https://zorva.test/invite?token=a%26b%3Dc"
                                                   << "/invite?token=a%26b%3Dc" << false;
        QTest::newRow("room on the service's web host") << "https://zorva.test/room/abc"
                                                        << "/dashboard/voice?publicCode=abc" << false;
        // On the app's own scheme any host will do for a room; what counts is that the path starts
        // with "/room/".
        QTest::newRow("room on our scheme") << "zorvaid://app/room/abc"
                                            << "/dashboard/voice?publicCode=abc" << false;
        QTest::newRow("room code with & and =") << "https://zorva.test/room/a%26b%3Dc"
                                                << "/dashboard/voice?publicCode=a%26b%3Dc" << false;
        QTest::newRow("room with empty code") << "https://zorva.test/room/"
                                              << "" << false;
        // Here "room" is the host and the path is only "/abc", so the room rule does not see it.
        QTest::newRow("room host is no room path") << "zorvaid://room/abc"
                                                   << "" << false;
        QTest::newRow("user, first of several segments") << "zorvaid://user/anna/extra"
                                                         << "/dashboard/user/anna" << false;
        QTest::newRow("user without segment") << "zorvaid://user"
                                              << "" << false;
        // The word "invite" is the path here and "chat" is the host, and an invitation on the
        // app's scheme needs it as the host.
        QTest::newRow("chat link with invite token") << "zorvaid://chat/invite?token=t3"
                                                     << "" << false;
        // Chat links are left to the scheme handler, the counterpart of the user row in the table
        // above.
        QTest::newRow("plain chat link") << "zorvaid://chat/42"
                                         << "" << false;
    }

    void webLinksResolve()
    {
        QFETCH(QString, link);
        QFETCH(QString, location);
        QFETCH(bool, push);
        FakeClock clock;
        // The two host lists hold different names, so a rule that consulted the wrong list would
        // fail some rows.
        DeepLinkHandler handler(clock, {QStringLiteral("id.zorva.test")}, {QStringLiteral("zorva.test")});
        const std::optional<DeepLinkTarget> target = handler.resolve(link);
        // Presence is compared first, so a link that should open nothing fails here even though
        // the comparison below is skipped for an empty target.
        QCOMPARE(target.has_value(), !location.isEmpty());
        if (target)
            QCOMPARE(*target, (DeepLinkTarget{location, push}));
        // Reads the value back the way a screen would: publicCode if the location has it, else
        // token, else empty. It uses the expected location, which the comparison above has already
        // matched with the resolved one.
        const QString decoded =
            Location(location)
                .queryValue(QStringLiteral("publicCode"))
                .value_or(Location(location).queryValue(QStringLiteral("token")).value_or(QString()));
        // Only the rows with escaped separators are checked this way; they must decode to one
        // whole value.
        if (link.contains(QLatin1String("a%26b%3Dc")))
            QCOMPARE(decoded, QStringLiteral("a&b=c"));
    }

    // An invitation link is the service's only on the app's own scheme and the service's own web
    // hosts; every other place with "invite" in it opens nothing.
    void invitationLinksFromElsewhereOpenNothing_data()
    {
        QTest::addColumn<QString>("link");
        QTest::newRow("another host") << "https://evil.example/invite?token=t";
        // This row and the next would pass a comparison by ending or by beginning; only comparing
        // whole host names refuses both.
        QTest::newRow("a host that ends like ours") << "https://evilzorva.test/invite?token=t";
        QTest::newRow("a host that starts like ours") << "https://zorva.test.evil.example/invite?token=t";
        QTest::newRow("a word with invite in it") << "https://any.example/org/invites-page?token=t";
        // The path has to be "/invite" itself, with or without a closing slash. Neither a prefix
        // before it nor more segments after it are accepted.
        QTest::newRow("invite deeper in our path") << "https://zorva.test/x/invite?token=t";
        QTest::newRow("a longer path on our host") << "https://zorva.test/invite/accept?token=t";
        QTest::newRow("another scheme on our host") << "ftp://zorva.test/invite?token=t";
        // Such a link has no host at all, and its scheme is neither a web one nor the app's own.
        QTest::newRow("a file link") << "file:///invite?token=t";
        QTest::newRow("our scheme, another host") << "zorvaid://chat/invite?token=t";
        QTest::newRow("our scheme, a path under invite") << "zorvaid://invite/x?token=t";
        QTest::newRow("our scheme, invite in the path") << "zorvaid://evil/invite?token=t";
        // What stands before the "@" is user info; the host that would be contacted is the one
        // after it.
        QTest::newRow("user info naming our host") << "https://zorva.test@evil.example/invite?token=t";
        // A host trusted for consent gains nothing for invitations, as each list serves its own
        // rules.
        QTest::newRow("consent host is not the web host") << "https://id.zorva.test/invite?token=t";
        // Host and path are right here, so only the missing token keeps the link from opening.
        QTest::newRow("no token") << "https://zorva.test/invite";
    }

    void invitationLinksFromElsewhereOpenNothing()
    {
        QFETCH(QString, link);
        FakeClock clock;
        DeepLinkHandler handler(clock, {QStringLiteral("id.zorva.test")}, {QStringLiteral("zorva.test")});
        const std::optional<DeepLinkTarget> target = handler.resolve(link);
        // On failure the message shows the target that was wrongly found; the conditional keeps
        // the expression valid when there is none.
        QVERIFY2(!target, qPrintable(target ? target->toString() : QString()));
    }

    // The paths that open a screen open it only from the app's own scheme and the service's own
    // hosts: the same path anywhere else opens nothing.
    void pathLinksFromElsewhereOpenNothing_data()
    {
        QTest::addColumn<QString>("link");
        QTest::newRow("room on another host") << "https://evil.example/room/abc";
        QTest::newRow("room on a host that ends like ours") << "https://evilzorva.test/room/abc";
        QTest::newRow("room on a host that starts like ours") << "https://zorva.test.evil.example/room/abc";
        QTest::newRow("room with our host as user info") << "https://zorva.test@evil.example/room/abc";
        QTest::newRow("room on another scheme, our host") << "ftp://zorva.test/room/abc";
        QTest::newRow("room in a file link") << "file:///room/abc";
        // Rooms are looked up in the web hosts only, so being listed for consent does not help.
        QTest::newRow("room on a consent-only host") << "https://id.zorva.test/room/abc";
        QTest::newRow("consent on another scheme") << "ftp://id.zorva.test/oauth/auth?client_id=c";
        // Consent is accepted over the web schemes only. Even the right host and path do not open
        // it on the app's own scheme.
        QTest::newRow("consent on our scheme") << "zorvaid://id.zorva.test/oauth/auth?client_id=c";
        // User links exist on the app's scheme alone, so the service's own web host does not open
        // them either.
        QTest::newRow("user on a web host") << "https://zorva.test/user/anna";
    }

    void pathLinksFromElsewhereOpenNothing()
    {
        QFETCH(QString, link);
        FakeClock clock;
        DeepLinkHandler handler(clock, {QStringLiteral("id.zorva.test")}, {QStringLiteral("zorva.test")});
        const std::optional<DeepLinkTarget> target = handler.resolve(link);
        QVERIFY2(!target, qPrintable(target ? target->toString() : QString()));
    }

    void targetPrintsItself()
    {
        // The extra parentheses are needed because the macro would otherwise split its arguments
        // at the comma inside the braces.
        QCOMPARE((DeepLinkTarget{QStringLiteral("/invite?token=t"), false}).toString(),
                 QStringLiteral("DeepLinkTarget(/invite?token=t, push: false)"));
    }

    void repeatsWithinThreeSecondsAreDropped_data()
    {
        QTest::addColumn<int>("afterMs");
        QTest::addColumn<bool>("duplicate");
        QTest::newRow("2.9 s") << 2900 << true;
        // The comparison is strict: 2,999,000 microseconds lie below the limit of 3,000,000, while
        // exactly 3,000,000 in the next row do not.
        QTest::newRow("2.999 s") << 2999 << true;
        QTest::newRow("3.0 s") << 3000 << false;
    }

    void repeatsWithinThreeSecondsAreDropped()
    {
        QFETCH(int, afterMs);
        QFETCH(bool, duplicate);
        FakeClock clock;
        // Repeat detection never looks at the hosts, so both lists can stay empty.
        DeepLinkHandler handler(clock, {}, {});
        const QString link = QStringLiteral("zorvaid://user/anna");
        // The first call is no repeat and has a side effect the rest relies on: it records the
        // link at the starting time.
        QVERIFY(!handler.isDuplicate(link, clock.now()));
        clock.advance(std::chrono::milliseconds(afterMs));
        QCOMPARE(handler.isDuplicate(link, clock.now()), duplicate);
        // An ignored repeat does not extend the window; another link is never a repeat.
        clock.advance(std::chrono::milliseconds(3000 - afterMs));
        // The clock now stands at 3.0 s in every row. Where the second call was a repeat, the
        // window still counts from 0 s, so the link is accepted again. In the 3.0 s row the second
        // call was recorded a moment ago, so this one is a repeat, which the second half of the
        // condition allows.
        QVERIFY(!handler.isDuplicate(link, clock.now()) || !duplicate);
        QVERIFY(!handler.isDuplicate(QStringLiteral("zorvaid://user/bob"), clock.now()));
    }

    void notificationPayloadsRoute_data()
    {
        QTest::addColumn<QString>("payload");
        QTest::addColumn<QString>("location");
        QTest::newRow("chat") << "chat:42"
                              << "/dashboard/messenger/42";
        // Only the first colon separates the kind from the id. The id "a:b" stays whole, and its
        // own colon is escaped.
        QTest::newRow("chat id with colon") << "chat:a:b"
                                            << "/dashboard/messenger/a%3Ab";
        QTest::newRow("chat id with slash and query") << "chat:a/b?c"
                                                      << "/dashboard/messenger/a%2Fb%3Fc";
        // A call leads to the history page whatever follows the colon, even nothing, as the next
        // row shows.
        QTest::newRow("call ignores the rest") << "call:room-1"
                                               << "/dashboard/call-history";
        QTest::newRow("call without rest") << "call:"
                                           << "/dashboard/call-history";
        QTest::newRow("profile") << "profile:anna"
                                 << "/dashboard/user/anna";
        QTest::newRow("consent") << "oauth-consent:r1"
                                 << "/oauth/consent/r1";
        // The values are decoded and escaped again on the way, so "Zorva%20Desk" comes out exactly
        // as it went in.
        QTest::newRow("sign-in approval")
            << "device-approval:approvalId=apr_1&deviceInfo=Zorva%20Desk&ip=10.0.0.2"
            << "/auth/device-approval-request?approvalId=apr_1&deviceInfo=Zorva%20Desk&ip=10.0.0.2";
        // Keys the approver does not read are left out, and each value is escaped again.
        QTest::newRow("sign-in approval keeps its own keys")
            << "device-approval:approvalId=a%26b&next=%2Fdashboard&location=Z%C3%BCrich"
            << "/auth/device-approval-request?approvalId=a%26b&location=Z%C3%BCrich";
        // The approval id is required; other details without it give no location.
        QTest::newRow("sign-in approval without an id") << "device-approval:deviceInfo=Laptop"
                                                        << "";
        QTest::newRow("no colon") << "chat"
                                  << "";
        QTest::newRow("other kind") << "mail:1"
                                    << "";
    }

    void notificationPayloadsRoute()
    {
        QFETCH(QString, payload);
        QFETCH(QString, location);
        QCOMPARE(NotificationRouting::routeFor(payload).value_or(QString()), location);
    }

    // Both handlers see every link: the start-up link before the router starts (it replaces the
    // initial location), later links as events; only the deep-link handler drops a repeat within
    // three seconds.
    void handlersFollowLinks()
    {
        FakeClock clock;
        testing::FixedRedirectSession session;
        // The router is not started yet, so what the handlers ask for during initialisation is
        // queued until start().
        AppRouter router(session);
        Links links;
        links.initial = QStringLiteral("zorvaid://chat/42");
        UrlSchemeHandler scheme(&links, router);
        DeepLinkHandler deep(clock, {QStringLiteral("id.zorva.test")}, {QStringLiteral("zorva.test")});
        // Set up before the handlers run, so that it catches the line logged for the start-up
        // link.
        testing::LogCapture log;
        // Both handlers read the same chat link. This one queues the navigation; the deep-link
        // handler below logs the link but finds no target for it.
        QCoro::waitFor(scheme.initialize());
        QCoro::waitFor(deep.init(&links, router));
        router.start();
        QCoro::waitFor(router.settle());
        // The chat belongs to the shell, so the root navigator holds nothing but the shell entry,
        // and no splash page remains under it.
        QCOMPARE(router.rootStack(), QStringList{QStringLiteral("<shell>")});
        QCOMPARE(router.currentLocation(), QStringLiteral("/dashboard/messenger/42"));
        QVERIFY(log.contains(QStringLiteral("Deep link received: zorvaid://chat/42")));

        const QString consent = QStringLiteral("https://id.zorva.test/oauth/auth?client_id=c&state=secret");
        // The steps add up: the link arrives at 0 s, 2.9 s and 3.0 s.
        for (int ms : {0, 2900, 100}) {
            clock.advance(std::chrono::milliseconds(ms));
            emit links.linkReceived(consent);
            // The emit runs the handlers at once, but the navigation they ask for still has to
            // pass its redirect.
            QCoro::waitFor(router.settle());
        }
        // Pushed at 0 s and again at 3.0 s; the repeat at 2.9 s was dropped.
        QCOMPARE(router.rootStack(),
                 (QStringList{QStringLiteral("<shell>"), QStringLiteral("/oauth/authorize?client_id=c&state=secret"),
                              QStringLiteral("/oauth/authorize?client_id=c&state=secret")}));
        // Counted before the calendar links below, because the second of those is also a repeat
        // for the deep-link handler and adds another such line.
        QCOMPARE(log.matching(QStringLiteral("Deep link ignored: same link again within the startup window")).size(),
                 1);
        // The state value is present in the router's locations checked above, yet no log line may
        // contain it.
        QVERIFY(!log.lines().join('\n').contains(QLatin1String("secret")));

        // The scheme handler has no repeat filter: a calendar link twice goes there twice.
        router.push(QStringLiteral("/dashboard/notes"));
        // The notes page pushed just before makes each visit visible: the go either drops that
        // push while it waits or removes its page, so the calendar ends up alone. If the second
        // calendar link were ignored, notes would still be on top.
        emit links.linkReceived(QStringLiteral("zorvaid://calendar"));
        QCoro::waitFor(router.settle());
        QCOMPARE(router.shellStack(), QStringList{QStringLiteral("/dashboard/calendar")});
        router.push(QStringLiteral("/dashboard/notes"));
        emit links.linkReceived(QStringLiteral("zorvaid://calendar"));
        QCoro::waitFor(router.settle());
        QCOMPARE(router.shellStack(), QStringList{QStringLiteral("/dashboard/calendar")});
    }

    // Files the program is opened with, at start or while it runs, open the share target with
    // one record per file.
    void openedFilesOpenTheShareTarget()
    {
        FakeClock clock;
        testing::FixedRedirectSession session;
        AppRouter router(session);
        QVariant extra;
        // The factory runs whenever a share page is built, so the variable holds the extra of the
        // page built last.
        router.setPageFactory(QStringLiteral("/share-target"), [&extra](const RouteState& state, AppRouter&) {
            extra = state.extra;
            return new QWidget;
        });
        Links links;
        // The space in the name shows that a path is passed on as it is, without being treated as
        // a link.
        links.files = {QStringLiteral("/home/a/b c.png")};
        DeepLinkHandler deep(clock, {}, {});
        QCoro::waitFor(deep.init(&links, router));
        router.start();
        QCoro::waitFor(router.settle());
        // Opening files pushes, so the share target lies on top of the initial page instead of
        // replacing it.
        QCOMPARE(router.rootStack().last(), QStringLiteral("/share-target"));
        const QVariantList records = extra.toList();
        QCOMPARE(records.size(), 1);
        QCOMPARE(records[0].toMap().value("path").toString(), QStringLiteral("/home/a/b c.png"));

        emit links.filesReceived({QStringLiteral("/x/1.pdf"), QStringLiteral("/x/2.pdf")});
        QCoro::waitFor(router.settle());
        // The second delivery adds another page rather than reusing the first, and its two records
        // have now overwritten the single one in the captured extra.
        QCOMPARE(router.rootStack().count(QStringLiteral("/share-target")), 2);
        QCOMPARE(extra.toList().size(), 2);
    }

    void logLinesCutQueryValues()
    {
        // Keys remain readable while each value and the fragment become an ellipsis. A link with
        // neither, as below, is logged unchanged.
        QCOMPARE(locationForLog(QStringLiteral("zorvaid://oauth-callback?code=secret&state=s#frag")),
                 QStringLiteral("zorvaid://oauth-callback?code=…&state=…#…"));
        QCOMPARE(locationForLog(QStringLiteral("zorvaid://chat/42")), QStringLiteral("zorvaid://chat/42"));
    }
};

// The router's pages are widgets, so they need the QApplication this macro creates when Qt Widgets
// is in use. The include after it brings in the generated meta-object code, required because the
// test class is defined in a source file.
QTEST_MAIN(LinksTest)
#include "links_test.moc"
