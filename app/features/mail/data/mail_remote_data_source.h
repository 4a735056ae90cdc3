#pragma once

#include "app/features/mail/domain/mail_entities.h"

#include <QByteArray>
#include <QCoroTask>

#include <cstdint>
#include <memory>
#include <optional>

namespace zorva {

class Clock;
class DioClient;

// The mail calls of the server under "/mail/", one REST call each. Ids go into paths escaped;
// folder paths go into queries as form-style components (a space as "+"). Optional body keys are
// written only when given, in a fixed order. `clock` gives the time a record without a date gets.
class MailRemoteDataSource {
public:
    MailRemoteDataSource(std::shared_ptr<DioClient> dio, Clock& clock) : dio_(std::move(dio)), clock_(clock) {}

    QCoro::Task<MailAvailabilityEntity> checkAvailability(QString localpart);
    QCoro::Task<MailAccountEntity> createAccount(QString localpart);
    QCoro::Task<MailAccountEntity> getAccount();
    QCoro::Task<std::int64_t> getUnreadCount();
    QCoro::Task<QList<MailFolderEntity>> getFolders();
    QCoro::Task<> createFolder(QString name);
    QCoro::Task<> deleteFolder(QString path);
    QCoro::Task<MailPage> getMessages(QString folder, std::optional<std::int64_t> beforeUid);
    QCoro::Task<MailMessageEntity> getMessage(std::int64_t uid, QString folder);
    QCoro::Task<> setSeen(std::int64_t uid, bool seen, QString folder);
    QCoro::Task<> deleteMessage(std::int64_t uid, QString folder);
    QCoro::Task<> moveMessage(std::int64_t uid, QString fromFolder, QString toFolder);
    QCoro::Task<QByteArray> downloadAttachment(std::int64_t uid, std::int64_t index, QString folder);
    // Without attachments the body has no "attachments" key.
    QCoro::Task<std::optional<std::int64_t>> saveDraft(QString to, QString subject, QString text,
                                                       std::optional<std::int64_t> replaceUid,
                                                       QList<MailOutgoingAttachment> attachments = {});
    QCoro::Task<> sendMessage(QString to, QString subject, QString text, std::optional<QString> inReplyTo,
                              QList<MailOutgoingAttachment> attachments);
    QCoro::Task<QList<MailAppPasswordEntity>> listAppPasswords();
    QCoro::Task<MailAppPasswordEntity> createAppPassword(QString label);
    QCoro::Task<> revokeAppPassword(QString id);

    // The JSON body of a message to send, written straight into bytes: the Base64 parts are
    // copied once, never widened to text.
    static QByteArray sendBody(const QString& to, const QString& subject, const QString& text,
                               const std::optional<QString>& inReplyTo,
                               const QList<MailOutgoingAttachment>& attachments);
    // The same for a draft: "replaceUid" in place of "inReplyTo".
    static QByteArray draftBody(const QString& to, const QString& subject, const QString& text,
                                std::optional<std::int64_t> replaceUid,
                                const QList<MailOutgoingAttachment>& attachments);

private:
    std::shared_ptr<DioClient> dio_;
    Clock& clock_;
};

}  // namespace zorva
