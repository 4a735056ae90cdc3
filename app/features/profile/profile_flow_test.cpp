/*
 * Runs the profile feature end to end against a dev server that is started once and reset before
 * each test function and data row. One test loads a profile, loses the connection, edits through
 * the real screen and checks the request that the server logged. Another checks the status codes
 * for refused avatars and names, and the last reads a peer's presence label under several privacy
 * settings. Each test builds its own REST client and acts as a user by putting that user's minted
 * token into it. Single calls are run to their end with QCoro::waitFor; bloc and widget changes
 * are awaited with the QTRY macros.
 */
#include "app/core/api/dio_client.h"
#include "app/core/router/navigator.h"
#include "app/core/storage/cache_service.h"
#include "app/core/testing/dev_server.h"
#include "app/core/testing/recording_navigator.h"
#include "app/core/testing/rest_client_fixture.h"
#include "app/core/testing/storage_fixture.h"
#include "app/core/theme/app_text_field.h"
#include "app/core/theme/loading_button.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/theme/transient_bar.h"
#include "app/core/utils/clock.h"
#include "app/core/widgets/presence_label.h"
#include "app/features/profile/data/presence_remote_data_source.h"
#include "app/features/profile/data/presence_repository_impl.h"
#include "app/features/profile/data/profile_remote_data_source.h"
#include "app/features/profile/data/profile_repository_impl.h"
#include "app/features/profile/domain/profile_bloc.h"
#include "app/features/profile/presentation/country_picker.h"
#include "app/features/profile/presentation/edit_profile_screen.h"
#include "app/l10n/localization_scope.h"

#include <QBuffer>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDialog>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <QVBoxLayout>

using namespace zorva;
using namespace zorva::testing;
using namespace std::chrono_literals;

namespace {

// Turns states into words, so a whole sequence can be compared at once and a mismatch prints
// readably. A state that is none of the three tested kinds reads as "initial".
QStringList stateNames(const QList<ProfileState>& states)
{
    QStringList names;
    for (const ProfileState& s : states)
        names << (std::holds_alternative<ProfileLoaded>(s)        ? "loaded"
                      : std::holds_alternative<ProfileError>(s)   ? "error"
                      : std::holds_alternative<ProfileLoading>(s) ? "loading"
                                                                  : "initial");
    return names;
}

}  // namespace

// A new user against the dev server, over the real REST client, profile cache and screens.
class ProfileFlowTest : public QObject {
    Q_OBJECT

    DevServer server_;

private slots:
    // When the server does not start, initTestCase fails and Qt Test skips the tests of the class.
    void initTestCase() { QVERIFY2(server_.start(), qPrintable(server_.errorString())); }
    void init() { server_.reset(); }

    void newUserEditsTheProfile()
    {
        Clock& clock = Clock::system();
        RestClientFixture::Options options;
        // A short base delay keeps the retries of the dropped requests below quick.
        options.retryBaseDelay = 5ms;
        RestClientFixture rest(server_.baseUrl().toString(), clock, options);
        const DevServer::Tokens me =
            server_.mintTokens({}, {{"firstName", "Nina"}, {"lastName", "Neu"}, {"phone", "+49 151 1"}});
        rest.tokens->access = me.accessToken;
        StorageFixture storage;
        CacheService cache(storage.boxes, clock);
        QCoro::waitFor(cache.init());
        auto remote = std::make_shared<ProfileRemoteDataSource>(rest.dio);
        auto bloc = std::make_shared<ProfileBloc>(std::make_shared<ProfileRepositoryImpl>(remote, cache));
        QList<ProfileState> states;
        connect(bloc.get(), &BlocBase::stateChanged, this, [&] { states << bloc->state(); });

        bloc->add(ProfileLoadRequested{});
        // The first load has nothing to show yet, so it passes through "loading"; the list must
        // match exactly, with no state in between.
        QTRY_COMPARE(stateNames(states), (QStringList{"loading", "loaded"}));
        const UserEntity first = std::get<ProfileLoaded>(bloc->state()).user;
        QCOMPARE(first.firstName, std::optional<QString>("Nina"));
        // The cache holds the raw answer, keys the record does not keep included.
        QVERIFY(cache.getProfile()->contains("newDeviceApproval"));

        // Offline: the cached profile, and no error.
        states.clear();
        server_.scriptDrop("/profile", 20, "GET");
        bloc->add(ProfileLoadRequested{});
        // The journal has not been cleared since the first load, so that load's request counts
        // towards the three. The rest are attempts of the load that is being dropped.
        QTRY_VERIFY(server_.journal("/profile").size() >= 3);
        // There is no event to wait for, since the point is that none comes. The fixed wait gives
        // a late state the time to show up.
        QTest::qWait(300);
        // Not even "loading" may appear: the profile already shown stays in place while the
        // refresh fails.
        QCOMPARE(stateNames(states), QStringList{});
        QCOMPARE(std::get<ProfileLoaded>(bloc->state()).user, first);
        // The save below ends with a GET of the same path, which must get through again.
        server_.clearScripts();

        // Edit: clear the phone, Germany, 5 March 1990, last seen by nobody.
        QWidget host;
        host.resize(800, 900);
        new QVBoxLayout(&host);
        // The host carries the theme, the language and the navigator for the screen inside it. The
        // fixed English locale makes the texts compared below predictable.
        ThemeController::attach(&host, ThemeMode::Light);
        (new LocalizationScope(&host))->setLocale(QStringLiteral("en"));
        RecordingNavigator navigator;
        Navigator::attach(&host, &navigator);
        auto* screen = new EditProfileScreen(bloc);
        // Adding the screen to the layout makes the host its parent, so it is deleted together
        // with the host.
        host.layout()->addWidget(screen);
        host.show();
        QVERIFY(screen->isFilled());
        screen->field(EditProfileScreen::Phone)->edit()->clear();
        CountryPicker* picker = screen->openCountryPicker();
        QTest::keyClicks(picker->searchField()->edit(), QStringLiteral("germany"));
        // The signal is emitted by hand in place of a real click. Item 0 has to be Germany once
        // the list is filtered, which the "DE" in the request below confirms.
        emit picker->list()->itemClicked(picker->list()->item(0));
        QDialog* dialog = screen->openDatePicker();
        dialog->findChild<QCalendarWidget*>()->setSelectedDate(QDate(1990, 3, 5));
        dialog->accept();
        // A combo box sends activated for a user's choice and not for setCurrentIndex(), so the
        // signal is emitted directly. Index 2 is the choice that arrives as "NOBODY" in the
        // request.
        emit screen->privacyBox()->activated(2);

        // Cleared right before the click, so the journal holds just the requests of the save: the
        // PUT and the GET that reloads the profile.
        server_.clearJournal();
        QTest::mouseClick(screen->saveButton(), Qt::LeftButton);
        // The pop shows that the save has gone through; the journal and the state are read only
        // after it.
        QTRY_COMPARE(navigator.calls, QStringList{"pop"});
        QCOMPARE(TransientBar::current(screen)->text(), QStringLiteral("Profile updated"));
        const QJsonArray calls = server_.journal("/profile");
        QCOMPARE(calls.size(), 2);
        QCOMPARE(calls.at(0)["method"].toString(), QStringLiteral("PUT"));
        QCOMPARE(calls.at(1)["method"].toString(), QStringLiteral("GET"));
        // The journal as the server wrote it keeps the body's key order.
        const QByteArray raw = server_.request("GET", "/__test__/journal?path=/profile").body;
        QVERIFY2(raw.contains(R"("body": {"firstName": "Nina", "lastName": "Neu", "middleName": "", "status": "", )"
                              R"("lastSeenPrivacy": "NOBODY", "country": "DE", "dateOfBirth": "1990-03-05"})"),
                 raw.constData());
        const UserEntity saved = std::get<ProfileLoaded>(bloc->state()).user;
        QCOMPARE(saved.country, std::optional<QString>("DE"));
        QCOMPARE(saved.phone, std::optional<QString>("+49 151 1"));
        QCOMPARE(saved.lastSeenPrivacy, QStringLiteral("NOBODY"));

        // A new avatar (a PNG) and user name both show after the reload.
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::red);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        // Both calls go to the data source directly, past the bloc, which learns of the changes
        // only from the reload.
        QCoro::waitFor(remote->uploadAvatar(png));
        QCoro::waitFor(remote->setUsername(QStringLiteral("nina_neu")));
        bloc->add(ProfileLoadRequested{});
        // The avatar was uploaded before the name was set, so an answer with the new name has the
        // avatar too and needs no wait of its own.
        QTRY_COMPARE(std::get<ProfileLoaded>(bloc->state()).user.username, std::optional<QString>("nina_neu"));
        const std::optional<QString> avatar = std::get<ProfileLoaded>(bloc->state()).user.avatarUrl;
        // A failed QVERIFY leaves the function, so the address is read below only when there is
        // one.
        QVERIFY(avatar);
        const QByteArray served = QCoro::waitFor(rest.dio->getBytes(*avatar));
        // PNG is lossless, so the red pixel must come back exactly.
        QCOMPARE(QImage::fromData(served).pixelColor(0, 0), QColor(Qt::red));
    }

    // What is not an image, a taken name and a malformed name are refused.
    void refusesBadAvatarsAndNames()
    {
        RestClientFixture rest(server_.baseUrl().toString(), Clock::system());
        // The token is not kept: the call is only there to put a user with this name on the
        // server.
        server_.mintTokens({}, {{"username", "Taken_Name"}});
        rest.tokens->access = server_.mintTokens({}, {}).accessToken;
        ProfileRemoteDataSource remote(rest.dio);
        // Turns a call into a number: 200 when it finishes, the status code when it throws an
        // ApiException, and 0 when that carries no code. The task is moved along because it cannot
        // be copied, and the inner coroutine holds it in its own frame, as it captures nothing.
        auto status = [](QCoro::Task<> task) {
            // Settled inside a coroutine: the failure becomes the status code.
            auto settle = [](QCoro::Task<> call) -> QCoro::Task<int> {
                try {
                    co_await std::move(call);
                } catch (const ApiException& e) {
                    co_return e.statusCode().value_or(0);
                }
                co_return 200;
            };
            return QCoro::waitFor(settle(std::move(task)));
        };
        // The PNG signature is right and only the rest is not an image, so a look at the first
        // bytes alone would let it pass.
        QCOMPARE(status(remote.uploadAvatar("\x89PNG\r\n\x1a\nnot really")), 400);
        // Differs from "Taken_Name" only in case, so a 409 shows that names are compared without
        // regard to it.
        QCOMPARE(status(remote.setUsername("taken_name")), 409);
        QCOMPARE(status(remote.setUsername("ab")), 400);
        // The same user and token succeed with a good name, so the refusals above were about the
        // names.
        QCOMPARE(status(remote.setUsername("fresh_name")), 200);
    }

    // Another user's label, from the presence the server tells this viewer.
    void peerLabelReadsTheLastSeenTime_data()
    {
        QTest::addColumn<QString>("privacy");
        QTest::addColumn<int>("minutesAgo");  // -1: a ping just now
        QTest::addColumn<QString>("text");
        QTest::newRow("five minutes ago") << "EVERYONE" << 5 << "last seen 5 min ago";
        QTest::newRow("online after a ping") << "EVERYONE" << -1 << "online";
        QTest::newRow("hidden from everybody") << "NOBODY" << 5 << "last seen recently";
        // The viewer is newly minted with no contacts set up, so the peer's "CONTACTS" setting
        // shuts it out.
        QTest::newRow("hidden from non-contacts") << "CONTACTS" << 5 << "last seen recently";
    }
    void peerLabelReadsTheLastSeenTime()
    {
        QFETCH(QString, privacy);
        QFETCH(int, minutesAgo);
        QFETCH(QString, text);
        Clock& clock = Clock::system();
        RestClientFixture rest(server_.baseUrl().toString(), clock);
        // An id that needs escaping in the path.
        const QString peerId = QStringLiteral("peer/1 ?");
        // Unescaped, the slash in the id would start a new path segment and the question mark a
        // query, and the lookup would miss this user.
        const DevServer::Tokens peer = server_.mintTokens({}, {{"id", peerId}, {"lastSeenPrivacy", privacy}});
        if (minutesAgo < 0) {
            // A ping counts for the owner of the token, so the client acts as the peer here and
            // becomes the viewer further down.
            rest.tokens->access = peer.accessToken;
            PresenceRemoteDataSource own(rest.dio->rawClient());
            QCoro::waitFor(own.ping());
        } else {
            // Ten seconds more than the full minutes: for 5 this is -60 * 5 - 10 = -310 s, or 5
            // min 10 s ago. The label has 50 s left before the sixth minute is full, so a slow run
            // still reads "5 min".
            const QDateTime at = QDateTime::currentDateTimeUtc().addSecs(-60 * minutesAgo - 10);
            // A ping can only report the present, so a time in the past is set through the
            // server's test endpoint.
            server_.request("POST", "/__test__/presence",
                            {{"userId", peerId}, {"lastSeenAt", at.toString(Qt::ISODateWithMs)}});
        }
        // From here on the client asks as another user, the one who looks at the peer.
        rest.tokens->access = server_.mintTokens({}, {}).accessToken;
        PresenceRepositoryImpl presence(std::make_shared<PresenceRemoteDataSource>(rest.dio->rawClient()));

        // Declared after the presence repository, which the label's callback holds by reference,
        // so the host and its label are destroyed first.
        QWidget host;
        ThemeController::attach(&host, ThemeMode::Light);
        (new LocalizationScope(&host))->setLocale(QStringLiteral("en"));
        new QVBoxLayout(&host);
        auto* label = new PresenceLabel(
            peerId,
            [&presence](QString userId) -> QCoro::Task<LastSeenInput> {
                const PresenceEntity answer = co_await presence.getPresence(userId);
                co_return answer.lastSeenInput();
            },
            clock);
        host.layout()->addWidget(label);
        host.show();
        // The label gets its text from a coroutine that asks the server, so the text is awaited
        // and not read at once.
        QTRY_COMPARE(label->text(), text);
    }
};

// Widgets need the application object that this macro creates. The moc file is included below
// because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(ProfileFlowTest)
#include "profile_flow_test.moc"
