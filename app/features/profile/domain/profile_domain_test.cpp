/*
 * Checks the profile's JSON decoding and encoding, and the states ProfileBloc passes through over
 * a fake repository. The decoding tests are table-driven: a _data slot fills rows and its partner
 * runs once per row. The bloc tests set up FakeProfileRepository, add an event and turn each
 * announced state into a short text with describe(), so that a whole sequence compares as one
 * QStringList. Answers arrive through the event loop, so these tests wait with QTRY_COMPARE or
 * qWait before judging the result.
 */
#include "app/core/api/api_exception.h"
#include "app/core/testing/wait.h"
#include "app/core/utils/json_reader.h"
#include "app/features/profile/domain/profile_bloc.h"
#include "app/features/profile/testing/fake_profile_repository.h"

#include <QJsonDocument>
#include <QTest>

using namespace zorva;
using zorva::testing::FakeProfileRepository;

namespace {

// The smallest object that decodes: dropping either key makes fromJson throw, as the "no id" and
// "no email" rows show.
QJsonObject minimalProfile() { return {{"id", "u1"}, {"email", "me@x.io"}}; }

// Takes the object by value, so the caller's object stays as it was; an existing key is replaced.
QJsonObject with(QJsonObject o, const QString& key, const QJsonValue& value)
{
    o.insert(key, value);
    return o;
}

// Goes through fromJson so that the other fields hold the decoder's defaults; two users built from
// the same name therefore compare equal.
UserEntity named(const QString& firstName)
{
    UserEntity u = UserEntity::fromJson(minimalProfile());
    u.firstName = firstName;
    return u;
}

// Gives one text per state, such as "loaded:Anna" or "error:Down"; a loaded user without a first
// name gives "loaded:". The last branch takes whatever alternative is left and reads its message,
// so a new state without that member stops this from compiling.
QString describe(const ProfileState& state)
{
    return std::visit(
        [](const auto& s) -> QString {
            using S = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<S, ProfileInitial>)
                return QStringLiteral("initial");
            else if constexpr (std::is_same_v<S, ProfileLoading>)
                return QStringLiteral("loading");
            else if constexpr (std::is_same_v<S, ProfileLoaded>)
                return QStringLiteral("loaded:") + s.user.firstName.value_or(QString());
            else
                return QStringLiteral("error:") + s.message;
        },
        state);
}

}  // namespace

class ProfileDomainTest : public QObject {
    Q_OBJECT

private slots:
    // Each row: the answer, then the decoded record as JSON text (empty when decoding must fail).
    void decodesStrictly_data()
    {
        QTest::addColumn<QJsonObject>("answer");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QJsonValue>("expected");
        // Absent, null and empty availableBots must all give these same flags, although the
        // decoder reaches them by two routes: the struct's own initialisers and the per-flag
        // defaults.
        const QJsonObject defaultBots{{"analyst", true}, {"outbound", true}, {"informer", false}};
        QTest::newRow("no availableBots") << minimalProfile() << "availableBots" << QJsonValue(defaultBots);
        QTest::newRow("empty availableBots")
            << with(minimalProfile(), "availableBots", QJsonObject()) << "availableBots" << QJsonValue(defaultBots);
        QTest::newRow("null availableBots")
            << with(minimalProfile(), "availableBots", QJsonValue::Null) << "availableBots" << QJsonValue(defaultBots);
        // A flag that is present wins, while the null analyst and the missing outbound each take
        // their default, so all three end up true.
        QTest::newRow("informer only")
            << with(minimalProfile(), "availableBots", QJsonObject{{"informer", true}, {"analyst", QJsonValue::Null}})
            << "availableBots" << QJsonValue(QJsonObject{{"analyst", true}, {"outbound", true}, {"informer", true}});
        // A fractional number is cut, not rounded: 12.9 becomes 12.
        QTest::newRow("timeout 12.9") << with(minimalProfile(), "aiTwinTimeoutSeconds", 12.9) << "aiTwinTimeoutSeconds"
                                      << QJsonValue(12);
        QTest::newRow("timeout absent") << minimalProfile() << "aiTwinTimeoutSeconds" << QJsonValue(30);
        QTest::newRow("timeout null") << with(minimalProfile(), "aiTwinTimeoutSeconds", QJsonValue::Null)
                                      << "aiTwinTimeoutSeconds" << QJsonValue(30);
        QTest::newRow("kyc null") << with(minimalProfile(), "kycStatus", QJsonValue::Null) << "kycStatus"
                                  << QJsonValue("UNVERIFIED");
        QTest::newRow("kyc absent") << minimalProfile() << "kycStatus" << QJsonValue("UNVERIFIED");
        QTest::newRow("kyc verified") << with(minimalProfile(), "kycStatus", "VERIFIED") << "kycStatus"
                                      << QJsonValue("VERIFIED");
        QTest::newRow("privacy absent") << minimalProfile() << "lastSeenPrivacy" << QJsonValue("EVERYONE");
        // Unlike kycStatus, this field has no fixed list of values, so an unknown text survives
        // decoding and encoding.
        QTest::newRow("privacy passes through")
            << with(minimalProfile(), "lastSeenPrivacy", "FRIENDS") << "lastSeenPrivacy" << QJsonValue("FRIENDS");
        // The key is still written, with null as its value; a key left out would read back as
        // undefined and fail the comparison.
        QTest::newRow("absent text is null") << minimalProfile() << "phone" << QJsonValue(QJsonValue::Null);
        // Failures: the field column is unused.
        QTest::newRow("unknown kyc fails") << with(minimalProfile(), "kycStatus", "MAYBE") << "" << QJsonValue();
        // The wire texts are matched with their case, so "verified" does not count as "VERIFIED".
        QTest::newRow("lower-case kyc fails") << with(minimalProfile(), "kycStatus", "verified") << "" << QJsonValue();
        // A number where text belongs is refused and not turned into a string.
        QTest::newRow("numeric phone fails") << with(minimalProfile(), "phone", 4915112345678.0) << "" << QJsonValue();
        QTest::newRow("bots not an object fails")
            << with(minimalProfile(), "availableBots", true) << "" << QJsonValue();
        QTest::newRow("text flag fails") << with(minimalProfile(), "availableBots", QJsonObject{{"informer", "yes"}})
                                         << "" << QJsonValue();
        QTest::newRow("no id fails") << QJsonObject{{"email", "me@x.io"}} << "" << QJsonValue();
        QTest::newRow("no email fails") << QJsonObject{{"id", "u1"}} << "" << QJsonValue();
        QTest::newRow("text boolean fails") << with(minimalProfile(), "emailVerified", "true") << "" << QJsonValue();
    }
    void decodesStrictly()
    {
        QFETCH(QJsonObject, answer);
        QFETCH(QString, field);
        QFETCH(QJsonValue, expected);
        // An empty field name marks a row whose answer must be refused; its expected column is not
        // looked at.
        if (field.isEmpty()) {
            QVERIFY_THROWS_EXCEPTION(JsonDecodeError, UserEntity::fromJson(answer));
            return;
        }
        // The decoded record is checked through toJson, so each row covers reading and writing of
        // the field together.
        const QJsonObject written = UserEntity::fromJson(answer).toJson().toJsonValue().toObject();
        QCOMPARE(written.value(field), expected);
    }

    void writesTheKeysInOrderWithNulls()
    {
        QJsonObject full = minimalProfile();
        full.insert("firstName", "Anna");
        full.insert("kycStatus", "PENDING");
        // A key the entity does not know: it must not make decoding fail, and it is absent from
        // the text expected below.
        full.insert("newDeviceApproval", true);
        const UserEntity decoded = UserEntity::fromJson(full);
        const QByteArray text = decoded.toJson().toJson();
        // Compares the raw text, because comparing parsed objects would not notice a change in key
        // order. A key added to the entity has to be added here at the same place.
        QCOMPARE(text,
                 QByteArray(R"({"id":"u1","email":"me@x.io","phone":null,"firstName":"Anna","lastName":null,)"
                            R"("middleName":null,"country":null,"avatarUrl":null,"postalCode":null,)"
                            R"("dateOfBirth":null,"kycStatus":"PENDING","emailVerified":false,"fcmToken":null,)"
                            R"("username":null,"status":null,"aiTwinEnabled":false,"aiTwinTimeoutSeconds":30,)"
                            R"("aiTwinPrompt":null,"aiTwinVoiceId":null,"lastSeenPrivacy":"EVERYONE",)"
                            R"("availableBots":{"analyst":true,"outbound":true,"informer":false}})"));
        // What it writes reads back as the same record.
        QCOMPARE(UserEntity::fromJson(QJsonDocument::fromJson(text).object()), decoded);
    }

    // Sequences of states over a fake repository. Failure kinds: "" none, "offline" the REST
    // client's key, "server" a server sentence, "decode" an undecodable answer.
    void loadSequences_data()
    {
        QTest::addColumn<QString>("cached");  // first name of the cached profile, "-" none
        QTest::addColumn<QString>("server");  // first name of the server's profile
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QStringList>("states");
        // The server's answer equals the cached profile, so the same state is not announced twice.
        QTest::newRow("cache equal to the server") << "Anna"
                                                   << "Anna"
                                                   << "" << QStringList{"loaded:Anna"};
        // The cached profile is shown first, without a loading state, and then replaced by the
        // server's.
        QTest::newRow("cache differs") << "Anna"
                                       << "Ann"
                                       << "" << QStringList{"loaded:Anna", "loaded:Ann"};
        QTest::newRow("no cache") << "-"
                                  << "Anna"
                                  << "" << QStringList{"loading", "loaded:Anna"};
        // With a cached profile on screen a failed read stays silent: no error state follows.
        QTest::newRow("offline with cache") << "Anna"
                                            << "Ann"
                                            << "offline" << QStringList{"loaded:Anna"};
        QTest::newRow("offline without cache") << "-"
                                               << "Anna"
                                               << "offline" << QStringList{"loading", "error:error.noConnection"};
        QTest::newRow("server sentence") << "-"
                                         << "Anna"
                                         << "server" << QStringList{"loading", "error:Down"};
        // An exception that is not an ApiException gives a general key instead of its own text.
        QTest::newRow("undecodable without cache")
            << "-"
            << "Anna"
            << "decode" << QStringList{"loading", "error:error.failedToLoadProfile"};
    }
    void loadSequences()
    {
        QFETCH(QString, cached);
        QFETCH(QString, server);
        QFETCH(QString, failure);
        QFETCH(QStringList, states);
        auto repo = std::make_shared<FakeProfileRepository>();
        // "-" leaves the fake's cache as it was constructed, which stands for a first start
        // without a stored profile.
        if (cached != "-")
            repo->cached = named(cached);
        repo->server = named(server);
        if (failure == "offline")
            repo->readFailure = [] { throw ApiException(std::nullopt, "error.noConnection", std::nullopt); };
        else if (failure == "server")
            repo->readFailure = [] { throw ApiException(503, "Down", std::nullopt); };
        else if (failure == "decode")
            repo->readFailure = [] { throw JsonDecodeError("UserEntity: kycStatus"); };
        ProfileBloc bloc(repo);
        QStringList seen;
        // Connected before the event is added so that no state is missed; the initial state is not
        // part of the list, since only changes are announced.
        connect(&bloc, &BlocBase::stateChanged, this, [&] { seen << describe(bloc.state()); });
        bloc.add(ProfileLoadRequested{});
        QTRY_COMPARE(seen, states);
        // QTRY_COMPARE returns as soon as the list matches, which may be before the server's
        // answer is handled. In the row with an equal cache, ["loaded:Anna"] matches at once and a
        // wrong second "loaded:Anna" would come later; the extra 20 ms let it appear and fail the
        // second comparison.
        QTest::qWait(20);
        QCOMPARE(seen, states);
    }

    // An ApiException shows the server's own sentence, while another exception shows the general
    // key for a failed update.
    void failedUpdateThenLoadRestoresTheProfile_data()
    {
        QTest::addColumn<bool>("apiFailure");
        QTest::addColumn<QString>("error");
        QTest::newRow("server refuses") << true << "error:Bad phone";
        QTest::newRow("other failure") << false << "error:error.failedToUpdateProfile";
    }
    void failedUpdateThenLoadRestoresTheProfile()
    {
        QFETCH(bool, apiFailure);
        QFETCH(QString, error);
        auto repo = std::make_shared<FakeProfileRepository>();
        repo->cached = named("Anna");
        repo->server = named("Anna");
        if (apiFailure)
            repo->updateFailure = [] { throw ApiException(400, "Bad phone", std::nullopt); };
        else
            repo->updateFailure = [] { throw JsonDecodeError("UserEntity: id"); };
        ProfileBloc bloc(repo);
        QStringList seen;
        connect(&bloc, &BlocBase::stateChanged, this, [&] { seen << describe(bloc.state()); });
        OrderedJson body = OrderedJson::object();
        body.set("status", "x");
        bloc.add(ProfileUpdateSubmitted{body});
        QTRY_COMPARE(seen, (QStringList{"loading", error}));
        bloc.add(ProfileLoadRequested{});
        // The load leaves the error state straight for the profile, without "loading" in between,
        // because the cache holds one; as cache and server agree, it is announced once.
        QTRY_COMPARE(seen, (QStringList{"loading", error, "loaded:Anna"}));
        // A second save sends the same body.
        bloc.add(ProfileUpdateSubmitted{body});
        // The fake counts refused updates as well: updateFailure is still set, so both saves fail
        // and both bodies are recorded.
        QTRY_COMPARE(repo->updates.size(), 2);
        QCOMPARE(repo->updates.at(1), repo->updates.at(0));
    }

    // After reset() an answer still on its way belongs to the earlier account and must not reach
    // the state.
    void resetDropsAnswersOfTheAccountBefore()
    {
        auto repo = std::make_shared<FakeProfileRepository>();
        repo->server = named("Previous");
        ProfileBloc bloc(repo);
        bloc.add(ProfileLoadRequested{});
        // Compared without waiting: "loading" is set during add(), which proves the read had
        // started before the reset.
        QCOMPARE(describe(bloc.state()), QStringLiteral("loading"));
        bloc.reset();
        QCOMPARE(describe(bloc.state()), QStringLiteral("initial"));
        // Gives the pending answer time to arrive; without this wait the last check would pass
        // even if "Previous" were shown afterwards.
        QTest::qWait(20);
        QCOMPARE(describe(bloc.state()), QStringLiteral("initial"));
    }
};

// Runs on QCoreApplication without a GUI, which still provides the event loop the waits need. The
// .moc include below is required because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(ProfileDomainTest)
#include "profile_domain_test.moc"
