// The wipe the PIN lock runs after the last wrong PIN, over an account filled through its features
// as the app fills it: notes with their unsent records, the messenger's caches, unsent messages and
// drafts, the calendar, the assistant's draft, a mail attachment, a chat file, a call recording and
// the assistant's spoken reply. Afterwards no trace of any of it is in any file of the profile, the
// cache folder or the temporary folder, and no box keeps a write-ahead log beside it.
#include "app/core/di/secure_auth_token_store.h"
#include "app/core/di/service_locator.h"
#include "app/core/files/file_cache.h"
#include "app/core/files/plain_downloader.h"
#include "app/core/storage/box/box_store.h"
#include "app/core/storage/secure/secure_storage_desktop.h"
#include "app/core/storage/secure/secure_storage_service.h"
#include "app/core/testing/canary_scan.h"
#include "app/core/testing/dev_server.h"
#include "app/core/testing/rest_client_fixture.h"
#include "app/core/testing/storage_fixture.h"
#include "app/core/testing/test_app_context.h"
#include "app/core/testing/wait.h"
#include "app/core/utils/private_temp_files.h"
#include "app/core/voice/voice_session_config.h"
#include "app/features/assistant/data/assistant_draft_storage.h"
#include "app/features/auth/data/auth_remote_data_source.h"
#include "app/features/auth/data/auth_repository_impl.h"
#include "app/features/calendar/domain/i_calendar_repository.h"
#include "app/features/call_history/presentation/recording_download.h"
#include "app/features/mail/presentation/mail_attachment_files.h"
#include "app/features/messenger/data/message_draft_service.h"
#include "app/features/messenger/data/messenger_cache_service.h"
#include "app/features/messenger/data/pending_message_service.h"
#include "app/features/notes/domain/i_notes_repository.h"
#include "app/startup/composition_root.h"

#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace zorva;
using namespace zorva::testing;

namespace {

// Gives a task without a result the value true, so that it can go through run and QVERIFY. The
// true is reached when the awaited task ends without throwing.
QCoro::Task<bool> wipeStepDone(QCoro::Task<> task)
{
    co_await std::move(task);
    co_return true;
}

// The same for a task that yields something. The result is dropped, so a caller checks that the
// step finished and not what it returned.
template <typename T> QCoro::Task<bool> wipeStepDoneWith(QCoro::Task<T> task)
{
    co_await std::move(task);
    co_return true;
}

// The files under `directory` whose bytes hold `text`, or whose name ends with one of `suffixes`.
QStringList filesLeftWith(const QString& directory, const QByteArray& text, const QStringList& suffixes = {})
{
    QStringList found;
    const QDir base(directory);
    for (const QString& file : testing::regularFilesUnder(directory)) {
        // A matching name is enough by itself: the file is listed without being read, and the
        // continue below keeps it from being listed a second time for its content.
        const bool named =
            std::any_of(suffixes.begin(), suffixes.end(), [&file](const QString& s) { return file.endsWith(s); });
        if (named) {
            found << file;
            continue;
        }
        // A file that yields no bytes counts as not holding the text.
        const std::optional<QByteArray> head = testing::readRegularFileHead(base.filePath(file));
        if (head && head->contains(text))
            found << file;
    }
    return found;
}

}  // namespace

class AccountWipeTest : public QObject {
    Q_OBJECT

private slots:
    void lastWrongPinLeavesNothingOfTheAccount()
    {
        QTemporaryDir systemTemp;
        // Qt takes its temporary folder from TMPDIR on Unix, so this is set before anything below
        // asks for that folder. The directory is declared first and therefore removed last, after
        // the other locals are gone.
        qputenv("TMPDIR", QFile::encodeName(systemTemp.path()));
        DevServer server;
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        sl().reset();
        const QString profile = freshAppDataDirectory();
        const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
        // The canary text is the same in each run, so a cache file left by an earlier run would be
        // found by the scans below and blur their result.
        QDir(cache).removeRecursively();
        // The test keeps its own pointer to the box store, because it closes the boxes at the end,
        // after the locator has let go of its own.
        auto boxes = std::make_shared<BoxStore>();
        boxes->useApplicationSupportDirectory();
        FakeSecureStoragePlugin credentials;
        auto store = std::make_shared<SecureStorageDesktop>(*boxes, &credentials, Clock::system());
        // Initialised before it is registered, so whoever looks the store up gets one that is
        // ready.
        QVERIFY(run(wipeStepDone(store->initialize())).value);
        sl().registerSingleton<BoxStore>(boxes);
        sl().registerSingleton<SecureStorage>(store);
        TestAppContext app;
        QVERIFY(run(wipeStepDone(setupDependencies(app.context()))).value);
        // The auth data source is swapped for one that talks to the local dev server, with its
        // tokens kept in the app's own secure storage. The swap comes before the test first asks
        // for the auth repository. The source is built on the client held by rest, which stays in
        // scope until the locator is reset.
        RestClientFixture::Options options;
        options.tokenStore = std::make_shared<SecureAuthTokenStore>(sl().ref<SecureStorageService>());
        RestClientFixture rest(server.baseUrl().toString(), Clock::system(), options);
        sl().unregister<AuthRemoteDataSource>();
        sl().registerSingleton<AuthRemoteDataSource>(std::make_shared<AuthRemoteDataSource>(*rest.dio));
        const DevServer::Tokens demo = server.demo();
        // Accepting the tokens signs the account in and opens its scope, which must happen before
        // the account's services are looked up below.
        QVERIFY(run(wipeStepDone(sl().ref<AuthRepositoryImpl>().acceptTokens({demo.accessToken, demo.refreshToken})))
                    .value);
        SecureStorageService& secure = sl().ref<SecureStorageService>();
        // A setting of the device and not of the account: it is read back after the wipe to show
        // that the wipe spares it.
        QVERIFY(run(wipeStepDone(secure.saveLanguage(QStringLiteral("ar")))).value);

        // One marker goes into each planted item, followed by a word for its kind, as in
        // "canary-7d02c1 note". A single search for the marker then finds them all.
        const QString canary = QStringLiteral("canary-7d02c1");
        const auto marked = [&canary](const char* what) { return canary + QLatin1Char(' ') + QLatin1String(what); };

        // Notes: the note and its unsent record.
        QVERIFY(run(wipeStepDoneWith(sl().ref<INotesRepository>().create(marked("note"), marked("note body")))).value);
        // Calendar.
        CalendarEventEntity event;
        event.title = marked("meeting");
        event.startAt = Instant::fromUtc(2026, 3, 1, 10);
        QVERIFY(run(wipeStepDoneWith(sl().ref<ICalendarRepository>().create(event))).value);
        // The messenger: the conversation list, the messages, an unsent message and a draft.
        MessageEntity message;
        // The id c1 ties together the message, the conversation, the unsent message and the draft.
        message.id = "m1";
        message.conversationId = "c1";
        message.senderId = demo.userId;
        message.content = marked("message");
        message.sentAt = Instant::fromUtc(2026, 1, 1, 12);
        ConversationEntity conversation;
        conversation.id = "c1";
        conversation.participantIds = {demo.userId, "u-2"};
        conversation.type = "DIRECT";
        conversation.lastMessageContent = marked("preview");
        MessengerCacheService& messages = sl().ref<MessengerCacheService>();
        messages.saveConversations({conversation});
        messages.appendMessage("c1", message);
        // The scan reads files and not the service's memory, so the cached messages are flushed
        // first.
        messages.flush();
        PendingMessageRecord unsent;
        unsent.conversationId = "c1";
        unsent.content = marked("unsent");
        unsent.sentAt = message.sentAt;
        unsent.senderId = demo.userId;
        sl().ref<PendingMessageService>().save("temp_1", unsent);
        sl().ref<MessageDraftService>().saveDraft(demo.userId, "c1", marked("draft"));
        sl().ref<AssistantDraftStorage>().save(marked("assistant draft"));

        // Files: a mail attachment, a chat file and a call recording as their screens keep them,
        // and the assistant's last spoken reply.
        const PrivateTempFiles temp;
        // The 7 shows up as a folder: the scan below expects the path mail/7/report.pdf.
        QVERIFY(!MailAttachmentFiles(temp.root(), {}).write(7, "report.pdf", marked("attachment").toUtf8()).isEmpty());
        // The dev server is given both files first, so that the downloads below bring the marker
        // in over HTTP. The body of chat.txt, for example, is "canary-7d02c1 chat.txt", sent as
        // base64 inside the JSON.
        for (const char* name : {"chat.txt", "call.m4a"}) {
            const QJsonObject file{{"name", name}, {"base64", QString::fromLatin1(marked(name).toUtf8().toBase64())}};
            QCOMPARE(server.request("POST", "/__test__/files/rec", file).status, 200);
        }
        PlainDownloader& downloader = sl().ref<PlainDownloader>();
        const QString files = server.baseUrl().toString() + "/__files__/rec/";
        FileCache chatFiles(temp.root() + QStringLiteral("/messenger_files"), downloader);
        QVERIFY(run(wipeStepDoneWith(chatFiles.getSingleFile(files + "chat.txt", "chat.txt"))).value);
        const RecordingDownloads recordings{&downloader, temp, [] { return std::int64_t(1); }};
        QVERIFY(run(wipeStepDoneWith(downloadToTemp(recordings, files + "call.m4a"))).value);
        // The name comes from the default voice configuration, and the scan below expects it to
        // contain ai_response.wav.
        QVERIFY(!temp.write(VoiceSessionConfig{}.replyFileName, marked("spoken reply").toUtf8()).isEmpty());

        const QStringList everywhere = {profile, cache, systemTemp.path()};
        QStringList before;
        for (const QString& root : everywhere)
            before << filesLeftWith(root, canary.toUtf8());
        // Each kind of item must be found before the wipe, or an empty result afterwards would
        // prove nothing. The names are matched as parts of a path, so messenger_files stands for
        // whatever file the cache made in that folder. On failure the message shows the missing
        // name and all that was found.
        for (const char* where :
             {"notes_local.box", "outbox_v1.box", "calendar_events_local.box", "messenger_messages.box",
              "pending_messages.box", "message_drafts.box", "assistant_draft.box", "mail/7/report.pdf",
              "messenger_files", "call.m4a", "ai_response.wav"})
            QVERIFY2(before.filter(QLatin1String(where)).size() >= 1, qPrintable(where + (": " + before.join(", "))));

        // The wipe is waited for to its end, so the scan below doesn't race with it.
        QVERIFY(run(wipeStepDone(sl().ref<AuthRepositoryImpl>().wipeAccount())).value);

        // The same search again, now also by name: a log such as notes_local.box-wal fails the
        // test even when the marker isn't in it. The boxes are still open here, since the test
        // closes them further down, so the logs must be gone without that help.
        for (const QString& root : everywhere)
            QCOMPARE(filesLeftWith(root, canary.toUtf8(), {".box-wal", ".box-shm", ".box-journal"}), QStringList());
        QVERIFY(!QCoro::waitFor(secure.hasRefreshToken()));
        // The device's own settings stay, and a box emptied under its holder goes on working.
        QCOMPARE(QCoro::waitFor(secure.getLanguage()), std::optional<QString>(QStringLiteral("ar")));
        // The new draft has another conversation id and no marker, so it can be told apart from
        // the one saved before the wipe.
        MessageDraftService& drafts = sl().ref<MessageDraftService>();
        drafts.saveDraft(demo.userId, "c2", QStringLiteral("after the wipe"));
        QCOMPARE(drafts.getDraft(demo.userId, "c2"), std::optional<QString>(QStringLiteral("after the wipe")));
        // The locator goes first, with its hold on the services, then the boxes are closed. A
        // second store then opens the same files, so the count below comes from disk and not from
        // memory.
        sl().reset();
        boxes->closeAll();
        BoxStore reopened;
        reopened.useApplicationSupportDirectory();
        // Exactly one key is the draft for c2. If the draft for c1 had survived the wipe, there
        // would be two.
        QCOMPARE(reopened.openBox(QString::fromLatin1(MessageDraftService::kBoxName)).keys().size(), 1);
    }
};

// Runs on a QCoreApplication, without a GUI, so nothing in this test may create a widget.
QTEST_GUILESS_MAIN(AccountWipeTest)
#include "account_wipe_test.moc"
