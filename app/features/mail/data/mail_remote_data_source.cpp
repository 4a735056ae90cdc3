/*
 * Turns mail operations into requests under "/mail/" and the answers into entities. A call builds
 * its path, query or body, hands it to the `dio_` client, mostly with a converter for the JSON,
 * and awaits the task, so the coroutine ends once the answer has been read. Small bodies go
 * through OrderedJson, while sent messages and drafts with attachments are written as bytes on a
 * worker by sendBody and draftBody. Nothing is kept between calls; the client and the clock are
 * the state they share.
 */
#include "app/features/mail/data/mail_remote_data_source.h"

#include "app/core/api/dio_client.h"
#include "app/core/utils/async.h"
#include "app/core/utils/clock.h"
#include "app/core/utils/json_reader.h"
#include "app/core/utils/ordered_json.h"
#include "app/core/utils/url_escape.h"

#include <QJsonArray>

namespace zorva {

namespace {

// Each task is a named local before it is awaited: GCC 12 may destroy a temporary built inside a
// co_await expression twice.

QString messagePath(std::int64_t uid)
{
    // Ends without a slash or "?", so callers add what follows: uid 42 gives "/mail/messages/42",
    // and setSeen appends "/read?" to it.
    return QStringLiteral("/mail/messages/") + escapePathSegment(QString::number(uid));
}

// Has no leading "?" or "&"; the caller must have written one. "Sent Items" gives
// "folder=Sent+Items".
QString folderQuery(const QString& folder) { return QStringLiteral("folder=") + escapeQueryComponent(folder); }

// Converter for the deletes: it accepts an answer of whatever shape, and the bool is dropped by
// the callers.
bool ignoreAnswer(const QJsonValue&) { return true; }

// JSON text of one string value, escaped the way the ordered writer escapes.
QByteArray jsonString(const QString& text) { return OrderedJson(text).toJson(); }

}  // namespace

QCoro::Task<MailAvailabilityEntity> MailRemoteDataSource::checkAvailability(QString localpart)
{
    // Given as a key and a value, not as text in the path, so no escaping is done here.
    QueryParams query{{QStringLiteral("localpart"), localpart}};
    auto task = dio_->get<MailAvailabilityEntity>(QStringLiteral("/mail/availability"), std::move(query),
                                                  &MailAvailabilityEntity::fromJson);
    MailAvailabilityEntity result = co_await std::move(task);
    co_return result;
}

QCoro::Task<MailAccountEntity> MailRemoteDataSource::createAccount(QString localpart)
{
    OrderedJson body = OrderedJson::object();
    body.set(QStringLiteral("localpart"), localpart);
    auto task =
        dio_->post<MailAccountEntity>(QStringLiteral("/mail/account"), std::move(body), &MailAccountEntity::fromJson);
    MailAccountEntity result = co_await std::move(task);
    co_return result;
}

QCoro::Task<MailAccountEntity> MailRemoteDataSource::getAccount()
{
    auto task = dio_->get<MailAccountEntity>(QStringLiteral("/mail/account"), {}, &MailAccountEntity::fromJson);
    MailAccountEntity result = co_await std::move(task);
    co_return result;
}

QCoro::Task<std::int64_t> MailRemoteDataSource::getUnreadCount()
{
    // The answer is an object, not a bare number: {"unseen":7} gives 7.
    Converter<std::int64_t> read = [](const QJsonValue& json) {
        return JsonReader::of(json, QStringLiteral("unread count")).integer(QStringLiteral("unseen"));
    };
    auto task = dio_->get<std::int64_t>(QStringLiteral("/mail/unread-count"), {}, std::move(read));
    const std::int64_t result = co_await std::move(task);
    co_return result;
}

QCoro::Task<QList<MailFolderEntity>> MailRemoteDataSource::getFolders()
{
    // The list sits under the "folders" key of an object, and the server's order is kept.
    Converter<QList<MailFolderEntity>> read = [](const QJsonValue& json) {
        const JsonReader r = JsonReader::of(json, QStringLiteral("folders"));
        QList<MailFolderEntity> folders;
        for (const MailFolderEntity& folder :
             r.list<MailFolderEntity>(QStringLiteral("folders"), &MailFolderEntity::fromJson))
            folders << folder;
        return folders;
    };
    auto task = dio_->get<QList<MailFolderEntity>>(QStringLiteral("/mail/folders"), {}, std::move(read));
    QList<MailFolderEntity> result = co_await std::move(task);
    co_return result;
}

QCoro::Task<> MailRemoteDataSource::createFolder(QString name)
{
    OrderedJson body = OrderedJson::object();
    body.set(QStringLiteral("name"), name);
    // The answer is dropped, so a caller that wants to show the new folder has to load the list
    // again.
    auto task = dio_->post<QJsonValue>(QStringLiteral("/mail/folders"), std::move(body));
    co_await std::move(task);
}

QCoro::Task<> MailRemoteDataSource::deleteFolder(QString path)
{
    // As an escaped query value, a folder path with "/" in it cannot add segments to the route.
    auto task = dio_->deleteWithResponse<bool>(QStringLiteral("/mail/folders?path=") + escapeQueryComponent(path),
                                               &ignoreAnswer);
    co_await std::move(task);
}

QCoro::Task<MailPage> MailRemoteDataSource::getMessages(QString folder, std::optional<std::int64_t> beforeUid)
{
    QString path = QStringLiteral("/mail/messages?");
    // The cursor brings its own trailing "&", so the folder can follow in both cases. "INBOX" with
    // 120 gives "/mail/messages?beforeUid=120&folder=INBOX"; without a cursor it is
    // "/mail/messages?folder=INBOX".
    if (beforeUid)
        path += QStringLiteral("beforeUid=") + QString::number(*beforeUid) + QLatin1Char('&');
    path += folderQuery(folder);
    // Read once before the request, so all undated items of a page get the same time. The
    // converter holds a copy and needs no access to `this`.
    const Instant now = clock_.now();
    Converter<MailPage> read = [now](const QJsonValue& json) {
        const JsonReader r = JsonReader::of(json, QStringLiteral("page"));
        MailPage page;
        // Nothing here catches a decode error: if one item throws, the whole page fails and no
        // shortened list is returned.
        for (const QJsonValue& item : r.array(QStringLiteral("items")))
            page.items << MailListItemEntity::fromJson(item, now);
        page.nextCursor = r.optionalInt(QStringLiteral("nextCursor"));
        return page;
    };
    auto task = dio_->get<MailPage>(std::move(path), {}, std::move(read));
    MailPage result = co_await std::move(task);
    co_return result;
}

QCoro::Task<MailMessageEntity> MailRemoteDataSource::getMessage(std::int64_t uid, QString folder)
{
    // The clock is read here, before the request, because the converter runs on a worker and
    // should not touch `clock_` from there.
    const Instant now = clock_.now();
    Converter<MailMessageEntity> read = [now](const QJsonValue& json) {
        return MailMessageEntity::fromJson(json, now);
    };
    // A message may be megabytes of text: parsed and read on a worker, never on the UI thread.
    auto task = dio_->getDecodedOffUiThread<MailMessageEntity>(
        messagePath(uid) + QLatin1Char('?') + folderQuery(folder), {}, std::move(read));
    MailMessageEntity result = co_await std::move(task);
    co_return result;
}

QCoro::Task<> MailRemoteDataSource::setSeen(std::int64_t uid, bool seen, QString folder)
{
    // The flag picks the route and is not sent as a value: uid 42, seen, in "INBOX" posts to
    // "/mail/messages/42/read?folder=INBOX".
    const QString path =
        messagePath(uid) + (seen ? QStringLiteral("/read?") : QStringLiteral("/unread?")) + folderQuery(folder);
    auto task = dio_->post<QJsonValue>(path, OrderedJson::object());
    co_await std::move(task);
}

QCoro::Task<> MailRemoteDataSource::deleteMessage(std::int64_t uid, QString folder)
{
    auto task =
        dio_->deleteWithResponse<bool>(messagePath(uid) + QLatin1Char('?') + folderQuery(folder), &ignoreAnswer);
    co_await std::move(task);
}

QCoro::Task<> MailRemoteDataSource::moveMessage(std::int64_t uid, QString fromFolder, QString toFolder)
{
    // Both folders travel in the body, unlike the other calls on a uid, which put their one folder
    // in the query.
    OrderedJson body = OrderedJson::object();
    body.set(QStringLiteral("fromFolder"), fromFolder).set(QStringLiteral("toFolder"), toFolder);
    auto task = dio_->post<QJsonValue>(messagePath(uid) + QStringLiteral("/move"), std::move(body));
    co_await std::move(task);
}

QCoro::Task<QByteArray> MailRemoteDataSource::downloadAttachment(std::int64_t uid, std::int64_t index, QString folder)
{
    // Uid 42 and index 1 in "INBOX" give "/mail/messages/42/attachments/1?folder=INBOX".
    const QString path = messagePath(uid) + QStringLiteral("/attachments/") + escapePathSegment(QString::number(index))
        + QLatin1Char('?') + folderQuery(folder);
    // The attachment arrives as one byte array, so all of it is in memory before the caller sees
    // any.
    auto task = dio_->getBytes(path);
    QByteArray bytes = co_await std::move(task);
    co_return bytes;
}

// Both branches post to the same route and read the same answer; they differ in how the body is
// built. The result is the "uid" of the answer, or empty when the server gives none.
QCoro::Task<std::optional<std::int64_t>> MailRemoteDataSource::saveDraft(QString to, QString subject, QString text,
                                                                         std::optional<std::int64_t> replaceUid,
                                                                         QList<MailOutgoingAttachment> attachments)
{
    // Moved from in both branches, which works because the first one returns before the second is
    // reached.
    Converter<std::optional<std::int64_t>> read = [](const QJsonValue& json) {
        return JsonReader::of(json, QStringLiteral("draft")).optionalInt(QStringLiteral("uid"));
    };
    // These keys and their order repeat what draftBody writes, so a change to the draft format has
    // to be made in both places.
    if (attachments.isEmpty()) {
        OrderedJson body = OrderedJson::object();
        body.set(QStringLiteral("to"), to).set(QStringLiteral("subject"), subject).set(QStringLiteral("text"), text);
        if (replaceUid)
            body.set(QStringLiteral("replaceUid"), *replaceUid);
        auto task =
            dio_->post<std::optional<std::int64_t>>(QStringLiteral("/mail/drafts"), std::move(body), std::move(read));
        const std::optional<std::int64_t> uid = co_await std::move(task);
        co_return uid;
    }
    // A body of megabytes is built on a worker, which also lets the Base64 copies go.
    auto build = [to, subject, text, replaceUid, attachments = std::move(attachments)]() mutable {
        // draftBody is static and the lambda owns its captures, so the worker uses nothing of this
        // object.
        QByteArray bytes = draftBody(to, subject, text, replaceUid, attachments);
        // The bytes already hold their own copy of the Base64 text. Clearing needs the lambda to
        // be `mutable`, and it frees the memory if no caller kept a copy of the list.
        attachments.clear();
        return bytes;
    };
    QByteArray built = co_await runOffUiThread(std::move(build));
    // Raw bytes do not say what they are, so the content type is named here.
    RequestBody body = RequestBody::raw(std::move(built), QByteArrayLiteral("application/json"));
    auto task =
        dio_->post<std::optional<std::int64_t>>(QStringLiteral("/mail/drafts"), std::move(body), std::move(read));
    const std::optional<std::int64_t> uid = co_await std::move(task);
    co_return uid;
}

namespace {

// An estimate for reserve(), not a limit. Escapes, wide characters, "inReplyTo" or "replaceUid"
// can take the body past it, and the array then simply grows.
qsizetype bodySize(const QString& to, const QString& subject, const QString& text,
                   const QList<MailOutgoingAttachment>& attachments)
{
    // With 130 characters of text in all, this starts at 64 + 260 = 324. An attachment of 1000
    // Base64 bytes with an 8-character name adds 1000 + 16 + 40, giving 1380.
    qsizetype size = 64 + (to.size() + subject.size() + text.size()) * 2;
    for (const MailOutgoingAttachment& a : attachments)
        size += a.contentBase64.size() + a.filename.size() * 2 + 40;
    return size;
}

// The closing part of a message body: the attachments, when there are any, and the brace.
void closeBody(QByteArray& out, const QList<MailOutgoingAttachment>& attachments)
{
    // Starts with a comma, so at least one key must stand before it; "to", "subject" and "text"
    // see to that. An empty list adds no key at all.
    if (!attachments.isEmpty()) {
        out += ",\"attachments\":[";
        for (qsizetype i = 0; i < attachments.size(); ++i) {
            if (i > 0)
                out += ',';
            // Base64 needs no JSON escaping.
            out += "{\"filename\":" + jsonString(attachments[i].filename) + ",\"contentBase64\":\"";
            // Copied as it is, so it must already be encoded: a raw quote or backslash would break
            // the JSON.
            out += attachments[i].contentBase64;
            out += "\"}";
        }
        out += ']';
    }
    out += '}';
}

}  // namespace

// Empty strings are still written; "inReplyTo" and "attachments" are the keys that can be left
// out. "x", "Hi" and "Yo" alone give {"to":"x","subject":"Hi","text":"Yo"}.
QByteArray MailRemoteDataSource::sendBody(const QString& to, const QString& subject, const QString& text,
                                          const std::optional<QString>& inReplyTo,
                                          const QList<MailOutgoingAttachment>& attachments)
{
    QByteArray out;
    // Reserved up front, since growing step by step would copy megabytes of Base64 again and
    // again.
    out.reserve(bodySize(to, subject, text, attachments));
    out += "{\"to\":" + jsonString(to) + ",\"subject\":" + jsonString(subject) + ",\"text\":" + jsonString(text);
    // The optional decides, not the text: a value that is set but empty is written as "".
    if (inReplyTo)
        out += ",\"inReplyTo\":" + jsonString(*inReplyTo);
    closeBody(out, attachments);
    return out;
}

QByteArray MailRemoteDataSource::draftBody(const QString& to, const QString& subject, const QString& text,
                                           std::optional<std::int64_t> replaceUid,
                                           const QList<MailOutgoingAttachment>& attachments)
{
    QByteArray out;
    out.reserve(bodySize(to, subject, text, attachments));
    out += "{\"to\":" + jsonString(to) + ",\"subject\":" + jsonString(subject) + ",\"text\":" + jsonString(text);
    // Written as a bare number, so 42 gives "replaceUid":42 without quotes.
    if (replaceUid)
        out += ",\"replaceUid\":" + QByteArray::number(qlonglong(*replaceUid));
    closeBody(out, attachments);
    return out;
}

// Takes the worker route even without attachments, so sendBody is the single place that sets the
// format of a sent message. The server's answer is dropped.
QCoro::Task<> MailRemoteDataSource::sendMessage(QString to, QString subject, QString text,
                                                std::optional<QString> inReplyTo,
                                                QList<MailOutgoingAttachment> attachments)
{
    // A body of megabytes is built on a worker; the Base64 copies are let go there, before the upload
    // runs.
    auto build = [to, subject, text, inReplyTo, attachments = std::move(attachments)]() mutable {
        QByteArray bytes = sendBody(to, subject, text, inReplyTo, attachments);
        attachments.clear();
        return bytes;
    };
    QByteArray built = co_await runOffUiThread(std::move(build));
    RequestBody body = RequestBody::raw(std::move(built), QByteArrayLiteral("application/json"));
    auto task = dio_->post<QJsonValue>(QStringLiteral("/mail/messages"), std::move(body));
    co_await std::move(task);
}

QCoro::Task<QList<MailAppPasswordEntity>> MailRemoteDataSource::listAppPasswords()
{
    Converter<QList<MailAppPasswordEntity>> read = [](const QJsonValue& json) {
        // The answer is a bare array. toArray() gives an empty array for other types, so without
        // this check a malformed answer would look like an account with no app passwords.
        if (!json.isArray())
            throw JsonDecodeError(QStringLiteral("app passwords: expected a list"));
        QList<MailAppPasswordEntity> passwords;
        for (const QJsonValue& item : json.toArray())
            passwords << MailAppPasswordEntity::fromJson(item);
        return passwords;
    };
    auto task = dio_->get<QList<MailAppPasswordEntity>>(QStringLiteral("/mail/app-passwords"), {}, std::move(read));
    QList<MailAppPasswordEntity> result = co_await std::move(task);
    co_return result;
}

QCoro::Task<MailAppPasswordEntity> MailRemoteDataSource::createAppPassword(QString label)
{
    OrderedJson body = OrderedJson::object();
    body.set(QStringLiteral("label"), label);
    auto task = dio_->post<MailAppPasswordEntity>(QStringLiteral("/mail/app-passwords"), std::move(body),
                                                  &MailAppPasswordEntity::fromJson);
    MailAppPasswordEntity result = co_await std::move(task);
    co_return result;
}

QCoro::Task<> MailRemoteDataSource::revokeAppPassword(QString id)
{
    // The id is free text, so escaping matters: "a/b" would otherwise become two path segments.
    auto task =
        dio_->deleteWithResponse<bool>(QStringLiteral("/mail/app-passwords/") + escapePathSegment(id), &ignoreAnswer);
    co_await std::move(task);
}

}  // namespace zorva
