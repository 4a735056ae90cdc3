#pragma once

#include "app/core/utils/instant.h"

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace zorva {

// The records of the user's mailbox as the server sends them. They are decode-only: each
// `fromJson` throws JsonDecodeError when a required key is missing, null or of the wrong type, or
// when an optional key is present with the wrong type. A missing date becomes `now`, the moment of
// decoding, which the caller reads from its clock.

// What an outside mail program needs to reach the mailbox.
struct MailClientSettings {
    QString host;
    std::int64_t imapPort = 0;
    std::int64_t smtpPort = 0;
    QString login;

    static MailClientSettings fromJson(const QJsonValue& json);
    bool operator==(const MailClientSettings&) const = default;
};

// The user's mailbox. "localpart", "domain" and "status" must be present texts but are not kept.
struct MailAccountEntity {
    QString address;
    std::optional<MailClientSettings> clientSettings;

    static MailAccountEntity fromJson(const QJsonValue& json);
    bool operator==(const MailAccountEntity&) const = default;
};

// Whether a local part is free; `reason` is a code such as "INVALID" when it is not.
struct MailAvailabilityEntity {
    QString localpart;
    bool available = false;
    std::optional<QString> reason;

    static MailAvailabilityEntity fromJson(const QJsonValue& json);
    bool operator==(const MailAvailabilityEntity&) const = default;
};

// A password a mail program uses instead of the account's. `password` is only ever in the answer
// to its creation; whoever holds it keeps it in memory only.
struct MailAppPasswordEntity {
    QString id;
    QString label;
    std::optional<Instant> createdAt;  // none also for an empty or unreadable text
    std::optional<QString> password;

    static MailAppPasswordEntity fromJson(const QJsonValue& json);
};

// One folder. `role` is "inbox", "sent", "drafts", "junk", "trash", or "custom" for the user's own.
struct MailFolderEntity {
    QString path;
    QString role = QStringLiteral("custom");
    QString name;
    std::int64_t total = 0;
    std::int64_t unseen = 0;

    static MailFolderEntity fromJson(const QJsonValue& json);
    bool operator==(const MailFolderEntity&) const = default;
};

// One row of a folder's message list.
struct MailListItemEntity {
    std::int64_t uid = 0;
    QString from;
    QString fromAddress;
    QString subject;
    Instant date;
    bool seen = false;
    QString snippet;
    bool hasAttachments = false;

    static MailListItemEntity fromJson(const QJsonValue& json, const Instant& now);
    // The same item, read.
    MailListItemEntity markedSeen() const
    {
        MailListItemEntity copy = *this;
        copy.seen = true;
        return copy;
    }
};

// One attachment of a message; `index` fetches it.
struct MailAttachmentEntity {
    std::int64_t index = 0;
    QString filename = QStringLiteral("attachment");

    static MailAttachmentEntity fromJson(const QJsonValue& json);
};

// A whole message. "uid" must be present although the screens know it from the route; "html" is
// kept but never shown.
struct MailMessageEntity {
    QString from;
    QString to;
    QString subject;
    Instant date;
    std::optional<QString> messageId;
    std::optional<QString> html;
    QString text;
    QList<MailAttachmentEntity> attachments;

    static MailMessageEntity fromJson(const QJsonValue& json, const Instant& now);
};

// One page of a folder, newest first; no cursor means no older messages.
struct MailPage {
    QList<MailListItemEntity> items;
    std::optional<std::int64_t> nextCursor;
};

// A file to send: its bytes in standard Base64 (ASCII, kept as bytes so that a 10 MB message is
// not widened to UTF-16 on its way out) and its name.
struct MailOutgoingAttachment {
    QByteArray contentBase64;
    QString filename;
};

}  // namespace zorva
