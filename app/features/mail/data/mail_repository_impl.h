/*
 * Puts the remote data source behind the IMailRepository interface. Each call starts the method of
 * the same name on `remote_`, awaits its task and returns the result. There is no try block, so an
 * error thrown while decoding or sending reaches the awaiting caller as it is.
 */
#pragma once

#include "app/features/mail/data/mail_remote_data_source.h"
#include "app/features/mail/domain/mail_repository.h"

#include <memory>

namespace zorva {

// Every operation goes to the data source unchanged: no caching, mapping or retries.
class MailRepositoryImpl final : public IMailRepository {
public:
    // `remote` must not be null: the methods use it without a check.
    explicit MailRepositoryImpl(std::shared_ptr<MailRemoteDataSource> remote) : remote_(std::move(remote)) {}

    QCoro::Task<MailAvailabilityEntity> checkAvailability(QString localpart) override
    {
        // The task gets a name before it is awaited for the GCC 12 reason given in the data
        // source; new methods should keep this form.
        auto task = remote_->checkAvailability(localpart);
        MailAvailabilityEntity result = co_await std::move(task);
        co_return result;
    }

    QCoro::Task<MailAccountEntity> createAccount(QString localpart) override
    {
        auto task = remote_->createAccount(localpart);
        MailAccountEntity result = co_await std::move(task);
        co_return result;
    }

    QCoro::Task<MailAccountEntity> getAccount() override
    {
        auto task = remote_->getAccount();
        MailAccountEntity result = co_await std::move(task);
        co_return result;
    }

    QCoro::Task<std::int64_t> getUnreadCount() override
    {
        auto task = remote_->getUnreadCount();
        std::int64_t result = co_await std::move(task);
        co_return result;
    }

    QCoro::Task<QList<MailFolderEntity>> getFolders() override
    {
        auto task = remote_->getFolders();
        QList<MailFolderEntity> result = co_await std::move(task);
        co_return result;
    }

    QCoro::Task<> createFolder(QString name) override
    {
        // Awaited even though there is no result: otherwise the caller would go on before the
        // request ended, and its failure would go unnoticed.
        auto task = remote_->createFolder(name);
        co_await std::move(task);
    }

    QCoro::Task<> deleteFolder(QString path) override
    {
        auto task = remote_->deleteFolder(path);
        co_await std::move(task);
    }

    // An empty `beforeUid` is passed on as such, and the data source then leaves the cursor out of
    // the query.
    QCoro::Task<MailPage> getMessages(QString folder, std::optional<std::int64_t> beforeUid) override
    {
        auto task = remote_->getMessages(folder, beforeUid);
        MailPage result = co_await std::move(task);
        co_return result;
    }

    QCoro::Task<MailMessageEntity> getMessage(std::int64_t uid, QString folder) override
    {
        auto task = remote_->getMessage(uid, folder);
        MailMessageEntity result = co_await std::move(task);
        co_return result;
    }

    QCoro::Task<> setSeen(std::int64_t uid, bool seen, QString folder) override
    {
        auto task = remote_->setSeen(uid, seen, folder);
        co_await std::move(task);
    }

    QCoro::Task<> deleteMessage(std::int64_t uid, QString folder) override
    {
        auto task = remote_->deleteMessage(uid, folder);
        co_await std::move(task);
    }

    QCoro::Task<> moveMessage(std::int64_t uid, QString fromFolder, QString toFolder) override
    {
        auto task = remote_->moveMessage(uid, fromFolder, toFolder);
        co_await std::move(task);
    }

    QCoro::Task<QByteArray> downloadAttachment(std::int64_t uid, std::int64_t index, QString folder) override
    {
        auto task = remote_->downloadAttachment(uid, index, folder);
        QByteArray result = co_await std::move(task);
        co_return result;
    }

    // Default arguments follow the static type of the call, not the override. This one serves
    // calls made on MailRepositoryImpl itself; a call through the interface uses the interface's
    // own declaration.
    QCoro::Task<std::optional<std::int64_t>> saveDraft(QString to, QString subject, QString text,
                                                       std::optional<std::int64_t> replaceUid,
                                                       QList<MailOutgoingAttachment> attachments = {}) override
    {
        // Moved, not copied: this frame stays suspended until the upload ends, and a copy here
        // would keep the Base64 data alive after the data source has cleared its own.
        auto task = remote_->saveDraft(to, subject, text, replaceUid, std::move(attachments));
        std::optional<std::int64_t> result = co_await std::move(task);
        co_return result;
    }

    QCoro::Task<> sendMessage(QString to, QString subject, QString text, std::optional<QString> inReplyTo,
                              QList<MailOutgoingAttachment> attachments) override
    {
        // Moved for the same reason as in saveDraft, so `attachments` must not be read after this
        // line.
        auto task = remote_->sendMessage(to, subject, text, inReplyTo, std::move(attachments));
        co_await std::move(task);
    }

    QCoro::Task<QList<MailAppPasswordEntity>> listAppPasswords() override
    {
        auto task = remote_->listAppPasswords();
        QList<MailAppPasswordEntity> result = co_await std::move(task);
        co_return result;
    }

    QCoro::Task<MailAppPasswordEntity> createAppPassword(QString label) override
    {
        auto task = remote_->createAppPassword(label);
        MailAppPasswordEntity result = co_await std::move(task);
        co_return result;
    }

    QCoro::Task<> revokeAppPassword(QString id) override
    {
        auto task = remote_->revokeAppPassword(id);
        co_await std::move(task);
    }

private:
    // Keeps the data source alive. Its saveDraft and sendMessage still use the client after
    // waiting for the worker, so this repository or another owner has to live until those tasks
    // finish.
    std::shared_ptr<MailRemoteDataSource> remote_;
};

}  // namespace zorva
