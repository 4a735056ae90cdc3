/*
 * Keeps the mail list, the folders and the unread count in step with the server, one coroutine per
 * event. The rows live in items_, while the emitted state carries only their count and a revision,
 * so each change to the rows has to be published through withItems(). Deleting, moving and marking
 * as read change the screen first and call the server afterwards. Every wait can let another event
 * in, so handlers compare the folder or listGeneration_ before they put an answer or a removed row
 * into the list.
 */
#include "app/features/mail/presentation/mail_bloc.h"

#include "app/core/api/api_exception.h"
#include "app/core/utils/log.h"

namespace zorva {

namespace {

// Only the account lookup says whether the user has a mailbox.
bool meansNoMailbox(const ApiException& failure)
{
    if (failure.statusCode() == 404)
        return true;
    // Some answers carry the reason in the body and not in the status. The body is optional, so it
    // is tested before it is read.
    return failure.data() && failure.data()->value(QStringLiteral("code")).toString() == u"mail_account_not_found";
}

}  // namespace

QString mailFailureText(const std::exception& failure)
{
    if (const auto* api = dynamic_cast<const ApiException*>(&failure))
        return api->toString();
    return QString::fromUtf8(failure.what());
}

// Copies the state and overwrites only the fields set in the change; an empty optional means
// "leave as it is". An empty nextCursor or error therefore cannot erase the old value, which is
// what the clear flags are for. They are applied last and win over a value given in the same
// change.
MailState MailState::copyWith(const Change& c) const
{
    MailState next = *this;
    if (c.account)
        next.account = c.account;
    if (c.folders)
        next.folders = *c.folders;
    if (c.currentFolder)
        next.currentFolder = *c.currentFolder;
    if (c.unread)
        next.unread = *c.unread;
    if (c.nextCursor)
        next.nextCursor = c.nextCursor;
    if (c.clearCursor)
        next.nextCursor.reset();
    if (c.isLoading)
        next.isLoading = *c.isLoading;
    if (c.isLoadingMore)
        next.isLoadingMore = *c.isLoadingMore;
    if (c.noAccount)
        next.noAccount = *c.noAccount;
    if (c.error)
        next.error = c.error;
    if (c.clearError)
        next.error.reset();
    return next;
}

std::int64_t inboxUnseen(const QList<MailFolderEntity>& folders)
{
    // The inbox is recognised by its role and not by its path. Without such a folder the count is
    // 0.
    for (const MailFolderEntity& folder : folders)
        if (folder.role == u"inbox")
            return folder.unseen;
    return 0;
}

MailBloc::MailBloc(std::shared_ptr<IMailRepository> repository, QObject* parent)
    : Bloc(MailState{}, QStringLiteral("[MailBloc]"), parent), repository_(std::move(repository))
{
    on<MailInboxRequested>(&MailBloc::onInboxRequested);
    on<MailLoadMoreRequested>(&MailBloc::onLoadMore);
    on<MailMarkSeenRequested>(&MailBloc::onMarkSeen);
    on<MailDeleteRequested>(&MailBloc::onDelete);
    on<MailFolderSelected>(&MailBloc::onFolderSelected);
    on<MailMessageMoved>(&MailBloc::onMessageMoved);
    on<MailFolderCreated>(&MailBloc::onFolderCreated);
    on<MailFolderDeleted>(&MailBloc::onFolderDeleted);
    // Only the latest answer tells the counts as they are now.
    onLatest<MailCountsRequested>(&MailBloc::onCountsRequested);
    on<MailRowChanged>(&MailBloc::onRowChanged);
}

void MailBloc::resetItems(QList<MailListItemEntity> items)
{
    // Marks the whole list as replaced, so that requests begun for the old one can tell. Adding,
    // taking or changing single rows leaves the number alone.
    ++listGeneration_;
    items_.reset(std::move(items));
}

MailState MailBloc::withItems(MailState state)
{
    state.itemCount = items_.size();
    // The count alone would hide a change such as a row turning read. The revision makes the new
    // state differ even when the number of rows is the same.
    ++state.itemsRevision;
    return state;
}

// Loads the account, the first page and the folders, in that order. A failure in the first two
// ends the load with an error or the "no account" state; the folders are an extra whose failure is
// only logged.
QCoro::Task<> MailBloc::onInboxRequested(const MailInboxRequested&)
{
    emitState(state().copyWith({.isLoading = true, .noAccount = false, .clearError = true}));
    // Remembered before the first wait, because the user can select another folder while the
    // requests run.
    const QString folder = state().currentFolder;

    std::optional<MailAccountEntity> account;
    try {
        MailAccountEntity found = co_await guarded(repository_->getAccount());
        account = std::move(found);
    } catch (const ApiException& e) {
        if (meansNoMailbox(e))
            emitState(state().copyWith({.isLoading = false, .noAccount = true}));
        else
            emitState(state().copyWith({.isLoading = false, .error = e.message()}));
        co_return;
    } catch (const std::exception& e) {
        emitState(state().copyWith({.isLoading = false, .error = mailFailureText(e)}));
        co_return;
    }

    MailPage page;
    try {
        MailPage first = co_await guarded(repository_->getMessages(folder, std::nullopt));
        page = std::move(first);
    } catch (const ApiException& e) {
        // A folder that went away is not a missing mailbox: the account was just found.
        emitState(state().copyWith({.isLoading = false, .error = e.message()}));
        co_return;
    } catch (const std::exception& e) {
        emitState(state().copyWith({.isLoading = false, .error = mailFailureText(e)}));
        co_return;
    }

    // Start from the values already shown, so a failed folder request keeps them instead of
    // emptying the folder list.
    QList<MailFolderEntity> folders = state().folders;
    std::int64_t unread = state().unread;
    try {
        QList<MailFolderEntity> loaded = co_await guarded(repository_->getFolders());
        unread = inboxUnseen(loaded);
        folders = std::move(loaded);
    } catch (const std::exception& e) {
        qCDebug(lcBloc).noquote() << "[MailBloc] getFolders failed: " + mailFailureText(e);
    }

    // Another folder was chosen meanwhile. The account and folders still hold, but the page does
    // not, and the loading flag now belongs to that folder's own request.
    if (state().currentFolder != folder) {
        emitState(state().copyWith({.account = account, .folders = folders, .unread = unread}));
        co_return;
    }
    // The rows go in first because withItems() reads their number for the state.
    resetItems(std::move(page.items));
    emitState(withItems(state().copyWith({.account = account,
                                          .folders = folders,
                                          .unread = unread,
                                          .nextCursor = page.nextCursor,
                                          .isLoading = false,
                                          .clearCursor = !page.nextCursor.has_value()})));
}

// Empties the list at once, so the old folder's rows do not stand under the new folder's name, and
// then loads the first page.
QCoro::Task<> MailBloc::onFolderSelected(const MailFolderSelected& event)
{
    const QString path = event.path;
    resetItems({});
    emitState(withItems(
        state().copyWith({.currentFolder = path, .isLoading = true, .clearCursor = true, .clearError = true})));
    // Taken after the reset, so it names this very list. If the reset made it 5 and the same
    // folder is selected again, it becomes 6, and the first answer is dropped although the path
    // still matches.
    const std::uint64_t generation = listGeneration_;
    try {
        MailPage page = co_await guarded(repository_->getMessages(path, std::nullopt));
        if (state().currentFolder != path || listGeneration_ != generation)
            co_return;
        resetItems(std::move(page.items));
        emitState(withItems(state().copyWith(
            {.nextCursor = page.nextCursor, .isLoading = false, .clearCursor = !page.nextCursor.has_value()})));
    } catch (const std::exception& e) {
        if (state().currentFolder != path || listGeneration_ != generation)
            co_return;
        emitState(state().copyWith({.isLoading = false, .error = mailFailureText(e)}));
    }
}

QCoro::Task<> MailBloc::onLoadMore(const MailLoadMoreRequested&)
{
    // Without a cursor there is no further page. The two flags prevent a second request for the
    // same page and an append to a list that is about to be replaced.
    if (state().isLoading || !state().nextCursor || state().isLoadingMore)
        co_return;
    const std::int64_t cursor = *state().nextCursor;
    const QString folder = state().currentFolder;
    const std::uint64_t generation = listGeneration_;
    emitState(state().copyWith({.isLoadingMore = true}));
    try {
        MailPage page = co_await guarded(repository_->getMessages(folder, cursor));
        // A page of a list that has since been replaced (another folder, a reload) belongs nowhere.
        if (listGeneration_ != generation || state().currentFolder != folder) {
            // The flag has to fall even though the page is discarded, or the check at the top
            // would block later requests for more.
            emitState(state().copyWith({.isLoadingMore = false}));
            co_return;
        }
        items_.append(page.items);
        emitState(withItems(state().copyWith(
            {.nextCursor = page.nextCursor, .isLoadingMore = false, .clearCursor = !page.nextCursor.has_value()})));
    } catch (const std::exception& e) {
        emitState(state().copyWith({.isLoadingMore = false, .error = mailFailureText(e)}));
    }
}

// Adjusts one folder's unseen count on screen without asking the server. The unread total is
// recomputed from the inbox, so a shift in another folder leaves it unchanged, and an unknown path
// emits nothing.
void MailBloc::shiftUnseen(const QString& path, std::int64_t delta)
{
    QList<MailFolderEntity> folders = state().folders;
    bool found = false;
    for (MailFolderEntity& folder : folders) {
        if (folder.path != path)
            continue;
        // The count stops at zero: a stale 0 with a delta of -1 stays 0.
        folder.unseen = std::max<std::int64_t>(0, folder.unseen + delta);
        found = true;
    }
    if (!found)
        return;
    const std::int64_t unread = inboxUnseen(folders);
    emitState(state().copyWith({.folders = std::move(folders), .unread = unread}));
}

QCoro::Task<> MailBloc::onMarkSeen(const MailMarkSeenRequested& event)
{
    const std::int64_t uid = event.uid;
    const QString folder = state().currentFolder;
    bool changed = false;
    bool wasUnseen = false;
    for (qsizetype row = 0; row < items_.size(); ++row) {
        if (items_.items()[row].uid == uid) {
            // Remembers whether the message was unread before the row is replaced. A message that
            // was already read must not lower the folder's count again.
            wasUnseen = wasUnseen || !items_.items()[row].seen;
            items_.replace(row, items_.items()[row].markedSeen());
            changed = true;
        }
    }
    if (changed)
        emitState(withItems(state()));
    // The folder's count follows at once; the server's own count comes after.
    if (wasUnseen)
        shiftUnseen(folder, -1);
    try {
        co_await guarded(repository_->setSeen(uid, true, folder));
    } catch (const std::exception&) {
        // The row stays read on screen; the next load shows the server's word.
        co_return;
    }
    // Replaces the locally shifted count with the server's once the change is stored there.
    add(MailCountsRequested{});
}

// Takes the row off the screen and answers its position and content, which restoreRow() needs if
// the server refuses. A uid that is not in the list gives nothing, and the callers then send no
// request.
std::optional<std::pair<qsizetype, MailListItemEntity>> MailBloc::removeRow(std::int64_t uid)
{
    const qsizetype row = items_.indexOf(uid);
    if (row < 0)
        return std::nullopt;
    MailListItemEntity item = items_.take(row);
    emitState(withItems(state()));
    return std::make_pair(row, std::move(item));
}

void MailBloc::restoreRow(qsizetype row, MailListItemEntity item, std::uint64_t listGeneration, const QString& error)
{
    // A row of a folder that is no longer shown must not reappear in another folder's list.
    if (listGeneration == listGeneration_)
        items_.insert(std::min(row, items_.size()), std::move(item));
    // The error is published even when the row is not put back, since the server refused the
    // request in either case.
    emitState(withItems(state().copyWith({.error = error})));
}

QCoro::Task<> MailBloc::onDelete(const MailDeleteRequested& event)
{
    const std::int64_t uid = event.uid;
    auto removed = removeRow(uid);
    if (!removed)
        co_return;
    // Removing a row does not change the generation, so this value still stands for the list the
    // row came from.
    const std::uint64_t generation = listGeneration_;
    try {
        co_await guarded(repository_->deleteMessage(uid, state().currentFolder));
    } catch (const std::exception& e) {
        restoreRow(removed->first, std::move(removed->second), generation, mailFailureText(e));
        co_return;
    }
    // Removing a message that was already read leaves the unseen counts as they were, so only an
    // unread one asks for new counts.
    if (!removed->second.seen)
        add(MailCountsRequested{});
}

// Works like onDelete: the row goes at once and returns with an error text if the server refuses
// the move.
QCoro::Task<> MailBloc::onMessageMoved(const MailMessageMoved& event)
{
    const std::int64_t uid = event.uid;
    const QString target = event.targetPath;
    auto removed = removeRow(uid);
    if (!removed)
        co_return;
    const std::uint64_t generation = listGeneration_;
    try {
        co_await guarded(repository_->moveMessage(uid, state().currentFolder, target));
    } catch (const std::exception& e) {
        restoreRow(removed->first, std::move(removed->second), generation, mailFailureText(e));
    }
}

QCoro::Task<> MailBloc::onFolderCreated(const MailFolderCreated& event)
{
    const QString name = event.name;
    try {
        co_await guarded(repository_->createFolder(name));
        // The folders are read again after the creation, so the new one appears with the path and
        // role the server gave it.
        QList<MailFolderEntity> folders = co_await guarded(repository_->getFolders());
        const std::int64_t unread = inboxUnseen(folders);
        emitState(state().copyWith({.folders = std::move(folders), .unread = unread}));
    } catch (const std::exception& e) {
        emitState(state().copyWith({.error = mailFailureText(e)}));
    }
}

QCoro::Task<> MailBloc::onFolderDeleted(const MailFolderDeleted& event)
{
    const QString path = event.path;
    try {
        co_await guarded(repository_->deleteFolder(path));
        QList<MailFolderEntity> folders = co_await guarded(repository_->getFolders());
        const std::int64_t unread = inboxUnseen(folders);
        emitState(state().copyWith({.folders = std::move(folders), .unread = unread}));
    } catch (const std::exception& e) {
        emitState(state().copyWith({.error = mailFailureText(e)}));
        co_return;
    }
    // The folder on screen is gone, so the list falls back to the inbox. The check comes after the
    // waits and so respects a folder chosen in the meantime.
    if (state().currentFolder == path)
        add(MailFolderSelected{QStringLiteral("INBOX")});
}

QCoro::Task<> MailBloc::onCountsRequested(const MailCountsRequested&)
{
    try {
        QList<MailFolderEntity> folders = co_await guarded(repository_->getFolders());
        const std::int64_t unread = inboxUnseen(folders);
        emitState(state().copyWith({.folders = std::move(folders), .unread = unread}));
    } catch (const std::exception& e) {
        // The counts stay as they are; the next load brings them.
        qCDebug(lcBloc).noquote() << "[MailBloc] getFolders failed: " + mailFailureText(e);
    }
}

// Applies what a mail page reported on closing to the row under it, without a server call for the
// message itself. Any change other than a removal marks the row unread.
QCoro::Task<> MailBloc::onRowChanged(const MailRowChanged& event)
{
    const qsizetype row = items_.indexOf(event.uid);
    if (row >= 0) {
        if (event.change == MailRowChanged::Change::Removed) {
            items_.take(row);
        } else {
            MailListItemEntity item = items_.items()[row];
            item.seen = false;
            items_.replace(row, std::move(item));
        }
        emitState(withItems(state()));
    }
    // Asked for even when the row is not in the loaded list, because the folder counts can have
    // changed all the same.
    add(MailCountsRequested{});
    // Nothing is awaited here; this statement is what makes the function a coroutine, as its
    // return type requires.
    co_return;
}

}  // namespace zorva
