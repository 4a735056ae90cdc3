/*
 * Builds the texts and JSON behind a spoken notes and calendar session. sessionConfig() joins the
 * model's instructions with its tool definitions; createEventBody() and upcomingEventsPath() then
 * shape what the tool calls send. The argument names link both halves, so a key renamed in tools()
 * has to be renamed in createEventBody() too. The model's current time and the query's range are
 * wall-clock times in the given zone, while event times that get converted go out in UTC. Nothing
 * is kept between calls.
 */
#include "app/features/notes/data/notes_dictation_script.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>

#include <optional>
#include <stdexcept>

namespace zorva::notes_dictation {

namespace {

// Stops right after the time zone prompt because instructions() appends zoneLabel() there. The
// tool names are spelled out in both languages, so a changed kCreateNote, kGetNotes or
// kCreateEvent needs the same change in these texts.
const char16_t kRussianPreamble[] =
    u"ВСЕГДА отвечай ТОЛЬКО на русском языке, даже если тебе показалось, что пользователь сказал что-то на другом "
    u"языке — это ошибка транскрипции, всё равно отвечай по-русски.\n\nТы — помощник для записи заметок и управления "
    u"календарём. Пользователь будет диктовать мысли или ставить встречи. Для заметок: внимательно выслушай, "
    u"сформулируй краткий заголовок (title) и подробное содержание (content), сохрани через create_note. Подтверди "
    u"голосом что заметка сохранена. Если пользователь спрашивает \"какие у меня заметки\", \"прочитай мои заметки\", "
    u"\"что я записал\" — вызови get_notes и перескажи. Если просит резюме или обзор заметок — вызови get_notes, "
    u"проанализируй и дай краткое резюме. Для календаря: если пользователь говорит \"напомни\", \"поставь встречу\", "
    u"\"запланируй\" — уточни дату/время и создай через create_event. Часовой пояс: ";
const char16_t kEnglishPreamble[] =
    u"ALWAYS reply ONLY in English, even if you think the user said something in another language — that is a "
    u"transcription error, reply in English anyway.\n\nYou are an assistant for taking notes and managing the "
    u"calendar. The user will dictate thoughts or schedule meetings. For notes: listen carefully, formulate a brief "
    u"title and detailed content, save via create_note. Confirm by voice that the note is saved. If user asks \"what "
    u"notes do I have\", \"read my notes\", \"what did I write down\" — call get_notes and summarize. If asks for "
    u"notes overview or summary — call get_notes, analyze and give a brief summary. For calendar: if user says "
    u"\"remind me\", \"schedule a meeting\", \"plan\" — clarify date/time and create via create_event. Timezone: ";
// The leading bracket closes the one zoneLabel() leaves open, giving for example "MSK (UTC+3)."
// before the date.
const char16_t kRussianDate[] = u"). Текущая дата: ";
const char16_t kRussianStart[] = u". Начни с: \"Слушаю, какую заметку хотите записать?\"";
const char16_t kEnglishDate[] = u"). Current date: ";
const char16_t kEnglishStart[] = u". Start with: \"Listening, what note would you like to record?\"";

// The offset is looked up for the moment `at`, so daylight saving time counts as it stands then:
// one zone can give 3600 in winter and 7200 in summer.
qint64 offsetSecondsAt(const Instant& at, const QTimeZone& zone)
{
    return zone.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(at.millisecondsSinceEpoch(), QTimeZone::utc()));
}

OrderedJson stringProperty(const QString& description = {})
{
    OrderedJson property = OrderedJson::object();
    property.set(QStringLiteral("type"), "string");
    if (!description.isEmpty())
        property.set(QStringLiteral("description"), description);
    return property;
}

OrderedJson tool(const char* name, const char* description, OrderedJson properties, QStringList required)
{
    OrderedJson parameters = OrderedJson::object();
    parameters.set(QStringLiteral("type"), "object").set(QStringLiteral("properties"), std::move(properties));
    // A tool with nothing required gets no "required" key at all, not an empty list.
    if (!required.isEmpty())
        parameters.set(QStringLiteral("required"), required);
    OrderedJson definition = OrderedJson::object();
    definition.set(QStringLiteral("type"), "function")
        .set(QStringLiteral("name"), QString::fromLatin1(name))
        .set(QStringLiteral("description"), QString::fromLatin1(description))
        .set(QStringLiteral("parameters"), std::move(parameters));
    return definition;
}

// The same instant in UTC with "Z"; a text without zone is wall-clock time in `zone`. None when
// the text is not an ISO-8601 time.
std::optional<QString> utcIso(const QString& text, const QTimeZone& zone)
{
    const std::optional<Instant> parsed = Instant::parse(text);
    if (!parsed)
        return std::nullopt;
    if (parsed->isUtc())
        return parsed->toUtc().toIsoString();
    // Parsed as the machine's local time: take its wall clock and read it in `zone`.
    const QDateTime wall = parsed->toDateTime();
    // With a zone of UTC+3, a wall clock of 12:00 becomes 09:00 UTC, whatever zone the machine is
    // in.
    const QDateTime inZone(wall.date(), wall.time(), zone);
    if (!inZone.isValid())
        return std::nullopt;
    // QDateTime counts whole milliseconds, so the digits below them are taken from the parsed time
    // and added back. The remainder of a time before 1970 is negative in C++ and is lifted into 0
    // to 999: -750 becomes 250.
    const std::int64_t micros = parsed->microsecondsSinceEpoch() % 1000;
    const std::int64_t us = inZone.toMSecsSinceEpoch() * 1000 + (micros < 0 ? micros + 1000 : micros);
    return Instant::fromMicrosecondsSinceEpoch(us, true).toIsoString();
}

// An absent key becomes an explicit null, so the body has the key either way; a present value
// keeps whatever type it has.
OrderedJson copied(const QJsonObject& arguments, const QString& key)
{
    const auto it = arguments.constFind(key);
    return it == arguments.constEnd() ? OrderedJson(QJsonValue(QJsonValue::Null)) : OrderedJson(*it);
}

}  // namespace

QString localIso(const Instant& now, const QTimeZone& zone)
{
    // The wall clock in `zone` written as if it were UTC, then without the "Z".
    QString text = now.toUtc().addSeconds(offsetSecondsAt(now, zone)).toIsoString();
    // Relies on a UTC time being written with a final "Z": 06:07 UTC in a UTC+3 zone is shifted to
    // 09:07Z and leaves here as 09:07.
    text.chop(1);
    return text;
}

QString zoneLabel(const Instant& now, const QTimeZone& zone)
{
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(now.millisecondsSinceEpoch(), QTimeZone::utc());
    // An offset of 19800 seconds gives 5 and one of -12600 gives -3. Only the plus has to be added
    // below, as a negative number brings its own sign.
    const qint64 hours = offsetSecondsAt(now, zone) / 3600;  // minutes dropped, toward zero
    return zone.abbreviation(at) + QStringLiteral(" (UTC") + (hours >= 0 ? QStringLiteral("+") : QString())
        + QString::number(hours);
}

QString instructions(const QString& languageCode, const QTimeZone& zone, const Instant& now)
{
    // The match is exact, so "ru-RU" gets the English text. One flag picks all three pieces, which
    // keeps the languages from mixing.
    const bool russian = languageCode == QLatin1String("ru");
    QString text = QString::fromUtf16(russian ? kRussianPreamble : kEnglishPreamble);
    text += zoneLabel(now, zone);
    text += QString::fromUtf16(russian ? kRussianDate : kEnglishDate);
    text += localIso(now, zone);
    text += QString::fromUtf16(russian ? kRussianStart : kEnglishStart);
    return text;
}

OrderedJson tools()
{
    OrderedJson noteProperties = OrderedJson::object();
    noteProperties.set(QStringLiteral("title"), stringProperty()).set(QStringLiteral("content"), stringProperty());

    OrderedJson typeProperty = stringProperty();
    typeProperty.set(QStringLiteral("enum"),
                     QStringList{QStringLiteral("CALL"), QStringLiteral("EVENT"), QStringLiteral("REMINDER")});
    OrderedJson eventProperties = OrderedJson::object();
    eventProperties.set(QStringLiteral("title"), stringProperty())
        .set(QStringLiteral("description"), stringProperty())
        .set(QStringLiteral("type"), std::move(typeProperty))
        .set(QStringLiteral("startAt"), stringProperty(QStringLiteral("ISO datetime")))
        .set(QStringLiteral("reminderAt"), stringProperty(QStringLiteral("When to send push reminder (ISO datetime)")));

    OrderedJson list = OrderedJson::array();
    list.append(tool(kCreateNote, "Save a note.", std::move(noteProperties),
                     {QStringLiteral("title"), QStringLiteral("content")}));
    list.append(tool(kGetNotes,
                     "Read all notes the user has saved, with their title, content, and creation date. Use when the "
                     "user asks what notes they have or wants a summary.",
                     OrderedJson::object(), {}));
    // "description" and "reminderAt" stay optional: createEventBody() sends null for a missing
    // description and leaves out a missing reminder.
    list.append(tool(kCreateEvent, "Create a calendar event, reminder, or meeting.", std::move(eventProperties),
                     {QStringLiteral("title"), QStringLiteral("type"), QStringLiteral("startAt")}));
    list.append(tool(kGetEvents, "Get upcoming calendar events.", OrderedJson::object(), {}));
    return list;
}

VoiceSessionConfig sessionConfig(const QUrl& baseUrl, const QString& languageCode, const QTimeZone& zone,
                                 const Instant& now)
{
    VoiceSessionConfig config;
    config.baseUrl = baseUrl;
    // The zone, date and time become fixed text here, so a configuration kept for later would
    // still tell the model the old `now`.
    config.instructions = instructions(languageCode, zone, now);
    config.voice = QStringLiteral("alloy");
    config.tools = tools();
    config.transcriptionLanguage = languageCode;
    config.turnDetection = VoiceTurnDetection{0.5, 300, 700, std::nullopt};
    // The instructions end with the sentence to open with, so the model has to speak before the
    // user does.
    config.respondFirst = true;
    config.gain = 1.0;
    config.speakingGate = false;
    // Only the final event of a call counts; its missing fields read as empty.
    config.accumulateFunctionCalls = false;
    config.playOnResponseDone = false;
    config.replyFileName = QString::fromLatin1(kReplyFileName);
    config.playbackLogTag = QStringLiteral("[Notes]");
    return config;
}

OrderedJson createEventBody(const QJsonObject& arguments, const QTimeZone& zone)
{
    OrderedJson body = OrderedJson::object();
    body.set(QStringLiteral("title"), copied(arguments, QStringLiteral("title")))
        .set(QStringLiteral("description"), copied(arguments, QStringLiteral("description")))
        .set(QStringLiteral("type"), copied(arguments, QStringLiteral("type")));

    const QJsonValue start = arguments.value(QStringLiteral("startAt"));
    QString startAt = start.isString() ? start.toString() : QString();
    // A text ending in "Z" goes out unchanged. One that does not parse is also sent as the model
    // gave it, since only a successful conversion replaces it. A start that is missing or not a
    // text is sent as an empty string.
    if (!startAt.isEmpty() && !startAt.endsWith(QLatin1Char('Z'))) {
        if (const std::optional<QString> utc = utcIso(startAt, zone))
            startAt = *utc;
    }
    body.set(QStringLiteral("startAt"), startAt);

    const QJsonValue reminder = arguments.value(QStringLiteral("reminderAt"));
    // Unlike the start, a reminder is left out of the body when it is absent, null or does not
    // parse.
    if (!reminder.isUndefined() && !reminder.isNull()) {
        if (!reminder.isString())
            throw std::runtime_error("reminderAt must be a text");
        if (const std::optional<QString> utc = utcIso(reminder.toString(), zone))
            body.set(QStringLiteral("reminderAt"), *utc);
    }
    body.set(QStringLiteral("createdBy"), "ASSISTANT");
    return body;
}

QString upcomingEventsPath(const Instant& now, const QTimeZone& zone)
{
    const Instant later = now.addSeconds(kEventsWindowSeconds);
    // Each end is written with the offset in force at its own moment. If the zone goes from UTC+1
    // to UTC+2 inside the window, 10:00 now is paired with 11:00 on the last day.
    return QStringLiteral("/calendar?from=") + localIso(now, zone) + QStringLiteral("&to=") + localIso(later, zone);
}

}  // namespace zorva::notes_dictation
