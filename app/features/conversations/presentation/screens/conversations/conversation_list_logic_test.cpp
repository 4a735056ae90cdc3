#include "app/core/testing/hostile_text.h"
#include "app/core/testing/storage_fixture.h"
#include "app/features/conversations/presentation/screens/conversations/conversation_list_logic.h"
#include "app/features/conversations/presentation/screens/conversations/conversation_list_model.h"
#include "app/features/conversations/presentation/screens/conversations/conversation_tile_delegate.h"
#include "app/features/messenger/data/messenger_prefs_store.h"
#include "app/features/messenger/domain/messenger_bloc.h"
#include "app/features/messenger/domain/messenger_store.h"
#include "app/features/messenger/testing/localized_root.h"
#include "app/l10n/localization_scope.h"

#include <QAbstractItemModelTester>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListView>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <map>

using namespace zorva;
using namespace zorva::testing;

Q_DECLARE_METATYPE(zorva::FilterTab)
Q_DECLARE_METATYPE(zorva::SearchHitRow)

namespace {

ConversationEntity conv(const QString& id, const QString& type, const QString& name, std::optional<int> hour,
                        int unread = 0)
{
    ConversationEntity c;
    c.id = id;
    c.type = type;
    if (type == ConversationEntity::kGroup || type == ConversationEntity::kChannel)
        c.name = name;
    else
        c.otherUserName = name;
    if (hour)
        c.lastMessageAt = Instant::fromUtc(2026, 12, 14, *hour);
    c.unreadCount = unread;
    return c;
}

std::vector<ConversationEntity> fixture()
{
    return {
        conv("g1", ConversationEntity::kGroup, "Team", 11),
        conv("d1", ConversationEntity::kDirect, "Alice", 10, 2),
        conv("ch1", ConversationEntity::kChannel, "News", 9),
        conv("d3", ConversationEntity::kDirect, "Carol", 8, 4),
        conv("s", ConversationEntity::kSaved, "Me", 12, 1),
        conv("a", ConversationEntity::kAiAnalyst, "Analyst", 12, 3),
        conv("o", ConversationEntity::kAiOutbound, "Outbound", 12),
        conv("i", ConversationEntity::kAiInformer, "Alfred", 12, 5),
        conv("d2", ConversationEntity::kDirect, "Bob", std::nullopt),
    };
}

QStringList idsOf(const std::vector<ConversationEntity>& list, const std::vector<int>& rows)
{
    QStringList ids;
    for (int i : rows)
        ids << list[size_t(i)].id;
    return ids;
}

QSet<QString> setOf(const QStringList& ids) { return QSet<QString>(ids.begin(), ids.end()); }

// What the home hands its model: the store's list, the rows shown, and the marks.
ConversationListModel::Content listModelContent(const MessengerStore& store, std::vector<int> rows,
                                                const QSet<QString>& pinned, const QSet<QString>& archived)
{
    ConversationListModel::Content content;
    content.conversations = &store.conversations();
    content.rows = std::move(rows);
    content.pinned = pinned;
    content.archived = archived;
    content.topInset = 10;
    return content;
}

}  // namespace

class ConversationListLogicTest : public QObject {
    Q_OBJECT

    LocalizedRoot ui_;
    const AppLocalizations& t() const { return ui_.texts(); }

private slots:
    void filtersAndOrdersHomeRows_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<FilterTab>("tab");
        QTest::addColumn<QStringList>("pinned");
        QTest::addColumn<bool>("archivedOnly");
        QTest::addColumn<QStringList>("expected");
        const QStringList none;
        QTest::newRow("hidden types and archive left out, newest first, undated last")
            << "" << FilterTab::all << none << false << QStringList{"g1", "d1", "ch1", "d2"};
        QTest::newRow("pinned first, each group newest first")
            << "" << FilterTab::all << QStringList{"d2", "ch1"} << false << QStringList{"ch1", "d2", "g1", "d1"};
        QTest::newRow("query on the other user's name, any case")
            << "aL" << FilterTab::all << none << false << QStringList{"d1"};
        QTest::newRow("query on a group's name") << "team" << FilterTab::all << none << false << QStringList{"g1"};
        QTest::newRow("query on a channel's name") << "NEWS" << FilterTab::all << none << false << QStringList{"ch1"};
        QTest::newRow("hidden bots never match") << "alfred" << FilterTab::all << none << false << QStringList{};
        QTest::newRow("archived never match the home") << "carol" << FilterTab::all << none << false << QStringList{};
        QTest::newRow("unread tab") << "" << FilterTab::unread << none << false << QStringList{"d1"};
        QTest::newRow("personal tab") << "" << FilterTab::personal << none << false << QStringList{"d1", "d2"};
        QTest::newRow("groups tab") << "" << FilterTab::groups << none << false << QStringList{"g1"};
        QTest::newRow("channels tab") << "" << FilterTab::channels << none << false << QStringList{"ch1"};
        QTest::newRow("archive keeps the state's order, ignores the tab")
            << "" << FilterTab::groups << QStringList{"d3"} << true << QStringList{"d3", "d2"};
    }

    void filtersAndOrdersHomeRows()
    {
        QFETCH(QString, query);
        QFETCH(FilterTab, tab);
        QFETCH(QStringList, pinned);
        QFETCH(bool, archivedOnly);
        QFETCH(QStringList, expected);
        const auto list = fixture();
        const QSet<QString> pins = setOf(pinned);
        const QSet<QString> archived = archivedOnly ? QSet<QString>{"d3", "d2", "s"} : QSet<QString>{"d3", "s"};
        const ConversationFilter filter{query, tab, &pins, &archived};
        QCOMPARE(idsOf(list, filterConversations(list, filter, archivedOnly)), expected);
    }

    // Messages arriving one by one, each moving its conversation up as the messenger does: the
    // rows followed change by change are exactly those a full pass gives, and the model moves,
    // inserts or removes the one row (never a reset) and ends as a model built afresh.
    void oneChangedConversationKeepsRowsLikeAFullPass_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<FilterTab>("tab");
        QTest::addColumn<QStringList>("pinned");
        QTest::addColumn<QStringList>("archived");
        // Messages as "conversation id@hour:minute", each one unread more.
        QTest::addColumn<QStringList>("messages");
        const QStringList none;
        const QStringList burst{"d3@13:00", "d3@13:01", "d3@13:02", "d1@13:03", "d3@13:04", "d3@13:05"};
        QTest::newRow("a burst into an old chat, then another chat")
            << QString() << FilterTab::all << none << none << burst;
        QTest::newRow("pinned ones stay first") << QString() << FilterTab::all << QStringList{"ch1", "d1"} << none
                                                << QStringList{"d3@13:00", "ch1@13:01", "d3@13:02", "g1@13:03"};
        QTest::newRow("an archived chat's messages show no row")
            << QString() << FilterTab::all << none << QStringList{"d1"}
            << QStringList{"d1@13:00", "d3@13:01", "d1@13:02"};
        QTest::newRow("a read chat comes into the unread tab")
            << QString() << FilterTab::unread << none << none << QStringList{"g1@13:00", "ch1@13:01", "g1@13:02"};
        QTest::newRow("a search keeps only the matches") << QStringLiteral("o") << FilterTab::all << none << none
                                                         << QStringList{"d2@13:00", "d1@13:01", "d2@13:02", "d3@13:03"};
        QTest::newRow("groups tab") << QString() << FilterTab::groups << none << none
                                    << QStringList{"d3@13:00", "g1@13:01", "d1@13:02"};
        QTest::newRow("an undated chat's first message")
            << QString() << FilterTab::all << QStringList{"d2"} << none << QStringList{"d2@07:00", "d2@13:00"};
        QTest::newRow("hidden types move under the rows")
            << QString() << FilterTab::all << none << none << QStringList{"s@13:00", "a@13:01", "d3@13:02", "i@13:03"};
        QTest::newRow("the same time as another keeps the list's order")
            << QString() << FilterTab::all << none << none << QStringList{"d3@11:00", "d2@11:00", "ch1@10:00"};
        QTest::newRow("an older message leaves the row in place")
            << QString() << FilterTab::all << none << none << QStringList{"d3@08:00", "g1@11:00"};
    }
    void oneChangedConversationKeepsRowsLikeAFullPass()
    {
        QFETCH(QString, query);
        QFETCH(FilterTab, tab);
        QFETCH(QStringList, pinned);
        QFETCH(QStringList, archived);
        QFETCH(QStringList, messages);
        const QSet<QString> pinnedSet = setOf(pinned);
        const QSet<QString> archivedSet = setOf(archived);
        const ConversationFilter filter{query, tab, &pinnedSet, &archivedSet};
        MessengerStore store;
        std::vector<ConversationEntity> list = fixture();
        sortConversations(list);
        store.setConversations(list);
        const auto contentOf = [&](std::vector<int> rows) {
            return listModelContent(store, std::move(rows), pinnedSet, archivedSet);
        };
        std::vector<int> rows = filterConversations(store.conversations(), filter);
        UnreadTally unread;
        unread.reset(store.conversations(), archivedSet);
        ConversationListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setContent(contentOf(rows));
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        std::optional<ConversationListModel::ConversationChange> change;
        connect(&store, &MessengerStore::conversationChanged, this, [&](int row) { change = {row, row}; });
        connect(&store, &MessengerStore::conversationMoved, this, [&](int from, int to) { change = {from, to}; });
        for (const QString& message : messages) {
            const QString id = message.section(QLatin1Char('@'), 0, 0);
            const QTime time = QTime::fromString(message.section(QLatin1Char('@'), 1), QStringLiteral("HH:mm"));
            const int row = store.conversationRow(id);
            QVERIFY(row >= 0);
            ConversationEntity c = store.conversations()[size_t(row)];
            const Instant at = Instant::fromUtc(2026, 12, 14, time.hour(), time.minute());
            // As a received message does: a newer one becomes the last, and each counts unread.
            if (!c.lastMessageAt || !at.isBefore(*c.lastMessageAt)) {
                c.lastMessageAt = at;
                c.lastMessageContent = message;
            }
            ++c.unreadCount;
            change.reset();
            // The list as a full sort orders it (ties in the order they had).
            std::vector<ConversationEntity> sorted = store.conversations();
            sorted[size_t(row)] = c;
            sortConversations(sorted);
            const int to = c.lastMessageAt == at ? sortedRowOf(store.conversations(), row, at) : row;
            store.replaceConversation(row, std::move(c), to);
            QCOMPARE(store.conversations(), sorted);
            QVERIFY2(change, qPrintable(message));
            unread.follow(store.conversations(), archivedSet, change->from, change->to);
            QCOMPARE(unread.total(), unreadTotal(store.conversations(), archivedSet));
            QVERIFY2(followConversationChange(rows, store.conversations(), filter, change->from, change->to),
                     qPrintable(message));
            const std::vector<int> full = filterConversations(store.conversations(), filter);
            QCOMPARE(idsOf(store.conversations(), rows), idsOf(store.conversations(), full));
            QCOMPARE(rows, full);
            QCOMPARE(model.setContent(contentOf(rows), change), false);
            ConversationListModel fresh;
            fresh.setContent(contentOf(full));
            QCOMPARE(model.rowCount(), fresh.rowCount());
            for (int i = 0; i < fresh.rowCount(); ++i) {
                QCOMPARE(model.kind(i), fresh.kind(i));
                QCOMPARE(model.index(i).data(ConversationListModel::ConversationIdRole),
                         fresh.index(i).data(ConversationListModel::ConversationIdRole));
            }
        }
        QCOMPARE(resets.size(), 0);
    }

    void sortMatchesAStableSortByLastMessage_data()
    {
        QTest::addColumn<QStringList>("items");  // id@hour, or an id alone for an undated one
        QTest::newRow("already in order") << QStringList{"a@12", "b@11", "c@10", "d"};
        QTest::newRow("reversed") << QStringList{"a@10", "b@11", "c@12"};
        QTest::newRow("ties keep their order") << QStringList{"a@10", "b@12", "c@10", "d@12", "e@10"};
        QTest::newRow("undated go last in their order") << QStringList{"u1", "a@10", "u2", "b@11", "u3"};
        QTest::newRow("none dated") << QStringList{"u1", "u2"};
        QTest::newRow("empty") << QStringList{};
    }
    void sortMatchesAStableSortByLastMessage()
    {
        QFETCH(QStringList, items);
        std::vector<ConversationEntity> list;
        for (const QString& item : items) {
            const QString hour = item.section(QLatin1Char('@'), 1);
            list.push_back(conv(item.section(QLatin1Char('@'), 0, 0), ConversationEntity::kDirect, item,
                                hour.isEmpty() ? std::nullopt : std::optional<int>(hour.toInt())));
        }
        std::vector<ConversationEntity> expected = list;
        std::stable_sort(expected.begin(), expected.end(),
                         [](const ConversationEntity& a, const ConversationEntity& b) {
                             if (!a.lastMessageAt || !b.lastMessageAt)
                                 return a.lastMessageAt.has_value() && !b.lastMessageAt.has_value();
                             return a.lastMessageAt->isAfter(*b.lastMessageAt);
                         });
        sortConversations(list);
        QCOMPARE(list, expected);
    }

    // A reloaded list changes the store and the home's rows as a full rebuild from it would show
    // them: rows changed in place follow without a reset (the unchanged records stay the ones kept),
    // anything that moves, adds or removes a conversation resets.
    void aReloadedListMatchesAFullRebuild_data()
    {
        QTest::addColumn<FilterTab>("tab");
        QTest::addColumn<QStringList>("edits");   // id:unread=n, id:preview=text, id:at=hour, +id@hour, -id
        QTest::addColumn<int>("changedSignals");  // conversationChanged + conversationsChanged
        QTest::addColumn<bool>("storeReset");
        QTest::addColumn<bool>("modelReset");
        QTest::newRow("nothing changed") << FilterTab::all << QStringList{} << 0 << false << false;
        QTest::newRow("one preview") << FilterTab::all << QStringList{"d1:preview=hi"} << 1 << false << false;
        QTest::newRow("unread counts of several")
            << FilterTab::all << QStringList{"d1:unread=0", "d3:unread=7", "ch1:unread=1"} << 1 << false << false;
        QTest::newRow("several, the unread tab loses and gains rows")
            << FilterTab::unread << QStringList{"d1:unread=0", "ch1:unread=1"} << 1 << false << true;
        QTest::newRow("several, previews in the groups tab")
            << FilterTab::groups << QStringList{"g1:preview=a", "ch1:preview=b", "d1:preview=c"} << 1 << false << false;
        QTest::newRow("one moved up") << FilterTab::all << QStringList{"d3:at=13"} << 0 << true << true;
        QTest::newRow("one added") << FilterTab::all << QStringList{"+n1@9"} << 0 << true << true;
        QTest::newRow("one removed") << FilterTab::all << QStringList{"-d1"} << 0 << true << true;
        QTest::newRow("moved, added, removed and changed")
            << FilterTab::all << QStringList{"d2:at=7", "+n1@12", "-ch1", "g1:unread=3"} << 0 << true << true;
    }
    void aReloadedListMatchesAFullRebuild()
    {
        QFETCH(FilterTab, tab);
        QFETCH(QStringList, edits);
        QFETCH(int, changedSignals);
        QFETCH(bool, storeReset);
        QFETCH(bool, modelReset);
        const QSet<QString> pinned{QStringLiteral("ch1")};
        const QSet<QString> archived;
        const ConversationFilter filter{QString(), tab, &pinned, &archived};
        MessengerStore store;
        std::vector<ConversationEntity> list = fixture();
        sortConversations(list);
        store.setConversations(list);
        const auto contentOf = [&](std::vector<int> rows) {
            return listModelContent(store, std::move(rows), pinned, archived);
        };
        ConversationListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setContent(contentOf(filterConversations(store.conversations(), filter)));
        UnreadTally unread;
        unread.reset(store.conversations(), archived);
        // As the home follows the store.
        int changed = 0;
        bool storeWasReset = false;
        connect(&store, &MessengerStore::conversationChanged, this, [&](int row) {
            ++changed;
            std::vector<int> rows = model.content().rows;
            QVERIFY(followConversationChange(rows, store.conversations(), filter, row, row));
            unread.follow(store.conversations(), archived, row, row);
            model.setContent(contentOf(std::move(rows)), ConversationListModel::ConversationChange{row, row});
        });
        connect(&store, &MessengerStore::conversationsChanged, this, [&](const std::vector<int>& rows) {
            ++changed;
            QVERIFY(rows.size() > 1);
            QVERIFY(std::is_sorted(rows.begin(), rows.end()));
            unread.reset(store.conversations(), archived);
            model.setContent(contentOf(filterConversations(store.conversations(), filter)), std::nullopt, true);
        });
        connect(&store, &MessengerStore::conversationsReset, this, [&] {
            storeWasReset = true;
            unread.reset(store.conversations(), archived);
            model.setContent(contentOf(filterConversations(store.conversations(), filter)));
        });
        QSignalSpy modelResets(&model, &QAbstractItemModel::modelReset);
        // The ids' texts as kept, to tell a record kept from one taken from the reload.
        std::map<QString, const QChar*> keptIds;
        for (const ConversationEntity& c : store.conversations())
            keptIds[c.id] = c.id.constData();

        std::vector<ConversationEntity> reloaded;
        QSet<QString> touched;
        for (const ConversationEntity& c : store.conversations()) {
            ConversationEntity copy = c;
            // A reload reads every text anew.
            copy.id = QString(c.id.constData(), c.id.size());
            reloaded.push_back(copy);
        }
        for (const QString& edit : edits) {
            if (edit.startsWith(QLatin1Char('+'))) {
                const QString id = edit.mid(1).section(QLatin1Char('@'), 0, 0);
                reloaded.push_back(
                    conv(id, ConversationEntity::kDirect, id, edit.section(QLatin1Char('@'), 1).toInt(), 1));
                continue;
            }
            if (edit.startsWith(QLatin1Char('-'))) {
                const QString id = edit.mid(1);
                std::erase_if(reloaded, [&](const ConversationEntity& c) { return c.id == id; });
                continue;
            }
            const QString id = edit.section(QLatin1Char(':'), 0, 0);
            const QString field = edit.section(QLatin1Char(':'), 1).section(QLatin1Char('='), 0, 0);
            const QString value = edit.section(QLatin1Char('='), 1);
            touched.insert(id);
            for (ConversationEntity& c : reloaded) {
                if (c.id != id)
                    continue;
                if (field == QLatin1String("unread"))
                    c.unreadCount = value.toInt();
                else if (field == QLatin1String("preview"))
                    c.lastMessageContent = value;
                else
                    c.lastMessageAt = Instant::fromUtc(2026, 12, 14, value.toInt());
            }
        }
        sortConversations(reloaded);
        const std::uint64_t revision = store.conversationsRevision();
        store.setConversations(reloaded);

        QCOMPARE(store.conversations(), reloaded);
        QCOMPARE(store.conversationsRevision() != revision, !edits.isEmpty());
        QCOMPARE(changed, changedSignals);
        QCOMPARE(storeWasReset, storeReset);
        QCOMPARE(modelResets.size() > 0, modelReset);
        if (!storeReset)
            for (const ConversationEntity& c : store.conversations())
                QCOMPARE(c.id.constData() == keptIds[c.id], !touched.contains(c.id));
        QCOMPARE(unread.total(), unreadTotal(store.conversations(), archived));
        ConversationListModel fresh;
        fresh.setContent(contentOf(filterConversations(store.conversations(), filter)));
        QCOMPARE(model.rowCount(), fresh.rowCount());
        for (int i = 0; i < fresh.rowCount(); ++i) {
            QCOMPARE(model.kind(i), fresh.kind(i));
            QCOMPARE(model.index(i).data(ConversationListModel::ConversationIdRole),
                     fresh.index(i).data(ConversationListModel::ConversationIdRole));
            if (fresh.kind(i) == ConversationListModel::RowKind::Conversation)
                QCOMPARE(model.conversation(i), fresh.conversation(i));
        }
    }

    // A change or rows that are not the list's (a row past its end) are left to a full pass.
    void aChangeItCannotFollowIsRefused()
    {
        std::vector<ConversationEntity> list = fixture();
        const ConversationFilter filter;
        std::vector<int> rows = filterConversations(list, filter);
        const std::vector<int> kept = rows;
        QVERIFY(!followConversationChange(rows, list, filter, 0, int(list.size())));
        QCOMPARE(rows, kept);
        list.pop_back();
        QVERIFY(!followConversationChange(rows, list, filter, 0, 0));
        QCOMPARE(rows, kept);
    }

    void unreadChipCountsEveryTypeButArchived()
    {
        const auto list = fixture();
        // d1 2 + a 3 + i 5; d3 (4) and s (1) archived.
        QCOMPARE(unreadTotal(list, {"d3", "s"}), 10);
        QCOMPARE(unreadTotal(list, {}), 15);
    }

    void previewFollowsTheTable_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("content");
        QTest::addColumn<bool>("system");
        QTest::addColumn<QString>("senderId");
        QTest::addColumn<QString>("senderName");
        QTest::addColumn<QString>("expected");
        const QString dm = ConversationEntity::kDirect;
        const QString group = ConversationEntity::kGroup;
        QTest::newRow("group created") << group << R"({"action":"group_created","actor":"Ann"})" << true << "u2"
                                       << "Ann"
                                       << "Group created";
        QTest::newRow("member added") << group << R"({"action":"member_added","target":"Bo"})" << true << "u2"
                                      << ""
                                      << "Bo joined";
        QTest::newRow("member left without actor") << group << R"({"action":"member_left"})" << true << ""
                                                   << ""
                                                   << " left";
        QTest::newRow("member removed") << group << R"({"action":"member_removed","target":"Cy"})" << true << ""
                                        << ""
                                        << "Cy was removed";
        QTest::newRow("role changed") << group << R"({"action":"role_changed","target":"Di","role":"ADMIN"})" << true
                                      << ""
                                      << ""
                                      << "Di is now ADMIN";
        QTest::newRow("unknown action raw") << group << R"({"action":"poked"})" << true << ""
                                            << ""
                                            << R"({"action":"poked"})";
        QTest::newRow("plain system text raw") << group << "Call ended" << true << "u2"
                                               << "Ann"
                                               << "Call ended";
        QTest::newRow("missed call in the reader's words")
            << group << QString::fromUtf8("Пропущенный звонок") << true << "u2"
            << "Ann"
            << "Missed call";
        QTest::newRow("missed call keeps its sign") << dm << QString::fromUtf8("📞 Missed call") << true << "u2"
                                                    << "" << QString::fromUtf8("📞 Missed call");
        QTest::newRow("contact card") << dm << R"([CONTACT]{"name":"Eve","phone":"1"})" << false << "u2"
                                      << ""
                                      << "👤 Eve";
        QTest::newRow("contact card not json") << dm << "[CONTACT]oops" << false << "u2"
                                               << ""
                                               << "👤 Contact";
        QTest::newRow("own contact card") << dm << R"([CONTACT]{"name":"Eve"})" << false << "me"
                                          << ""
                                          << "You: 👤 Eve";
        QTest::newRow("own poll in a direct chat") << dm << "[POLL]Where do we meet?" << false << "me"
                                                   << "" << QString::fromUtf8("You: 📊 Poll: Where do we meet?");
        QTest::newRow("poll of a group member") << group << "[POLL]Lunch?" << false << "u2"
                                                << "Ann" << QString::fromUtf8("Ann: 📊 Poll: Lunch?");
        QTest::newRow("own message") << group << "hi" << false << "me"
                                     << "Me"
                                     << "You: hi";
        QTest::newRow("other user in direct chat") << dm << "hi" << false << "u2"
                                                   << "Bob"
                                                   << "hi";
        QTest::newRow("member of a group") << group << "hi" << false << "u2"
                                           << "Ann"
                                           << "Ann: hi";
        QTest::newRow("member of a channel") << ConversationEntity::kChannel << "hi" << false << "u2"
                                             << "Ann"
                                             << "Ann: hi";
        QTest::newRow("group sender unknown") << group << "hi" << false << "u2"
                                              << ""
                                              << "hi";
        QTest::newRow("markup stays plain") << dm << "<b>x</b>" << false << "u2"
                                            << ""
                                            << "<b>x</b>";
    }

    void previewFollowsTheTable()
    {
        QFETCH(QString, type);
        QFETCH(QString, content);
        QFETCH(bool, system);
        QFETCH(QString, senderId);
        QFETCH(QString, senderName);
        QFETCH(QString, expected);
        ConversationEntity c = conv("c", type, "X", 10);
        c.lastMessageContent = content;
        c.lastMessageIsSystem = system;
        if (!senderId.isEmpty())
            c.lastMessageSenderId = senderId;
        if (!senderName.isEmpty())
            c.lastMessageSenderName = senderName;
        QCOMPARE(conversationPreview(c, QStringLiteral("me"), t()), std::optional<QString>(expected));
    }

    // A sender's or member's name cannot reverse the preview: it shows without its controls, in an
    // isolate of its own when it reads right to left, in every preview that names someone.
    void previewsShowNamesHonestly_data() { addHostileNameRows(); }
    void previewsShowNamesHonestly()
    {
        QFETCH(QString, written);
        QFETCH(QString, shown);
        ConversationEntity c = conv("c", ConversationEntity::kGroup, "X", 10);
        c.lastMessageContent = QStringLiteral("12 items");
        c.lastMessageSenderId = QStringLiteral("u2");
        c.lastMessageSenderName = written;
        QCOMPARE(conversationPreview(c, QStringLiteral("me"), t()), shown + QStringLiteral(": 12 items"));
        c.lastMessageIsSystem = true;
        c.lastMessageContent =
            QJsonDocument(QJsonObject{{"action", "member_added"}, {"target", written}}).toJson(QJsonDocument::Compact);
        QCOMPARE(conversationPreview(c, QStringLiteral("me"), t()), t().memberJoined(shown));
        c.lastMessageIsSystem = false;
        c.lastMessageContent =
            QStringLiteral("[CONTACT]") + QJsonDocument(QJsonObject{{"name", written}}).toJson(QJsonDocument::Compact);
        QCOMPARE(conversationPreview(c, QStringLiteral("me"), t()), shown + QStringLiteral(": 👤 ") + shown);
    }

    // What a conversation row paints of a hostile group name and sender: the honest names.
    void rowsPaintNamesHonestly_data() { addHostileNameRows(); }
    void rowsPaintNamesHonestly()
    {
        QFETCH(QString, written);
        QFETCH(QString, shown);
        std::vector<ConversationEntity> conversations{conv("g", ConversationEntity::kGroup, written, 10)};
        conversations[0].lastMessageContent = QStringLiteral("12 items");
        conversations[0].lastMessageSenderId = QStringLiteral("u2");
        conversations[0].lastMessageSenderName = written;
        ConversationListModel model;
        ConversationListModel::Content content;
        content.conversations = &conversations;
        content.currentUserId = QStringLiteral("me");
        content.rows = {0};
        model.setContent(std::move(content));
        QListView list(&ui_.root);
        list.setModel(&model);
        ConversationTileDelegate delegate(&list);
        QStyleOptionViewItem option;
        option.initFrom(&list);
        option.rect = QRect(0, 0, 600, 72);
        option.widget = &list;
        const QString painted = PaintedText::of([&](QPainter& p) { delegate.paint(&p, option, model.index(0, 0)); });
        QVERIFY2(showsHonestly(painted, shown + QStringLiteral(" 12 items")), qPrintable(painted));
    }

    // A row's time and unread count are painted in the reader's digits: Arabic-Indic in Arabic,
    // where they kept Latin ones.
    void rowsPaintTimesAndCountsInTheReadersDigits_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("time");
        QTest::addColumn<QString>("unread");
        QTest::newRow("en") << "en"
                            << "10:00"
                            << "12";
        QTest::newRow("ru") << "ru"
                            << "10:00"
                            << "12";
        QTest::newRow("ar") << "ar" << QString::fromUtf8("١٠:٠٠") << QString::fromUtf8("١٢");
        QTest::newRow("fa") << "fa" << QString::fromUtf8("۱۰:۰۰") << QString::fromUtf8("۱۲");
    }
    void rowsPaintTimesAndCountsInTheReadersDigits()
    {
        QFETCH(QString, language);
        QFETCH(QString, time);
        QFETCH(QString, unread);
        ui_.scope->setLocale(language);
        std::vector<ConversationEntity> conversations{conv("d", ConversationEntity::kDirect, "Alice", 10, 12)};
        conversations[0].lastMessageContent = QStringLiteral("hi");
        ConversationListModel model;
        ConversationListModel::Content content;
        content.conversations = &conversations;
        content.currentUserId = QStringLiteral("me");
        content.rows = {0};
        model.setContent(std::move(content));
        QListView list(&ui_.root);
        list.setModel(&model);
        ConversationTileDelegate delegate(&list);
        QStyleOptionViewItem option;
        option.initFrom(&list);
        option.rect = QRect(0, 0, 600, 72);
        option.widget = &list;
        const QString painted = PaintedText::of([&](QPainter& p) { delegate.paint(&p, option, model.index(0, 0)); });
        ui_.scope->setLocale(QStringLiteral("en"));
        // Digits of another script than the colon's are drawn in runs of their own.
        const QString joined = QString(painted).remove(QStringLiteral(" | "));
        QVERIFY2(joined.contains(time) && joined.contains(unread), qPrintable(painted));
    }

    // A message-search hit reads like the row of its conversation: the same table, given as a hit.
    void searchHitPreviewsLikeItsConversationRow_data() { previewFollowsTheTable_data(); }

    void searchHitPreviewsLikeItsConversationRow()
    {
        QFETCH(QString, type);
        QFETCH(QString, content);
        QFETCH(bool, system);
        QFETCH(QString, senderId);
        QFETCH(QString, senderName);
        QFETCH(QString, expected);
        const ConversationEntity c = conv("c", type, "Project X", 10);
        QJsonObject hit{{"id", "m1"}, {"conversationId", "c"}, {"content", content}, {"isSystem", system}};
        if (!senderId.isEmpty())
            hit.insert("senderId", senderId);
        if (!senderName.isEmpty())
            hit.insert("senderName", senderName);
        const SearchHitRow row = searchHitRow(hit, &c, QStringLiteral("me"), t());
        QCOMPARE(row.preview, expected);
        QCOMPARE(row.title, QStringLiteral("Project X"));
    }

    void searchHitWithoutItsConversation_data()
    {
        QTest::addColumn<QJsonObject>("hit");
        QTest::addColumn<SearchHitRow>("expected");
        const Instant at = Instant::fromUtc(2026, 3, 5, 7, 9);
        const QString local = at.toLocal().toDateTime().toString(QStringLiteral("dd.MM HH:mm"));
        QTest::newRow("contact card") << QJsonObject{{"content", R"([CONTACT]{"name":"Eve","userId":"u9"})"},
                                                     {"senderName", "Ann"},
                                                     {"sentAt", at.toIsoString()}}
                                      << SearchHitRow{"Ann", "👤 Eve", local};
        QTest::newRow("own poll") << QJsonObject{{"content", "[POLL]Lunch?"}, {"senderId", "me"}, {"senderName", "Me"}}
                                  << SearchHitRow{"Me", QString::fromUtf8("You: 📊 Poll: Lunch?"), ""};
        QTest::newRow("nothing known") << QJsonObject{} << SearchHitRow{"", "", ""};
        QTest::newRow("keys of the wrong type")
            << QJsonObject{{"content", 5}, {"senderName", QJsonValue::Null}, {"sentAt", true}} << SearchHitRow{};
    }

    void searchHitWithoutItsConversation()
    {
        QFETCH(QJsonObject, hit);
        QFETCH(SearchHitRow, expected);
        QCOMPARE(searchHitRow(hit, nullptr, QStringLiteral("me"), t()), expected);
    }

    void noContentNoPreview()
    {
        QCOMPARE(conversationPreview(conv("c", ConversationEntity::kDirect, "X", 1), QStringLiteral("me"), t()),
                 std::nullopt);
    }

    void aFileWithoutWordsIsNamed_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("senderId");
        QTest::addColumn<QString>("expected");
        QTest::newRow("own picture") << ConversationEntity::kDirect << ""
                                     << "me"
                                     << "You: 📎 File";
        QTest::newRow("the other user's picture") << ConversationEntity::kDirect << ""
                                                  << "u2"
                                                  << "📎 File";
        QTest::newRow("a member's video") << ConversationEntity::kGroup << " \n"
                                          << "u2"
                                          << "Ann: 📎 File";
    }

    void aFileWithoutWordsIsNamed()
    {
        QFETCH(QString, type);
        QFETCH(QString, content);
        QFETCH(QString, senderId);
        QFETCH(QString, expected);
        ConversationEntity c = conv("c", type, "X", 10);
        c.lastMessageContent = content;
        c.lastMessageSenderId = senderId;
        c.lastMessageSenderName = QStringLiteral("Ann");
        QCOMPARE(conversationPreview(c, QStringLiteral("me"), t()), std::optional<QString>(expected));
    }

    // A conversation whose last message is a megabyte shows the same preview line as one whose
    // last message is only its start: the line is elided from a bounded part of the text.
    void aHugeLastMessageElidesLikeItsStart()
    {
        QString huge;
        while (huge.size() < (1 << 20))
            huge += QStringLiteral("the budget and the plan for tomorrow\n");
        auto paintedWith = [&](const QString& content) {
            std::vector<ConversationEntity> list{conv("d1", ConversationEntity::kDirect, "Alice", 10)};
            list.front().lastMessageContent = content;
            ConversationListModel model;
            ConversationListModel::Content rows;
            rows.conversations = &list;
            rows.rows = {0};
            model.setContent(rows);
            ConversationTileDelegate delegate;
            QListView view(&ui_.root);
            view.setModel(&model);
            view.setItemDelegate(&delegate);
            view.resize(420, 80);
            return view.grab().toImage();
        };
        const QImage start = paintedWith(huge.left(400));
        QCOMPARE(paintedWith(huge), start);
        QVERIFY(paintedWith(QStringLiteral("the budget")) != start);
    }

    void missedCallBadgeConditions_data()
    {
        QTest::addColumn<bool>("system");
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("sender");
        QTest::addColumn<int>("unread");
        QTest::addColumn<bool>("expected");
        QTest::newRow("received, 5 unread") << true << "📞 Missed call"
                                            << "u2" << 5 << true;
        QTest::newRow("russian text") << true << "Пропущенный звонок"
                                      << "u2" << 1 << true;
        QTest::newRow("no sender counts as other") << true << "Missed call"
                                                   << "" << 1 << true;
        QTest::newRow("own call") << true << "Missed call"
                                  << "me" << 3 << false;
        QTest::newRow("already read") << true << "Missed call"
                                      << "u2" << 0 << false;
        QTest::newRow("not a system message") << false << "Missed call"
                                              << "u2" << 2 << false;
        QTest::newRow("other system text") << true << "Call ended"
                                           << "u2" << 2 << false;
    }

    void missedCallBadgeConditions()
    {
        QFETCH(bool, system);
        QFETCH(QString, content);
        QFETCH(QString, sender);
        QFETCH(int, unread);
        QFETCH(bool, expected);
        ConversationEntity c = conv("c", ConversationEntity::kDirect, "X", 10, unread);
        c.lastMessageIsSystem = system;
        c.lastMessageContent = content;
        if (!sender.isEmpty())
            c.lastMessageSenderId = sender;
        QCOMPARE(hasMissedCall(c, QStringLiteral("me"), t().messengerMissedCall()), expected);
    }

    void trailingColumnCases_data()
    {
        QTest::addColumn<bool>("dated");
        QTest::addColumn<bool>("pinned");
        QTest::addColumn<bool>("muted");
        QTest::addColumn<int>("unread");
        QTest::addColumn<bool>("missed");
        QTest::addColumn<bool>("pinMark");
        QTest::addColumn<bool>("muteMark");
        QTest::addColumn<int>("badge");
        QTest::addColumn<bool>("empty");
        using B = TrailingColumn::Badge;
        QTest::newRow("nothing") << false << false << false << 0 << false << false << false << int(B::none) << true;
        QTest::newRow("time only") << true << false << false << 0 << false << false << false << int(B::none) << false;
        QTest::newRow("pinned and muted with time")
            << true << true << true << 0 << false << true << true << int(B::none) << false;
        QTest::newRow("marks need a time")
            << false << true << true << 0 << false << false << false << int(B::none) << true;
        QTest::newRow("unread") << true << false << false << 3 << false << false << false << int(B::unread) << false;
        QTest::newRow("unread muted is flat")
            << true << false << true << 3 << false << false << true << int(B::unreadMuted) << false;
        QTest::newRow("missed call replaces unread")
            << true << false << false << 5 << true << false << false << int(B::missedCall) << false;
    }

    void trailingColumnCases()
    {
        QFETCH(bool, dated);
        QFETCH(bool, pinned);
        QFETCH(bool, muted);
        QFETCH(int, unread);
        QFETCH(bool, missed);
        QFETCH(bool, pinMark);
        QFETCH(bool, muteMark);
        QFETCH(int, badge);
        QFETCH(bool, empty);
        ConversationEntity c =
            conv("c", ConversationEntity::kDirect, "X", dated ? std::optional<int>(10) : std::nullopt, unread);
        c.isMuted = muted;
        const TrailingColumn column = trailingColumn(c, pinned, missed);
        QCOMPARE(column.time.isEmpty(), !dated);
        QCOMPARE(column.pinMark, pinMark);
        QCOMPARE(column.muteMark, muteMark);
        QCOMPARE(int(column.badge), badge);
        QCOMPARE(column.empty(), empty);
    }

    void contactRequestRowTexts_data()
    {
        QTest::addColumn<QJsonObject>("request");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("ringKey");
        QTest::addColumn<QString>("letter");
        QTest::addColumn<QString>("subtitle");
        QTest::newRow("full") << QJsonObject{{"id", "r1"}, {"senderName", "dmitry K"}, {"senderUsername", "dmitry_k"}}
                              << "dmitry K"
                              << "dmitry K"
                              << "D"
                              << "@dmitry_k · contact requests";
        QTest::newRow("no username") << QJsonObject{{"id", "r2"}, {"senderName", "Anna"}, {"senderUsername", ""}}
                                     << "Anna"
                                     << "Anna"
                                     << "A"
                                     << "Contact requests";
        QTest::newRow("no name") << QJsonObject{{"id", "r3"}, {"senderName", QJsonValue::Null}} << "User"
                                 << "r3"
                                 << "?"
                                 << "Contact requests";
        QTest::newRow("astral letter") << QJsonObject{{"id", "r4"}, {"senderName", "𝓩ara"}} << "𝓩ara"
                                       << "𝓩ara"
                                       << "𝓩"
                                       << "Contact requests";
    }

    void contactRequestRowTexts()
    {
        QFETCH(QJsonObject, request);
        QFETCH(QString, name);
        QFETCH(QString, ringKey);
        QFETCH(QString, letter);
        QFETCH(QString, subtitle);
        QCOMPARE(contactRequestRow(request, t()), (ContactRequestRow{name, ringKey, letter, subtitle}));
    }

    void searchRowTimeIsLocal()
    {
        const Instant at = Instant::fromUtc(2026, 3, 5, 7, 9);
        QCOMPARE(searchResultTime(at.toIsoString()), at.toLocal().toDateTime().toString(QStringLiteral("dd.MM HH:mm")));
        QCOMPARE(searchResultTime(QString()), QString());
        QCOMPARE(searchResultTime(QStringLiteral("yesterday")), QString());
    }

    void validatesUserNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("valid");
        QTest::newRow("two characters") << "ab" << false;
        QTest::newRow("three") << "abc" << true;
        QTest::newRow("underscore") << "a_b" << true;
        QTest::newRow("thirty") << QString(30, QLatin1Char('x')) << true;
        QTest::newRow("thirty-one") << QString(31, QLatin1Char('x')) << false;
        QTest::newRow("dash") << "a-bc" << false;
        QTest::newRow("cyrillic") << "имя" << false;
    }

    void validatesUserNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, valid);
        QCOMPARE(isValidUsername(name), valid);
    }

    void userNameFieldDropsOtherCharacters_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept");
        QTest::newRow("plain") << "new_name1"
                               << "new_name1";
        QTest::newRow("dash and dot") << "a-b.c"
                                      << "abc";
        QTest::newRow("spaces around") << "  john  "
                                       << "john";
        QTest::newRow("letters outside a-z") << "jöhn_Ж"
                                             << "jhn_";
        QTest::newRow("pasted at-sign and emoji") << "@bob😀"
                                                  << "bob";
    }

    void userNameFieldDropsOtherCharacters()
    {
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        QCOMPARE(filterUsernameInput(typed), kept);
    }

    void prefsBelongToTheirAccount()
    {
        testing::StorageFixture fx;
        MessengerPrefsStore store(fx.boxes, *fx.owner);
        fx.signIn(QStringLiteral("alice"));
        QCoro::waitFor(store.save(MessengerPrefs{{"p1", "p2"}, {"a1"}}));
        QCOMPARE(QCoro::waitFor(store.load()), (MessengerPrefs{{"p1", "p2"}, {"a1"}}));

        fx.signIn(QStringLiteral("bob"));
        QCOMPARE(QCoro::waitFor(store.load()), MessengerPrefs{});
        fx.signOut();
        QCOMPARE(QCoro::waitFor(store.load()), MessengerPrefs{});

        fx.signIn(QStringLiteral("bob"));
        QCoro::waitFor(store.save(MessengerPrefs{{"b1"}, {}}));
        fx.signIn(QStringLiteral("alice"));
        QCOMPARE(QCoro::waitFor(store.load()), MessengerPrefs{});
    }

    void damagedPrefsBoxStartsEmpty()
    {
        testing::StorageFixture fx;
        fx.signIn(QStringLiteral("alice"));
        {
            QFile damaged(fx.boxes.pathOf(QString::fromLatin1(MessengerPrefsStore::kBoxName)));
            QVERIFY(damaged.open(QIODevice::WriteOnly));
            damaged.write("this is not a box");
        }
        MessengerPrefsStore store(fx.boxes, *fx.owner);
        QCOMPARE(QCoro::waitFor(store.load()), MessengerPrefs{});
        QCoro::waitFor(store.save(MessengerPrefs{{"p"}, {}}));
        QCOMPARE(QCoro::waitFor(store.load()).pinned, QStringList{"p"});
    }
};

QTEST_MAIN(ConversationListLogicTest)
#include "conversation_list_logic_test.moc"
