/*
 * Exercises the calendar voice tools end to end: each test hands a tool name and JSON arguments to
 * the tools object, then checks both the answer text and the requests the dev server recorded. A
 * fresh world and tools object are built before every test and data row, with the clock fixed and
 * the time zone set for the whole process. The confirmation callback notes each name it is asked
 * about and answers from a flag, so a test can play a user who refuses. Time expectations rest on
 * the fixed clock and the three-hour offset together, so changing either one shifts them.
 */
#include "app/core/voice/voice_client_events.h"
#include "app/features/calendar/calendar_test_support.h"
#include "app/features/calendar/data/calendar_voice.h"

#include <QJsonDocument>
#include <QTest>

#include <ctime>

using namespace zorva;
using namespace zorva::testing;

namespace {

QJsonObject voiceArgs(const char* text) { return QJsonDocument::fromJson(QByteArray(text)).object(); }
// Text that is not a JSON object, an array included, comes out as an empty object, so a wrong
// answer shows up as a missing key in the caller's check.
QJsonValue voiceJson(const QString& text) { return QJsonDocument::fromJson(text.toUtf8()).object(); }
QJsonValue voiceJsonAny(const QString& text)
{
    // Keeps a top-level array as an array for the tools that answer lists. Text that does not
    // parse becomes an empty object, whose toArray() is empty, so the list comparisons fail on it.
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
}

}  // namespace

// The calendar's voice mode: its session values, its instructions and its five tools against the
// dev server, on a machine three hours ahead of UTC.
class CalendarVoiceTest : public QObject {
    Q_OBJECT

    DevServer server_;
    // Declared before the tools, which hold references into this world, so that it also outlives
    // them when members are destroyed in reverse order.
    std::unique_ptr<CalendarWorld> w_;
    std::unique_ptr<CalendarVoiceTools> tools_;
    QList<QString> asked_;
    // Read by the callback at the moment it is asked, so a test may change it after init() has
    // built the tools.
    bool allow_ = true;

    // Runs one tool to its end. A call that gives no value, as when the tool throws, becomes
    // "<failed>", which is not JSON and so cannot be taken for a tool's own error answer.
    QString call(const QString& name, const QJsonObject& arguments)
    {
        const std::optional<QString> answer = w_->value(tools_->run(name, arguments));
        return answer.value_or(QStringLiteral("<failed>"));
    }
    // Searches from the newest entry back and matches method and path exactly. Both matter:
    // creating an event is followed by a refresh on the same "/calendar" path, so the last entry
    // there need not be the POST. With no match the body is empty, and the field checks that
    // follow fail.
    QJsonObject lastBody(const QString& method, const QString& path)
    {
        const QJsonArray entries = server_.journal(path);
        for (qsizetype i = entries.size() - 1; i >= 0; --i) {
            const QJsonObject entry = entries.at(i).toObject();
            if (entry.value("method").toString() == method && entry.value("path").toString() == path)
                return entry.value("body").toObject();
        }
        return {};
    }

private slots:
    void initTestCase()
    {
        // POSIX zone names carry the opposite sign: "Etc/GMT-3" is three hours ahead of UTC. A
        // zone without daylight saving keeps the offset the same for March and April dates.
        qputenv("TZ", "Etc/GMT-3");
        // Makes the C library read the changed TZ; this comes before any local time is computed.
        tzset();
        // A failure here makes Qt Test skip all the test functions, none of which can work without
        // the server.
        QVERIFY2(server_.start(), qPrintable(server_.errorString()));
    }
    void init()
    {
        // 06:05 UTC is 09:05 on the local clock, the time the instructions test looks for.
        w_ = std::make_unique<CalendarWorld>(server_, std::nullopt, Instant::fromUtc(2026, 3, 3, 6, 5));
        asked_.clear();
        allow_ = true;
        // The callback captures this test object and appends the name before answering, so refused
        // calls are recorded as well as allowed ones.
        tools_ = std::make_unique<CalendarVoiceTools>(
            *w_->dio, *w_->repo, *w_->clock,
            CalendarRoomLinks({QStringLiteral("zorva.id")}, QUrl(QStringLiteral("https://zorva.id"))),
            [this](QString name, QJsonObject) -> QCoro::Task<bool> {
                asked_ << name;
                co_return allow_;
            });
        // Tests count requests by path, so entries left by the previous test or data row must not
        // remain.
        server_.clearJournal();
    }
    void cleanup()
    {
        // The tools go first because they refer to the world's client, repository and clock.
        tools_.reset();
        w_.reset();
    }

    void instructionsCarryTheMomentOfTheStart_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("opening");
        QTest::addColumn<QString>("lastLine");
        QTest::newRow("en") << "en"
                            << "You are an assistant for calendar management. Now: 2026-03-03 09:05. IMPORTANT"
                            << "Start with: \"Listening, what would you like to do in the calendar?\"";
        QTest::newRow("ru") << "ru"
                            << "Ты — помощник для управления календарём. Сейчас: 2026-03-03 09:05. ВАЖНО"
                            << "Начни с: \"Слушаю, что хотите сделать в календаре?\"";
    }
    void instructionsCarryTheMomentOfTheStart()
    {
        QFETCH(QString, language);
        QFETCH(QString, opening);
        QFETCH(QString, lastLine);
        // Follows the same route from instant to local time as the zone set in initTestCase();
        // 06:05 UTC becomes 09:05 in the opening line.
        const QDateTime now = w_->clock->now().toDateTime().toLocalTime();
        const QString text = calendar_voice::instructions(language, now);
        QVERIFY2(text.startsWith(opening), qPrintable(text.left(120)));
        QVERIFY(text.contains(QStringLiteral("\"2026-03-03T18:00:00\".\n\n")));
        const QStringList lines = text.split('\n');
        // Checked before the indexed access below, since a failed QCOMPARE leaves the function.
        // The count also rules out a trailing newline, which would add an empty fifteenth element.
        QCOMPARE(lines.size(), 14);
        QVERIFY(lines.at(9).isEmpty());
        QCOMPARE(lines.last(), lastLine);
    }

    void sessionValuesOfTheCalendar()
    {
        const VoiceSessionConfig config =
            calendar_voice::sessionConfig(QUrl("https://zorva.id"), QStringLiteral("be brief"), {});
        // Values that travel to the voice service are checked in the built message; those that
        // stay in the app are checked on the config itself further down.
        const QJsonObject update = QJsonDocument::fromJson(voice_events::sessionUpdate(config)).object();
        const QJsonObject session = update.value("session").toObject();
        QCOMPARE(session.value("instructions").toString(), QStringLiteral("be brief"));
        // Compares the whole object, so an added "language" key would fail the test.
        QCOMPARE(session.value("input_audio_transcription").toObject(), QJsonObject({{"model", "whisper-1"}}));
        const QJsonObject turns = session.value("turn_detection").toObject();
        QCOMPARE(turns.value("silence_duration_ms").toInt(), 700);
        // The key has to be absent; sending it as false would not pass.
        QVERIFY(!turns.contains("create_response"));
        QStringList names;
        for (const QJsonValue& tool : session.value("tools").toArray())
            names << tool.toObject().value("name").toString();
        QCOMPARE(names,
                 QStringList({"create_event", "update_event", "delete_event", "get_events", "get_conversations"}));
        QVERIFY(config.billingSessionId.isEmpty());
        QVERIFY(config.respondFirst && !config.openingMessage);
        QVERIFY(!config.speakingGate && !config.accumulateFunctionCalls && !config.playOnResponseDone);
        QCOMPARE(config.gain, 1.0);
        QCOMPARE(config.replyFileName, QStringLiteral("calendar_ai.wav"));
    }

    void createEventSendsUtcAndTheLocalDisplayTime_data()
    {
        QTest::addColumn<QString>("arguments");
        QTest::addColumn<QString>("startAt");
        QTest::addColumn<QString>("displayTime");
        QTest::addColumn<bool>("hasEnd");
        // 18:00 local less three hours is 15:00 UTC, sent with milliseconds and "Z", while the
        // display time keeps the local 18:00.
        QTest::newRow("local start") << R"({"title":"Sync","type":"EVENT","startAt":"2026-03-03T18:00:00"})"
                                     << "2026-03-03T15:00:00.000Z"
                                     << "18:00" << false;
        // A start that already ends in "Z" is forwarded character for character, with no
        // milliseconds added, and the display time receives that same full text instead of a clock
        // time.
        QTest::newRow("UTC start unchanged") << R"({"title":"Sync","type":"EVENT","startAt":"2026-03-03T15:00:00Z"})"
                                             << "2026-03-03T15:00:00Z"
                                             << "2026-03-03T15:00:00Z" << false;
        // "later" is no date, so "endAt" is dropped from the request and the event is still
        // created.
        QTest::newRow("unreadable end left out")
            << R"({"title":"Sync","type":"EVENT","startAt":"2026-03-03T18:00:00","endAt":"later"})"
            << "2026-03-03T15:00:00.000Z"
            << "18:00" << false;
        QTest::newRow("local end") << R"({"title":"Sync","type":"EVENT","startAt":"2026-03-03T18:00:00",
            "endAt":"2026-03-03T19:00:00"})"
                                   << "2026-03-03T15:00:00.000Z"
                                   << "18:00" << true;
    }
    void createEventSendsUtcAndTheLocalDisplayTime()
    {
        QFETCH(QString, arguments);
        QFETCH(QString, startAt);
        QFETCH(QString, displayTime);
        QFETCH(bool, hasEnd);
        const QString answer = call("create_event", voiceArgs(arguments.toUtf8().constData()));
        QVERIFY2(voiceJson(answer).toObject().contains("id"), qPrintable(answer));
        const QJsonObject body = lastBody("POST", "/calendar");
        QCOMPARE(body.value("startAt").toString(), startAt);
        QCOMPARE(body.value("displayTime").toString(), displayTime);
        QCOMPARE(body.value("createdBy").toString(), QStringLiteral("ASSISTANT"));
        QCOMPARE(body.contains("endAt"), hasEnd);
        // 19:00 local is 16:00 UTC: the end is converted by the same rule as the start.
        if (hasEnd)
            QCOMPARE(body.value("endAt").toString(), QStringLiteral("2026-03-03T16:00:00.000Z"));
        QVERIFY(!body.contains("id"));
        // None of the rows has participants, so the user must not have been asked.
        QVERIFY(asked_.isEmpty());
    }

    void aMeetingGetsItsRoomLinkOnALineOfItsOwn_data()
    {
        QTest::addColumn<QString>("description");
        QTest::addColumn<bool>("roomFails");
        QTest::addColumn<QString>("expected");  // "<link>" stands for the room's link
        // An empty description is not put into the arguments at all, so this row covers a missing
        // key and not an empty string.
        QTest::newRow("no description") << QString() << false << "<link>";
        QTest::newRow("with a description") << "Agenda" << false << "Agenda\n<link>";
        QTest::newRow("room call fails") << "Agenda" << true << "Agenda";
    }
    void aMeetingGetsItsRoomLinkOnALineOfItsOwn()
    {
        QFETCH(QString, description);
        QFETCH(bool, roomFails);
        QFETCH(QString, expected);
        // Makes the room request answer 500; the event must still be created, with its description
        // untouched.
        if (roomFails)
            server_.scriptAnswer("/voice/rooms/public", 500, QJsonObject{{"message", "down"}});
        QJsonObject arguments = voiceArgs(R"({"title":"Sync","type":"CALL","startAt":"2026-03-03T18:00:00"})");
        if (!description.isEmpty())
            arguments.insert("description", description);
        call("create_event", arguments);
        const QJsonArray rooms = server_.journal("/voice/rooms/public");
        // Holds for the failing row too: one attempt is made and it is not repeated.
        QCOMPARE(rooms.size(), 1);
        QCOMPARE(rooms.at(0).toObject().value("body").toObject().value("title").toString(), QStringLiteral("Sync"));
        const QJsonObject body = lastBody("POST", "/calendar");
        QString link;
        const QString sent = body.value("description").toString();
        if (!roomFails) {
            link = sent.section('\n', -1);
            QVERIFY2(link.startsWith("https://zorva.id/room/"), qPrintable(sent));
        }
        // The room's link differs from run to run, so it is taken from the request and put in
        // place of the marker. In the failing row there is no marker and the link stays empty, so
        // "Agenda" must match exactly.
        QCOMPARE(sent, QString(expected).replace("<link>", link));
        // The server's order of calls: the room, the event, then the refresh of the window.
        QVERIFY(w_->settle());
    }

    void updateEventForwardsOnlyTheToolsFields()
    {
        const QString created =
            call("create_event", voiceArgs(R"({"title":"A","type":"EVENT","startAt":"2026-03-03T18:00:00"})"));
        const QString id = voiceJson(created).toObject().value("id").toString();
        QVERIFY(!id.isEmpty());
        // Mixes two fields the tool forwards with three it must drop: "userId", "createdBy" and
        // "allDay".
        QJsonObject arguments = voiceArgs(R"({"title":"B","startAt":"2026-03-04T10:00:00","userId":"someone",
            "createdBy":"MANUAL","allDay":true})");
        arguments.insert("eventId", id);
        const QString answer = call("update_event", arguments);
        QCOMPARE(voiceJson(answer).toObject().value("title").toString(), QStringLiteral("B"));
        const QJsonObject body = lastBody("PATCH", "/calendar/" + id);
        // QJsonObject lists its keys sorted, hence "startAt" before "title" whatever the order of
        // the arguments. "eventId" is absent because it goes into the path.
        QCOMPARE(QStringList(body.keys()), QStringList({"startAt", "title"}));
        // The start is expected exactly as it was given, without the conversion to UTC that
        // create_event makes.
        QCOMPARE(body.value("startAt").toString(), QStringLiteral("2026-03-04T10:00:00"));
    }

    void participantsAndDeletionWaitForTheUser_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("arguments");
        QTest::newRow("create with participants")
            << "create_event"
            << R"({"title":"A","type":"EVENT","startAt":"2026-03-03T18:00:00","contactIds":["u2"]})";
        QTest::newRow("update with participants") << "update_event"
                                                  << R"({"eventId":"e1","contactIds":["u2"]})";
        QTest::newRow("delete") << "delete_event"
                                << R"({"eventId":"e1"})";
    }
    void participantsAndDeletionWaitForTheUser()
    {
        QFETCH(QString, name);
        QFETCH(QString, arguments);
        // Set after init() has put it back to true, so the refusal lasts for this row only.
        allow_ = false;
        const QString answer = call(name, voiceArgs(arguments.toUtf8().constData()));
        QCOMPARE(voiceJson(answer).toObject(), QJsonObject({{"ok", false}, {"error", "declined_by_user"}}));
        // Asked exactly once, and under the tool's own name.
        QCOMPARE(asked_, QStringList{name});
        // A refused call must leave no trace on the server, not even a read. The event "e1"
        // therefore need not exist for these rows.
        QVERIFY(server_.journal("/calendar").isEmpty());
    }

    void deleteGoesThroughTheStore()
    {
        // The slash in the id is deliberate: it shows whether the id is encoded when it becomes
        // part of a path.
        w_->serverEvents(QJsonArray{QJsonObject{{"id", "e/1"}, {"title", "Old"}, {"startAt", "2026-03-03T12:00:00Z"}}});
        QVERIFY(w_->wait(w_->repo->refresh()));
        QVERIFY(w_->local->getById("e/1"));
        QCOMPARE(call("delete_event", voiceArgs(R"({"eventId":"e/1"})")), QStringLiteral("{\"ok\":true}"));
        // Checked before drain(): the event leaves the local store without waiting for the queued
        // work to finish.
        QVERIFY(!w_->local->getById("e/1"));
        QVERIFY(w_->drain());
        // The slash has to arrive as "%2F"; left plain, "e/1" would read as two path segments.
        QCOMPARE(server_.journal("/calendar/e%2F1").size(), 1);
    }

    void getEventsAsksForTodayAndTheNextThirtyDaysInLocalTime()
    {
        w_->serverEvents(QJsonArray{QJsonObject{{"id", "e1"}, {"title", "Old"}, {"startAt", "2026-03-03T12:00:00Z"}}});
        const QJsonArray rows = voiceJsonAny(call("get_events", {})).toArray();
        const QJsonObject request = server_.journal("/calendar").last().toObject();
        const QString query = request.value("query").toString();
        // Local midnight on 3 March is 21:00 UTC on 2 March. Both spellings pass because a colon
        // may stand in a query either encoded or plain.
        QVERIFY2(query.contains("from=2026-03-02T21%3A00%3A00.000Z") || query.contains("from=2026-03-02T21:00:00.000Z"),
                 qPrintable(query));
        // The window ends thirty days after the present moment, not at a midnight: 3 March 06:05
        // UTC plus thirty days is 2 April 06:05 UTC.
        QVERIFY2(query.contains("2026-04-02T06"), qPrintable(query));
        QCOMPARE(rows.size(), 1);
        // 12:00 UTC is returned as 15:00 without a "Z", so the assistant reads local times.
        QCOMPARE(rows.at(0).toObject().value("startAt").toString(), QStringLiteral("2026-03-03T15:00:00.000"));
    }

    void getConversationsKeepsDirectPartnersWithNames()
    {
        // One entry for each case: a direct partner is kept, a group and an empty name are left
        // out, a missing "id" is kept with an empty "conversationId", and the bare number 7 is
        // skipped without failing the list. A missing "isGroup" counts as direct, as the entry for
        // Ann shows.
        const QJsonArray conversations = QJsonDocument::fromJson(R"([
            {"id":"c1","isGroup":false,"otherUserName":"Kirill","otherUserId":"u2"},
            {"id":"c2","isGroup":true,"otherUserName":"Team","otherUserId":"u3"},
            {"id":"c3","otherUserName":"","otherUserId":"u4"},
            {"otherUserName":"Ann","otherUserId":"u5"},
            7])")
                                             .array();
        server_.scriptAnswer("/messenger/conversations", 200, conversations);
        QCOMPARE(voiceJsonAny(call("get_conversations", {})).toArray(),
                 QJsonDocument::fromJson(R"([{"name":"Kirill","userId":"u2","conversationId":"c1"},
                    {"name":"Ann","userId":"u5","conversationId":""}])")
                     .array());
    }

    void unknownToolsAndBadArgumentsAnswerErrors()
    {
        // An unknown name is an ordinary answer, not a thrown failure, unlike the non-string
        // "eventId" below.
        QCOMPARE(call("make_coffee", {}), QStringLiteral("{\"error\":\"unknown\"}"));
        // A failure inside a tool reaches the session, which answers it as {"error": ...}.
        QCOMPARE(call("update_event", voiceArgs(R"({"eventId":5})")), QStringLiteral("<failed>"));
    }
};

// Starts a QCoreApplication, which gives the coroutines and network calls an event loop without
// needing a display.
QTEST_GUILESS_MAIN(CalendarVoiceTest)
#include "calendar_voice_test.moc"
