/*
 * Gives a test one object that holds everything a call history screen needs and records what the
 * screen does with it. The constructor of CallHistoryWorld resets the server, connects as the demo
 * user, opens the two stores and prepares a themed English host widget. A test then passes
 * services() to a screen placed in the host, runs settle() or drain() and reads the lists the
 * callbacks filled. The services hold raw pointers and callbacks into the world, so the world must
 * outlive each screen that uses them.
 */
#pragma once

// What the call history's screen tests run on: the dev server with the demo user signed in, real
// box files for the offline copy and the mesh calls, the real server calls and downloads, a player
// that writes down what it is asked, and the platform's hand-overs recorded.

#include "app/core/files/plain_downloader.h"
#include "app/core/router/navigator.h"
#include "app/core/storage/box/box_store.h"
#include "app/core/testing/dev_server.h"
#include "app/core/testing/fake_api.h"
#include "app/core/testing/fake_clock.h"
#include "app/core/testing/recording_navigator.h"
#include "app/core/testing/rest_client_fixture.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/theme/transient_bar.h"
#include "app/features/call_history/data/call_history_cache_service.h"
#include "app/features/call_history/data/call_history_remote_data_source.h"
#include "app/features/call_history/data/hive_mesh_call_history_repository.h"
#include "app/features/call_history/presentation/call_history_services.h"
#include "app/features/call_history/presentation/recording_player.h"
#include "app/l10n/localization_scope.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <functional>
#include <memory>

namespace zorva::testing {

// Writes down every call: "play <url>", "pause", "resume", "stop", "seek <ms>", "rate <x>".
class FakeCallRecordingPlayer final : public CallRecordingPlayer {
public:
    using CallRecordingPlayer::CallRecordingPlayer;
    QStringList calls;
    // Only the request is written down and no signal goes out, so a screen sees no playback until
    // the test calls report() or finish().
    void play(const QUrl& source) override { calls << QStringLiteral("play ") + source.toString(); }
    void pause() override { calls << QStringLiteral("pause"); }
    void resume() override { calls << QStringLiteral("resume"); }
    void stop() override { calls << QStringLiteral("stop"); }
    void seek(qint64 positionMs) override { calls << QStringLiteral("seek ") + QString::number(positionMs); }
    // QString::number() drops trailing zeros: 1.5 is written as "rate 1.5" and 2.0 as "rate 2".
    void setPlaybackRate(double rate) override { calls << QStringLiteral("rate ") + QString::number(rate); }
    // Plays as a real player would report it.
    void report(State state, qint64 position, qint64 length)
    {
        // Length and position go out before the state, so a listener that reacts to the state
        // already has both.
        emit durationChanged(length);
        emit positionChanged(position);
        emit stateChanged(state);
    }
    void finish()
    {
        emit stateChanged(State::Completed);
        emit completed();
    }
};

struct CallHistoryWorld {
    explicit CallHistoryWorld(DevServer& server) : server(server), boxes(dir.path())
    {
        server.reset();
        // The tokens must be there before goOnline(), because connectTo() copies the access token
        // into the new client.
        me = server.demo();
        goOnline();
        cache = std::make_unique<CallHistoryCacheService>(boxes);
        cache->init();
        mesh = std::make_shared<HiveMeshCallHistoryRepository>(boxes);
        mesh->init();
        host = std::make_unique<QWidget>();
        host->resize(900, 700);
        new QVBoxLayout(host.get());
        // With no margins a page put into the host gets the full 900 by 700.
        host->layout()->setContentsMargins(0, 0, 0, 0);
        ThemeController::attach(host.get(), ThemeMode::Light);
        (new LocalizationScope(host.get()))->setLocale(QStringLiteral("en"));
        Navigator::attach(host.get(), &navigator);
    }
    ~CallHistoryWorld()
    {
        // The widgets go first, while the stores they point to still live. Left to the members'
        // own order, the lists below would be destroyed before the host, although a dying page may
        // still call back into them.
        host.reset();
        mesh.reset();
        cache.reset();
    }

    void connectTo(const QString& base)
    {
        // The data source refers to the client inside `rest`, so it has to go before that client
        // is replaced. Services handed out earlier keep the old remote pointer; call services()
        // again after connecting anew.
        remote.reset();
        RestClientFixture::Options options;
        options.retryBaseDelay = std::chrono::milliseconds(50);
        rest = std::make_unique<RestClientFixture>(base, clock, options);
        rest->tokens->access = me.accessToken;
        remote = std::make_unique<CallHistoryRemoteDataSource>(*rest->dio);
    }
    void goOnline() { connectTo(server.baseUrl().toString()); }
    // Every call of the screens' paths gets its connection closed without an answer.
    void serverUnreachable(bool unreachable)
    {
        if (!unreachable) {
            // This clears the server's scripts as a whole, so a script the test set up itself has
            // to be set again.
            server.clearScripts();
            return;
        }
        // Other paths are not scripted here: creating a conversation, for instance, is not cut
        // off.
        for (const char* path : {"/voice/call-history", "/voice/rooms/my", "/voice/recordings", "/voice/meetings"})
            server.scriptDrop(QString::fromLatin1(path), 1000);
    }

    CallHistoryServices services()
    {
        CallHistoryServices s;
        s.remote = remote.get();
        s.cache = cache.get();
        s.mesh = mesh.get();
        s.clock = &clock;
        // A user without an entry gives no value rather than an empty id. With "u2" mapped to
        // "c7", asking for "u2" gives "c7" and asking for "u3" gives nullopt.
        s.directConversationId = [this](const QString& userId) -> std::optional<QString> {
            return directConversations.contains(userId) ? std::optional<QString>(directConversations.value(userId))
                                                        : std::nullopt;
        };
        s.currentUserId = [this]() -> std::optional<QString> { return me.userId; };
        // The id is taken by value, since a reference could dangle once the coroutine is suspended
        // in the request. An answer without a text "id" ends as an empty string.
        s.createConversation = [this](QString userId) -> QCoro::Task<QString> {
            DioClient* dio = rest->dio.get();
            const QJsonObject body{{QStringLiteral("participantId"), userId}};
            const QJsonValue answer = co_await dio->post(QStringLiteral("/messenger/conversations"), body);
            co_return answer.toObject().value(QStringLiteral("id")).toString();
        };
        // An invite to room "r1" in conversation "c7" is kept as "c7/r1".
        s.sendCallInvite = [this](const QString& conversationId, const QString& room) {
            invites << conversationId + QLatin1Char('/') + room;
        };
        s.canAddLine = [this] { return canAddLine; };
        // The parent owns the player; the world keeps a QPointer, which turns null when the page
        // deletes it. Check an entry for null before reading its calls.
        s.makePlayer = [this](QObject* parent) -> CallRecordingPlayer* {
            auto* player = new FakeCallRecordingPlayer(parent);
            players << player;
            return player;
        };
        s.copyText = [this](const QString& text) { copied << text; };
        // Both lists grow together, so the same index belongs to the same share. A missing subject
        // is stored as an empty text and can't be told from an empty one.
        s.shareText = [this](const QWidget*, const QString& text, const std::optional<QString>& subject) {
            sharedTexts << text;
            sharedSubjects << subject.value_or(QString());
        };
        s.saveFile = [this](const QWidget*, const QString& path, const QString& name) {
            sharedFiles << path;
            savedNames << name;
        };
        s.downloads.downloader = &downloader;
        s.downloads.files = PrivateTempFiles(temp.path() + QStringLiteral("/private"));
        // Downloads take their time from the fake clock too, so a test decides how old a file
        // seems.
        s.downloads.nowMs = [this] { return clock.now().millisecondsSinceEpoch(); };
        s.publicWebBase = QStringLiteral("https://zorva.example/");
        return s;
    }

    // Runs the event loop (and the fake clock while timers wait) until `done` or 10 s.
    bool settle(const std::function<bool()>& done, bool advanceClock = true)
    {
        // The limit is measured in real time, because the fake clock may run far ahead of it.
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < 10000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QTest::qWait(2);
            // Each round moves the fake clock by 100 ms, so a 4000 ms timer falls due after about
            // 40 rounds. Pass false for `advanceClock` to look at something that such a timer
            // would take away.
            if (advanceClock && clock.pendingTimers() > 0)
                clock.advance(std::chrono::milliseconds(100));
        }
        // Asked once more, so a condition met in the last round still counts as success.
        return done();
    }
    // Lets answers that are already on their way arrive.
    void drain(int ms = 150)
    {
        // The fake clock stands still here, which suits a check that nothing more happens without
        // time passing.
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QTest::qWait(2);
        }
    }
    QString barText() const
    {
        // No bar and a bar without text both give an empty string.
        TransientBar* bar = TransientBar::current(host.get());
        return bar ? bar->text() : QString();
    }
    void setCalls(const QJsonArray& items)
    {
        server.request("POST", QStringLiteral("/__test__/call-history"),
                       {{QStringLiteral("userId"), me.userId},
                        {QStringLiteral("items"), items},
                        {QStringLiteral("replace"), true}});
    }
    int requests(const QString& path, const QString& method = QStringLiteral("GET"))
    {
        // Only entries with the given method count, so a POST to the same path is left out unless
        // asked for.
        int n = 0;
        for (const QJsonValue& e : server.journal(path))
            if (e.toObject().value(QStringLiteral("method")).toString() == method)
                ++n;
        return n;
    }

    DevServer& server;
    // A fixed start keeps whatever is computed from the time the same on each run.
    FakeClock clock{Instant::fromUtc(2026, 3, 1, 12)};
    // Must stay declared before `boxes`, which is built from its path; the reverse order of
    // destruction also keeps the folder until the store is gone.
    QTemporaryDir dir;
    QTemporaryDir temp;
    BoxStore boxes;
    DevServer::Tokens me;
    std::unique_ptr<RestClientFixture> rest;
    std::unique_ptr<CallHistoryRemoteDataSource> remote;
    std::unique_ptr<CallHistoryCacheService> cache;
    std::shared_ptr<HiveMeshCallHistoryRepository> mesh;
    PlainDownloader downloader;
    RecordingNavigator navigator;
    std::unique_ptr<QWidget> host;
    QHash<QString, QString> directConversations;
    QStringList invites;
    QStringList copied;
    QStringList sharedTexts;
    QStringList sharedSubjects;
    QStringList sharedFiles;
    QStringList savedNames;
    QList<QPointer<FakeCallRecordingPlayer>> players;
    // Read at each call of the callback, so a test can switch it while a screen is open.
    bool canAddLine = true;
};

}  // namespace zorva::testing
