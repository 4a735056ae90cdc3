/*
 * Runs the assistant's mail, note and calendar tools as coroutines: each takes values from the
 * model's arguments, talks to the server through dio() and hands back JSON for the model. Sending
 * mail, creating an app password, deleting a note or event and creating an event with contactIds
 * first await confirmed(), and a no returns declined() before the changing request goes out. The
 * mail tools turn request failures into short error codes, while the note and calendar tools let
 * the exception reach whoever awaits the task. The arguments are held by reference across
 * suspensions, so the caller must keep them alive until the task ends.
 */
#include "app/core/api/api_exception.h"
#include "app/core/api/dio_client.h"
#include "app/core/utils/clock.h"
#include "app/core/utils/instant.h"
#include "app/core/utils/url_escape.h"
#include "app/features/assistant/data/assistant_tools_impl.h"
#include "app/features/assistant/domain/assistant_tool_shapes.h"

#include <QJsonArray>
#include <QRegularExpression>

#include <algorithm>

namespace zorva {

using Impl = AssistantToolsExecutor::Impl;

namespace {

// checkMail answers a 404 with this text, so the model gets advice it can pass on along with the
// code.
const QString kNoMailbox = QStringLiteral("no_mailbox_yet — suggest creating an address in Settings → Mail");
const QString kMailUnavailable = QStringLiteral("mail_unavailable");

// Tells the mail tools which HTTP status a failure carried. The result is optional because not
// every exception comes from a server reply; comparing an empty optional with a number such as 404
// is false, so those failures land in the general error code without a separate test.
std::optional<int> statusOf(const std::exception& failure)
{
    // The pointer form of dynamic_cast gives null for another exception type, where the reference
    // form would throw from inside the handler.
    if (const auto* api = dynamic_cast<const ApiException*>(&failure))
        return api->statusCode();
    return std::nullopt;
}

// The sender's address: "fromAddress", else the address in angle brackets of "from", else "from".
QString senderAddress(const QJsonObject& mail)
{
    // A string here wins even when it is empty, with no fall back to "from"; sendMail therefore
    // tests the result for emptiness before using it.
    const QJsonValue given = mail.value(QStringLiteral("fromAddress"));
    if (given.isString())
        return given.toString();
    const QString from = mail.value(QStringLiteral("from")).toString();
    // Built once and reused by later calls. The group needs at least one character, so "Ann <box>"
    // gives "box", while "Ann <>" does not match and comes back whole.
    static const QRegularExpression bracketed(QStringLiteral("<([^>]+)>"));
    const QRegularExpressionMatch match = bracketed.match(from);
    return match.hasMatch() ? match.captured(1) : from;
}

// A date-time the model wrote, as UTC ISO-8601 text; texts ending in "Z" and texts that do not
// read as a date-time are kept as they are.
QString utcUnlessZulu(const QString& text)
{
    if (text.endsWith(QLatin1Char('Z')))
        return text;
    // For example, 10:00 with offset +02:00 becomes 08:00 UTC.
    const auto at = Instant::parse(text);
    return at ? at->toUtc().toIsoString() : text;
}

// Pads with zeros to width two in base ten: 7 gives "07" and 12 stays "12". createEvent builds its
// HH:MM text from it.
QString twoDigits(int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); }

}  // namespace

// ---- mail -----------------------------------------------------------------------------------------

QCoro::Task<OrderedJson> Impl::checkMail(const ToolArguments& a)
{
    // The row limit is held between 1 and 20: 50 becomes 20, 0 becomes 1, and no value becomes 5.
    // The explicit template argument is needed because the value is 64-bit while the bounds are
    // int, which std::clamp could not deduce as one type.
    const std::int64_t limit = std::clamp<std::int64_t>(a.cutToInteger(QStringLiteral("limit")).value_or(5), 1, 20);
    OrderedJson emails = OrderedJson::array();
    int count = 0;
    try {
        const QJsonObject answer = co_await dio().get<QJsonObject>(QStringLiteral("/mail/messages"));
        // These are the fields copied into each row, in this order; whatever else the server sends
        // about a mail stays out of the model's answer.
        static const QString kKeys[] = {
            QStringLiteral("uid"),  QStringLiteral("from"), QStringLiteral("fromAddress"), QStringLiteral("subject"),
            QStringLiteral("date"), QStringLiteral("seen"), QStringLiteral("snippet")};
        for (const QJsonValue& item : answer.value(QStringLiteral("items")).toArray()) {
            // The request carries no limit, so the cut happens here, on the list as the server
            // ordered it. A reply without an "items" array gives no rows and a total_loaded of 0.
            if (count >= limit)
                break;
            const QJsonObject mail = item.toObject();
            OrderedJson row = OrderedJson::object();
            for (const QString& key : kKeys)
                row.set(key, mail.value(key));
            emails.append(std::move(row));
            ++count;
        }
    } catch (const std::exception& failure) {
        // 404 is taken to mean that the user has no mailbox; any other status, or a failure
        // without one, becomes mail_unavailable.
        co_return errorAnswer(statusOf(failure) == 404 ? kNoMailbox : kMailUnavailable);
    }
    OrderedJson answer = OrderedJson::object();
    answer.set(QStringLiteral("emails"), std::move(emails)).set(QStringLiteral("total_loaded"), count);
    co_return answer;
}

QCoro::Task<OrderedJson> Impl::readMail(const ToolArguments& a)
{
    const std::optional<std::int64_t> uid = a.cutToInteger(QStringLiteral("uid"));
    // This tests presence, not value, so a uid of 0 still goes to the server.
    if (!uid)
        co_return errorAnswer(QStringLiteral("uid_required"));
    try {
        const QJsonObject mail =
            co_await dio().get<QJsonObject>(QStringLiteral("/mail/messages/") + QString::number(*uid));
        OrderedJson attachments = OrderedJson::array();
        for (const QJsonValue& attachment : mail.value(QStringLiteral("attachments")).toArray())
            attachments.append(OrderedJson(attachment.toObject().value(QStringLiteral("filename"))));
        // Kept as a JSON value so that a null or missing text passes through as it is instead of
        // turning into an empty string. A string is shortened to its first 4000 characters.
        const QJsonValue text = mail.value(QStringLiteral("text"));
        OrderedJson answer = OrderedJson::object();
        answer.set(QStringLiteral("from"), mail.value(QStringLiteral("from")))
            .set(QStringLiteral("fromAddress"), senderAddress(mail))
            .set(QStringLiteral("to"), mail.value(QStringLiteral("to")))
            .set(QStringLiteral("subject"), mail.value(QStringLiteral("subject")))
            .set(QStringLiteral("date"), mail.value(QStringLiteral("date")))
            .set(QStringLiteral("text"), text.isString() ? QJsonValue(cut(text.toString(), 4000)) : text)
            .set(QStringLiteral("attachments"), std::move(attachments));
        co_return answer;
    } catch (const std::exception& failure) {
        // Here 404 concerns the one message asked for, not the mailbox as in checkMail.
        co_return errorAnswer(statusOf(failure) == 404 ? QStringLiteral("message_not_found") : kMailUnavailable);
    }
}

QCoro::Task<OrderedJson> Impl::sendMail(const ToolArguments& a)
{
    QString to = a.string(QStringLiteral("to")).trimmed();
    QString subject = a.string(QStringLiteral("subject"));
    const QString text = a.string(QStringLiteral("text"));
    const std::optional<std::int64_t> replyUid = a.cutToInteger(QStringLiteral("reply_to_uid"));
    std::optional<QString> inReplyTo;
    // The original has to be read before the checks and the question below, since it can replace
    // the recipient and fill in the subject.
    if (replyUid) {
        try {
            const QJsonObject original =
                co_await dio().get<QJsonObject>(QStringLiteral("/mail/messages/") + QString::number(*replyUid));
            const QString sender = senderAddress(original).trimmed();
            // A reply goes to the original's sender, whatever the model named.
            if (!sender.isEmpty())
                to = sender;
            // A subject the model gave is kept. Otherwise "Lunch" becomes "Re: Lunch", and "Re:
            // Lunch" stays as it is, so the prefix does not pile up over a thread.
            if (subject.isEmpty()) {
                const QString originalSubject = original.value(QStringLiteral("subject")).toString();
                subject = originalSubject.startsWith(QLatin1String("Re:")) ? originalSubject
                                                                           : QStringLiteral("Re: ") + originalSubject;
            }
            const QJsonValue messageId = original.value(QStringLiteral("messageId"));
            if (messageId.isString())
                inReplyTo = messageId.toString();
        } catch (const std::exception&) {
            // Without the original the mail still goes, with what is known so far.
        }
    }
    // Checked after the lookup because a reply may arrive without "to" and get it from the
    // original. If that lookup failed and the model named nobody, the tool stops here.
    if (to.isEmpty() || text.isEmpty())
        co_return errorAnswer(QStringLiteral("to_and_text_required"));
    // The address the mail goes to, as it will be sent (for a reply, the original's sender).
    AssistantConfirmation question;
    question.kind = AssistantConfirmKind::sendMail;
    question.subject = to;
    question.context = subject;
    question.detail = text;
    // Recipient, subject and text are final by now. Changing them after this point would send
    // something other than what the user agreed to.
    const bool yes = co_await confirmed(question);
    if (!yes)
        co_return declined();
    OrderedJson body = OrderedJson::object();
    body.set(QStringLiteral("to"), to).set(QStringLiteral("subject"), subject).set(QStringLiteral("text"), text);
    // Set only when the original was read and had a string messageId; otherwise the mail goes out
    // without this link to the original.
    if (inReplyTo)
        body.set(QStringLiteral("inReplyTo"), *inReplyTo);
    try {
        RequestBody request(std::move(body));
        co_await dio().post(QStringLiteral("/mail/messages"), std::move(request));
    } catch (const std::exception& failure) {
        // 429 gets its own code, so the model can tell a used-up sending quota from other
        // failures.
        co_return errorAnswer(statusOf(failure) == 429 ? QStringLiteral("daily_send_limit_reached")
                                                       : QStringLiteral("mail_send_failed"));
    }
    OrderedJson answer = okAnswer();
    answer.set(QStringLiteral("sent_to"), to);
    co_return answer;
}

QCoro::Task<OrderedJson> Impl::createMailAppPassword(const ToolArguments& a)
{
    // The label falls back to "Mail client" and is trimmed before the question, so the user sees
    // the same text that is posted.
    const QString label = a.string(QStringLiteral("label"), QStringLiteral("Mail client")).trimmed();
    AssistantConfirmation question;
    question.kind = AssistantConfirmKind::mailAppPassword;
    question.subject = label;
    const bool yes = co_await confirmed(question);
    if (!yes)
        co_return declined();
    try {
        OrderedJson body = OrderedJson::object();
        body.set(QStringLiteral("label"), label);
        RequestBody request(std::move(body));
        const QJsonObject created =
            co_await dio().post<QJsonObject>(QStringLiteral("/mail/app-passwords"), std::move(request));
        // The password itself never reaches the model.
        OrderedJson answer = okAnswer();
        // The label is taken from the server's reply, not from the arguments, and is the one field
        // of that reply copied into the answer.
        answer.set(QStringLiteral("label"), created.value(QStringLiteral("label")))
            .set(QStringLiteral("note"),
                 QStringLiteral("Password created. Tell the user to open Settings → Mail → App "
                                "passwords to view it (it is NOT shown here for security)."));
        co_return answer;
    } catch (const std::exception&) {
        co_return errorAnswer(kMailUnavailable);
    }
}

// ---- notes ----------------------------------------------------------------------------------------

QCoro::Task<OrderedJson> Impl::getNotes(const ToolArguments& a)
{
    // Unlike in checkMail, the number is passed to the server without clamping; 20 is used when
    // there is none.
    const std::int64_t limit = a.integerOnly(QStringLiteral("limit")).value_or(20);
    const QJsonValue answer = co_await dio().get(QStringLiteral("/notes?limit=") + QString::number(limit));
    co_return OrderedJson(answer);
}

QCoro::Task<OrderedJson> Impl::createNote(const ToolArguments& a)
{
    const QString title = a.requiredString(QStringLiteral("title"));
    const QString content = a.requiredString(QStringLiteral("content"));
    OrderedJson body = OrderedJson::object();
    // The source is fixed here and not read from the arguments, so the model cannot set it.
    body.set(QStringLiteral("title"), title)
        .set(QStringLiteral("content"), content)
        .set(QStringLiteral("source"), "ASSISTANT");
    RequestBody request(std::move(body));
    const QJsonValue answer = co_await dio().post(QStringLiteral("/notes"), std::move(request));
    co_return OrderedJson(answer);
}

QCoro::Task<OrderedJson> Impl::deleteNote(const ToolArguments& a)
{
    const QString noteId = a.requiredString(QStringLiteral("noteId"));
    // Which note it is comes from the user's notes on the server.
    QCoro::Task<QJsonValue> reading = dio().get(QStringLiteral("/notes?limit=1000"));
    const QJsonValue notes = co_await std::move(reading);
    const QJsonArray list = notes.toArray();
    // A reply that is not an array becomes an empty list, so the search ends in unknown_note. That
    // also happens for an id outside the notes fetched above, and in both cases the user is not
    // asked anything.
    const auto note = std::find_if(list.begin(), list.end(), [&noteId](const QJsonValue& n) {
        return n.toObject().value(QStringLiteral("id")).toString() == noteId;
    });
    if (note == list.end())
        co_return unknown("unknown_note");
    AssistantConfirmation question;
    question.kind = AssistantConfirmKind::deleteNote;
    question.subject = note->toObject().value(QStringLiteral("title")).toString().trimmed();
    // The question shows at most the first 200 characters of the content, enough to recognise the
    // note.
    question.detail = cut(note->toObject().value(QStringLiteral("content")).toString(), 200);
    const bool yes = co_await confirmed(question);
    if (!yes)
        co_return declined();
    // The id is text from the arguments, so it is escaped before joining the path; the mail uids
    // above are numbers and need no escaping.
    co_await dio().del(QStringLiteral("/notes/") + escapePathSegment(noteId));
    co_return okAnswer();
}

// ---- calendar -------------------------------------------------------------------------------------

QCoro::Task<OrderedJson> Impl::getEvents(const ToolArguments& a)
{
    const std::optional<QString> givenFrom = a.optionalString(QStringLiteral("from"));
    const std::optional<QString> givenTo = a.optionalString(QStringLiteral("to"));
    // The clock is required even when both bounds are given, and its absence is thrown, not
    // returned as an error answer.
    if (!services_.clock)
        throw std::runtime_error("no clock");
    const Instant now = services_.clock->now();
    QString from;
    if (givenFrom) {
        from = utcUnlessZulu(*givenFrom);
    } else {
        // The default start is midnight of the user's local day, not of the UTC day. In a zone
        // three hours ahead of UTC, 10 May starts at 21:00 UTC on 9 May.
        const QDate today = now.toLocal().toDateTime().date();
        from = Instant::fromDateTime(QDateTime(today, QTime(0, 0), Qt::LocalTime)).toUtc().toIsoString();
    }
    // 2592000 seconds are 30 days of 24 hours. They count from the present moment, not from
    // "from", so a given start does not move the default end.
    const QString to = givenTo ? utcUnlessZulu(*givenTo) : now.addSeconds(2592000).toUtc().toIsoString();
    // Both bounds are escaped because utcUnlessZulu may return the model's text unchanged, and a
    // plus sign or ampersand in it would alter the query.
    const QJsonValue answer = co_await dio().get(QStringLiteral("/calendar?from=") + escapeQueryValue(from)
                                                 + QStringLiteral("&to=") + escapeQueryValue(to));
    co_return OrderedJson(eventsInLocalTime(answer));
}

QCoro::Task<OrderedJson> Impl::createEvent(const ToolArguments& a)
{
    // This is a reference into the arguments that is read again after the awaits below, so they
    // must outlive the whole coroutine.
    const QJsonObject& args = a.values();
    QString startAt = a.string(QStringLiteral("startAt"));
    QString displayTime;
    // An empty text or one ending in "Z" is used unchanged both as the start and as the display
    // time.
    if (startAt.isEmpty() || startAt.endsWith(QLatin1Char('Z'))) {
        displayTime = startAt;
    } else if (const auto at = Instant::parse(startAt)) {
        // The wall-clock time the model wrote, or UTC for a text with an offset.
        const QDateTime written = at->toDateTime();
        // The display time is taken before the conversion to UTC: 09:05 written without an offset
        // shows as "09:05", while startAt may carry another hour.
        displayTime = twoDigits(written.time().hour()) + QLatin1Char(':') + twoDigits(written.time().minute());
        startAt = at->toUtc().toIsoString();
    } else {
        // A text that cannot be parsed is still sent as written, leaving the server to judge it.
        displayTime = startAt;
    }
    // Stricter than the handling of startAt: a missing or unparsable value gives none, and the
    // field is then left out of the body. Texts ending in "Z" are parsed and rewritten too.
    auto utcOf = [&a](const QString& key) -> std::optional<QString> {
        const std::optional<QString> given = a.optionalString(key);
        if (!given)
            return std::nullopt;
        const auto at = Instant::parse(*given);
        if (!at)
            return std::nullopt;
        return at->toUtc().toIsoString();
    };
    const std::optional<QString> endAt = utcOf(QStringLiteral("endAt"));
    const std::optional<QString> reminderAt = utcOf(QStringLiteral("reminderAt"));
    const QJsonValue title = args.value(QStringLiteral("title"));
    // The presence of the key decides, so even an empty list leads to the question. Without the
    // key the event is created with no question.
    if (args.contains(QStringLiteral("contactIds"))) {
        // Inviting people sends them something in the user's name: the question names them as the
        // server knows them.
        QCoro::Task<std::optional<QStringList>> naming = userNames(args.value(QStringLiteral("contactIds")).toArray());
        const std::optional<QStringList> people = co_await std::move(naming);
        // One id that names no known user stops the whole event, so nobody is invited from a
        // partly valid list.
        if (!people)
            co_return unknown("unknown_user");
        AssistantConfirmation question;
        question.kind = AssistantConfirmKind::inviteToEvent;
        question.subject = title.toString();
        question.context = people->join(QStringLiteral(", "));
        const bool yes = co_await confirmed(question);
        if (!yes)
            co_return declined();
    }
    OrderedJson body = OrderedJson::object();
    body.set(QStringLiteral("title"), title)
        .set(QStringLiteral("description"), args.value(QStringLiteral("description")))
        .set(QStringLiteral("type"), args.value(QStringLiteral("type")))
        .set(QStringLiteral("startAt"), startAt);
    if (endAt)
        body.set(QStringLiteral("endAt"), *endAt);
    if (reminderAt)
        body.set(QStringLiteral("reminderAt"), *reminderAt);
    if (args.contains(QStringLiteral("contactIds")))
        body.set(QStringLiteral("contactIds"), args.value(QStringLiteral("contactIds")));
    body.set(QStringLiteral("displayTime"), displayTime).set(QStringLiteral("createdBy"), "ASSISTANT");
    RequestBody request(std::move(body));
    const QJsonValue answer = co_await dio().post(QStringLiteral("/calendar"), std::move(request));
    const QJsonValue id = answer.toObject().value(QStringLiteral("id"));
    // The action is reported only after the post succeeded and returned a string id. With any
    // other id the answer still goes back, but nothing is reported.
    if (id.isString())
        report(AssistantAction{AssistantActionType::eventCreated, id.toString(), title.toString(), std::nullopt});
    co_return OrderedJson(answer);
}

QCoro::Task<OrderedJson> Impl::deleteEvent(const ToolArguments& a)
{
    const QString eventId = a.requiredString(QStringLiteral("eventId"));
    AssistantConfirmation question;
    question.kind = AssistantConfirmKind::deleteEvent;
    const bool yes = co_await confirmed(question);
    if (!yes)
        co_return declined();
    // Reached only after a yes. A failing request throws past the okAnswer below, so a positive
    // answer means the call completed.
    co_await dio().del(QStringLiteral("/calendar/") + escapePathSegment(eventId));
    co_return okAnswer();
}

}  // namespace zorva
