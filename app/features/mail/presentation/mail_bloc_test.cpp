// The mailbox state holder over a scripted repository whose answers the test releases in any order.
#include "app/core/api/api_exception.h"
#include "app/core/utils/async.h"
#include "app/core/utils/json_reader.h"
#include "app/features/mail/presentation/mail_bloc.h"

#include <QTest>

#include <deque>
#include <map>
#include <set>

using namespace zorva;

namespace {

// The path fills both the first and the third field, so tests can find a folder by the same string
// they show. The unseen count is independent of the rows a test puts in that folder.
MailFolderEntity mailFolder(const QString& path, const QString& role, std::int64_t unseen = 0)
{
    return MailFolderEntity{path, role, path, 0, unseen};
}

// Answers every call from its fields; a call whose key is held waits until the test releases it.
// Keys: the operation's name, and for folder calls also "<name>:<folder>".
class ScriptedMailbox final : public IMailRepository {
public:
    // One line for each call that goes through pass(), written when the call is made and not when
    // it is answered, so a held call is already listed.
    QStringList calls;
    // Looked up once the call has got past its gates, so a failure set while a call is held still
    // hits that call.
    std::map<QString, std::exception_ptr> failures;
    // Read only when a call arrives: erasing a key here lets later calls through but leaves those
    // already waiting until release().
    std::set<QString> held;
    QMap<QString, QList<MailListItemEntity>> folderItems;
    QList<MailFolderEntity> folders;
    MailAccountEntity account{QStringLiteral("me@zorva.local"), std::nullopt};
    // With the 60 inbox rows this gives pages of 25, 25 and 10.
    int pageSize = 25;

    // Lets the oldest call waiting on `key` go on, one per release. The key must be the one the
    // call was held by, "getMessages" or "getMessages:INBOX"; with nobody waiting it does nothing.
    void release(const QString& key)
    {
        auto& queue = gates_[key];
        if (queue.empty())
            return;
        // The gate is copied out and popped before it is completed, so the queue is already right
        // if completing it runs code that comes back here. Copies of a Completer share one
        // outcome, which is how this one wakes the waiter.
        Completer<bool> gate = queue.front();
        queue.pop_front();
        gate.complete(true);
    }
    int waiting(const QString& key) { return int(gates_[key].size()); }

    QCoro::Task<MailAccountEntity> getAccount() override
    {
        // QCoro tasks start at once, so pass() has logged the call by the time it returns here;
        // only its waiting and its failure are met at the co_await.
        auto gate = pass(QStringLiteral("getAccount"), QString());
        co_await std::move(gate);
        MailAccountEntity copy = account;  // co_return of a member would move it out
        co_return copy;
    }
    // Answers from the folder's rows as they stand after the gate, newest first. INBOX with uids
    // 60 to 1 gives 60..36 with cursor 36, then 35..11 with cursor 11, then 10..1 without a
    // cursor.
    QCoro::Task<MailPage> getMessages(QString folder, std::optional<std::int64_t> beforeUid) override
    {
        auto gate = pass(QStringLiteral("getMessages"), folder,
                         beforeUid ? QStringLiteral(" before ") + QString::number(*beforeUid) : QString());
        co_await std::move(gate);
        QList<MailListItemEntity> all = folderItems.value(folder);
        // The cursor is the last uid already handed out, so that row itself is dropped too;
        // keeping it would repeat it on the next page.
        if (beforeUid)
            all.removeIf([&](const MailListItemEntity& i) { return i.uid >= *beforeUid; });
        MailPage page;
        page.items = all.mid(0, pageSize);
        // A folder that exactly fills the page has nothing older, so 25 rows give no cursor and 26
        // do.
        if (all.size() > pageSize)
            page.nextCursor = page.items.last().uid;
        co_return page;
    }
    QCoro::Task<QList<MailFolderEntity>> getFolders() override
    {
        auto gate = pass(QStringLiteral("getFolders"), QString());
        co_await std::move(gate);
        QList<MailFolderEntity> copy = folders;
        co_return copy;
    }
    QCoro::Task<> setSeen(std::int64_t uid, bool seen, QString folder) override
    {
        // The bool is written as a number, hence "setSeen INBOX 59 1". Neither the rows nor the
        // folder counts change here, so a later getFolders() still answers the old unseen count.
        auto gate = pass(QStringLiteral("setSeen"), folder, QStringLiteral(" %1 %2").arg(uid).arg(seen));
        co_await std::move(gate);
    }
    // The scripted rows stay as they are: a row that disappears in a test was taken out by the
    // state holder, not by a new answer.
    QCoro::Task<> deleteMessage(std::int64_t uid, QString folder) override
    {
        auto gate = pass(QStringLiteral("deleteMessage"), folder, QStringLiteral(" %1").arg(uid));
        co_await std::move(gate);
    }
    QCoro::Task<> moveMessage(std::int64_t uid, QString from, QString to) override
    {
        auto gate = pass(QStringLiteral("moveMessage"), from, QStringLiteral(" %1 to %2").arg(uid).arg(to));
        co_await std::move(gate);
    }
    QCoro::Task<> createFolder(QString name) override
    {
        auto gate = pass(QStringLiteral("createFolder"), name);
        co_await std::move(gate);
        // Reached only when the gate did not throw, so a refused creation leaves the list alone.
        // The name doubles as the path.
        folders.append(mailFolder(name, QStringLiteral("custom")));
    }
    QCoro::Task<> deleteFolder(QString path) override
    {
        auto gate = pass(QStringLiteral("deleteFolder"), path);
        co_await std::move(gate);
        dropFolder(path);
    }

    // Not used by the state holder.
    QCoro::Task<MailAvailabilityEntity> checkAvailability(QString) override { co_return MailAvailabilityEntity{}; }
    QCoro::Task<MailAccountEntity> createAccount(QString) override { co_return MailAccountEntity{}; }
    QCoro::Task<std::int64_t> getUnreadCount() override { co_return 0; }
    QCoro::Task<MailMessageEntity> getMessage(std::int64_t, QString) override { co_return MailMessageEntity{}; }
    QCoro::Task<QByteArray> downloadAttachment(std::int64_t, std::int64_t, QString) override { co_return {}; }
    QCoro::Task<std::optional<std::int64_t>> saveDraft(QString, QString, QString, std::optional<std::int64_t>,
                                                       QList<MailOutgoingAttachment>) override
    {
        co_return std::nullopt;
    }
    QCoro::Task<> sendMessage(QString, QString, QString, std::optional<QString>, QList<MailOutgoingAttachment>) override
    {
        co_return;
    }
    QCoro::Task<QList<MailAppPasswordEntity>> listAppPasswords() override { co_return {}; }
    QCoro::Task<MailAppPasswordEntity> createAppPassword(QString) override { co_return MailAppPasswordEntity{}; }
    QCoro::Task<> revokeAppPassword(QString) override { co_return; }

private:
    void dropFolder(const QString& path)
    {
        folders.removeIf([&path](const MailFolderEntity& f) { return f.path == path; });
    }

    // The strings are taken by value because this coroutine can stay suspended after the caller's
    // temporaries are gone. A scripted failure is thrown inside it and comes out at the caller's
    // co_await.
    QCoro::Task<> pass(QString name, QString folder, QString rest = {})
    {
        calls << (name + (folder.isEmpty() ? QString() : QLatin1Char(' ') + folder) + rest).trimmed();
        // The general key comes first and the folder's second, for holding and failing alike. A
        // call held under both keys needs two releases, one after the other.
        const QStringList keys{name, name + QLatin1Char(':') + folder};
        for (const QString& key : keys) {
            if (held.count(key)) {
                Completer<bool> gate;
                // The queue gets a copy and the local one is awaited; both refer to the same
                // completion.
                gates_[key].push_back(gate);
                co_await gate.wait();
            }
        }
        // Checked after the waiting, so a test can look at the state while a call is under way and
        // still have that call fail on release.
        for (const QString& key : keys)
            if (auto it = failures.find(key); it != failures.end())
                std::rethrow_exception(it->second);
    }

    // Waiting calls by the key that holds them, oldest first.
    std::map<QString, std::deque<Completer<bool>>> gates_;
};

MailListItemEntity row(std::int64_t uid, bool seen = false)
{
    MailListItemEntity item;
    item.uid = uid;
    item.from = QStringLiteral("Sender %1").arg(uid);
    item.seen = seen;
    return item;
}

// Uids count down from `firstUid`, the order getMessages() relies on when it cuts pages: rows(3,
// 3) is 3, 2, 1.
QList<MailListItemEntity> rows(int count, std::int64_t firstUid)
{
    QList<MailListItemEntity> out;
    for (int i = 0; i < count; ++i)
        out << row(firstUid - i);
    return out;
}

// No status stands for a request that got no answer. An empty `body` is passed on as no body at
// all, not as an empty object.
std::exception_ptr apiFailure(std::optional<int> status, const QString& message, const QJsonObject& body = {})
{
    return std::make_exception_ptr(
        ApiException(status, message, body.isEmpty() ? std::nullopt : std::optional<QJsonObject>(body)));
}

// A handler may need several turns of the event loop, since each answer can queue the next step.
// The rounds are fixed and wait for no clock, so a held call is still pending afterwards.
void settleMail()
{
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
}

QList<std::int64_t> uidsOf(const MailBloc& bloc)
{
    QList<std::int64_t> out;
    for (const MailListItemEntity& item : bloc.items().items())
        out << item.uid;
    return out;
}

}  // namespace

// Each test, and each row of a data-driven one, gets its own mailbox and state holder from init().
// Tests add events, let the loop settle, then compare the state, the rows and the log of calls.
class MailBlocTest : public QObject {
    Q_OBJECT

    std::shared_ptr<ScriptedMailbox> repo_;
    // Declared after the repository so that it is destroyed first.
    std::unique_ptr<MailBloc> bloc_;

    // Brings the holder to a loaded inbox and empties the log, so tests compare only their own
    // calls. A failed check here leaves just this helper; the test is marked as failed but runs
    // on.
    void loaded()
    {
        bloc_->add(MailInboxRequested{});
        settleMail();
        QVERIFY(!bloc_->state().isLoading);
        repo_->calls.clear();
    }

private slots:
    void init()
    {
        repo_ = std::make_shared<ScriptedMailbox>();
        // Sixty rows need three pages, enough to test a middle page and the last one; Work fits on
        // one.
        repo_->folderItems[QStringLiteral("INBOX")] = rows(60, 60);
        repo_->folderItems[QStringLiteral("Work")] = rows(3, 3);
        repo_->folders = {mailFolder("INBOX", "inbox", 4), mailFolder("Drafts", "drafts"),
                          mailFolder("Work", "custom", 3)};
        bloc_ = std::make_unique<MailBloc>(repo_);
    }

    void firstLoadShowsAccountPageAndFolders()
    {
        // Holding the first call keeps the load open long enough to see `isLoading`, which must be
        // set as soon as the event is added.
        repo_->held.insert(QStringLiteral("getAccount"));
        bloc_->add(MailInboxRequested{});
        QVERIFY(bloc_->state().isLoading);
        repo_->release(QStringLiteral("getAccount"));
        settleMail();
        const MailState& s = bloc_->state();
        // The account is asked for first; the page and the folders follow only once it is known.
        QCOMPARE(repo_->calls, QStringList({"getAccount", "getMessages INBOX", "getFolders"}));
        QCOMPARE(s.account->address, QStringLiteral("me@zorva.local"));
        QCOMPARE(s.itemCount, 25);
        QCOMPARE(bloc_->items().size(), 25);
        // Rows 60 down to 36 are the first 25, so the next page starts before 36.
        QCOMPARE(s.nextCursor, std::optional<std::int64_t>(36));
        QCOMPARE(s.unread, 4);
        QCOMPARE(s.folders.size(), 3);
        QVERIFY(!s.isLoading && !s.noAccount && !s.error);
    }

    // Only the account lookup decides that there is no mailbox; every other failure is an error.
    void firstLoadFailures_data()
    {
        QTest::addColumn<QString>("failing");
        QTest::addColumn<int>("status");  // 0: no answer
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("noAccount");
        QTest::addColumn<QString>("error");
        QTest::newRow("no mailbox") << "getAccount" << 404 << "" << true << "";
        // The code in the body is enough by itself, even with a status other than 404.
        QTest::newRow("no mailbox by code") << "getAccount" << 400 << "mail_account_not_found" << true << "";
        QTest::newRow("time-out") << "getAccount" << 0 << "" << false << "error.timeout";
        QTest::newRow("server fault") << "getAccount" << 500 << "" << false << "boom";
        QTest::newRow("folder gone is not a missing mailbox") << "getMessages" << 404 << "" << false << "boom";
    }

    void firstLoadFailures()
    {
        QFETCH(QString, failing);
        QFETCH(int, status);
        QFETCH(QString, code);
        QFETCH(bool, noAccount);
        QFETCH(QString, error);
        QJsonObject body;
        if (!code.isEmpty())
            body.insert(QStringLiteral("code"), code);
        // A status of 0 in the table becomes no status here. The first load is expected to show
        // the bare message, "boom", without the "ApiException(500): " prefix that later failures
        // carry.
        repo_->failures[failing] = apiFailure(status ? std::optional<int>(status) : std::nullopt,
                                              status ? QStringLiteral("boom") : QStringLiteral("error.timeout"), body);
        bloc_->add(MailInboxRequested{});
        settleMail();
        const MailState& s = bloc_->state();
        QCOMPARE(s.noAccount, noAccount);
        QCOMPARE(s.error.value_or(QString()), error);
        QVERIFY(!s.isLoading);
        QCOMPARE(s.itemCount, 0);
    }

    // A failure that is not an ApiException is shown by its own text, with no prefix.
    void undecodablePageIsAnErrorWithItsText()
    {
        repo_->failures[QStringLiteral("getMessages")] =
            std::make_exception_ptr(JsonDecodeError(QStringLiteral("bad page")));
        bloc_->add(MailInboxRequested{});
        settleMail();
        QCOMPARE(bloc_->state().error, std::optional<QString>(QStringLiteral("bad page")));
    }

    void failingFolderListKeepsTheOldOne()
    {
        loaded();
        // The mailbox now has no folders, so the three expected below can only be those kept from
        // the first load.
        repo_->folders = {};
        repo_->failures[QStringLiteral("getFolders")] = apiFailure(500, QStringLiteral("down"));
        bloc_->add(MailInboxRequested{});
        settleMail();
        QCOMPARE(bloc_->state().folders.size(), 3);
        QCOMPARE(bloc_->state().unread, 4);
        QCOMPARE(bloc_->state().itemCount, 25);
        // The page did arrive, so a failed folder list alone is not reported.
        QVERIFY(!bloc_->state().error);
    }

    void pagesAreAppendedUntilTheCursorEnds()
    {
        loaded();
        repo_->held.insert(QStringLiteral("getMessages"));
        bloc_->add(MailLoadMoreRequested{});
        QVERIFY(bloc_->state().isLoadingMore);
        bloc_->add(MailLoadMoreRequested{});  // a second scroll event while the page loads
        // Later pages now pass freely, but the one already waiting still needs its release.
        repo_->held.clear();
        repo_->release(QStringLiteral("getMessages"));
        settleMail();
        bloc_->add(MailLoadMoreRequested{});
        settleMail();
        // Three requests gave two calls: the one added while a page was loading was ignored, or
        // "before 36" would appear twice.
        QCOMPARE(repo_->calls, QStringList({"getMessages INBOX before 36", "getMessages INBOX before 11"}));
        QCOMPARE(bloc_->state().itemCount, 60);
        QCOMPARE(uidsOf(*bloc_).last(), 1);
        QCOMPARE(bloc_->state().nextCursor, std::nullopt);
        // Without a cursor there is nothing older to ask for, so the log stays at two calls.
        bloc_->add(MailLoadMoreRequested{});
        settleMail();
        QCOMPARE(repo_->calls.size(), 2);
    }

    void failedPageIsAskedAgain()
    {
        loaded();
        repo_->failures[QStringLiteral("getMessages")] = apiFailure(500, QStringLiteral("down"));
        bloc_->add(MailLoadMoreRequested{});
        settleMail();
        QVERIFY(!bloc_->state().isLoadingMore);
        QCOMPARE(bloc_->state().error, std::optional<QString>(QStringLiteral("ApiException(500): down")));
        // The cursor must survive the failure, otherwise the retry would skip the page or have
        // none to ask for.
        QCOMPARE(bloc_->state().nextCursor, std::optional<std::int64_t>(36));
        repo_->failures.clear();
        bloc_->add(MailLoadMoreRequested{});
        settleMail();
        QCOMPARE(repo_->calls, QStringList({"getMessages INBOX before 36", "getMessages INBOX before 36"}));
        QCOMPARE(bloc_->state().itemCount, 50);
    }

    void pageArrivingAfterAFolderChangeIsDropped()
    {
        loaded();
        // Only the inbox is held, so Work is loaded and on show before the old inbox page is let
        // go.
        repo_->held.insert(QStringLiteral("getMessages:INBOX"));
        bloc_->add(MailLoadMoreRequested{});
        bloc_->add(MailFolderSelected{QStringLiteral("Work")});
        settleMail();
        repo_->release(QStringLiteral("getMessages:INBOX"));
        settleMail();
        QCOMPARE(uidsOf(*bloc_), QList<std::int64_t>({3, 2, 1}));
        // The dropped page must not leave the flag set, or Work could load no further pages.
        QVERIFY(!bloc_->state().isLoadingMore);
        QCOMPARE(bloc_->state().currentFolder, QStringLiteral("Work"));
    }

    void onlyTheLastSelectedFolderIsShown_data()
    {
        QTest::addColumn<bool>("firstAnswersFirst");
        QTest::newRow("first answer first") << true;
        QTest::newRow("first answer last") << false;
    }

    void onlyTheLastSelectedFolderIsShown()
    {
        QFETCH(bool, firstAnswersFirst);
        loaded();
        repo_->held = {QStringLiteral("getMessages:INBOX"), QStringLiteral("getMessages:Work")};
        bloc_->add(MailFolderSelected{QStringLiteral("INBOX")});
        bloc_->add(MailFolderSelected{QStringLiteral("Work")});
        // The old rows go at the selection itself, before either folder has answered.
        QCOMPARE(bloc_->state().itemCount, 0);
        // Both orders matter: an early answer for INBOX must not be shown, and a late one must not
        // replace the rows of Work.
        const QStringList order = firstAnswersFirst ? QStringList{"getMessages:INBOX", "getMessages:Work"}
                                                    : QStringList{"getMessages:Work", "getMessages:INBOX"};
        for (const QString& key : order) {
            repo_->release(key);
            settleMail();
        }
        QCOMPARE(uidsOf(*bloc_), QList<std::int64_t>({3, 2, 1}));
        QVERIFY(!bloc_->state().isLoading);
    }

    void markSeenChangesTheRowAndIgnoresFailures()
    {
        loaded();
        repo_->failures[QStringLiteral("setSeen")] = apiFailure(500, QStringLiteral("down"));
        // Uid 59 is the second row, index 1, and starts unread, so the inbox count goes from 4 to
        // 3.
        bloc_->add(MailMarkSeenRequested{59, true});
        settleMail();
        QVERIFY(bloc_->items().items()[1].seen);
        QVERIFY(!bloc_->items().items()[0].seen);
        // A refused change is not followed by getFolders, so the local count stands.
        QCOMPARE(repo_->calls, QStringList({"setSeen INBOX 59 1"}));
        QVERIFY(!bloc_->state().error);
        // The count follows the row read on screen at once.
        QCOMPARE(bloc_->state().unread, 3);
        // The count is kept in two places, `unread` and the inbox's folder entry, and both have to
        // move together.
        QCOMPARE(inboxUnseen(bloc_->state().folders), 3);

        // Once the server has it, its own counts are asked for; a read row changes no count.
        repo_->failures.clear();
        repo_->calls.clear();
        bloc_->add(MailMarkSeenRequested{60, true});
        settleMail();
        QCOMPARE(repo_->calls, QStringList({"setSeen INBOX 60 1", "getFolders"}));
    }

    void refusedDeleteComesBackInPlace()
    {
        loaded();
        repo_->failures[QStringLiteral("deleteMessage")] = apiFailure(403, QStringLiteral("no"));
        // Held as well as failing, so that the list can be checked without the row before the
        // refusal arrives.
        repo_->held.insert(QStringLiteral("deleteMessage"));
        bloc_->add(MailDeleteRequested{58});
        QCOMPARE(uidsOf(*bloc_).mid(0, 3), QList<std::int64_t>({60, 59, 57}));
        repo_->release(QStringLiteral("deleteMessage"));
        settleMail();
        // Uid 58 returns to index 2, between 59 and 57, rather than to the end.
        QCOMPARE(uidsOf(*bloc_).mid(0, 4), QList<std::int64_t>({60, 59, 58, 57}));
        QCOMPARE(bloc_->state().error, std::optional<QString>(QStringLiteral("ApiException(403): no")));

        repo_->calls.clear();
        // A uid that is not listed has no row to remove, so no request is sent either.
        bloc_->add(MailDeleteRequested{999});
        settleMail();
        QVERIFY(repo_->calls.isEmpty());
    }

    void movedMessageLeavesTheListOrComesBack()
    {
        loaded();
        bloc_->add(MailMessageMoved{60, QStringLiteral("Work")});
        settleMail();
        QCOMPARE(repo_->calls, QStringList({"moveMessage INBOX 60 to Work"}));
        QCOMPARE(uidsOf(*bloc_).first(), 59);
        repo_->failures[QStringLiteral("moveMessage")] = apiFailure(500, QStringLiteral("down"));
        bloc_->add(MailMessageMoved{59, QStringLiteral("Work")});
        settleMail();
        // The first move left 59 on top; its own move is refused, so it is back at index 0.
        QCOMPARE(uidsOf(*bloc_).first(), 59);
        QVERIFY(bloc_->state().error);
    }

    void deletingTheFolderOnShowReturnsToTheInbox()
    {
        loaded();
        bloc_->add(MailFolderSelected{QStringLiteral("Work")});
        settleMail();
        repo_->calls.clear();
        bloc_->add(MailFolderDeleted{QStringLiteral("Work")});
        settleMail();
        // The folder goes first, then the list is read without it, then the inbox's first page is
        // loaded.
        QCOMPARE(repo_->calls, QStringList({"deleteFolder Work", "getFolders", "getMessages INBOX"}));
        QCOMPARE(bloc_->state().currentFolder, QStringLiteral("INBOX"));
        QCOMPARE(bloc_->state().folders.size(), 2);
        QCOMPARE(bloc_->state().itemCount, 25);
    }

    void folderFailuresLeaveTheListAsItWas()
    {
        loaded();
        repo_->failures[QStringLiteral("createFolder")] = apiFailure(409, QStringLiteral("exists"));
        bloc_->add(MailFolderCreated{QStringLiteral("Work")});
        settleMail();
        QCOMPARE(bloc_->state().folders.size(), 3);
        QCOMPARE(bloc_->state().error, std::optional<QString>(QStringLiteral("ApiException(409): exists")));
        repo_->failures.clear();
        bloc_->add(MailFolderCreated{QStringLiteral("Later")});
        settleMail();
        QCOMPARE(bloc_->state().folders.size(), 4);
    }

    // Clearing wins over a value given in the same change: cursor 9 with `clearCursor` gives none.
    // A change that names neither field keeps 5 and "x".
    void copyWithClearsWhatItIsTold()
    {
        MailState s;
        s.nextCursor = 5;
        s.error = QStringLiteral("x");
        const MailState cleared =
            s.copyWith({.nextCursor = 9, .error = QStringLiteral("y"), .clearCursor = true, .clearError = true});
        QCOMPARE(cleared.nextCursor, std::nullopt);
        QCOMPARE(cleared.error, std::nullopt);
        const MailState kept = s.copyWith({.isLoading = true});
        QCOMPARE(kept.nextCursor, std::optional<std::int64_t>(5));
        QCOMPARE(kept.error, std::optional<QString>(QStringLiteral("x")));
        // The first inbox counts alone: 7, not the 2 of the custom folder before it nor 8 for both
        // inboxes.
        QCOMPARE(inboxUnseen({mailFolder("A", "custom", 2), mailFolder("I", "inbox", 7), mailFolder("J", "inbox", 1)}),
                 7);
        QCOMPARE(inboxUnseen({}), 0);
    }
};

// Creates a QCoreApplication without a GUI, which is all settleMail() needs to process events.
QTEST_GUILESS_MAIN(MailBlocTest)
#include "mail_bloc_test.moc"
