/*
 * Supplies what a spoken calendar assistant needs: the instructions and tool descriptions for its
 * session, and the code that carries out the tool calls it makes. A call enters through run, which
 * turns away unknown names, asks the user about calls that delete or involve other people, and
 * hands the rest to one coroutine per tool. Those talk to the server or the repository and return
 * JSON text for the model. Times are spoken of in the user's local time and are converted where a
 * tool creates or lists events. Tool names occur in the instructions, in tools() and in run, and
 * have to stay the same in all three.
 */
#include "app/features/calendar/data/calendar_voice.h"

#include "app/core/api/dio_client.h"
#include "app/core/utils/async.h"
#include "app/core/utils/clock.h"
#include "app/core/utils/instant.h"
#include "app/core/utils/url_escape.h"
#include "app/core/voice/realtime_voice_session.h"
#include "app/features/calendar/domain/i_calendar_repository.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QStringList>

namespace zorva {

// Qt logging rules can switch these messages on or off by this name.
Q_LOGGING_CATEGORY(lcCalendarVoice, "zorva.calendar.voice")

namespace calendar_voice {

namespace {

// One language's share of the instructions, as UTF-8 literals. The date and time go between the
// parts, so opening and timeRule end exactly where a value is to follow.
struct Lines {
    const char* opening;
    const char* timeRule;
    // The size has to match the number of lines. A thirteenth would not compile, and a missing one
    // would be a null pointer that turns into a blank line at the end of the text.
    const char* rules[12];
};

// Lines 3 to 9 and 11 to 14 of the rules; line 1 is shared and lines 2 and 10 are empty.
const Lines kEnglish{
    "You are an assistant for calendar management. Now: ",
    ". IMPORTANT: pass startAt, endAt and reminderAt in USER LOCAL time format YYYY-MM-DDTHH:MM:SS (NO Z suffix, NO "
    "UTC conversion). For example if user says \"6pm today\" — pass \"",
    {"STRICT RULES:",
     "1. NEVER call create_event without calling get_conversations first. ALWAYS get_conversations first.",
     "2. NEVER call create_event more than once per request. One meeting = one call.",
     "3. If user mentions a person name — find their userId via get_conversations and pass in contactIds.",
     "4. If no name mentioned — ask \"Who is the meeting with?\" before creating.",
     "5. Always use type=\"CALL\" for meetings — room link is created automatically.",
     "6. Always set endAt = startAt + 1 hour unless user specifies duration.", "",
     "TYPES: CALL=meeting with link, EVENT=event, REMINDER=reminder.",
     "EDITING: get_events → find by name → update_event with id. Do NOT create duplicates!",
     "ADDING PARTICIPANT: get_events → find meeting → get_conversations → find userId → update_event with contactIds.",
     "Start with: \"Listening, what would you like to do in the calendar?\""}};

// Has the same lines in the same order as the English set, so a rule changed in one needs the same
// change in the other. Tool names, field names and type values stay in English, since the code
// compares them literally.
const Lines kRussian{
    "Ты — помощник для управления календарём. Сейчас: ",
    ". ВАЖНО: передавай startAt, endAt и reminderAt в МЕСТНОМ времени пользователя в формате YYYY-MM-DDTHH:MM:SS (БЕЗ "
    "Z на конце, БЕЗ конвертации в UTC). Например если пользователь сказал \"18:00 сегодня\" — передай \"",
    {"СТРОГИЕ ПРАВИЛА:",
     "1. НИКОГДА не создавай create_event без предварительного вызова get_conversations. ВСЕГДА сначала "
     "get_conversations.",
     "2. НИКОГДА не вызывай create_event больше одного раза за запрос. Одна встреча = один вызов.",
     "3. Если пользователь упоминает имя человека — найди его userId через get_conversations и передай в contactIds.",
     "4. Если имя не упомянуто — спроси \"С кем встреча?\" перед созданием.",
     "5. Всегда ставь type=\"CALL\" для встреч — ссылка на комнату создастся автоматически.",
     "6. Всегда ставь endAt = startAt + 1 час, если пользователь не указал длительность.", "",
     "ТИПЫ: CALL=встреча со ссылкой, EVENT=событие, REMINDER=напоминание.",
     "РЕДАКТИРОВАНИЕ: get_events → найди по названию → update_event с id. НЕ создавай дубликат!",
     "ДОБАВЛЕНИЕ УЧАСТНИКА: get_events → найди встречу → get_conversations → найди userId → update_event с "
     "contactIds.",
     "Начни с: \"Слушаю, что хотите сделать в календаре?\""}};

// The JSON schema of one text parameter. The description key is left out entirely when none is
// given.
OrderedJson stringProperty(const char* description = nullptr)
{
    OrderedJson property = OrderedJson::object();
    property.set(QStringLiteral("type"), "string");
    if (description)
        property.set(QStringLiteral("description"), description);
    return property;
}

// The schema of a list of texts: "items" gives the kind of each element, and the description
// belongs to the list itself.
OrderedJson stringArray(const char* description = nullptr)
{
    OrderedJson items = OrderedJson::object();
    items.set(QStringLiteral("type"), "string");
    OrderedJson property = OrderedJson::object();
    property.set(QStringLiteral("type"), "array").set(QStringLiteral("items"), std::move(items));
    if (description)
        property.set(QStringLiteral("description"), description);
    return property;
}

// Wraps one function in the form the session expects, with its parameters as an object schema. The
// "required" key appears only when there is something to require, so the two tools without
// parameters have none.
OrderedJson tool(const char* name, const char* description, OrderedJson properties, QStringList required)
{
    OrderedJson parameters = OrderedJson::object();
    parameters.set(QStringLiteral("type"), "object").set(QStringLiteral("properties"), std::move(properties));
    if (!required.isEmpty())
        parameters.set(QStringLiteral("required"), required);
    OrderedJson t = OrderedJson::object();
    t.set(QStringLiteral("type"), "function")
        .set(QStringLiteral("name"), name)
        .set(QStringLiteral("description"), description)
        .set(QStringLiteral("parameters"), std::move(parameters));
    return t;
}

}  // namespace

// Only the exact code "ru" selects Russian; any other, "ru-RU" included, gives English. The time
// is printed as it comes and not converted, so the caller must pass local time.
QString instructions(const QString& languageCode, const QDateTime& nowLocal)
{
    const Lines& lines = languageCode == QLatin1String("ru") ? kRussian : kEnglish;
    QStringList rules;
    // Completes the example that timeRule leaves open. On 2026-12-16 the date and this text join
    // to "2026-12-16T18:00:00" followed by the closing quote and a full stop. The empty entry then
    // makes the blank line before the rules.
    rules << QStringLiteral("T18:00:00\".") << QString();
    for (const char* line : lines.rules)
        rules << QString::fromUtf8(line);
    return QString::fromUtf8(lines.opening) + nowLocal.toString(QStringLiteral("yyyy-MM-dd HH:mm"))
        + QString::fromUtf8(lines.timeRule) + nowLocal.toString(QStringLiteral("yyyy-MM-dd"))
        + rules.join(QLatin1Char('\n'));
}

// The calls the model is offered. A tool added here also needs its name in run's list and a branch
// there, or its calls are answered with "unknown".
OrderedJson tools()
{
    OrderedJson type = stringProperty();
    // Limits the type to the three values the instructions explain. createEvent compares with
    // "CALL" to decide whether to make a room.
    type.set(QStringLiteral("enum"),
             QStringList{QStringLiteral("CALL"), QStringLiteral("EVENT"), QStringLiteral("REMINDER")});
    OrderedJson create = OrderedJson::object();
    create.set(QStringLiteral("title"), stringProperty())
        .set(QStringLiteral("description"), stringProperty())
        .set(QStringLiteral("type"), std::move(type))
        .set(QStringLiteral("startAt"), stringProperty("ISO datetime"))
        .set(QStringLiteral("endAt"), stringProperty("ISO datetime for end of event"))
        .set(QStringLiteral("reminderAt"), stringProperty("ISO datetime for push reminder"))
        .set(QStringLiteral("contactIds"), stringArray("User IDs to invite"));
    OrderedJson update = OrderedJson::object();
    // Only eventId is required below, because an update carries just the fields that change.
    for (const char* key : {"eventId", "title", "description", "startAt", "endAt", "reminderAt"})
        update.set(QString::fromLatin1(key), stringProperty());
    update.set(QStringLiteral("contactIds"), stringArray());
    OrderedJson remove = OrderedJson::object();
    remove.set(QStringLiteral("eventId"), stringProperty());

    OrderedJson all = OrderedJson::array();
    all.append(tool("create_event", "Create a calendar event. For type CALL a meeting room link is auto-generated.",
                    std::move(create), {QStringLiteral("title"), QStringLiteral("type"), QStringLiteral("startAt")}));
    all.append(tool("update_event", "Update an existing calendar event by ID. Only pass fields to change.",
                    std::move(update), {QStringLiteral("eventId")}));
    all.append(tool("delete_event", "Delete a calendar event by ID.", std::move(remove), {QStringLiteral("eventId")}));
    // Offers no parameters, so a call made as described leaves getEvents to its default range.
    all.append(tool("get_events", "Get upcoming events with id, title, type, startAt, contactIds.",
                    OrderedJson::object(), {}));
    all.append(tool("get_conversations", "Get user contacts/conversations to find contactIds for invites.",
                    OrderedJson::object(), {}));
    return all;
}

// Gathers the calendar's own choices for a voice session that other features may set up
// differently. The tool list is built anew on each call, and the speakerphone callback is moved
// into the result.
VoiceSessionConfig sessionConfig(const QUrl& baseUrl, const QString& instructions,
                                 std::function<void(bool)> setSpeakerphone)
{
    VoiceSessionConfig config;
    config.baseUrl = baseUrl;
    config.instructions = instructions;
    config.tools = tools();
    config.transcriptionLanguage = std::nullopt;
    // In milliseconds, so 0.7 seconds.
    config.turnDetection.silenceDurationMs = 700;
    config.turnDetection.createResponse = std::nullopt;
    config.openingMessage = std::nullopt;
    config.respondFirst = true;
    config.gain = 1.0;
    config.speakingGate = false;
    config.accumulateFunctionCalls = false;
    config.emptyArgumentsAreAnError = true;
    config.playOnResponseDone = false;
    config.replyFileName = QStringLiteral("calendar_ai.wav");
    config.setSpeakerphone = std::move(setSpeakerphone);
    return config;
}

}  // namespace calendar_voice

namespace {

// Tool results travel as text, so even a short status becomes a JSON string.
QString answer(const OrderedJson& json) { return QString::fromUtf8(json.toJson()); }

// A text argument, or none when the key is absent; any other kind fails.
std::optional<QString> optionalText(const QJsonObject& arguments, const QString& key)
{
    // Absent and null are different here: a missing key gives none, while a null is not a string
    // and throws. An empty text is returned as it is.
    if (!arguments.contains(key))
        return std::nullopt;
    const QJsonValue value = arguments.value(key);
    if (!value.isString())
        throw std::runtime_error(("\"" + key + "\" must be a string").toStdString());
    return value.toString();
}

// Adds the one case optionalText lets through: a missing key also throws. The exception leaves
// through the tool's task, so the caller of run has to handle it.
QString requiredText(const QJsonObject& arguments, const QString& key)
{
    const std::optional<QString> text = optionalText(arguments, key);
    if (!text)
        throw std::runtime_error(("\"" + key + "\" is missing").toStdString());
    return *text;
}

// A local time as UTC ISO-8601; a text with a zone, or one that does not parse, is left alone.
std::optional<QString> utcOfLocal(const QString& text)
{
    // None means "use the text as it stands", not a failure, and callers fall back on the
    // original. At UTC+3, "2026-12-16T18:00:00" becomes "2026-12-16T15:00:00.000Z".
    if (text.endsWith(QLatin1Char('Z')))
        return std::nullopt;
    const std::optional<Instant> parsed = Instant::parse(text);
    if (!parsed)
        return std::nullopt;
    return parsed->toUtc().toIsoString();
}

}  // namespace

// The confirm callback may be empty. Calls that need a confirmation are then declined, not let
// through.
CalendarVoiceTools::CalendarVoiceTools(DioClient& dio, ICalendarRepository& repository, Clock& clock,
                                       CalendarRoomLinks links, Confirm confirm)
    : dio_(dio), repository_(repository), clock_(clock), links_(std::move(links)), confirm_(std::move(confirm))
{
}

// Decides by the presence of contactIds, not by its content, so an empty list also asks. Creating
// or changing an event without that key goes ahead at once, as do the two tools that only read.
bool CalendarVoiceTools::needsConfirmation(const QString& name, const QJsonObject& arguments)
{
    if (name == QLatin1String("delete_event"))
        return true;
    return (name == QLatin1String("create_event") || name == QLatin1String("update_event"))
        && arguments.contains(QStringLiteral("contactIds"));
}

// The arguments are taken by value because a coroutine outlives the call that starts it:
// references could dangle once it waits for the user or the server.
QCoro::Task<QString> CalendarVoiceTools::run(QString name, QJsonObject arguments)
{
    static const QStringList known{QStringLiteral("create_event"), QStringLiteral("update_event"),
                                   QStringLiteral("delete_event"), QStringLiteral("get_events"),
                                   QStringLiteral("get_conversations")};
    // Comes before the confirmation, so the user is not asked about a call that could not be
    // carried out anyway.
    if (!known.contains(name)) {
        OrderedJson unknown = OrderedJson::object();
        unknown.set(QStringLiteral("error"), "unknown");
        co_return answer(unknown);
    }
    if (needsConfirmation(name, arguments)) {
        // Starts as a refusal, and only the user's yes changes it.
        bool allowed = false;
        if (confirm_) {
            QCoro::Task<bool> asked = confirm_(name, arguments);
            allowed = co_await std::move(asked);
        }
        if (!allowed) {
            // A refusal is an ordinary answer and not an exception, so the model learns that the
            // user said no.
            OrderedJson declined = OrderedJson::object();
            declined.set(QStringLiteral("ok"), false).set(QStringLiteral("error"), "declined_by_user");
            co_return answer(declined);
        }
    }
    // Only the branch that matches is evaluated, so one tool starts. The name has passed the check
    // above, which leaves get_conversations for the last branch.
    QCoro::Task<QString> work = name == QLatin1String("create_event") ? createEvent(std::move(arguments))
        : name == QLatin1String("update_event")                       ? updateEvent(std::move(arguments))
        : name == QLatin1String("delete_event")                       ? deleteEvent(std::move(arguments))
        : name == QLatin1String("get_events")                         ? getEvents(std::move(arguments))
                                                                      : getConversations();
    QString output = co_await std::move(work);
    co_return output;
}

// Works in three steps: bring the times to UTC, make a room if the event is a call, then post the
// event. The room has to come first because its link goes into the description that is posted.
QCoro::Task<QString> CalendarVoiceTools::createEvent(QJsonObject arguments)
{
    std::optional<QString> description = optionalText(arguments, QStringLiteral("description"));
    // A missing start becomes an empty text, skips the conversion and is sent as empty.
    QString startAt = optionalText(arguments, QStringLiteral("startAt")).value_or(QString());
    QString displayTime = startAt;
    if (!startAt.isEmpty()) {
        // Splits one spoken time into two fields. At UTC+3, "2026-12-16T18:00:00" gives a
        // displayTime of "18:00" and a startAt of "2026-12-16T15:00:00.000Z". A start that
        // utcOfLocal leaves alone is sent unchanged in both.
        if (const std::optional<QString> utc = utcOfLocal(startAt)) {
            // Parsing cannot fail here, since utcOfLocal has just parsed the same text. It must
            // run before startAt is overwritten on the line after next.
            const QDateTime local = Instant::parse(startAt)->toDateTime().toLocalTime();
            displayTime = local.toString(QStringLiteral("HH:mm"));
            startAt = *utc;
        }
    }
    // Unlike the start, an end or reminder that does not parse is dropped, not passed on. One that
    // already ends in Z is parsed too and comes out in the standard form.
    const auto utcOf = [&arguments](const QString& key) -> std::optional<QString> {
        const std::optional<QString> text = optionalText(arguments, key);
        const std::optional<Instant> parsed = text ? Instant::parse(*text) : std::nullopt;
        return parsed ? std::optional(parsed->toUtc().toIsoString()) : std::nullopt;
    };
    const std::optional<QString> endAt = utcOf(QStringLiteral("endAt"));
    const std::optional<QString> reminderAt = utcOf(QStringLiteral("reminderAt"));

    if (arguments.value(QStringLiteral("type")) == QJsonValue(QStringLiteral("CALL"))) {
        // A failed room request must not cost the user the event: the error is logged, and the
        // event is created without a link.
        try {
            const QJsonValue titleValue = arguments.value(QStringLiteral("title"));
            OrderedJson room = OrderedJson::object();
            // An absent title becomes "Meeting" for the room only; the event body below does not
            // take over this default.
            room.set(QStringLiteral("title"),
                     titleValue.isUndefined() ? QJsonValue(QStringLiteral("Meeting")) : titleValue);
            const QString roomsPath = QStringLiteral("/voice/rooms/public");
            RequestBody roomBody(std::move(room));
            const QJsonValue created = co_await dio_.post(roomsPath, std::move(roomBody));
            // An answer that is no object, or has no text under "code", ends up as an empty code,
            // and then no link is added.
            const QJsonValue codeValue = created.toObject().value(QStringLiteral("code"));
            const QString code = codeValue.isString() ? codeValue.toString() : QString();
            if (!code.isEmpty()) {
                const QString link = links_.linkFor(code);
                // The link goes on a line of its own below the model's description, or stands
                // alone when there is none or it is empty.
                description = description && !description->isEmpty() ? *description + QLatin1Char('\n') + link : link;
            }
        } catch (const std::exception& error) {
            qCWarning(lcCalendarVoice).noquote() << "[Calendar] Failed to create room:" << error.what();
        }
    }

    OrderedJson body = OrderedJson::object();
    // The keys title and type are always present, with a default-built value when the model left
    // them out. The optional fields below are added only when there is something to send.
    body.set(QStringLiteral("title"),
             arguments.value(QStringLiteral("title")).isUndefined()
                 ? OrderedJson()
                 : OrderedJson(arguments.value(QStringLiteral("title"))))
        .set(QStringLiteral("description"), description)
        .set(QStringLiteral("type"),
             arguments.value(QStringLiteral("type")).isUndefined()
                 ? OrderedJson()
                 : OrderedJson(arguments.value(QStringLiteral("type"))))
        .set(QStringLiteral("startAt"), startAt);
    if (endAt)
        body.set(QStringLiteral("endAt"), *endAt);
    if (reminderAt)
        body.set(QStringLiteral("reminderAt"), *reminderAt);
    // Passed on exactly as the model gave it, without looking at the elements.
    if (arguments.contains(QStringLiteral("contactIds")))
        body.set(QStringLiteral("contactIds"), arguments.value(QStringLiteral("contactIds")));
    body.set(QStringLiteral("displayTime"), displayTime).set(QStringLiteral("createdBy"), "ASSISTANT");
    const QString path = QStringLiteral("/calendar");
    RequestBody request(std::move(body));
    // Not inside a try block: if this request fails, the error goes to the caller and no refresh
    // is started.
    const QJsonValue created = co_await dio_.post(path, std::move(request));
    // Started only after the server has accepted the event, so the reload can include it. The
    // answer to the model does not wait for it.
    startDetached(repository_.refresh(), QStringLiteral("[Calendar] refresh"));
    co_return toolOutputJson(created);
}

QCoro::Task<QString> CalendarVoiceTools::updateEvent(QJsonObject arguments)
{
    // Checked before anything is sent, so a call without an id fails with no request made.
    const QString eventId = requiredText(arguments, QStringLiteral("eventId"));
    // Only the fields the tool describes travel; anything else the model adds stays behind.
    OrderedJson body = OrderedJson::object();
    // A field the model did not name stays out of the body, so the server sees only what is to
    // change. The id is not in this list because it travels in the path.
    for (const char* key : {"title", "description", "startAt", "endAt", "reminderAt", "contactIds"}) {
        const QString k = QString::fromLatin1(key);
        if (arguments.contains(k))
            body.set(k, arguments.value(k));
    }
    // The id comes from the model, so it is escaped to remain a single segment of the path.
    const QString path = QStringLiteral("/calendar/") + escapePathSegment(eventId);
    RequestBody request(std::move(body));
    const QJsonValue changed = co_await dio_.patch(path, std::move(request));
    // The change went straight to the server and past the repository, which therefore has to load
    // again.
    startDetached(repository_.refresh(), QStringLiteral("[Calendar] refresh"));
    co_return toolOutputJson(changed);
}

QCoro::Task<QString> CalendarVoiceTools::deleteEvent(QJsonObject arguments)
{
    const QString eventId = requiredText(arguments, QStringLiteral("eventId"));
    // Goes through the repository, unlike creating and updating, so no refresh is started here. If
    // it throws, the ok below is never reached.
    co_await repository_.deleteEvent(eventId);
    OrderedJson ok = OrderedJson::object();
    ok.set(QStringLiteral("ok"), true);
    co_return answer(ok);
}

QCoro::Task<QString> CalendarVoiceTools::getEvents(QJsonObject arguments)
{
    // Read once, so both ends of the default range are counted from the same moment.
    const Instant now = clock_.now();
    QString from;
    if (const std::optional<QString> given = optionalText(arguments, QStringLiteral("from"))) {
        // A local time is converted, and a text that utcOfLocal leaves alone is used as given.
        from = utcOfLocal(*given).value_or(*given);
    } else {
        // Starts at local midnight and not at the current time, so events from earlier today are
        // still found. At UTC+3 on 16 December this gives "2026-12-15T21:00:00.000Z".
        const QDateTime local = now.toDateTime().toLocalTime();
        const QDateTime midnight(local.date(), QTime(0, 0), Qt::LocalTime);
        from = Instant::fromDateTime(midnight).toUtc().toIsoString();
    }
    QString to;
    if (const std::optional<QString> given = optionalText(arguments, QStringLiteral("to")))
        to = utcOfLocal(*given).value_or(*given);
    else
        to = now.addSeconds(2592000).toUtc().toIsoString();
    const QString path =
        QStringLiteral("/calendar?from=") + escapeQueryValue(from) + QStringLiteral("&to=") + escapeQueryValue(to);
    QJsonValue events = co_await dio_.get(path);
    // Turns the server's times into local ones, since the model is told to work in the user's
    // time. An answer that is no list is passed on as it came.
    if (events.isArray()) {
        QJsonArray rows = events.toArray();
        for (qsizetype i = 0; i < rows.size(); ++i) {
            if (!rows.at(i).isObject())
                continue;
            // This is a copy, so the changes count only once the row is put back into the list
            // below.
            QJsonObject row = rows.at(i).toObject();
            for (const char* key : {"startAt", "endAt"}) {
                const QJsonValue value = row.value(QLatin1String(key));
                if (!value.isString())
                    continue;
                // A time that does not parse keeps its text, and the row stays in the list.
                if (const std::optional<Instant> parsed = Instant::parse(value.toString()))
                    row.insert(QLatin1String(key), parsed->toLocal().toIsoString());
            }
            rows.replace(i, row);
        }
        events = rows;
    }
    co_return toolOutputJson(events);
}

// Cuts the conversation list down to what an invitation needs: one name and one user id for each
// direct conversation. An answer that is no list gives an empty one.
QCoro::Task<QString> CalendarVoiceTools::getConversations()
{
    const QString path = QStringLiteral("/messenger/conversations");
    const QJsonValue conversations = co_await dio_.get(path);
    QJsonArray rows;
    if (conversations.isArray()) {
        for (const QJsonValue& element : conversations.toArray()) {
            if (!element.isObject())
                continue;
            const QJsonObject row = element.toObject();
            // Groups have no single other person to invite. Only a real true counts, so a row
            // without the key is treated as a direct conversation.
            if (row.value(QStringLiteral("isGroup")) == QJsonValue(true))
                continue;
            const QString name = row.value(QStringLiteral("otherUserName")).toString();
            const QString userId = row.value(QStringLiteral("otherUserId")).toString();
            // Without a name the model could not match what the user said, and without an id it
            // would have nothing to put in contactIds.
            if (name.isEmpty() || userId.isEmpty())
                continue;
            // Here a missing conversation id does not drop the row; it only becomes an empty text.
            rows.append(QJsonObject{{QStringLiteral("name"), name},
                                    {QStringLiteral("userId"), userId},
                                    {QStringLiteral("conversationId"), row.value(QStringLiteral("id")).toString()}});
        }
    }
    co_return toolOutputJson(rows);
}

}  // namespace zorva
