/*
 * Tests how identity check answers are decoded, cached and turned into bloc states. Some tests run
 * the real repository against a local DevServer, with a fake clock deciding the age of cached
 * answers; the others give the bloc a scripted repository that needs no network. The bloc tests
 * record each state change as text through describe and compare the whole sequence. init rebuilds
 * the storage, cache, client and repository, so no cached answer passes from one test or data row
 * to the next.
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
#include "app/features/kyc/data/kyc_remote_data_source.h"
#include "app/features/kyc/data/kyc_repository_impl.h"
#include "app/features/kyc/presentation/kyc_bloc.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace zorva;
using namespace zorva::testing;
using namespace std::chrono_literals;

namespace {

// Malformed text, or JSON that is not an object, yields an empty object rather than an error, so a
// typo in a test row looks like missing fields.
QJsonObject jsonOf(const QByteArray& json) { return QJsonDocument::fromJson(json).object(); }

// Answers from fixed values; a failing call throws as `failure` says ("api" or "decode").
class ScriptedKycRepository final : public IKycRepository {
public:
    QJsonObject status;
    QJsonObject start;
    // fail() reacts to "api" alone. A decoding error is produced by giving `start` a value that
    // KycStartResponse::fromJson rejects.
    QString failure;
    // Lets a test prove that the bloc did not ask for the record.
    int applicantRequests = 0;

    QCoro::Task<QJsonObject> getKycStatus() override
    {
        fail();
        QJsonObject copy = status;  // `co_return member;` would move the member out
        co_return copy;
    }
    QCoro::Task<KycStartResponse> startKyc() override
    {
        fail();
        // Decodes on each call, so a bad `start` throws inside the coroutine and reaches the
        // caller when it awaits the task.
        co_return KycStartResponse::fromJson(start);
    }
    QCoro::Task<SumsubApplicantEntity> getApplicantData() override
    {
        // Does not consult `failure`, so this request succeeds whatever is scripted.
        ++applicantRequests;
        SumsubApplicantEntity record;
        record.applicantId = QStringLiteral("a1");
        co_return record;
    }

private:
    void fail()
    {
        // The message key is what the "unreachable" row later expects to find in the bloc's error
        // state.
        if (failure == "api")
            throw ApiException(std::nullopt, QStringLiteral("error.noConnection"), std::nullopt);
    }
};

// Writes a state as one comparable string, with "-" for an absent optional: a loaded status "X"
// with nothing else set and progress running reads "Loaded(X,-,-,-,busy)".
QString describe(const KycState& state)
{
    return std::visit(
        [](const auto& s) -> QString {
            using S = std::decay_t<decltype(s)>;
            // Branches are chosen at compile time. A state type added to the variant without its
            // own branch falls into the last one, which compiles only if the type has a `message`.
            if constexpr (std::is_same_v<S, KycInitial>)
                return "Initial";
            else if constexpr (std::is_same_v<S, KycLoading>)
                return "Loading";
            else if constexpr (std::is_same_v<S, KycStatusLoaded>)
                return QString("Loaded(%1,%2,%3,%4,%5)")
                    .arg(s.status, s.rejectionReason.value_or("-"), s.verifiedAt.value_or("-"),
                         s.applicantData ? s.applicantData->applicantId : "-", s.inProgress ? "busy" : "idle");
            else if constexpr (std::is_same_v<S, KycApplicantDataLoading>)
                return "DataLoading(" + s.status + "," + s.verifiedAt.value_or("-") + ")";
            else if constexpr (std::is_same_v<S, KycSdkReady>)
                return "SdkReady(" + s.url + ")";
            else if constexpr (std::is_same_v<S, KycSdkDone>)
                return "SdkDone";
            else
                return "Error(" + s.message + ")";
        },
        state);
}

}  // namespace

// Members are declared in the order they depend on each other: the cache is built from storage and
// clock, the repository from client and cache. Destruction runs in reverse, so users go before
// what they were built on.
class KycDataTest : public QObject {
    Q_OBJECT

    DevServer server_;
    std::unique_ptr<FakeClock> clock_;
    std::unique_ptr<StorageFixture> storage_;
    std::unique_ptr<CacheService> cache_;
    std::unique_ptr<RestClientFixture> rest_;
    std::shared_ptr<KycRepositoryImpl> repository_;
    DevServer::Tokens ann_;

    // Sets the fields on the server for the user that init signed in. A failed QCOMPARE returns
    // from this helper only, so the calling test carries on after it.
    void setKyc(QJsonObject fields)
    {
        fields.insert("userId", ann_.userId);
        QCOMPARE(server_.request("POST", "/__test__/kyc", fields).status, 200);
    }

private slots:
    // The server starts once for the whole run; init resets it between tests.
    void initTestCase() { QVERIFY2(server_.start(), qPrintable(server_.errorString())); }

    // Qt Test calls this before each test function and again before each data row.
    void init()
    {
        server_.reset();
        // The old repository, client and cache are dropped before the storage and clock they were
        // built with are replaced below.
        repository_.reset();
        rest_.reset();
        cache_.reset();
        storage_ = std::make_unique<StorageFixture>();
        clock_ = std::make_unique<FakeClock>();
        cache_ = std::make_unique<CacheService>(storage_->boxes, *clock_);
        // Blocks until the cache is ready, because the repository built next uses it.
        QCoro::waitFor(cache_->init());
        rest_ = std::make_unique<RestClientFixture>(server_.baseUrl().toString(), *clock_);
        repository_ = std::make_shared<KycRepositoryImpl>(std::make_shared<KycRemoteDataSource>(*rest_->dio), *cache_);
        ann_ = server_.mintTokens({}, {{"firstName", "Ann"}});
        // The token store belongs to the client fixture, so the token has to be set again after
        // each rebuild.
        rest_->tokens->access = ann_.accessToken;
    }

    // Only applicantId is required, and unknown keys are ignored. A present field of the wrong
    // type fails the whole record, also inside nested objects and list elements.
    void decodesApplicantRecordsStrictly_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("valid");
        QTest::newRow("smallest") << QByteArray(R"({"applicantId":"a"})") << true;
        QTest::newRow("complete") << QByteArray(R"({"applicantId":"a","createdAt":"c","reviewStatus":"completed",
            "reviewResult":{"reviewAnswer":"GREEN","rejectLabels":["X"]},"info":{"firstName":"F","gender":"M"},
            "addresses":[{"street":"S","flatNumber":"2"}],"idDocs":[{"idDocType":"PASSPORT","number":"1"}],
            "unknown":1})") << true;
        // Covers both cases at once: addresses is null and idDocs is absent.
        QTest::newRow("lists null or absent") << QByteArray(R"({"applicantId":"a","addresses":null})") << true;
        QTest::newRow("no applicantId") << QByteArray(R"({"createdAt":"c"})") << false;
        QTest::newRow("applicantId a number") << QByteArray(R"({"applicantId":5})") << false;
        QTest::newRow("text field a number") << QByteArray(R"({"applicantId":"a","reviewStatus":1})") << false;
        QTest::newRow("info a text") << QByteArray(R"({"applicantId":"a","info":"x"})") << false;
        QTest::newRow("nested text a bool") << QByteArray(R"({"applicantId":"a","info":{"dob":true}})") << false;
        QTest::newRow("reject label a number")
            << QByteArray(R"({"applicantId":"a","reviewResult":{"rejectLabels":[1]}})") << false;
        QTest::newRow("document a text") << QByteArray(R"({"applicantId":"a","idDocs":["p"]})") << false;
        QTest::newRow("addresses an object") << QByteArray(R"({"applicantId":"a","addresses":{}})") << false;
    }
    // Rejected rows must throw; accepted rows must survive being written to JSON text and read
    // back unchanged.
    void decodesApplicantRecordsStrictly()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, valid);
        if (!valid) {
            QVERIFY_THROWS_EXCEPTION(JsonDecodeError, SumsubApplicantEntity::fromJson(jsonOf(json)));
            return;
        }
        const SumsubApplicantEntity record = SumsubApplicantEntity::fromJson(jsonOf(json));
        const QJsonObject written = QJsonDocument::fromJson(record.toJson().toJson()).object();
        // Holds for the smallest record too, so unset fields are still written as keys. The
        // "complete" row has eight keys, and its unknown one must be gone.
        QCOMPARE(written.keys().size(), 7);
        QCOMPARE(SumsubApplicantEntity::fromJson(written), record);
    }

    void comparesListsInOrderAndWritesTextForms()
    {
        const SumsubApplicantEntity record = SumsubApplicantEntity::fromJson(jsonOf(R"({"applicantId":"a",
            "idDocs":[{"idDocType":"PASSPORT"},{"idDocType":"ID_CARD"}]})"));
        SumsubApplicantEntity swapped = record;
        // The contents stay the same and only the order differs, which must be enough to make the
        // records unequal.
        swapped.idDocs.swapItemsAt(0, 1);
        QVERIFY(swapped != record);
        // An absent object stays unset, whereas an absent list becomes an empty one.
        QVERIFY(!record.reviewResult);
        QVERIFY(record.addresses.isEmpty());
        QCOMPARE(SumsubAddress::fromJson(jsonOf(R"({"town":"T"})")).toString(),
                 QStringLiteral("SumsubAddress(street: null, buildingNumber: null, flatNumber: null, town: T, "
                                "state: null, postCode: null, country: null)"));
        // Only the beginning and the end of the long text are checked, so the part between them is
        // not pinned down here.
        QVERIFY(record.toString().startsWith("SumsubApplicantEntity(applicantId: a, createdAt: null"));
        QVERIFY(record.toString().endsWith("addresses: [], idDocs: [SumsubIdDoc(idDocType: PASSPORT, number: null, "
                                           "firstName: null, lastName: null, issuedDate: null, validUntil: null, "
                                           "issuedBy: null, country: null), SumsubIdDoc(idDocType: ID_CARD, "
                                           "number: null, firstName: null, lastName: null, issuedDate: null, "
                                           "validUntil: null, issuedBy: null, country: null)])"));
    }

    // applicantId takes precedence, and sumsubApplicantId is used when it is null. A number in
    // applicantId is an error, not a reason to fall back, and a missing webSdkUrl decodes to an
    // empty string.
    void decodesStartAnswers_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("applicantId");  // "!" for a failure
        QTest::addColumn<QString>("url");
        QTest::newRow("both ids") << QByteArray(R"({"applicantId":"a","sumsubApplicantId":"s","webSdkUrl":"u"})") << "a"
                                  << "u";
        QTest::newRow("vendor id only") << QByteArray(R"({"sumsubApplicantId":"s","applicantId":null})") << "s"
                                        << "";
        QTest::newRow("applicantId a number") << QByteArray(R"({"applicantId":5})") << "!"
                                              << "";
        QTest::newRow("url a number") << QByteArray(R"({"webSdkUrl":1})") << "!"
                                      << "";
    }
    void decodesStartAnswers()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, applicantId);
        QFETCH(QString, url);
        if (applicantId == "!") {
            QVERIFY_THROWS_EXCEPTION(JsonDecodeError, KycStartResponse::fromJson(jsonOf(json)));
            return;
        }
        const KycStartResponse answer = KycStartResponse::fromJson(jsonOf(json));
        QCOMPARE(answer.applicantId.value_or(""), applicantId);
        QCOMPARE(answer.webSdkUrl, url);
    }

    // The age limits are inclusive: a status still counts at exactly 300 seconds and a record at
    // exactly 600, while one second more sends the request to the server.
    void cacheAnswersOnlyWhileYoung_data()
    {
        QTest::addColumn<bool>("applicant");
        QTest::addColumn<int>("ageSeconds");
        QTest::addColumn<bool>("fromCache");
        QTest::newRow("status 299 s") << false << 299 << true;
        QTest::newRow("status 300 s") << false << 300 << true;
        QTest::newRow("status 301 s") << false << 301 << false;
        QTest::newRow("applicant 600 s") << true << 600 << true;
        QTest::newRow("applicant 601 s") << true << 601 << false;
    }
    // The first request fills the cache, then the clock moves on and the server is set to fail. A
    // second request without an error can therefore only have been answered from the cache.
    void cacheAnswersOnlyWhileYoung()
    {
        QFETCH(bool, applicant);
        QFETCH(int, ageSeconds);
        QFETCH(bool, fromCache);
        setKyc({{"status", "VERIFIED"}, {"verifiedAt", "2024-01-05T23:30:00+03:00"}});
        const QString path = applicant ? "/kyc/applicant-data" : "/kyc/status";
        if (applicant)
            QVERIFY(!run(repository_->getApplicantData(), clock_.get()).error);
        else
            QVERIFY(!run(repository_->getKycStatus(), clock_.get()).error);
        clock_->advance(std::chrono::seconds(ageSeconds));
        // Has to follow the first request, which would otherwise fail and leave nothing cached.
        server_.scriptAnswer(path, 500, QJsonObject{{"message", "Vendor unreachable"}});
        // Declared outside the branches because the two requests return results of different
        // types.
        std::exception_ptr error;
        if (applicant) {
            const auto out = run(repository_->getApplicantData(), clock_.get());
            error = out.error;
            if (out.value)
                QCOMPARE(out.value->applicantId.left(4), QStringLiteral("app-"));
        } else {
            const auto out = run(repository_->getKycStatus(), clock_.get());
            error = out.error;
            if (out.value)
                QCOMPARE(out.value->value("status").toString(), QStringLiteral("VERIFIED"));
        }
        // A null exception_ptr means success, so !error is true just when the cached answer was
        // used.
        QCOMPARE(!error, fromCache);
    }

    // A VERIFIED status makes the bloc fetch the applicant record by itself. The first loaded
    // state still shows the reason and progress from the server; the one with the record has
    // neither.
    void verifiedStatusLoadsTheRecordOnce()
    {
        setKyc({{"status", "VERIFIED"},
                {"verifiedAt", "2024-01-05T23:30:00+03:00"},
                {"rejectionReason", "old"},
                {"inProgress", true}});
        KycBloc bloc(repository_);
        QStringList seen;
        // Connected before the event is added, so that the initial "Loading" is recorded too.
        connect(&bloc, &BlocBase::stateChanged, this, [&] { seen << describe(bloc.state()); });
        bloc.add(KycStatusRequested{});
        // The answers arrive over HTTP, so this keeps the event loop running until four states are
        // in or the wait times out.
        QTRY_COMPARE(seen.size(), 4);
        // The date keeps the +03:00 offset it was sent with. The expected applicant id is "app-"
        // and the first eight characters of the user id.
        QCOMPARE(seen,
                 (QStringList{"Loading", "Loaded(VERIFIED,old,2024-01-05T23:30:00+03:00,-,busy)",
                              "DataLoading(VERIFIED,2024-01-05T23:30:00+03:00)",
                              "Loaded(VERIFIED,-,2024-01-05T23:30:00+03:00,app-" + ann_.userId.left(8) + ",idle)"}));
        QCOMPARE(server_.journal("/kyc/applicant-data").size(), 1);
    }

    // Only a JSON true counts as progress, so the text "true" gives "idle". A missing status ends
    // in the bloc's own error key, while a failed request passes on the exception's key.
    void statusHandlerSequences_data()
    {
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QStringList>("states");
        QTest::newRow("progress as text") << QByteArray(R"({"status":"UNVERIFIED","inProgress":"true"})") << ""
                                          << QStringList{"Loading", "Loaded(UNVERIFIED,-,-,-,idle)"};
        QTest::newRow("progress true") << QByteArray(R"({"status":"X","inProgress":true})") << ""
                                       << QStringList{"Loading", "Loaded(X,-,-,-,busy)"};
        QTest::newRow("no status") << QByteArray(R"({"inProgress":true})") << ""
                                   << QStringList{"Loading", "Error(error.failedToLoadKycStatus)"};
        QTest::newRow("unreachable") << QByteArray("{}") << "api"
                                     << QStringList{"Loading", "Error(error.noConnection)"};
    }
    void statusHandlerSequences()
    {
        QFETCH(QByteArray, status);
        QFETCH(QString, failure);
        QFETCH(QStringList, states);
        auto repository = std::make_shared<ScriptedKycRepository>();
        repository->status = jsonOf(status);
        repository->failure = failure;
        KycBloc bloc(repository);
        QStringList seen;
        connect(&bloc, &BlocBase::stateChanged, this, [&] { seen << describe(bloc.state()); });
        bloc.add(KycStatusRequested{});
        // The scripted repository waits for nothing, so a single pass replaces the timed wait used
        // with the real server.
        QCoreApplication::processEvents();
        QCOMPARE(seen, states);
        // None of these rows has the status VERIFIED, so the record must not be requested.
        QCOMPARE(repository->applicantRequests, 0);
    }

    // Sends the remaining events to a single bloc and checks the combined sequence, so a state
    // emitted too often or in another order fails the test.
    void otherHandlers()
    {
        auto repository = std::make_shared<ScriptedKycRepository>();
        KycBloc bloc(repository);
        QStringList seen;
        connect(&bloc, &BlocBase::stateChanged, this, [&] { seen << describe(bloc.state()); });
        repository->start = jsonOf(R"({"applicantId":"a"})");
        bloc.add(KycStartRequested{});
        // The answer is swapped without an event loop turn in between. The expected "SdkReady()"
        // therefore depends on the first event having read `start` while it was being added.
        repository->start = jsonOf(R"({"applicantId":5})");
        bloc.add(KycStartRequested{});
        bloc.add(KycSdkFailed{"camera"});
        bloc.add(KycApplicantDataRequested{});
        bloc.add(KycSdkCompleted{});
        QCoreApplication::processEvents();
        // "SdkReady()" has an empty address because the first answer carries no webSdkUrl.
        // Requesting the record right after an error, with no status loaded, is expected to report
        // VERIFIED without a date.
        QCOMPARE(seen,
                 (QStringList{"Loading", "SdkReady()", "Loading", "Error(error.failedToStartKyc)",
                              "Error(verificationError:camera)", "DataLoading(VERIFIED,-)",
                              "Loaded(VERIFIED,-,-,a1,idle)", "SdkDone"}));
    }
};

// Runs on a QCoreApplication, which supplies the event loop the tests need without a display.
QTEST_GUILESS_MAIN(KycDataTest)
#include "kyc_data_test.moc"
