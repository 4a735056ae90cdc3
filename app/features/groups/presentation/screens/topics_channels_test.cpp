/*
 * Runs the topics list, the channel directory and the channel settings page against a dev server,
 * with realtime events sent by the server and a navigator that only records. Each test seeds
 * conversations through a test endpoint, shows a screen under one root widget, then compares the
 * screen with the server's journal. The dev server starts once; init() resets it and builds a new
 * rig, data sources and root, and cleanup() takes them down with the widgets first. Two kinds of
 * time are in play: the directory's typing pause follows the fixture's clock, moved by hand, while
 * server delays and the QTRY macros run in real time.
 */
#include "app/core/testing/recording_navigator.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/theme/transient_bar.h"
#include "app/core/utils/async.h"
#include "app/core/widgets/bottom_sheet.h"
#include "app/core/widgets/confirmation_dialog.h"
#include "app/features/groups/data/topics_remote_data_source.h"
#include "app/features/groups/domain/channels_repository.h"
#include "app/features/groups/domain/groups_messenger.h"
#include "app/features/groups/groups_module.h"
#include "app/features/groups/presentation/screens/channel_directory_screen.h"
#include "app/features/groups/presentation/screens/channel_settings_screen.h"
#include "app/features/groups/presentation/screens/groups_screens_test_support.h"
#include "app/features/groups/presentation/screens/topics_list_screen.h"
#include "app/features/groups/presentation/widgets/topics_model.h"
#include "app/features/messenger/testing/messenger_server_fixture.h"
#include "app/l10n/localization_scope.h"

#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QUrlQuery>
#include <QVBoxLayout>

using namespace zorva;
using namespace zorva::testing;
using namespace std::chrono_literals;

namespace {

// Gives an empty string when no bar is up, so a comparison with an expected text fails as a
// mismatch instead of reading through a null pointer.
QString shownBar(QWidget* screen)
{
    TransientBar* bar = TransientBar::current(screen);
    return bar ? bar->text() : QString();
}

}  // namespace

// The topics of a group and the channel pages against the dev server: loads, realtime rows,
// the directory's debounce and latest-wins rule, subscribing, and who may open a channel's settings.
class TopicsChannelsTest : public QObject {
    Q_OBJECT

    MessengerServerFixture fx_;
    // Each of these is made anew in init(). The data sources hold on to parts of the rig and the
    // screens under the root hold references to the data sources, which fixes the order of release
    // in cleanup().
    std::unique_ptr<MessengerRig> rig_;
    std::unique_ptr<GroupsMessenger> messenger_;
    std::unique_ptr<TopicsRemoteDataSource> topics_;
    std::unique_ptr<ChannelsRepository> channels_;
    std::unique_ptr<QWidget> root_;
    // Not released in cleanup(): it stays until the next init() replaces it, and by then the root
    // that was given its raw pointer is gone.
    std::unique_ptr<RecordingNavigator> navigator_;

    // Creates one conversation through the server's test endpoint and returns the id the server
    // gave it. The reply isn't checked: if it lists no conversation the result is an empty string,
    // and the test fails later, at its first wait.
    QString seed(const QJsonObject& conversation)
    {
        const QJsonObject body{{"conversations", QJsonArray{conversation}}};
        return fx_.server.request("POST", "/__test__/messenger/seed", body).json().value("conversations")[0].toString();
    }
    // Puts the screen in the root's layout and shows the window, handing back the same pointer
    // with its own type. The root owns the screen. A screen shown earlier stays in the layout, so
    // a test that shows several in turn must delete the old one first or they share the window.
    template <typename Screen> Screen* show(Screen* screen)
    {
        root_->layout()->addWidget(screen);
        root_->show();
        // Handles what is already queued, such as show and layout events; it doesn't wait for an
        // answer from the server.
        QCoreApplication::processEvents();
        return screen;
    }
    // The title is passed in as "Team" whatever the seeded group is called, and the callback for
    // leaving the group is empty; a test that needs the callback builds the screen itself.
    TopicsListScreen* openTopics(const QString& id)
    {
        return show(new TopicsListScreen(id, "Team", *topics_, *messenger_, fx_.clock, {}, root_.get()));
    }
    // Counts the requests with exactly this method and path. The path is compared again on each
    // journal entry, so a request to a longer path, such as one topic under a list, can't raise
    // the count.
    int count(const QString& method, const QString& path)
    {
        int n = 0;
        // The comparison gives a bool, which adds 1 for a match and 0 otherwise.
        for (const QJsonValue& entry : fx_.server.journal(path))
            n += entry.toObject().value("method").toString() == method && entry.toObject().value("path") == path;
        return n;
    }
    // The query strings of the directory's list requests, oldest first as the journal gives them.
    // Requests to one channel, such as a subscription, are left out by the exact path.
    QStringList channelQueries()
    {
        QStringList queries;
        for (const QJsonValue& entry : fx_.server.journal("/messenger/channels"))
            if (entry.toObject().value("path") == "/messenger/channels" && entry.toObject().value("method") == "GET")
                queries << entry.toObject().value("query").toString();
        return queries;
    }

private slots:
    // When this fails, Qt Test runs none of the test functions, so a server that won't start is
    // reported once with its own error text.
    void initTestCase() { QVERIFY2(fx_.start(), qPrintable(fx_.server.errorString())); }

    // Qt Test calls this before each test function and each data row, so no row sees channels
    // seeded by another. A failed check here skips that test.
    void init()
    {
        QVERIFY(fx_.reset());
        rig_ = fx_.rig(fx_.me);
        // The realtime connection must be up before a test emits events, since the tests send them
        // without waiting for a listener.
        QVERIFY(fx_.connect(*rig_, fx_.me));
        messenger_ = makeGroupsMessenger(*rig_->bloc, rig_->messengerEvents);
        topics_ = std::make_unique<TopicsRemoteDataSource>(*rig_->dio);
        channels_ = makeChannelsRepository(rig_->source);
        root_ = std::make_unique<QWidget>();
        root_->resize(640, 800);
        auto* layout = new QVBoxLayout(root_.get());
        layout->setContentsMargins(0, 0, 0, 0);
        // Theme, language and navigator are attached to the root before a screen is made, so that
        // screens created under it find them. English is set explicitly because the tests compare
        // shown texts word for word.
        ThemeController::attach(root_.get(), ThemeMode::Light);
        (new LocalizationScope(root_.get()))->setLocale(QStringLiteral("en"));
        navigator_ = std::make_unique<RecordingNavigator>();
        Navigator::attach(root_.get(), navigator_.get());
    }
    // The order matters: the root goes first and takes its screens along while the objects they
    // refer to still exist, and the rig goes last because the three objects before it were built
    // from its parts.
    void cleanup()
    {
        root_.reset();
        channels_.reset();
        topics_.reset();
        messenger_.reset();
        rig_.reset();
    }

    // Opening the screen starts a load by itself and reload() starts a second one. Both find a
    // group without topics, and only one of them may create the default topic.
    void anEmptyGroupGetsOneDefaultTopicFromOverlappingLoads()
    {
        const QString id = seed({{"type", "GROUP"},
                                 {"name", "Team"},
                                 {"topicsEnabled", true},
                                 {"members", QJsonObject{{fx_.me.userId, "OWNER"}}}});
        const QString path = "/messenger/conversations/" + id + "/topics";
        // Holds the first GET back for 150 ms, so the reload goes out while the first load is
        // still waiting. Without the delay the first load could finish early and the two would not
        // overlap.
        fx_.server.delayAnswer(path, 150, 1, "GET");
        TopicsListScreen* screen = openTopics(id);
        screen->reload();
        QTRY_VERIFY(!screen->isLoading());
        QTRY_COMPARE(count("GET", path), 2);
        // Leaves time for a second POST to show up; checking at once could pass just before it was
        // sent.
        QTest::qWait(100);
        QCOMPARE(count("POST", path), 1);
        QCOMPARE(screen->model()->rowCount(), 1);
        // The default topic's title is a fixed text and doesn't follow the language: the window is
        // in English here.
        QCOMPARE(screen->model()->topic(0).title, QStringLiteral("Общая"));
        QCOMPARE(screen->model()->topic(0).icon, QStringLiteral("💬"));
    }

    // Follows one topic row through a new message, an edit, opening and coming back. The rows are
    // read from the model, so no painting is involved.
    void realtimeEventsChangeRowsAndReturningClearsBadges()
    {
        const QJsonArray seeded{QJsonObject{{"id", "t1"}, {"title", "General"}, {"icon", "💬"}},
                                QJsonObject{{"id", "t2"}, {"title", "Design"}, {"icon", "🎨"}}};
        const QString id = seed({{"type", "GROUP"},
                                 {"name", "Team"},
                                 {"topicsEnabled", true},
                                 {"topics", seeded},
                                 {"members", QJsonObject{{fx_.me.userId, "OWNER"}, {fx_.otherUser(), "MEMBER"}}}});
        TopicsListScreen* screen = openTopics(id);
        QTRY_COMPARE(screen->model()->rowCount(), 2);
        // Builds a complete message event with a fresh id, so two calls are never taken for the
        // same message; only the topic and the conversation vary.
        const auto message = [&](const QString& topicId, const QString& conversationId) {
            return QJsonObject{{"id", QUuid::createUuid().toString(QUuid::WithoutBraces)},
                               {"conversationId", conversationId},
                               {"topicId", topicId},
                               {"senderId", fx_.me.userId},
                               {"senderName", "Demo User"},
                               {"content", "hello"},
                               {"type", "TEXT"},
                               {"sentAt", "2026-01-01T11:59:00Z"}};
        };
        // The same topic id in another group: the screen must compare the conversation too, not
        // just the topic.
        fx_.server.emitEvent("new_message", message("t2", "another-group"), fx_.me.userId);
        fx_.server.emitEvent("new_message", message("t2", id), fx_.me.userId);
        QTRY_COMPARE(screen->model()->topic(1).unreadCount, 1);
        QCOMPARE(screen->model()->topic(0).unreadCount, 0);
        // The row keeps its place although it now has the newest message, so row numbers used
        // further down still point at the same topics.
        QCOMPARE(screen->model()->topic(1).id, QStringLiteral("t2"));
        // The user's own message: delivered, not read.
        const TopicDelegate::Line line = TopicDelegate::lineOf(screen->model()->topic(1), fx_.me.userId, "You");
        QCOMPARE(line.tick, QStringLiteral("delivered"));
        QCOMPARE(line.sender, QStringLiteral(" You: "));

        // An update carries just the fields that changed. The one for t2 has no icon, and its row
        // must keep 🎨 instead of losing it.
        fx_.server.emitEvent("topic_updated", QJsonObject{{"topicId", "t1"}, {"icon", "🔥"}}, fx_.me.userId);
        fx_.server.emitEvent("topic_updated", QJsonObject{{"topicId", "t2"}}, fx_.me.userId);
        QTRY_COMPARE(screen->model()->topic(0).icon, QStringLiteral("🔥"));
        QCOMPARE(screen->model()->topic(1).icon, QStringLiteral("🎨"));

        // A topic opens as the group's own conversation page; which topic it is travels in the
        // extras, with the icon put before the title: "🎨" and "Design" give "🎨 Design".
        screen->openTopic(1);
        QCOMPARE(navigator_->pushed, QStringList{"/dashboard/messenger/" + id});
        QCOMPARE(navigator_->pushedExtras.back().toMap().value("topicTitle").toString(), QStringLiteral("🎨 Design"));
        QCOMPARE(navigator_->pushedExtras.back().toMap().value("topicId").toString(), QStringLiteral("t2"));
        // The recorded callback is what the screen waits on after the push. Calling it with an
        // empty value plays the user's return from the conversation, after which the unread count
        // drops from 1 to 0.
        navigator_->results.back()(QVariant());
        QTRY_COMPARE(screen->model()->topic(1).unreadCount, 0);
    }

    // A group switched to topics keeps what was written before: those messages are the first
    // (default) topic's.
    void earlierMessagesBelongToTheDefaultTopic()
    {
        const QJsonArray seeded{QJsonObject{{"id", "t1"}, {"title", "General"}, {"icon", "💬"}},
                                QJsonObject{{"id", "t2"}, {"title", "Design"}, {"icon", "🎨"}}};
        const QString id = seed({{"type", "GROUP"},
                                 {"name", "Team"},
                                 {"topics", seeded},
                                 {"members", QJsonObject{{fx_.me.userId, "OWNER"}}}});
        const QJsonArray messages{
            QJsonObject{{"conversationId", id}, {"senderId", fx_.me.userId}, {"content", "before topics"}},
            QJsonObject{{"conversationId", id}, {"senderId", fx_.me.userId}, {"content", "design"}, {"topicId", "t2"}}};
        // The first message has no topicId, as if written before the group had topics; the second
        // names t2.
        fx_.server.request("POST", "/__test__/messenger/seed", QJsonObject{{"messages", messages}});
        // Asks the data source directly, with no screen. waitFor runs an event loop until the
        // coroutine is done, so the answer can arrive inside this plain function.
        const auto contents = [&](const QString& topic) {
            const QJsonObject page = QCoro::waitFor(rig_->source.getMessages(id, std::nullopt, topic));
            QStringList out;
            for (const QJsonValue& m : page.value("messages").toArray())
                out << m.toObject().value("content").toString();
            return out;
        };
        QCOMPARE(contents("t1"), QStringList{"before topics"});
        QCOMPARE(contents("t2"), QStringList{"design"});
    }

    // The callback must run once, when a group that was listed is no longer there, and not on
    // every load of the conversations.
    void leavingTheGroupClosesItsTopics()
    {
        const QString id = seed({{"type", "GROUP"},
                                 {"name", "Team"},
                                 {"topicsEnabled", true},
                                 {"members", QJsonObject{{fx_.me.userId, "OWNER"}, {fx_.otherUser(), "MEMBER"}}}});
        rig_->bloc->add(LoadConversations{});
        // The group has to be known before the screen opens, so that its absence later is a change
        // and not just a list that hasn't loaded yet.
        QTRY_VERIFY(messenger_->conversation(id).has_value());
        int backs = 0;
        show(new TopicsListScreen(
            id, "Team", *topics_, *messenger_, fx_.clock, [&] { ++backs; }, root_.get()));
        // A reload that still lists the group leaves it open.
        rig_->bloc->add(LoadConversations{});
        // Nothing is expected to happen, so there is no condition to wait for; the pause gives a
        // wrong callback time to run.
        QTest::qWait(50);
        QCOMPARE(backs, 0);
        // Leaves through the data source and not through the bloc, so it is the next load that
        // brings a list without the group.
        QCoro::waitFor(rig_->source.leaveGroup(id));
        rig_->bloc->add(LoadConversations{});
        QTRY_COMPARE(backs, 1);
        // The group is still missing in this load, but the screen has already reported it: the
        // count stays at 1.
        rig_->bloc->add(LoadConversations{});
        QTest::qWait(50);
        QCOMPARE(backs, 1);
    }

    void deletingATopicAsksWithTheFixedTextsThenReloads()
    {
        const QJsonArray seeded{QJsonObject{{"id", "t1"}, {"title", "General"}},
                                QJsonObject{{"id", "t2"}, {"title", "Design"}}};
        const QString id = seed({{"type", "GROUP"},
                                 {"name", "Team"},
                                 {"topics", seeded},
                                 {"members", QJsonObject{{fx_.me.userId, "OWNER"}}}});
        TopicsListScreen* screen = openTopics(id);
        QTRY_COMPARE(screen->model()->rowCount(), 2);
        // The task can't finish until the dialog is answered, so it is started detached; waiting
        // for it here would block the test before it could confirm.
        startDetached(screen->deleteTopic(1), QStringLiteral("[test]"));
        ConfirmationDialog* dialog = nullptr;
        // The assignment inside the check is intended: the lookup is repeated until the dialog
        // exists, and the pointer is kept for the steps below.
        QTRY_VERIFY((dialog = root_->findChild<ConfirmationDialog*>()));
        QCOMPARE(dialog->confirmButton()->text(), QStringLiteral("Delete"));
        QVERIFY(root_->findChild<QLabel*>() != nullptr);
        dialog->confirm();
        QTRY_COMPARE(count("DELETE", "/messenger/topics/t2"), 1);
        QTRY_COMPARE(screen->model()->rowCount(), 1);
        QCOMPARE(screen->model()->topic(0).id, QStringLiteral("t1"));
    }

    // Covers the two rules of the search field: a request goes out 350 ms after the last change,
    // and the answer to an older request can't replace that of a newer one.
    void typingWaitsForAPauseAndOvertakenAnswersAreDropped()
    {
        for (const char* name : {"Design Weekly", "Daily News", "Dev Notes"})
            seed({{"type", "CHANNEL"}, {"name", name}, {"members", QJsonObject{{fx_.otherUser(), "OWNER"}}}});
        auto* screen = show(new ChannelDirectoryScreen(*channels_, fx_.clock, nullptr, root_.get()));
        // The first load has no rows to keep, so it shows the full indicator; later loads keep the
        // rows and show a thin bar above them.
        QVERIFY(screen->showsFullIndicator());
        QTRY_COMPARE(int(screen->channels().size()), 3);
        QVERIFY(!screen->showsThinBar());
        // Drops the first load from the journal, so the counts below start at zero.
        fx_.server.clearJournal();

        QTest::keyClick(screen->searchField(), 'D');
        fx_.clock.advance(200ms);
        QTest::keyClick(screen->searchField(), 'e');
        // The second key starts the pause again. 549 ms have passed since "D", well over 350, but
        // only 349 since "e", so nothing may be sent yet; the next millisecond sends one request
        // with both letters.
        fx_.clock.advance(349ms);
        QCOMPARE(channelQueries().size(), 0);
        fx_.clock.advance(1ms);
        QTRY_COMPARE(channelQueries().size(), 1);
        QVERIFY(channelQueries()[0].contains("q=De"));
        // "De" matches Design Weekly and Dev Notes but not Daily News.
        QTRY_COMPARE(int(screen->channels().size()), 2);

        // An older load answered late is dropped, whenever it arrives.
        fx_.server.delayAnswer("/messenger/channels", 400, 1, "GET");
        // Three spaces count as an empty search: the request is sent without a q. Its answer is
        // held back for 400 ms, which makes it the older load that "Weekly" overtakes.
        screen->searchField()->setText("   ");
        fx_.clock.advance(350ms);
        QTRY_COMPARE(channelQueries().size(), 2);
        QVERIFY(!channelQueries()[1].contains("q="));
        QVERIFY(screen->showsThinBar());
        screen->searchField()->setText("Weekly");
        fx_.clock.advance(350ms);
        QTRY_COMPARE(int(screen->channels().size()), 1);
        // Longer than the 400 ms delay, so the held answer with all three channels has arrived by
        // now. The list must still hold the single match for "Weekly".
        QTest::qWait(600);
        QCOMPARE(int(screen->channels().size()), 1);
        QCOMPARE(*screen->channels()[0].name, QStringLiteral("Design Weekly"));
    }

    // Subscribing changes the row at once and puts it back if the server refuses.
    void aRefusedSubscriptionRollsBackWithTheBar()
    {
        const QString id =
            seed({{"type", "CHANNEL"}, {"name", "News"}, {"members", QJsonObject{{fx_.otherUser(), "OWNER"}}}});
        auto* screen = show(new ChannelDirectoryScreen(*channels_, fx_.clock, nullptr, root_.get()));
        QTRY_COMPARE(int(screen->channels().size()), 1);
        fx_.server.scriptAnswer("/messenger/channels/" + id + "/subscribe", 500, QJsonObject{{"message", "down"}});
        startDetached(screen->subscribe(id), QStringLiteral("[test]"));
        // Checked without waiting, so this is the row before the server has answered: the count
        // goes from 1, the owner, to 2, and after the refusal back to 1.
        QVERIFY(screen->channels()[0].isSubscribed);
        QCOMPARE(screen->channels()[0].subscribersCount, 2);
        QTRY_VERIFY(!screen->channels()[0].isSubscribed);
        QCOMPARE(screen->channels()[0].subscribersCount, 1);
        QCOMPARE(shownBar(screen), QStringLiteral("An error occurred. Please try again."));

        // Subscribed here stays subscribed when a reload still says otherwise.
        fx_.server.scriptAnswer("/messenger/channels/" + id + "/subscribe", 200, QJsonObject{}, 1, "POST");
        startDetached(screen->subscribe(id), QStringLiteral("[test]"));
        QTest::qWait(50);
        screen->load();
        QTRY_VERIFY(!screen->isLoading());
        QVERIFY(screen->channels()[0].isSubscribed);
        // The flag and the count come from different places. The scripted 200 never reached the
        // server's own data, so the reload still counts 1, while the screen remembers that the
        // user subscribed here.
        QCOMPARE(screen->channels()[0].subscribersCount, 1);
    }

    // What the channel pages say when the server fails them: the reader's words for the kind of
    // failure, never the exception or the server's own sentence.
    void channelFailuresAreToldInWords_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("shown");
        const QString general = QStringLiteral("An error occurred. Please try again.");
        QTest::newRow("directory load, server fault") << "list" << 500 << general;
        QTest::newRow("directory load, refused") << "list" << 403 << "You don't have permission to do this.";
        QTest::newRow("settings load, gone") << "details" << 404 << "Not found. It may have been deleted.";
        QTest::newRow("settings load, server fault") << "details" << 500 << general;
        QTest::newRow("settings save, refused with a sentence") << "save" << 400 << general;
        QTest::newRow("settings save, server fault") << "save" << 503 << general;
    }
    void channelFailuresAreToldInWords()
    {
        QFETCH(QString, step);
        QFETCH(int, status);
        QFETCH(QString, shown);
        const QString id =
            seed({{"type", "CHANNEL"}, {"name", "News"}, {"members", QJsonObject{{fx_.me.userId, "OWNER"}}}});
        // Stands for a server message full of internals. The shown text is compared as a whole, so
        // any part of this sentence leaking into it fails the row.
        const QJsonObject sentence{{"message", "db-7 at 10.0.0.3 refused: name must be unique"}};
        if (step == "list") {
            // Scripted before the screen is made, because the screen loads as soon as it opens.
            fx_.server.scriptAnswer("/messenger/channels", status, sentence, 1, "GET");
            auto* screen = show(new ChannelDirectoryScreen(*channels_, fx_.clock, nullptr, root_.get()));
            QTRY_VERIFY(screen->errorText().has_value());
            auto* message = screen->findChild<QLabel*>(QStringLiteral("bodyMessage"));
            QVERIFY(message);
            QTRY_COMPARE(message->text(), shown);
            return;
        }
        // Only the load is failed here. For "save" the page must load normally first, and the
        // PATCH is scripted further down.
        if (step == "details")
            fx_.server.scriptAnswer("/messenger/channels/" + id, status, sentence, 1, "GET");
        auto* screen = show(new ChannelSettingsScreen(id, *channels_, {}, &fx_.clock, root_.get()));
        QTRY_VERIFY(!screen->isLoading());
        if (step == "details") {
            auto* error = screen->findChild<QLabel*>(QStringLiteral("loadError"));
            QVERIFY(error);
            QCOMPARE(error->text(), shown);
            // With nothing loaded there is nothing to save, so the button is hidden and not just
            // disabled.
            QVERIFY(screen->saveButton()->isHidden());
            return;
        }
        fx_.server.scriptAnswer("/messenger/channels/" + id, status, sentence, 1, "PATCH");
        screen->nameField()->setText("Daily");
        startDetached(screen->save(), QStringLiteral("[test]"));
        QTRY_VERIFY(!screen->isSaving());
        QCOMPARE(shownBar(screen), shown);
        // A failed save keeps the page open with the typed name in the field, so the user can try
        // again without retyping.
        QVERIFY(navigator_->calls.isEmpty());
        QCOMPARE(screen->nameField()->text(), QStringLiteral("Daily"));
    }

    // "form" says whether the page stays open, "deletable" whether it offers deletion: owners get
    // both, admins just the form, and the other roles are sent back.
    void channelSettingsOpenOnlyForManagers_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("form");
        QTest::addColumn<bool>("deletable");
        QTest::newRow("owner") << "OWNER" << true << true;
        QTest::newRow("admin") << "ADMIN" << true << false;
        QTest::newRow("member") << "MEMBER" << false << false;
        QTest::newRow("subscriber") << "SUBSCRIBER" << false << false;
        QTest::newRow("none") << "" << false << false;
    }
    void channelSettingsOpenOnlyForManagers()
    {
        QFETCH(QString, role);
        QFETCH(bool, form);
        QFETCH(bool, deletable);
        // The other user takes the role that leaves the channel with exactly one owner: ADMIN when
        // the tested user is the owner, OWNER otherwise.
        QJsonObject members{{fx_.otherUser(), role == "OWNER" ? "ADMIN" : "OWNER"}};
        // An empty role means the user isn't in the channel at all, rather than a member with a
        // blank role.
        if (!role.isEmpty())
            members.insert(fx_.me.userId, role);
        const QString id = seed({{"type", "CHANNEL"}, {"name", "News"}, {"members", members}});
        auto* screen = show(new ChannelSettingsScreen(id, *channels_, {}, &fx_.clock, root_.get()));
        // A manager's load ends with the form, anyone else's with a pop. Waiting for either lets
        // one line serve both kinds of row.
        QTRY_VERIFY(!screen->isLoading() || !navigator_->calls.isEmpty());
        QCOMPARE(navigator_->calls, form ? QStringList{} : QStringList{"pop"});
        if (!form)
            return;
        QCOMPARE(screen->nameField()->text(), QStringLiteral("News"));
        QCOMPARE(screen->descriptionField()->toPlainText(), QString());
        // isHidden() tells whether the button itself was hidden, whatever the state of its
        // parents.
        QCOMPARE(!screen->deleteButton()->isHidden(), deletable);
    }

    void savingTrimsAndKeepsTheCaps()
    {
        const QString id =
            seed({{"type", "CHANNEL"}, {"name", "News"}, {"members", QJsonObject{{fx_.me.userId, "OWNER"}}}});
        int reloads = 0;
        auto* screen = show(new ChannelSettingsScreen(
            id, *channels_, [&] { ++reloads; }, &fx_.clock, root_.get()));
        QTRY_VERIFY(!screen->isLoading());
        // 70 letters are cut to 64 even when set from code, not just when typed.
        screen->nameField()->setText(QString(70, 'n'));
        QCOMPARE(screen->nameField()->text().size(), 64);
        screen->descriptionField()->setFocus();
        // QPlainTextEdit has no length limit of its own, so the screen has to enforce the 300. The
        // text is typed key by key, the way a user would run into the limit.
        QTest::keyClicks(screen->descriptionField(), QString(310, 'd'));
        QCOMPARE(screen->descriptionField()->toPlainText().size(), 300);
        screen->nameField()->setText("  Daily  ");
        screen->descriptionField()->setPlainText("  about  ");
        startDetached(screen->save(), QStringLiteral("[test]"));
        // The page closes itself after a successful save, and by then the callback has run once,
        // so whoever opened it can refresh.
        QTRY_COMPARE(navigator_->calls, QStringList{"pop"});
        QCOMPARE(reloads, 1);
        const QJsonArray sent = fx_.server.journal("/messenger/channels/" + id);
        // The last request to this path is the PATCH; the load came before it. Its body holds both
        // fields without the outer spaces.
        QCOMPARE(sent.last().toObject().value("body").toObject(),
                 (QJsonObject{{"name", "Daily"}, {"description", "about"}}));
        // The server holds the same caps.
        const DevServer::Reply tooLong =
            fx_.server.request("PATCH", "/messenger/channels/" + id, {{"name", QString(65, 'n')}, {"description", ""}},
                               {{"Authorization", "Bearer " + fx_.me.accessToken.toUtf8()}});
        // 65 letters are one over the limit. The request goes around the name field, which would
        // have cut it to 64, so the refusal comes from the server.
        QCOMPARE(tooLong.status, 400);
    }

    // Not a check: the pages and dialogs as a user meets them, saved for looking at.
    void lookAtThePages()
    {
        if (qEnvironmentVariableIsEmpty("ZORVA_SCREENSHOTS"))
            QSKIP("ZORVA_SCREENSHOTS is not set");
        // A second user with a real name, so the pictures show a message from somebody else next
        // to the user's own.
        const QString anna = fx_.server.mintTokens({}, {{"firstName", "Anna"}, {"lastName", "Smirnova"}}).userId;
        const QJsonArray seeded{QJsonObject{{"id", "t1"},
                                            {"title", "General"},
                                            {"icon", "💬"},
                                            {"lastMessageContent", "See you at 10"},
                                            {"lastMessageAt", "2026-01-01T09:40:00Z"},
                                            {"lastMessageSenderName", "Anna Smirnova"},
                                            {"lastMessageSenderId", anna}},
                                QJsonObject{{"id", "t2"},
                                            {"title", "Mock-ups"},
                                            {"icon", "🎨"},
                                            {"lastMessageContent", "Uploaded v3"},
                                            {"lastMessageAt", "2025-12-20T09:40:00Z"},
                                            {"lastMessageSenderId", fx_.me.userId},
                                            {"lastMessageIsDelivered", true},
                                            {"lastMessageIsRead", true}},
                                QJsonObject{{"id", "t3"}, {"title", "Release 2.5"}, {"icon", "🏗️"}}};
        const QString id = seed({{"type", "GROUP"},
                                 {"name", "Design team"},
                                 {"topics", seeded},
                                 {"members", QJsonObject{{fx_.me.userId, "OWNER"}, {anna, "MEMBER"}}}});
        TopicsListScreen* topics = openTopics(id);
        QTRY_COMPARE(topics->model()->rowCount(), 3);
        const auto message = QJsonObject{{"id", "m1"},
                                         {"conversationId", id},
                                         {"topicId", "t3"},
                                         {"senderId", anna},
                                         {"senderName", "Anna Smirnova"},
                                         {"content", "The build is green"},
                                         {"sentAt", "2026-01-01T11:58:00Z"}};
        fx_.server.emitEvent("new_message", message, fx_.me.userId);
        QTRY_COMPARE(topics->model()->topic(2).unreadCount, 1);
        snapGroupsWindow(root_.get(), "topics_list");
        // The function passed in runs again for each theme and language. It closes the sheet left
        // from the previous look and waits for it to go before opening a new one, so a picture
        // doesn't show two.
        snapGroupsWindow(root_.get(), "topics_create_dialog", [&] {
            for (BottomSheet* sheet : root_->findChildren<BottomSheet*>())
                sheet->close();
            QTest::qWait(400);
            topics->showCreateTopicDialog();
        });
        // The sheet of the last look is still open and would appear in the next pictures.
        for (BottomSheet* sheet : root_->findChildren<BottomSheet*>())
            sheet->close();
        snapGroupsWindow(root_.get(), "topics_delete_confirm", [&] {
            for (ConfirmationDialog* dialog : root_->findChildren<ConfirmationDialog*>())
                dialog->cancel();
            QTest::qWait(400);
            startDetached(topics->deleteTopic(1), QStringLiteral("[look]"));
        });
        // Cancelling answers the last deleteTopic() still waiting for its dialog, and the pause
        // lets it finish before the screen it runs on is deleted.
        for (ConfirmationDialog* dialog : root_->findChildren<ConfirmationDialog*>())
            dialog->cancel();
        QTest::qWait(400);
        // Deleting the screen also takes it out of the root's layout, so the directory gets the
        // whole window.
        delete topics;

        for (const auto& [name, description] :
             {std::pair{"Design Weekly", "The best of interface design"},
              std::pair{"Zorva Developers", "Releases and API changes"}, std::pair{"Photography", ""}})
            seed({{"type", "CHANNEL"},
                  {"name", name},
                  {"description", description},
                  {"members", QJsonObject{{fx_.otherUser(), "OWNER"}, {fx_.otherUser(), "SUBSCRIBER"}}}});
        auto* directory = show(new ChannelDirectoryScreen(*channels_, fx_.clock, nullptr, root_.get()));
        QTRY_COMPARE(int(directory->channels().size()), 3);
        // One subscribed row among the others, so the picture shows both states.
        startDetached(directory->subscribe(directory->channels()[1].id), QStringLiteral("[look]"));
        snapGroupsWindow(root_.get(), "channel_directory");
        directory->searchField()->setText("nothing like this");
        // The search waits for the fixture's clock, so without this step the request would not go
        // out and the list would stay full.
        fx_.clock.advance(350ms);
        QTRY_VERIFY(directory->channels().empty());
        snapGroupsWindow(root_.get(), "channel_directory_empty");
        delete directory;

        const QString own = seed({{"type", "CHANNEL"},
                                  {"name", "Zorva News"},
                                  {"description", "Product updates"},
                                  {"members", QJsonObject{{fx_.me.userId, "OWNER"}}}});
        auto* settings = show(new ChannelSettingsScreen(own, *channels_, {}, &fx_.clock, root_.get()));
        QTRY_VERIFY(!settings->isLoading());
        snapGroupsWindow(root_.get(), "channel_settings_owner");
    }
};

// The class is declared in a .cpp file, so its moc output has to be included here, after the
// class; without it the Q_OBJECT parts would not link.
QTEST_MAIN(TopicsChannelsTest)
#include "topics_channels_test.moc"
