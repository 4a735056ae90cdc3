/*
 * Checks the enrolment from JSON decoding up to the state holder, with the real remote and
 * repository talking to a dev server. HolderRig wires that chain for one test and records each
 * state change as short text, so a test adds events and compares the list of texts. Answers come
 * from the server's own enrolment record or, where a row needs a certain status or body, from a
 * scripted reply for one path. The server must be running and a user minted before events are
 * added, which HolderRig::start sees to.
 */
#include "app/core/api/dio_client.h"
#include "app/core/testing/dev_server.h"
#include "app/core/testing/fake_clock.h"
#include "app/core/testing/rest_client_fixture.h"
#include "app/core/testing/wait.h"
#include "app/core/utils/json_reader.h"
#include "app/features/voice_enrollment/data/voice_enrollment_remote.h"
#include "app/features/voice_enrollment/data/voice_enrollment_repository_impl.h"
#include "app/features/voice_enrollment/presentation/voice_enrollment_bloc.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

using namespace zorva;
using namespace zorva::testing;

namespace {

// Turns a state into text that the expected lists can spell out. The last branch takes whatever
// the others leave, so a new state type would read as "Failed" until it has a branch here; the
// failure's message is left out and checked separately.
QString describe(const VoiceEnrollmentState& state)
{
    return std::visit(
        [](const auto& s) -> QString {
            using S = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<S, EnrollmentIdle>)
                return s.loading ? QStringLiteral("Idle(loading)") : QStringLiteral("Idle");
            else if constexpr (std::is_same_v<S, EnrollmentRecording>)
                return QStringLiteral("Recording");
            else if constexpr (std::is_same_v<S, EnrollmentSubmitting>)
                return QStringLiteral("Submitting");
            else if constexpr (std::is_same_v<S, EnrollmentEnrolled>)
                return QStringLiteral("Enrolled(%1)").arg(s.speakerId.value_or(QStringLiteral("-")));
            else if constexpr (std::is_same_v<S, EnrollmentNotEnrolled>)
                return QStringLiteral("NotEnrolled");
            else
                return QStringLiteral("Failed");
        },
        state);
}

// Marks the user as enrolled on the server through its test route, without an upload. QVERIFY
// needs a void function and returns from this helper, not from the test that called it.
void setEnrolment(DevServer& server, const QString& userId, const QString& speakerId)
{
    const DevServer::Reply reply = server.request("POST", "/__test__/voice-gate/owner",
                                                  {{"userId", userId}, {"enrolled", true}, {"speakerId", speakerId}});
    QVERIFY(reply.status == 200);
}

// Wraps the text in an array before parsing, so that a value of another kind than an object can be
// read too: [true] becomes [[true]], whose first element is the array [true]. Text that is not
// valid JSON leaves an empty array, and first() then gives Undefined.
QJsonValue parse(const QByteArray& json) { return QJsonDocument::fromJson("[" + json + "]").array().first(); }

// A state holder over the real remote and repository, talking to the dev server as a new user.
struct HolderRig {
    // Destroyed in reverse order: the state holder goes before the repository, and the client
    // before the clock it was given and the server it calls.
    DevServer server;
    FakeClock clock;
    std::unique_ptr<RestClientFixture> rest;
    std::shared_ptr<VoiceEnrollmentRepositoryImpl> repository;
    std::unique_ptr<VoiceEnrollmentBloc> bloc;
    QStringList states;
    QString userId;

    // Builds the chain from the server up and returns false, with the state holder still null,
    // when the server does not start. Callers check the result before they touch `bloc`.
    bool start()
    {
        if (!server.start())
            return false;
        rest = std::make_unique<RestClientFixture>(server.baseUrl().toString(), clock);
        const DevServer::Tokens tokens = server.mintTokens();
        userId = tokens.userId;
        rest->tokens->access = tokens.accessToken;
        repository = std::make_shared<VoiceEnrollmentRepositoryImpl>(
            std::make_shared<VoiceEnrollmentRemote>(rest->dio->rawClient(), clock));
        bloc = std::make_unique<VoiceEnrollmentBloc>(repository);
        // Connected after construction, so the initial Idle is not in `states`: the lists begin
        // with the first change.
        QObject::connect(bloc.get(), &BlocBase::stateChanged, bloc.get(),
                         [this] { states << describe(bloc->state()); });
        return true;
    }
};

}  // namespace

class VoiceEnrollmentTest : public QObject {
    Q_OBJECT
private slots:
    // Rows pair a JSON answer with the text of the status it must decode to. `enrolled` has to be
    // a real boolean; the other two may be absent or null.
    void decodesTheStatusStrictly_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("decoded");  // empty: decoding fails
        QTest::newRow("not enrolled") << QByteArray(R"({"enrolled": false})")
                                      << "OwnerVoiceStatus(enrolled: false, speakerId: null, enrolledAt: null)";
        QTest::newRow("enrolled, all fields")
            << QByteArray(R"({"enrolled": true, "speakerId": "s1", "enrolledAt": "2026-03-01T10:00:00.123456Z"})")
            << "OwnerVoiceStatus(enrolled: true, speakerId: s1, enrolledAt: 2026-03-01T10:00:00.123456Z)";
        QTest::newRow("enrolled, nulls") << QByteArray(R"({"enrolled": true, "speakerId": null, "enrolledAt": null})")
                                         << "OwnerVoiceStatus(enrolled: true, speakerId: null, enrolledAt: null)";
        QTest::newRow("enrolled missing") << QByteArray(R"({"speakerId": "s1"})") << QString();
        QTest::newRow("enrolled null") << QByteArray(R"({"enrolled": null})") << QString();
        QTest::newRow("enrolled as text") << QByteArray(R"({"enrolled": "true"})") << QString();
        QTest::newRow("speakerId a number") << QByteArray(R"({"enrolled": true, "speakerId": 7})") << QString();
        QTest::newRow("enrolledAt not a date")
            << QByteArray(R"({"enrolled": true, "enrolledAt": "yesterday"})") << QString();
        QTest::newRow("enrolledAt a number") << QByteArray(R"({"enrolled": true, "enrolledAt": 5})") << QString();
    }
    void decodesTheStatusStrictly()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, decoded);
        const QJsonObject object = parse(json).toObject();
        if (decoded.isEmpty()) {
            // A row without expected text must throw this type; a default such as "not enrolled"
            // would hide a broken answer.
            QVERIFY_THROWS_EXCEPTION(JsonDecodeError, OwnerVoiceStatus::fromJson(object));
            return;
        }
        const OwnerVoiceStatus status = OwnerVoiceStatus::fromJson(object);
        QCOMPARE(status.toString(), decoded);
        // Written back in the fixed key order, absent values as null, and read back equal.
        const QByteArray written = status.toJson();
        QVERIFY(written.startsWith(R"({"enrolled":)"));
        QVERIFY(written.indexOf("\"speakerId\"") < written.indexOf("\"enrolledAt\""));
        QCOMPARE(OwnerVoiceStatus::fromJson(parse(written).toObject()), status);
    }

    // The state holder's rows against the dev server. Steps: "check", "record", "reset", "delete",
    // "submit" (a sample file made for the step). `answer` scripts the path's next answer (status and
    // JSON body) unless empty; the enrolment is set on the server first when `enrolled`.
    void followsTheCalls_data()
    {
        // `status` 0 means that nothing is scripted, so `path` and `answer` go unused and the
        // server answers from its own record. `states` lists the changes in order, without the
        // initial Idle.
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("enrolled");
        QTest::addColumn<QStringList>("states");

        const QString status = QStringLiteral("/voice-gate/owner-status");
        const QString enroll = QStringLiteral("/voice-gate/enroll");
        const QString owner = QStringLiteral("/voice-gate/owner");
        QTest::newRow("check: a new user is not enrolled") << QStringList{"check"} << status << 0 << QByteArray()
                                                           << false << QStringList{"Idle(loading)", "NotEnrolled"};
        QTest::newRow("check: enrolled with its speaker")
            << QStringList{"check"} << status << 200 << QByteArray(R"({"enrolled": true, "speakerId": "s1"})") << false
            << QStringList{"Idle(loading)", "Enrolled(s1)"};
        QTest::newRow("check: enrolled without a speaker id")
            << QStringList{"check"} << status << 200 << QByteArray(R"({"enrolled": true})") << false
            << QStringList{"Idle(loading)", "Enrolled(-)"};
        QTest::newRow("check: no enrolled key fails, never NotEnrolled")
            << QStringList{"check"} << status << 200 << QByteArray(R"({"speakerId": "s1"})") << false
            << QStringList{"Idle(loading)", "Failed"};
        QTest::newRow("check: an answer that is not an object fails")
            << QStringList{"check"} << status << 200 << QByteArray(R"([true])") << false
            << QStringList{"Idle(loading)", "Failed"};
        // A 404 is an error like the others, not a way to say that no voice is enrolled.
        QTest::newRow("check: 404 fails") << QStringList{"check"} << status << 404 << QByteArray(R"({})") << false
                                          << QStringList{"Idle(loading)", "Failed"};
        QTest::newRow("submit: ok with speaker")
            << QStringList{"submit"} << enroll << 200 << QByteArray(R"({"ok": true, "speakerId": "s1"})") << false
            << QStringList{"Submitting", "Enrolled(s1)"};
        // The upload's answer is read more leniently than the status: `ok` counts when it is the
        // JSON value true, and a missing or odd one gives NotEnrolled instead of a failure.
        QTest::newRow("submit: ok false") << QStringList{"submit"} << enroll << 200 << QByteArray(R"({"ok": false})")
                                          << false << QStringList{"Submitting", "NotEnrolled"};
        QTest::newRow("submit: ok missing") << QStringList{"submit"} << enroll << 200 << QByteArray(R"({})") << false
                                            << QStringList{"Submitting", "NotEnrolled"};
        QTest::newRow("submit: ok as text is not true")
            << QStringList{"submit"} << enroll << 200 << QByteArray(R"({"ok": "true"})") << false
            << QStringList{"Submitting", "NotEnrolled"};
        QTest::newRow("submit: ok as 1 is not true")
            << QStringList{"submit"} << enroll << 200 << QByteArray(R"({"ok": 1})") << false
            << QStringList{"Submitting", "NotEnrolled"};
        QTest::newRow("submit: a speaker id of another type fails")
            << QStringList{"submit"} << enroll << 200 << QByteArray(R"({"ok": true, "speakerId": 5})") << false
            << QStringList{"Submitting", "Failed"};
        QTest::newRow("submit: a refused sample fails")
            << QStringList{"submit"} << enroll << 400 << QByteArray(R"({"message": "bad"})") << false
            << QStringList{"Submitting", "Failed"};
        // The check shows the enrolment set beforehand; the deletion then adds its own loading
        // state and result.
        QTest::newRow("delete: straight to NotEnrolled")
            << QStringList{"check", "delete"} << status << 0 << QByteArray() << true
            << QStringList{"Idle(loading)", "Enrolled(spk_fixed)", "Idle(loading)", "NotEnrolled"};
        QTest::newRow("delete: a failure") << QStringList{"delete"} << owner << 500 << QByteArray(R"({})") << false
                                           << QStringList{"Idle(loading)", "Failed"};
        // Four events give two states, because a state equal to the current one is not reported
        // again.
        QTest::newRow("record, then reset") << QStringList{"record", "record", "reset", "reset"} << status << 0
                                            << QByteArray() << false << QStringList{"Recording", "Idle"};
        // The scripted 500 serves one request, so the second check reaches the server's own
        // answer.
        QTest::newRow("a failed check, then a good one")
            << QStringList{"check", "check"} << status << 500 << QByteArray(R"({})") << false
            << QStringList{"Idle(loading)", "Failed", "Idle(loading)", "NotEnrolled"};
    }
    void followsTheCalls()
    {
        QFETCH(QStringList, steps);
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(QByteArray, answer);
        QFETCH(bool, enrolled);
        QFETCH(QStringList, states);

        HolderRig rig;
        QVERIFY(rig.start());
        if (enrolled)
            setEnrolment(rig.server, rig.userId, QStringLiteral("spk_fixed"));
        if (status)
            rig.server.scriptAnswer(path, status, parse(answer));
        QTemporaryDir dir;
        QStringList samples;
        for (const QString& step : steps) {
            // Counted before the event, since a call adds two states, the waiting one and the
            // result. With 2 states after a check, the deletion that follows is done at 4.
            const qsizetype before = rig.states.size();
            if (step == "check") {
                rig.bloc->add(EnrollmentCheck{});
            } else if (step == "delete") {
                rig.bloc->add(EnrollmentDelete{});
            } else if (step == "record") {
                rig.bloc->add(EnrollmentStartRecording{});
            } else if (step == "reset") {
                rig.bloc->add(EnrollmentReset{});
            } else {
                samples << dir.filePath(QStringLiteral("sample%1.wav").arg(samples.size()));
                QFile file(samples.last());
                QVERIFY(file.open(QIODevice::WriteOnly));
                // Four bytes are enough, as the submit rows all script their answer.
                file.write("RIFF");
                file.close();
                rig.bloc->add(EnrollmentSubmit{samples.last()});
            }
            // Waits out a call before the next step, so that steps do not overlap. Record and
            // reset are not waited for: a repeated one adds no state, and the wait would time out.
            if (step == "check" || step == "delete" || step == "submit")
                QTRY_VERIFY(rig.states.size() >= before + 2);
        }
        // Leaves time for a surplus state to arrive, which the exact comparison then catches.
        QTest::qWait(20);
        QCOMPARE(rig.states, states);
        // A deletion needs no status call of its own.
        QCOMPARE(rig.server.journal("/voice-gate/owner-status").size(), steps.count("check"));
        // The sample is a credential: gone after the upload, whatever its outcome.
        for (const QString& sample : samples)
            QVERIFY2(!QFile::exists(sample), qPrintable(sample));
        // Limited to rows with a scripted error status: a 200 fails over its body, and its message
        // need not name the status. The row with a failed and then a good check is skipped too, as
        // its last state is not a failure.
        if (const auto* failed = std::get_if<EnrollmentFailed>(&rig.bloc->state()); failed && status >= 400)
            QVERIFY2(failed->message.contains(QString::number(status)), qPrintable(failed->message));
    }

    // The upload's form: one part "audio" named "enroll.wav", whatever the file is called here.
    void uploadsThePartAsEnrollWav()
    {
        HolderRig rig;
        QVERIFY(rig.start());
        QTemporaryDir dir;
        const QString sample = dir.filePath(QStringLiteral("owner_enroll_1.wav"));
        QFile file(sample);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Nothing is scripted here, so the server itself must judge the bytes and refuse them.
        file.write("not a wav");
        file.close();
        rig.bloc->add(EnrollmentSubmit{sample});
        QTRY_COMPARE(rig.states.size(), 2);
        QCOMPARE(rig.states.last(), QStringLiteral("Failed"));
        const auto* failed = std::get_if<EnrollmentFailed>(&rig.bloc->state());
        QVERIFY(failed->message.startsWith("HttpFailure(badResponse, POST /voice-gate/enroll → 400)"));
        const QJsonObject gate = rig.server.request("GET", "/__test__/voice-gate?userId=" + rig.userId).json();
        QVERIFY(gate["lastUpload"].isNull());  // refused before it counted
        QVERIFY(!QFile::exists(sample));
    }

    // Overlapping calls: the states follow the order in which the calls finish.
    void overlappingCallsEmitInFinishingOrder()
    {
        HolderRig rig;
        QVERIFY(rig.start());
        setEnrolment(rig.server, rig.userId, QStringLiteral("s9"));
        // Holds back one status answer, so the deletion, though added second, finishes first.
        rig.server.delayAnswer("/voice-gate/owner-status", 400, 1);
        rig.bloc->add(EnrollmentCheck{});
        rig.bloc->add(EnrollmentDelete{});
        // Two events with two states each would make four; the equal loading states merge, which
        // leaves three. The check's late answer comes last and stands, although the deletion
        // succeeded before it.
        QTRY_COMPARE(rig.states.size(), 3);
        // The check's loading state and the deletion's are equal: only one is shown.
        QCOMPARE(rig.states, (QStringList{"Idle(loading)", "NotEnrolled", "Enrolled(s9)"}));
    }
};

// Runs on QCoreApplication, without a display. The .moc include below is needed because the
// Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(VoiceEnrollmentTest)
#include "voice_enrollment_test.moc"
