#pragma once

#include "app/core/router/mail_account_probe.h"
#include "app/features/mail/domain/mail_entities.h"

#include <QByteArray>
#include <QCoroTask>

#include <cstdint>
#include <optional>

namespace zorva {

// The mailbox on the service's mail domain, all of it on the server: one server call per
// operation, nothing cached or retried here. Failures arrive as ApiException (the server or the
// transport) or JsonDecodeError (an answer of the wrong shape).
class IMailRepository : public MailAccountProbe {
public:
    virtual QCoro::Task<MailAvailabilityEntity> checkAvailability(QString localpart) = 0;
    virtual QCoro::Task<MailAccountEntity> createAccount(QString localpart) = 0;
    // Fails when the user has no mailbox (404, "mail_account_not_found").
    virtual QCoro::Task<MailAccountEntity> getAccount() = 0;
    virtual QCoro::Task<std::int64_t> getUnreadCount() = 0;
    virtual QCoro::Task<QList<MailFolderEntity>> getFolders() = 0;
    virtual QCoro::Task<> createFolder(QString name) = 0;
    virtual QCoro::Task<> deleteFolder(QString path) = 0;
    // Newest first; `beforeUid` asks for the page older than that uid.
    virtual QCoro::Task<MailPage> getMessages(QString folder, std::optional<std::int64_t> beforeUid) = 0;
    virtual QCoro::Task<MailMessageEntity> getMessage(std::int64_t uid, QString folder) = 0;
    virtual QCoro::Task<> setSeen(std::int64_t uid, bool seen, QString folder) = 0;
    virtual QCoro::Task<> deleteMessage(std::int64_t uid, QString folder) = 0;
    virtual QCoro::Task<> moveMessage(std::int64_t uid, QString fromFolder, QString toFolder) = 0;
    virtual QCoro::Task<QByteArray> downloadAttachment(std::int64_t uid, std::int64_t index, QString folder) = 0;
    // The stored draft's uid, when the server names it. The draft keeps its attachments.
    virtual QCoro::Task<std::optional<std::int64_t>> saveDraft(QString to, QString subject, QString text,
                                                               std::optional<std::int64_t> replaceUid,
                                                               QList<MailOutgoingAttachment> attachments = {}) = 0;
    virtual QCoro::Task<> sendMessage(QString to, QString subject, QString text, std::optional<QString> inReplyTo,
                                      QList<MailOutgoingAttachment> attachments) = 0;
    virtual QCoro::Task<QList<MailAppPasswordEntity>> listAppPasswords() = 0;
    // The answer carries the password, the one time it is ever sent.
    virtual QCoro::Task<MailAppPasswordEntity> createAppPassword(QString label) = 0;
    virtual QCoro::Task<> revokeAppPassword(QString id) = 0;

    QCoro::Task<> probeAccount() override { co_await getAccount(); }
};

}  // namespace zorva
