/*
 * Turns the server's JSON answers into the mailbox records. Each decoder wraps its value in a
 * JsonReader labelled with the record's name, copies the keys one at a time into a fresh record
 * and returns that by value, so a throw part-way leaves the caller without a half-filled record.
 * Keys read through a required call must be there; the others fall back to a default or to none.
 * Nested objects and list entries go to the decoder of their own type, and dates share one lenient
 * helper.
 */
#include "app/features/mail/domain/mail_entities.h"

#include "app/core/utils/json_reader.h"

namespace zorva {

namespace {

// A date-time text, leniently: none for a missing, empty or unreadable text.
std::optional<Instant> readDate(const JsonReader& r, const QString& key)
{
    // The leniency covers what the text says, not its type: a value that is present but is not a
    // text still throws.
    const std::optional<QString> text = r.optionalString(key);
    if (!text || text->trimmed().isEmpty())
        return std::nullopt;
    // Trimmed again for the parser, so blanks around a good date do no harm; a text of blanks
    // alone has already ended as none above.
    return Instant::parse(text->trimmed());
}

}  // namespace

MailClientSettings MailClientSettings::fromJson(const QJsonValue& json)
{
    const JsonReader r = JsonReader::of(json, QStringLiteral("MailClientSettings"));
    MailClientSettings settings;
    settings.host = r.requiredString(QStringLiteral("host"));
    settings.imapPort = r.requiredInt(QStringLiteral("imapPort"));
    settings.smtpPort = r.requiredInt(QStringLiteral("smtpPort"));
    settings.login = r.requiredString(QStringLiteral("login"));
    return settings;
}

MailAccountEntity MailAccountEntity::fromJson(const QJsonValue& json)
{
    const JsonReader r = JsonReader::of(json, QStringLiteral("MailAccountEntity"));
    MailAccountEntity account;
    account.address = r.requiredString(QStringLiteral("address"));
    // These three results are dropped on purpose. The calls stay for their throw: without one of
    // them, an account lacking that key would decode.
    r.requiredString(QStringLiteral("localpart"));
    r.requiredString(QStringLiteral("domain"));
    r.requiredString(QStringLiteral("status"));
    // With no such object the settings stay none. Once it is there, its own four keys are all
    // required, so a missing port fails the whole account.
    if (const std::optional<QJsonObject> settings = r.optionalObject(QStringLiteral("clientSettings")))
        account.clientSettings = MailClientSettings::fromJson(*settings);
    return account;
}

MailAvailabilityEntity MailAvailabilityEntity::fromJson(const QJsonValue& json)
{
    const JsonReader r = JsonReader::of(json, QStringLiteral("MailAvailabilityEntity"));
    MailAvailabilityEntity availability;
    availability.localpart = r.string(QStringLiteral("localpart"));
    availability.available = r.boolean(QStringLiteral("available"));
    availability.reason = r.optionalString(QStringLiteral("reason"));
    return availability;
}

MailAppPasswordEntity MailAppPasswordEntity::fromJson(const QJsonValue& json)
{
    const JsonReader r = JsonReader::of(json, QStringLiteral("MailAppPasswordEntity"));
    MailAppPasswordEntity entity;
    entity.id = r.requiredString(QStringLiteral("id"));
    entity.label = r.string(QStringLiteral("label"));
    entity.createdAt = readDate(r, QStringLiteral("createdAt"));
    entity.password = r.optionalString(QStringLiteral("password"));
    return entity;
}

MailFolderEntity MailFolderEntity::fromJson(const QJsonValue& json)
{
    const JsonReader r = JsonReader::of(json, QStringLiteral("MailFolderEntity"));
    MailFolderEntity folder;
    folder.path = r.requiredString(QStringLiteral("path"));
    folder.role = r.string(QStringLiteral("role"), QStringLiteral("custom"));
    // The path must be read first, as it stands in for a missing name: {"path": "Work"} gives the
    // name "Work" and the role "custom".
    folder.name = r.string(QStringLiteral("name"), folder.path);
    folder.total = r.integer(QStringLiteral("total"));
    folder.unseen = r.integer(QStringLiteral("unseen"));
    return folder;
}

MailListItemEntity MailListItemEntity::fromJson(const QJsonValue& json, const Instant& now)
{
    const JsonReader r = JsonReader::of(json, QStringLiteral("MailListItemEntity"));
    MailListItemEntity item;
    item.uid = r.requiredInt(QStringLiteral("uid"));
    item.from = r.string(QStringLiteral("from"));
    item.fromAddress = r.string(QStringLiteral("fromAddress"));
    item.subject = r.string(QStringLiteral("subject"));
    // The fallback also covers an empty or unreadable date, since the helper gives none for those
    // too. Such a row therefore carries the moment of decoding, in local time.
    item.date = readDate(r, QStringLiteral("date")).value_or(now.toLocal());
    item.seen = r.boolean(QStringLiteral("seen"));
    item.snippet = r.string(QStringLiteral("snippet"));
    item.hasAttachments = r.boolean(QStringLiteral("hasAttachments"));
    return item;
}

MailAttachmentEntity MailAttachmentEntity::fromJson(const QJsonValue& json)
{
    const JsonReader r = JsonReader::of(json, QStringLiteral("MailAttachmentEntity"));
    MailAttachmentEntity attachment;
    attachment.index = r.requiredInt(QStringLiteral("index"));
    attachment.filename = r.string(QStringLiteral("filename"), QStringLiteral("attachment"));
    // Read for the type check alone: neither value is kept, and a missing one passes.
    r.optionalString(QStringLiteral("contentType"));
    r.optionalDouble(QStringLiteral("size"));
    return attachment;
}

MailMessageEntity MailMessageEntity::fromJson(const QJsonValue& json, const Instant& now)
{
    const JsonReader r = JsonReader::of(json, QStringLiteral("MailMessageEntity"));
    // The number is discarded; the call makes a message without a numeric uid throw before any
    // other key is read.
    r.requiredDouble(QStringLiteral("uid"));
    MailMessageEntity message;
    message.from = r.string(QStringLiteral("from"));
    message.to = r.string(QStringLiteral("to"));
    message.subject = r.string(QStringLiteral("subject"));
    message.date = readDate(r, QStringLiteral("date")).value_or(now.toLocal());
    message.messageId = r.optionalString(QStringLiteral("messageId"));
    message.html = r.optionalString(QStringLiteral("html"));
    message.text = r.string(QStringLiteral("text"));
    for (const MailAttachmentEntity& a :
         r.list<MailAttachmentEntity>(QStringLiteral("attachments"), &MailAttachmentEntity::fromJson))
        message.attachments << a;
    return message;
}

}  // namespace zorva
