#pragma once

#include "app/core/bloc/bloc.h"
#include "app/features/mail/domain/mail_repository.h"
#include "app/features/mail/presentation/mail_items_store.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <variant>

namespace zorva {

// What the mailbox screen shows. The rows themselves live in the holder's `items()` store; the
// state carries their count and a revision bumped on every change of them.
struct MailState {
    std::optional<MailAccountEntity> account;
    std::uint64_t itemsRevision = 0;
    qsizetype itemCount = 0;
    QList<MailFolderEntity> folders;
    QString currentFolder = QStringLiteral("INBOX");
    // The inbox's unseen count: the last folder load's, followed by the rows read and deleted here.
    std::int64_t unread = 0;
    // The "beforeUid" of the next, older page; none when there is none.
    std::optional<std::int64_t> nextCursor;
    bool isLoading = false;
    bool isLoadingMore = false;
    bool noAccount = false;
    std::optional<QString> error;

    // The fields to change; a field left empty keeps its value, so `clearCursor` and `clearError`
    // are the way to empty those two.
    struct Change {
        std::optional<MailAccountEntity> account{};
        std::optional<QList<MailFolderEntity>> folders{};
        std::optional<QString> currentFolder{};
        std::optional<std::int64_t> unread{};
        std::optional<std::int64_t> nextCursor{};
        std::optional<bool> isLoading{};
        std::optional<bool> isLoadingMore{};
        std::optional<bool> noAccount{};
        std::optional<QString> error{};
        bool clearCursor = false;
        bool clearError = false;
    };
    MailState copyWith(const Change& change) const;

    bool operator==(const MailState&) const = default;
};

struct MailInboxRequested {
    bool operator==(const MailInboxRequested&) const = default;
};
struct MailLoadMoreRequested {
    bool operator==(const MailLoadMoreRequested&) const = default;
};
struct MailMarkSeenRequested {
    std::int64_t uid = 0;
    bool seen = true;
    bool operator==(const MailMarkSeenRequested&) const = default;
};
struct MailDeleteRequested {
    std::int64_t uid = 0;
    bool operator==(const MailDeleteRequested&) const = default;
};
struct MailFolderSelected {
    QString path;
    bool operator==(const MailFolderSelected&) const = default;
};
struct MailMessageMoved {
    std::int64_t uid = 0;
    QString targetPath;
    bool operator==(const MailMessageMoved&) const = default;
};
struct MailFolderCreated {
    QString name;
    bool operator==(const MailFolderCreated&) const = default;
};
struct MailFolderDeleted {
    QString path;
    bool operator==(const MailFolderDeleted&) const = default;
};
// The folder counts again from the server, the rows left as they are.
struct MailCountsRequested {
    bool operator==(const MailCountsRequested&) const = default;
};
// A row of the folder on show changed on another screen (the message screen deleted, moved or
// marked it unread): the row follows without a request, the counts are asked for again.
struct MailRowChanged {
    enum class Change { Removed, Unread };
    std::int64_t uid = 0;
    Change change = Change::Removed;
    bool operator==(const MailRowChanged&) const = default;
};
using MailEvent = std::variant<MailInboxRequested, MailLoadMoreRequested, MailMarkSeenRequested, MailDeleteRequested,
                               MailFolderSelected, MailMessageMoved, MailFolderCreated, MailFolderDeleted,
                               MailCountsRequested, MailRowChanged>;

// The text a failure is shown by: an ApiException's text form ("ApiException(500): ..."), any
// other failure's own text.
QString mailFailureText(const std::exception& failure);

// The unseen count of the first folder whose role is "inbox"; 0 without one.
std::int64_t inboxUnseen(const QList<MailFolderEntity>& folders);

// The mailbox of one visit to the mail screen: the account, the folder list and the pages of the
// folder on show, and the row and folder actions. Handlers run side by side; answers for a folder
// (or a list) that is no longer shown are dropped. A row removed optimistically comes back at its
// place when the server refuses.
class MailBloc final : public Bloc<MailEvent, MailState> {
    Q_OBJECT
public:
    explicit MailBloc(std::shared_ptr<IMailRepository> repository, QObject* parent = nullptr);

    MailItemsStore& items() { return items_; }
    const MailItemsStore& items() const { return items_; }

private:
    QCoro::Task<> onInboxRequested(const MailInboxRequested& event);
    QCoro::Task<> onLoadMore(const MailLoadMoreRequested& event);
    QCoro::Task<> onMarkSeen(const MailMarkSeenRequested& event);
    QCoro::Task<> onDelete(const MailDeleteRequested& event);
    QCoro::Task<> onFolderSelected(const MailFolderSelected& event);
    QCoro::Task<> onMessageMoved(const MailMessageMoved& event);
    QCoro::Task<> onFolderCreated(const MailFolderCreated& event);
    QCoro::Task<> onFolderDeleted(const MailFolderDeleted& event);
    QCoro::Task<> onCountsRequested(const MailCountsRequested& event);
    QCoro::Task<> onRowChanged(const MailRowChanged& event);
    // The folder list with the unseen count of `path` moved by `delta` (never below 0).
    void shiftUnseen(const QString& path, std::int64_t delta);

    // Replaces the rows (a new first page or an empty folder); answers started before it are stale.
    void resetItems(QList<MailListItemEntity> items);
    // The state with the store's count and a new revision.
    MailState withItems(MailState state);
    // Removes the row of `uid` and answers it with its position, or none when it is not listed.
    std::optional<std::pair<qsizetype, MailListItemEntity>> removeRow(std::int64_t uid);
    // Puts a removed row back at its place (or last) unless the list has been replaced since.
    void restoreRow(qsizetype row, MailListItemEntity item, std::uint64_t listGeneration, const QString& error);

    std::shared_ptr<IMailRepository> repository_;
    MailItemsStore items_;
    std::uint64_t listGeneration_ = 0;
};

}  // namespace zorva
