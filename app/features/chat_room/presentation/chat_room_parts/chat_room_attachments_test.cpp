// Attachments, contact cards, polls, the channel bar and the listen-in sheet of the chat room as
// the route builds it, against the dev server and a real upload service.

#include "app/core/files/plain_downloader.h"
#include "app/core/testing/dev_server.h"
#include "app/core/testing/fake_clock.h"
#include "app/core/testing/recording_navigator.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/theme/transient_bar.h"
#include "app/core/widgets/bottom_sheet.h"
#include "app/core/widgets/confirmation_dialog.h"
#include "app/core/widgets/modal_overlay.h"
#include "app/features/calls/testing/fake_media_hub.h"
#include "app/features/chat_room/presentation/chat_attach/attachment_sender.h"
#include "app/features/chat_room/presentation/chat_attach/attachment_widgets.h"
#include "app/features/chat_room/presentation/chat_channel/channel_composer.h"
#include "app/features/chat_room/presentation/chat_composer/composer_controller.h"
#include "app/features/chat_room/presentation/chat_composer/input_bar.h"
#include "app/features/chat_room/presentation/chat_listen/outbound_listen_sheet.h"
#include "app/features/chat_room/presentation/chat_polls/poll_widgets.h"
#include "app/features/chat_room/presentation/chat_room/live_cell_pool.h"
#include "app/features/chat_room/presentation/chat_room_parts/chat_room_parts.h"
#include "app/features/chat_room/presentation/screens/chat_room_screen.h"
#include "app/features/messenger/data/chunked_upload_service.h"
#include "app/features/messenger/data/message_draft_service.h"
#include "app/features/messenger/data/poll_api.h"
#include "app/features/messenger/presentation/chat_kit/glyph_button.h"
#include "app/features/messenger/testing/messenger_rig.h"
#include "app/l10n/localization_scope.h"

#include "app/core/testing/irregular_files.h"
#include "app/core/theme/app_text_field.h"
#include "app/core/theme/loading_button.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QCoroTask>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>

#include <sys/stat.h>

using namespace zorva;
using namespace zorva::testing;
using namespace std::chrono_literals;

namespace {

// Ceiling in milliseconds for waits that span whole uploads. The QTRY macros poll and return as
// soon as the condition holds, so the 20 seconds are spent in full only when a test is about to
// fail.
constexpr int kUploadWaitMs = 20000;

// Clicks the middle of the widget. QVERIFY returns from this helper only: on null the test is
// marked failed, but the calling test goes on to its next line.
void click(QWidget* w)
{
    QVERIFY(w);
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

}  // namespace

// Drives the real chat room widgets against a dev server that is started once and reset before
// each test. Qt Test runs init() and cleanup() around each test function and each data row. Within
// a test the order is: seed the server, connectAndList() so that the bloc knows the conversation,
// then open() to build and show the room. Results are read back from the server's journal as well
// as from the widgets, so a test sees both what was sent and what was shown.
class ChatRoomAttachmentsTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // Holds the files that the tests hand to the room, apart from dir_, which holds the box
    // storage and the room's private temporary files.
    QTemporaryDir files_;
    // Shared by all the tests, as is the server: MessengerCacheService is bound to it once in
    // initTestCase(), so it is not rebuilt per test.
    BoxStore boxes_;
    DevServer server_;
    FakeClock clock_;
    DevServer::Tokens me_;
    std::unique_ptr<MessengerRig> rig_;
    std::unique_ptr<MessageDraftService> drafts_;
    std::unique_ptr<ChunkedUploadService> uploads_;
    // Lives on the fixture and not in the room, so an upload under way survives host_ being
    // destroyed. closingTheRoomStillSendsOnce() depends on that.
    std::unique_ptr<AttachmentSenders> senders_;
    std::unique_ptr<FakeMediaHub> hub_;
    std::unique_ptr<FakeRoomClient> rooms_;
    QStringList picked_;
    // Owns the whole widget tree of the open room; resetting it is how a test closes the room.
    std::unique_ptr<QWidget> host_;
    // Child of host_ through its layout. It and parts_ are set anew by open() and must not be
    // touched between a reset of host_ and the next open().
    ChatRoomScreen* screen_ = nullptr;
    ChatRoomParts* parts_ = nullptr;
    RecordingNavigator navigator_;

    // Base address given to the senders for the links in messages. Its port differs from the one
    // the dev server listens on, so tests compare only scheme and host with it.
    QString publicBase() const { return QStringLiteral("http://127.0.0.1:8765"); }

    // Posts test data straight into the server's store and returns the reply, which carries the
    // ids of what was made.
    QJsonObject seed(const QJsonObject& body)
    {
        return server_.request("POST", "/__test__/messenger/seed", body).json();
    }

    // Seeds a single conversation and returns its id, the first entry of the reply's
    // "conversations" array.
    QString seedConversation(const QJsonObject& spec)
    {
        return seed({{"conversations", QJsonArray{spec}}}).value("conversations")[0].toString();
    }

    // Asks the client's own list, not the server, so it turns true only once the bloc has taken
    // the conversation in.
    bool listed(const QString& id) const
    {
        for (const ConversationEntity& c : rig_->bloc->conversations())
            if (c.id == id)
                return true;
        return false;
    }

    // Connects the socket and loads the list, then waits for both. An empty id means that the
    // conversation is not expected in the list, as for a channel the user has not joined; then
    // only the socket is waited for.
    void connectAndList(const QString& id)
    {
        rig_->bloc->add(ConnectMessenger{me_.userId});
        rig_->bloc->add(LoadConversations{});
        QTRY_VERIFY(rig_->source.isSocketConnected() && (id.isEmpty() || listed(id)));
    }

    // Builds the room in a fresh window and shows it. Theme and locale are attached to the host
    // before the screen exists, the parts are installed onto the finished screen, and the window
    // is shown last. A second call replaces the earlier room.
    void open(const QString& id, const std::optional<QString>& topicId = std::nullopt, const QVariantList& shared = {})
    {
        host_ = std::make_unique<QWidget>();
        host_->resize(820, 700);
        auto* column = new QVBoxLayout(host_.get());
        column->setContentsMargins(0, 0, 0, 0);
        ThemeController::attach(host_.get(), ThemeMode::Light);
        (new LocalizationScope(host_.get()))->setLocale(QStringLiteral("en"));
        ChatRoomController::Services room{*rig_->bloc, rig_->source, clock_};
        room.drafts = drafts_.get();
        // Lets the controller fetch the details of a channel that is not in the list;
        // subscribingAndUnsubscribing() opens a channel that way.
        room.fetchChannelFallbackIfNeeded = &fetchChannelFallbackIfNeeded;
        ChatRoomScreen::Services services{room};
        ChatRoomArgs args;
        args.id = id;
        args.topicId = topicId;
        args.sharedFiles = shared;
        screen_ = new ChatRoomScreen(args, services);
        ChatRoomParts::Services parts{rig_->repo};
        parts.drafts = drafts_.get();
        parts.secure = &rig_->secure;
        parts.senders = senders_.get();
        parts.polls = std::make_shared<DioPollApi>(*rig_->dio);
        parts.rooms = rooms_.get();
        // A copy: `co_return member_` would move the list out.
        parts.pickers.pickFiles = [this]() -> QCoro::Task<QStringList> { co_return QStringList(picked_); };
        // Pictures pasted from the clipboard are written below this folder, which
        // filesComeInByDropAndPaste() checks by the path of the pending file.
        parts.tempRoot = dir_.filePath(QStringLiteral("private"));
        parts_ = ChatRoomParts::install(*screen_, std::move(parts));
        // Records pushes and pops in place of real navigation, so leaving the room shows up as a
        // count while the widgets stay alive for further checks.
        Navigator::attach(host_.get(), &navigator_);
        column->addWidget(screen_);
        host_->show();
        // Drops are sent to the native window and helpers look for visible widgets only, so the
        // window has to be on screen before a test goes on.
        QVERIFY(QTest::qWaitForWindowExposed(host_.get()));
    }

    // Writes a file into files_ and returns its path. A name ending in .png gets a real 8 by 8 red
    // picture and `size` is ignored, which is why callers pass 0; any other name gets `size` bytes
    // of 'z'. The same name twice overwrites the file.
    QString makeFile(const QString& name, qint64 size)
    {
        const QString path = files_.filePath(name);
        QFile file(path);
        if (name.endsWith(QLatin1String(".png"))) {
            QImage image(8, 8, QImage::Format_RGB32);
            image.fill(Qt::red);
            image.save(path, "PNG");
            return path;
        }
        file.open(QIODevice::WriteOnly);
        file.write(QByteArray(int(size), 'z'));
        return path;
    }

    // The "message" events the client sent, in order.
    QList<QJsonObject> sentMessages()
    {
        QList<QJsonObject> out;
        for (const QJsonValue& entry : server_.journal({}, QStringLiteral("socket"))) {
            const QJsonObject o = entry.toObject();
            if (o.value("event").toString() == QLatin1String("message")) {
                const QJsonValue data = o.value("data");
                // The payload may be the bare object or an argument array with the object first;
                // both come out as the same object.
                out << (data.isArray() ? data.toArray().at(0) : data).toObject();
            }
        }
        return out;
    }

    // "METHOD path" of the upload requests, in order.
    QStringList uploadRequests()
    {
        QStringList out;
        for (const QJsonValue& entry : server_.journal()) {
            const QJsonObject o = entry.toObject();
            const QString path = o.value("path").toString();
            // The prefix takes in the single-request upload as well as the init, chunk and
            // complete steps and the DELETE of an upload given up.
            if (path.startsWith(QLatin1String("/messenger/files")))
                out << o.value("method").toString() + QLatin1Char(' ') + path;
        }
        return out;
    }

    // Saves a picture of the window for a human to look at, only when ZORVA_SHOTS_DIR is set.
    // Without it the 400 ms wait is skipped too, so ordinary runs lose no time.
    void shoot(const QString& name)
    {
        const QString dir = qEnvironmentVariable("ZORVA_SHOTS_DIR");
        if (dir.isEmpty())
            return;
        QDir().mkpath(dir);
        QTest::qWait(400);
        host_->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
    }

    // The pixels of the window under `w` whose every channel is below `below` (dark ink), and those
    // whose every channel is above `above` (light ink).
    std::pair<int, int> inkUnder(QWidget* w, int below = 70, int above = 200)
    {
        // Grabs the host and not `w` itself, so that the bubble painted behind a transparent label
        // is in the picture. `w` must therefore be a descendant of host_.
        const QImage image = host_->grab(QRect(w->mapTo(host_.get(), QPoint()), w->size())).toImage();
        int dark = 0, light = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // The largest channel below the limit means that all three are below it, and the
                // smallest above the limit means that all three are above. With the defaults (60,
                // 60, 80) is not dark, as 80 is not below 70, and (210, 220, 190) is not light, as
                // 190 is not above 200.
                dark += std::max({c.red(), c.green(), c.blue()}) < below;
                light += std::min({c.red(), c.green(), c.blue()}) > above;
            }
        return {dark, light};
    }

    // Returns the first visible match or null. Hidden ones are passed over because views that were
    // replaced or closed can linger in the tree until they are deleted. A default-constructed name
    // matches children of any name.
    template <class T> static T* shownChild(QWidget* parent, const QString& name)
    {
        for (T* w : parent->findChildren<T*>(name))
            if (w->isVisible())
                return w;
        return nullptr;
    }

    // Searches the whole window, so it may be called only while host_ exists. The result can be
    // deleted by later events; look it up again after a rebuild.
    template <class T> T* shown(const QString& name = {}) { return shownChild<T>(host_.get(), name); }

    // Picks the files of `picked_` through the attach menu's File item.
    void pickThroughMenu()
    {
        click(parts_->inputBar().attachButton());
        // The menu opens through the event loop, so its item is waited for before it is clicked.
        QTRY_VERIFY(shown<QWidget>(QStringLiteral("attachFile")));
        click(shown<QWidget>(QStringLiteral("attachFile")));
        // The picker is a coroutine and the files arrive later. The comparison is with the total
        // in the strip, so the strip must be empty beforehand.
        QTRY_COMPARE(int(parts_->attachments().pendingFiles().size()), int(picked_.size()));
    }

    // Drags `data` onto `on` and drops it there, through the shown window; whether the drag was
    // accepted.
    bool dropOn(QWidget* on, QMimeData* data)
    {
        // The events go to the native window and not to `on`, so Qt finds the widget under the
        // point by itself, and a child that covers `on` or refuses drops would show in the result.
        QWindow* window = host_->windowHandle();
        const QPointF at = on->mapTo(on->window(), on->rect().center());
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, data, Qt::LeftButton, {});
        QGuiApplication::sendEvent(window, &enter);
        // Read before the drop is sent, since the answer wanted is that to the drag. The drop
        // follows even when the drag was refused. `data` stays with the caller and must outlive
        // the call.
        const bool accepted = enter.isAccepted();
        QDropEvent dropped(at, Qt::CopyAction, data, Qt::LeftButton, {});
        QGuiApplication::sendEvent(window, &dropped);
        return accepted;
    }

    // Types into the real field and presses Return, the way a user sends. With an empty caption
    // nothing is typed and Return sends the pending files alone.
    void typeCaptionAndSend(const QString& caption)
    {
        QPlainTextEdit* field = parts_->inputBar().field();
        field->setFocus();
        QTest::keyClicks(field, caption);
        QTest::keyClick(field, Qt::Key_Return);
    }

private slots:
    // Runs once for the whole class. The box store gets its directory before the cache service is
    // initialised on it.
    void initTestCase()
    {
        QVERIFY2(server_.start(), qPrintable(server_.errorString()));
        boxes_.setDirectory(dir_.path());
        MessengerCacheService::init(boxes_);
    }

    void init()
    {
        // The reset waits for the sockets of the test before to close, which happens when
        // cleanup() destroys the rig; a rig kept alive would hold up the next test here.
        QVERIFY(server_.resetWhenSocketsClosed());
        me_ = server_.demo();
        rig_ = std::make_unique<MessengerRig>(server_.baseUrl().toString(), clock_, boxes_);
        rig_->signIn(me_.accessToken, me_.refreshToken);
        drafts_ = std::make_unique<MessageDraftService>(boxes_);
        drafts_->init();
        uploads_ = std::make_unique<ChunkedUploadService>(rig_->dio->rawClient(), clock_);
        // The factory makes a sender for a conversation and, where given, a topic. Its callbacks
        // reach uploads_ and rig_ through `this` when they run, not when they are made, so
        // cleanup() destroys the senders before either of those.
        senders_ = std::make_unique<AttachmentSenders>([this](QString id, std::optional<QString> topicId) {
            AttachmentSender::Setup setup;
            setup.conversationId = id;
            setup.topicId = topicId;
            setup.upload = [this](QString path, QString name, std::shared_ptr<CancelToken> cancel,
                                  std::function<void(double)> onProgress) {
                return uploads_->upload(path, name, cancel, onProgress);
            };
            // Finished uploads are handed to the bloc and not to the room's widgets, so the
            // message still goes out after the room has closed.
            setup.sink = [this](MessengerEvent event) { rig_->bloc->add(std::move(event)); };
            setup.publicWebBaseUrl = publicBase();
            return std::make_unique<AttachmentSender>(std::move(setup));
        });
        hub_ = std::make_unique<FakeMediaHub>(clock_);
        rooms_ = std::make_unique<FakeRoomClient>(*hub_);
        // picked_ and navigator_ are not rebuilt for each test, so what the last test left in them
        // is cleared by hand.
        picked_.clear();
        navigator_.pushed.clear();
        navigator_.pops = 0;
    }

    // Tears down in order of use: the widgets first, as they refer to all the services, then the
    // senders that call uploads_ and rig_, the upload service that works on the rig's client, the
    // room client before the hub it was built on, and the rig last.
    void cleanup()
    {
        host_.reset();
        senders_.reset();
        uploads_.reset();
        rooms_.reset();
        hub_.reset();
        drafts_.reset();
        rig_.reset();
    }

    // Three files with a caption: uploaded strictly in turn (the large one in parts), one message
    // each, the caption on the first only, every address on the public host and fetchable as the
    // plain downloader fetches it.
    void filesGoUpInTurnOneMessageEach()
    {
        const QString c = seedConversation({{"participantIds", QJsonArray{me_.userId, "u-ann"}}});
        seed({{"contacts", QJsonArray{QJsonArray{me_.userId, "u-ann"}}}});
        connectAndList(c);
        // 6 * 1024 * 1024 is 6,291,456 bytes, enough for the upload to go by init, two chunks and
        // complete, while the picture and the 2000-byte document each take a single POST.
        picked_ = {makeFile("a.png", 0), makeFile("b.pdf", 2000), makeFile("c.mov", 6 * 1024 * 1024)};
        open(c);
        pickThroughMenu();
        QCOMPARE(parts_->attachments().strip()->headerText(), QStringLiteral("3 files"));
        // Cleared after the files are picked and before the send, so the exact list of requests
        // below holds the send and nothing earlier.
        server_.clearJournal();
        typeCaptionAndSend(QStringLiteral("cap"));
        // Checked without waiting: the field and the strip are emptied as part of the key press,
        // long before the uploads end.
        QCOMPARE(parts_->composer().text(), QString());
        QVERIFY(!parts_->attachments().hasPending());
        QTRY_COMPARE_WITH_TIMEOUT(sentMessages().size(), 3, kUploadWaitMs);
        // The order of the whole list is the proof that uploads do not overlap: the init of the
        // third file comes only after both single uploads.
        QCOMPARE(uploadRequests(),
                 (QStringList{"POST /messenger/files", "POST /messenger/files", "POST /messenger/files/init",
                              "POST /messenger/files/chunk", "POST /messenger/files/chunk",
                              "POST /messenger/files/complete"}));
        const QList<QJsonObject> sent = sentMessages();
        QCOMPARE(sent[0].value("content").toString(), QStringLiteral("cap"));
        QCOMPARE(sent[0].value("fileType").toString(), QStringLiteral("image"));
        // Without a caption of its own a document carries its file name as content, while the
        // video two lines on carries nothing.
        QCOMPARE(sent[1].value("content").toString(), QStringLiteral("b.pdf"));
        QCOMPARE(sent[1].value("fileType").toString(), QStringLiteral("document"));
        QCOMPARE(sent[2].value("content").toString(), QString());
        QCOMPARE(sent[2].value("fileType").toString(), QStringLiteral("video"));
        PlainDownloader downloader;
        for (const QJsonObject& message : sent) {
            const QUrl url(message.value("fileUrl").toString());
            QCOMPARE(url.scheme() + "://" + url.host(), publicBase().section(':', 0, 1));
            QCOMPARE(url.port(), int(server_.port()));
            QVERIFY(!message.contains("topicId") || message.value("topicId").isNull());
        }
        // waitFor runs the event loop until the download is done, so the coroutine can be used
        // from a plain test function.
        const QByteArray pdf = QCoro::waitFor(downloader.get(QUrl(sent[1].value("fileUrl").toString())));
        QCOMPARE(pdf.size(), 2000);
        QVERIFY(!shown<UploadRow>());
        QCOMPARE(drafts_->getDraft(me_.userId, c), std::nullopt);
    }

    // The cancel cross during the large file's parts: its upload is given up on the server, no
    // message and no bar.
    void cancellingAnUploadIsSilent()
    {
        const QString c = seedConversation({{"participantIds", QJsonArray{me_.userId, "u-ann"}}});
        seed({{"contacts", QJsonArray{QJsonArray{me_.userId, "u-ann"}}}});
        connectAndList(c);
        picked_ = {makeFile("c.mov", 6 * 1024 * 1024)};
        open(c);
        pickThroughMenu();
        // Slows the answer to each chunk so that the click on the cross lands while the parts are
        // still under way.
        server_.delay("/messenger/files/chunk", 1500);
        server_.clearJournal();
        typeCaptionAndSend(QString());
        QTRY_VERIFY(shown<UploadRow>());
        // Once a chunk has been journaled the init step has been answered, so there is an upload
        // on the server to give up and a DELETE to look for.
        QTRY_VERIFY(uploadRequests().contains("POST /messenger/files/chunk"));
        click(shown<GlyphButton>(QStringLiteral("uploadCancel")));
        QVERIFY(!shown<UploadRow>());
        // The lambda is called inside the macro's expression, so each poll runs it again and reads
        // a fresh journal. A value worked out before the macro would never change.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (const QString& r : uploadRequests())
                    if (r.startsWith("DELETE /messenger/files/"))
                        return true;
                return false;
            }(),
            kUploadWaitMs);
        QVERIFY(!uploadRequests().contains("POST /messenger/files/complete"));
        // That nothing arrives cannot be polled for, so a short fixed wait gives a stray message
        // time to show up before the count is read.
        QTest::qWait(200);
        QCOMPARE(sentMessages().size(), 0);
        QVERIFY(!TransientBar::current(screen_));
    }

    // A send is committed: the room closing mid-upload does not stop it, and it goes once.
    void closingTheRoomStillSendsOnce()
    {
        const QString c = seedConversation({{"participantIds", QJsonArray{me_.userId, "u-ann"}}});
        seed({{"contacts", QJsonArray{QJsonArray{me_.userId, "u-ann"}}}});
        connectAndList(c);
        picked_ = {makeFile("a.png", 0)};
        open(c);
        pickThroughMenu();
        // Holds back the answer so that the upload is still in flight when the room is destroyed a
        // few lines on.
        server_.delay("/messenger/files", 800);
        server_.clearJournal();
        typeCaptionAndSend(QStringLiteral("later"));
        // Closing before the first request would test a send that had not started uploading, so
        // the request is waited for first.
        QTRY_VERIFY(!uploadRequests().isEmpty());
        host_.reset();
        QTRY_COMPARE_WITH_TIMEOUT(sentMessages().size(), 1, kUploadWaitMs);
        QCOMPARE(sentMessages()[0].value("content").toString(), QStringLiteral("later"));
        // Opening the same conversation again must neither bring the file back to the strip nor
        // send it a second time.
        open(c);
        QVERIFY(!parts_->attachments().hasPending());
        QTest::qWait(300);
        QCOMPARE(sentMessages().size(), 1);
    }

    // A failed upload loses nothing: the file comes back to the strip with its caption, the bar
    // names the server's status, and the next file still goes.
    void failedUploadReturnsToTheStrip()
    {
        const QString c = seedConversation({{"participantIds", QJsonArray{me_.userId, "u-ann"}}});
        seed({{"contacts", QJsonArray{QJsonArray{me_.userId, "u-ann"}}}});
        connectAndList(c);
        picked_ = {makeFile("a.png", 0), makeFile("b.pdf", 100)};
        open(c);
        pickThroughMenu();
        // The scripted failure meets the first upload, a.png, which also carries the caption. The
        // upload of b.pdf after it is answered normally.
        server_.scriptAnswer("/messenger/files", 500, QJsonObject{{"message", "boom"}}, 1, "POST");
        typeCaptionAndSend(QStringLiteral("cap"));
        QTRY_COMPARE_WITH_TIMEOUT(sentMessages().size(), 1, kUploadWaitMs);
        // The caption belonged to a.png and is not passed on, so b.pdf goes out with its own file
        // name as content.
        QCOMPARE(sentMessages()[0].value("content").toString(), QStringLiteral("b.pdf"));
        QTRY_VERIFY(TransientBar::current(screen_));
        QCOMPARE(TransientBar::current(screen_)->text(), QStringLiteral("Server error (500). Try again later."));
        QCOMPARE(int(parts_->attachments().pendingFiles().size()), 1);
        QCOMPARE(parts_->attachments().pendingFiles()[0].name, QStringLiteral("a.png"));
        QCOMPARE(parts_->composer().text(), QStringLiteral("cap"));
    }

    // Shared files go at once and without the stored draft, which stays in the composer.
    void sharedFilesKeepTheDraft()
    {
        const QString c = seedConversation({{"participantIds", QJsonArray{me_.userId, "u-ann"}}});
        seed({{"contacts", QJsonArray{QJsonArray{me_.userId, "u-ann"}}}});
        connectAndList(c);
        // Saved before the room is opened, since the composer takes up the stored draft on
        // opening.
        drafts_->saveDraft(me_.userId, c, QStringLiteral("draft text"));
        const QString file = makeFile("a.png", 0);
        open(c, std::nullopt, QVariantList{QUrl::fromLocalFile(file).toString()});
        // No key is pressed in this test: opening the room with shared files is enough to send
        // them.
        QTRY_COMPARE_WITH_TIMEOUT(sentMessages().size(), 1, kUploadWaitMs);
        QCOMPARE(sentMessages()[0].value("content").toString(), QString());
        QCOMPARE(sentMessages()[0].value("fileName").toString(), QStringLiteral("a.png"));
        QCOMPARE(parts_->composer().text(), QStringLiteral("draft text"));
    }

    // Files come in the desktop's ways, through Qt's own events on the shown window: dropped on the
    // room or on the field, a picture or copied files pasted into the field; text stays text, and
    // a folder or a web address is no file.
    void filesComeInByDropAndPaste()
    {
        const QString c = seedConversation({{"participantIds", QJsonArray{me_.userId, "u-ann"}}});
        seed({{"contacts", QJsonArray{QJsonArray{me_.userId, "u-ann"}}}});
        connectAndList(c);
        open(c);
        // Both files are made up front because b.pdf is used twice, dropped first and pasted as a
        // copied file later.
        const QString pdf = makeFile("b.pdf", 100);
        const QString png = makeFile("a.png", 0);
        const auto drop = [this](QWidget* on, QMimeData* data) { return dropOn(on, data); };

        // The folder is named on the error bar.
        QMimeData onList;
        // One regular file, one folder and one web address in a single drag. One usable entry is
        // enough for the drag to be accepted; the folder is reported and the web address adds
        // nothing to the strip.
        onList.setUrls(
            {QUrl::fromLocalFile(pdf), QUrl::fromLocalFile(files_.path()), QUrl("https://example.org/x.png")});
        QVERIFY(drop(screen_->listView().viewport(), &onList));
        QTRY_COMPARE(int(parts_->attachments().pendingFiles().size()), 1);
        QCOMPARE(parts_->attachments().pendingFiles()[0].name, QStringLiteral("b.pdf"));
        QVERIFY(TransientBar::current(screen_));
        QVERIFY(TransientBar::current(screen_)->text().endsWith(
            " is not a regular file: folders, pipes and devices cannot be opened here."));

        QMimeData webOnly;
        webOnly.setUrls({QUrl("https://example.org/x.png")});
        // With nothing local in it, the drag is already refused on entering.
        QVERIFY(!drop(screen_->listView().viewport(), &webOnly));

        QPlainTextEdit* field = parts_->inputBar().field();
        QMimeData onField;
        onField.setUrls({QUrl::fromLocalFile(png)});
        QVERIFY(drop(field, &onField));
        QTRY_COMPARE(int(parts_->attachments().pendingFiles().size()), 2);
        QCOMPARE(parts_->attachments().pendingFiles()[1].mediaKind, std::optional<QString>("image"));
        // The drop must not leave the file's address in the field as text, which a plain text
        // field would do by itself.
        QCOMPARE(field->toPlainText(), QString());

        field->setFocus();
        // On the heap, unlike the data of the drops above, because the clipboard takes ownership
        // of what setMimeData() is given.
        auto* text = new QMimeData;
        text->setText(QStringLiteral("just words"));
        QGuiApplication::clipboard()->setMimeData(text);
        QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(field->toPlainText(), QStringLiteral("just words"));
        QCOMPARE(int(parts_->attachments().pendingFiles().size()), 2);
        // Empties the field so that the later checks for an empty field speak about their own
        // paste only.
        field->clear();

        auto* picture = new QMimeData;
        QImage shot(20, 10, QImage::Format_RGB32);
        shot.fill(Qt::blue);
        picture->setImageData(shot);
        QGuiApplication::clipboard()->setMimeData(picture);
        QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
        // Compared at once and not polled: a pasted picture is pending by the time the key press
        // returns.
        QCOMPARE(int(parts_->attachments().pendingFiles().size()), 3);
        const PendingFile pasted = parts_->attachments().pendingFiles()[2];
        // The name is stamped from the fake clock, which stands still between the paste and this
        // line, so the exact name can be foretold.
        QCOMPARE(pasted.name, QStringLiteral("pasted_%1.png").arg(clock_.now().millisecondsSinceEpoch()));
        QVERIFY(pasted.path.startsWith(dir_.filePath(QStringLiteral("private")) + "/"));
        QCOMPARE(QImage(pasted.path).size(), QSize(20, 10));
        QCOMPARE(field->toPlainText(), QString());

        auto* copied = new QMimeData;
        copied->setUrls({QUrl::fromLocalFile(pdf)});
        // Copied files often carry their path as text too. The files win: the strip grows and the
        // field stays empty, even though b.pdf is already pending from the first drop.
        copied->setText(pdf);
        QGuiApplication::clipboard()->setMimeData(copied);
        QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
        QTRY_COMPARE(int(parts_->attachments().pendingFiles().size()), 4);
        QCOMPARE(field->toPlainText(), QString());

        server_.clearJournal();
        typeCaptionAndSend(QString());
        QTRY_COMPARE_WITH_TIMEOUT(sentMessages().size(), 4, kUploadWaitMs);
        // Messages keep the order of the strip, so index 2 is the pasted picture, after b.pdf and
        // a.png.
        QCOMPARE(sentMessages()[2].value("fileName").toString(), pasted.name);
        QCOMPARE(sentMessages()[2].value("fileType").toString(), QStringLiteral("image"));
    }

    // What another program may drop as a file: only regular files come in, the rest are named on
    // the error bar, and nothing is read from a FIFO or a device (a read would hold the room).
    void onlyRegularFilesComeIn_data()
    {
        QTest::addColumn<QString>("name");
        // An empty refusal marks the row whose file is to be accepted.
        QTest::addColumn<QString>("refusal");
        const QString notRegular =
            QStringLiteral(" is not a regular file: folders, pipes and devices cannot be opened here.");
        // The characters around the name are Unicode's first strong isolate and pop directional
        // isolate. They keep a name in a right-to-left script from reordering the sentence around
        // it.
        QTest::newRow("fifo") << "fifo.png"
                              << "\u2068fifo.png\u2069" + notRegular;
        // Only the last part of the path is named on the bar, so "/dev/zero" reads "zero".
        QTest::newRow("/dev/zero") << "/dev/zero"
                                   << "\u2068zero\u2069" + notRegular;
        QTest::newRow("folder") << "folder.png"
                                << "\u2068folder.png\u2069" + notRegular;
        // A sparse file claims its length without filling the disk. It is a regular file, so its
        // size alone must not keep it out of the strip.
        QTest::newRow("4 GB sparse picture") << "huge.png" << QString();
    }
    void onlyRegularFilesComeIn()
    {
        QFETCH(QString, name);
        QFETCH(QString, refusal);
        const QString c = seedConversation({{"participantIds", QJsonArray{me_.userId, "u-ann"}}});
        seed({{"contacts", QJsonArray{QJsonArray{me_.userId, "u-ann"}}}});
        connectAndList(c);
        QTemporaryDir handed;
        QVERIFY(testing::plantIrregularFiles(QDir(handed.path())));
        open(c);
        QMimeData data;
        // A name with a leading slash is a real path of the system; the others are looked up in
        // the folder planted for this row.
        data.setUrls({QUrl::fromLocalFile(name.startsWith('/') ? name : handed.filePath(name))});
        // The drag is accepted in all rows, the refused ones included: the kind of file is judged
        // after the drop, and the user then learns the reason from the bar.
        QVERIFY(dropOn(screen_->listView().viewport(), &data));
        if (refusal.isEmpty()) {
            QTRY_COMPARE(int(parts_->attachments().pendingFiles().size()), 1);
            QCOMPARE(parts_->attachments().pendingFiles()[0].mediaKind, std::optional<QString>("image"));
            QVERIFY(shown<PendingStrip>());
            return;
        }
        QTRY_VERIFY(TransientBar::current(screen_));
        QCOMPARE(TransientBar::current(screen_)->text(), refusal);
        QVERIFY(parts_->attachments().pendingFiles().empty());
    }

    // A contact card is the exact body, without the topic even inside one; the reply stays set.
    void contactCardIsSentAsItStands()
    {
        QCOMPARE(server_.request("POST", "/__test__/users", {{"id", "u1"}, {"firstName", "Анна"}}).status, 200);
        // Besides the group, the contact shares a direct conversation with the user. The picker
        // must still list that person once, which the row count of 1 checks.
        seedConversation({{"participantIds", QJsonArray{me_.userId, "u1"}}});
        const QString group = seedConversation({{"type", "GROUP"},
                                                {"name", "Team"},
                                                {"topicsEnabled", true},
                                                {"members", QJsonObject{{me_.userId, "OWNER"}, {"u1", "MEMBER"}}}});
        connectAndList(group);
        open(group, QStringLiteral("t1"));
        click(parts_->inputBar().attachButton());
        QTRY_VERIFY(shown<QWidget>(QStringLiteral("attachContact")));
        click(shown<QWidget>(QStringLiteral("attachContact")));
        QTRY_VERIFY(shown<ContactPickerView>());
        ContactPickerView* picker = shown<ContactPickerView>();
        QCOMPARE(picker->model().rowCount(), 1);
        QCOMPARE(picker->model().nameAt(0), QStringLiteral("Анна"));
        picker->pick(0);
        QTRY_COMPARE(sentMessages().size(), 1);
        const QJsonObject sent = sentMessages()[0];
        // Compared as text, not as parsed JSON, so key order and the unescaped Cyrillic name count
        // as well. A QJsonObject would sort its keys and write "avatar" first.
        QCOMPARE(sent.value("content").toString(),
                 QStringLiteral(R"([CONTACT]{"name":"Анна","userId":"u1","avatar":""})"));
        QVERIFY(!sent.contains("topicId") || sent.value("topicId").isNull());
        QTRY_VERIFY(!shown<ContactPickerView>());
    }

    // A poll: the sheet keeps blank options out, the server's "[POLL]" message gets a live view,
    // and a vote moves the bars and the border.
    void pollIsCreatedLoadedAndVoted()
    {
        const QString c = seedConversation({{"type", "GROUP"},
                                            {"name", "Team"},
                                            {"members", QJsonObject{{me_.userId, "OWNER"}, {"u-ann", "MEMBER"}}}});
        connectAndList(c);
        open(c);
        // A window as short as the smallest the app allows: the sheet with three options still fits.
        host_->resize(820, 600);
        parts_->showCreatePoll();
        QTRY_VERIFY(shown<PollCreateSheet>());
        PollCreateSheet* sheet = shown<PollCreateSheet>();
        // The sheet starts with two options, and neither can be removed; with a third one added,
        // canRemove(0) turns true.
        QVERIFY(!sheet->canRemove(0));
        sheet->create();  // a blank question: nothing happens
        QVERIFY(shown<PollCreateSheet>());
        sheet->questionField()->setText(QStringLiteral("Lunch?"));
        // The sheet has risen when the user adds an option.
        QTest::qWait(ModalOverlay::kAnimationMs + 200);
        sheet->addOption();
        QVERIFY(sheet->canRemove(0));
        // The sheet grows upwards from the window's bottom edge: Create stays in sight, not scrolled
        // out of the sheet.
        QWidget* create = sheet->findChild<LoadingButton*>(QStringLiteral("pollCreate"));
        QWidget* viewport =
            qobject_cast<QScrollArea*>(host_->findChild<QWidget*>(QStringLiteral("sheetScroll")))->viewport();
        // The button's rectangle is mapped into the scroll area's viewport and must lie wholly
        // inside it, so a button that is half cut off fails too.
        QTRY_VERIFY(viewport->rect().contains(QRect(create->mapTo(viewport, QPoint()), create->size())));
        // A loaded machine can hold back the rise's last step past the wait above.
        QTRY_VERIFY(create->mapTo(host_.get(), QPoint(0, create->height())).y() <= host_->height());
        shoot(QStringLiteral("poll_sheet_three_options"));
        const QList<AppTextField*> fields = sheet->optionFields();
        fields[0]->setText(QStringLiteral("A"));
        // A single space counts as blank, so of the three options only "A" and "B" reach the
        // server.
        fields[1]->setText(QStringLiteral(" "));
        fields[2]->setText(QStringLiteral("B"));
        server_.clearJournal();
        click(sheet->findChild<LoadingButton*>(QStringLiteral("pollCreate")));
        QTRY_COMPARE(server_.journal("/messenger/conversations/" + c + "/poll").size(), 1);
        const QJsonObject body =
            server_.journal("/messenger/conversations/" + c + "/poll").at(0).toObject().value("body").toObject();
        QCOMPARE(body.value("options").toArray(), (QJsonArray{"A", "B"}));
        QVERIFY(!body.contains("topicId"));
        QTRY_VERIFY(!shown<PollCreateSheet>());

        PollWidget* poll = nullptr;
        // The assignment sits inside the polled condition, so the pointer is looked up anew at
        // each try, and poll() is asked only when a view was found. The view is on screen before
        // its poll has loaded.
        QTRY_VERIFY_WITH_TIMEOUT((poll = shown<PollWidget>()) && poll->poll(), 10000);
        QCOMPARE(int(poll->optionRows().size()), 2);
        QCOMPARE(poll->footerText(), QStringLiteral("0 votes"));
        click(poll->optionRows()[0]);
        // The rows are rebuilt after a vote, so the size is checked first: the && keeps index 0
        // from being read while the list is empty.
        QTRY_VERIFY(poll->optionRows().size() == 2 && poll->optionRows()[0]->isMine());
        QCOMPARE(poll->footerText(), QStringLiteral("1 vote"));
        // With the only vote on it the bar is full: 0.6 of the 820-pixel window is 492, or the
        // row's own width where that is smaller.
        QCOMPARE(poll->optionRows()[0]->barWidth(),
                 std::min(0.6 * host_->width(), double(poll->optionRows()[0]->width())));
        // Tapping the other option moves the vote and does not add a second one, so the first bar
        // falls back to zero.
        click(poll->optionRows()[1]);
        QTRY_VERIFY(poll->optionRows().size() == 2 && poll->optionRows()[1]->isMine());
        QVERIFY(!poll->optionRows()[0]->isMine());
        QCOMPARE(poll->optionRows()[0]->barWidth(), 0.0);
        // On the own dark-blue bubble of the light theme the question and the count read in white:
        // no dark ink under them, and the question's white shows. A vote rebuilds the view: the
        // labels it replaced linger hidden until deleted, the new ones show an event later, and the
        // list settles the grown row after that; the ink is read once both labels are in sight.
        QLabel* footer = nullptr;
        QLabel* question = nullptr;
        const auto inSight = [](QLabel* label) { return label && label->visibleRegion().contains(label->rect()); };
        QTRY_VERIFY(inSight(footer = shownChild<QLabel>(poll, QStringLiteral("pollFooter")))
                    && inSight(question = shownChild<QLabel>(poll, QStringLiteral("pollQuestionText"))));
        QCOMPARE(inkUnder(footer).first, 0);
        const auto [dark, light] = inkUnder(question);
        QCOMPARE(dark, 0);
        QVERIFY(light > 0);
        shoot(QStringLiteral("poll_own_light"));
    }

    // A poll made in a topic lands in that topic, and another member's vote moves the counts of the
    // open view without a tap here.
    void pollInATopicFollowsOthersVotes()
    {
        // A second user with a token of their own, so that a vote can be cast that the open room
        // did not make.
        const DevServer::Tokens ann = server_.mintTokens({}, {{"firstName", "Ann"}});
        const QString c = seedConversation({{"type", "GROUP"},
                                            {"name", "Team"},
                                            {"topicsEnabled", true},
                                            {"members", QJsonObject{{me_.userId, "OWNER"}, {ann.userId, "MEMBER"}}}});
        connectAndList(c);
        open(c, QStringLiteral("t-plans"));
        parts_->showCreatePoll();
        QTRY_VERIFY(shown<PollCreateSheet>());
        PollCreateSheet* sheet = shown<PollCreateSheet>();
        sheet->questionField()->setText(QStringLiteral("Where?"));
        sheet->optionFields()[0]->setText(QStringLiteral("Here"));
        sheet->optionFields()[1]->setText(QStringLiteral("There"));
        server_.clearJournal();
        sheet->create();
        QTRY_COMPARE(server_.journal("/messenger/conversations/" + c + "/poll").size(), 1);
        QCOMPARE(server_.journal("/messenger/conversations/" + c + "/poll")
                     .at(0)
                     .toObject()
                     .value("body")
                     .toObject()
                     .value("topicId"),
                 QJsonValue("t-plans"));

        PollWidget* poll = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((poll = shown<PollWidget>()) && poll->poll(), 10000);
        // The poll's message must appear in the topic once and not twice, although this client
        // both created it and hears of it from the server.
        QCOMPARE(screen_->model().messageCount(), 1);
        QCOMPARE(poll->footerText(), QStringLiteral("0 votes"));
        // A vote is addressed by the option's id alone; index 1 is "There".
        const QString option = poll->poll()->options.at(1).id;
        // Sent with Ann's token past the client under test, so the count can change only through
        // what the server tells the open view.
        QCOMPARE(server_
                     .request("POST", "/messenger/polls/" + option + "/vote", {},
                              {{"Authorization", "Bearer " + ann.accessToken.toUtf8()}})
                     .status,
                 200);
        QTRY_COMPARE_WITH_TIMEOUT(poll->footerText(), QStringLiteral("1 vote"), 10000);
        QCOMPARE(poll->optionRows().size(), 2);
        QCOMPARE(poll->optionRows()[1]->option().voterIds, QStringList{ann.userId});
        QVERIFY(!poll->optionRows()[1]->isMine());
    }

    // A poll that cannot be loaded says so, for as long as the view lives.
    void unloadablePollIsUnavailable()
    {
        const QString c = seedConversation({{"participantIds", QJsonArray{me_.userId, "u-ann"}}});
        // The message is planted directly with the "[POLL]" mark but with no poll behind it, so
        // loading must fail.
        seed({{"contacts", QJsonArray{QJsonArray{me_.userId, "u-ann"}}},
              {"messages",
               QJsonArray{QJsonObject{{"conversationId", c}, {"senderId", "u-ann"}, {"content", "[POLL]Gone?"}}}}});
        connectAndList(c);
        open(c);
        PollWidget* poll = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((poll = shown<PollWidget>()) && !poll->isLoading(), 10000);
        QVERIFY(!poll->poll());
        QVERIFY(poll->findChild<QLabel*>(QStringLiteral("pollUnavailable")));
        // The failed view still counts as live in the pool, so it is kept and not built again as a
        // fresh loading one.
        QCOMPARE(parts_->livePool().liveCount(), 1);
    }

    void channelBarFollowsTheRole_data()
    {
        QTest::addColumn<QString>("role");  // empty: not a member
        QTest::addColumn<int>("line");
        QTest::addColumn<int>("bar");
        // The enums travel through the data table as plain ints, which need no metatype
        // registration. A bar of -1 means that the row has an input bar and the channel bar is not
        // looked at.
        const int input = int(ChatRoomScreen::BottomLine::InputBar);
        const int channel = int(ChatRoomScreen::BottomLine::Channel);
        QTest::newRow("owner") << "OWNER" << input << -1;
        QTest::newRow("admin") << "ADMIN" << input << -1;
        QTest::newRow("subscriber") << "SUBSCRIBER" << channel << int(ChannelComposer::Bar::Subscribed);
        QTest::newRow("stranger") << "" << channel << int(ChannelComposer::Bar::Subscribe);
    }
    void channelBarFollowsTheRole()
    {
        QFETCH(QString, role);
        QFETCH(int, line);
        QFETCH(int, bar);
        // Another user owns the channel unless the row is "owner". For the stranger this set stays
        // as it is, so the signed-in user is in none of it.
        QJsonObject members{{"u-owner", "OWNER"}};
        if (!role.isEmpty() && role != QLatin1String("OWNER"))
            members.insert(me_.userId, role);
        // Replaces the whole set, so the channel keeps exactly one owner.
        if (role == QLatin1String("OWNER"))
            members = QJsonObject{{me_.userId, "OWNER"}};
        const QString c = seedConversation({{"type", "CHANNEL"}, {"name", "News"}, {"members", members}});
        // A stranger's channel never enters the list, so waiting for its id would run into the
        // timeout.
        connectAndList(role.isEmpty() ? QString() : c);
        open(c);
        // Polled, because for a stranger the bottom line is known only after the channel's details
        // have been fetched.
        QTRY_COMPARE(int(screen_->bottomLine()), line);
        if (bar >= 0)
            QCOMPARE(int(parts_->channelComposer().bar()), bar);
    }

    // A channel outside the list is opened from its details; subscribing turns the bar, and
    // unsubscribing (after a yes) leaves the room.
    void subscribingAndUnsubscribing()
    {
        const QString c =
            seedConversation({{"type", "CHANNEL"}, {"name", "News"}, {"members", QJsonObject{{"u-owner", "OWNER"}}}});
        connectAndList({});
        open(c);
        // The channel is not in the list, so the controller has to have fetched its details before
        // the bar can offer a subscription.
        QTRY_VERIFY(screen_->controller().channelFallback());
        QCOMPARE(parts_->channelComposer().bar(), ChannelComposer::Bar::Subscribe);
        click(parts_->channelComposer().subscribeButton());
        QTRY_COMPARE(parts_->channelComposer().bar(), ChannelComposer::Bar::Subscribed);
        QVERIFY(listed(c));
        click(parts_->channelComposer().unsubscribeButton());
        ConfirmationDialog* dialog = nullptr;
        // The inner parentheses mark the assignment as intended; the dialog is looked up again at
        // each poll until it is visible.
        QTRY_VERIFY((dialog = shown<ConfirmationDialog>()));
        dialog->confirm();
        // Exactly one pop: leaving by unsubscribing must not pop a second time when the channel
        // then drops out of the list.
        QTRY_COMPARE(navigator_.pops, 1);
        QTRY_VERIFY(!listed(c));
    }

    // The server's invitation opens the sheet; it joins as a listener only and leaves on close.
    void listenInJoinsAndLeaves()
    {
        const QString c = seedConversation({{"participantIds", QJsonArray{me_.userId, "u-ann"}}});
        seed({{"contacts", QJsonArray{QJsonArray{me_.userId, "u-ann"}}}});
        connectAndList(c);
        open(c);
        // Puts another participant into the call first. It does not count among
        // connectedClients(), which is 1 below for the sheet alone.
        hub_->joinPuppet(QStringLiteral("call-1"), QStringLiteral("agent"));
        server_.emitEvent(QStringLiteral("outbound_listen"),
                          QJsonObject{{"businessName", "Pizza Co"},
                                      {"token", FakeMediaHub::mintToken("call-1", me_.userId)},
                                      {"wsUrl", "wss://media.test"}},
                          me_.userId);
        OutboundListenSheet* sheet = nullptr;
        QTRY_VERIFY((sheet = shown<OutboundListenSheet>()));
        QTRY_COMPARE(sheet->view(), OutboundListenSheet::View::Connected);
        QCOMPARE(hub_->connects().size(), size_t(1));
        QVERIFY(hub_->connects()[0].connectOptions.autoSubscribe);
        QCOMPARE(hub_->connects()[0].url, QStringLiteral("wss://media.test"));
        QCOMPARE(hub_->connectedClients(), 1);
        // The sheet cannot be dismissed by a tap beside it, so the way out used here is the button
        // that also leaves the call.
        QVERIFY(!BottomSheet::of(sheet)->options().dismissible);
        click(sheet->disconnectButton());
        QTRY_COMPARE(hub_->connectedClients(), 0);
        QTRY_VERIFY(!shown<OutboundListenSheet>());
    }

    // Closed while still joining: the room is left the moment the join completes.
    void listenInClosedWhileConnecting()
    {
        const QString c = seedConversation({{"participantIds", QJsonArray{me_.userId, "u-ann"}}});
        seed({{"contacts", QJsonArray{QJsonArray{me_.userId, "u-ann"}}}});
        connectAndList(c);
        open(c);
        // The latency runs on the fake clock, so the join hangs until the test advances the time.
        // That makes the Connecting view certain and not a matter of speed.
        hub_->setLatency(500ms);
        server_.emitEvent(QStringLiteral("outbound_listen"),
                          QJsonObject{{"businessName", ""},
                                      {"token", FakeMediaHub::mintToken("call-2", me_.userId)},
                                      {"wsUrl", "wss://media.test"}},
                          me_.userId);
        OutboundListenSheet* sheet = nullptr;
        QTRY_VERIFY((sheet = shown<OutboundListenSheet>()));
        QCOMPARE(sheet->view(), OutboundListenSheet::View::Connecting);
        click(sheet->disconnectButton());
        QTRY_VERIFY(!shown<OutboundListenSheet>());
        clock_.advance(500ms);  // the join completes behind the closed sheet
        // For a moment the client really is in the call although the sheet is gone. Leaving takes
        // another 500 ms of fake time, hence the second advance.
        QTRY_COMPARE(hub_->connectedClients(), 1);
        clock_.advance(500ms);  // and is left at once
        QTRY_COMPARE(hub_->connectedClients(), 0);
        QCOMPARE(hub_->connects().size(), size_t(1));
        QVERIFY(hub_->participants(QStringLiteral("call-2")).isEmpty());
    }

    // A refused join shows the failed view with the reason; the access token is in no log line,
    // even when the reason repeats it.
    void listenInFailureKeepsTheTokenOutOfTheLog()
    {
        const QString c = seedConversation({{"participantIds", QJsonArray{me_.userId, "u-ann"}}});
        seed({{"contacts", QJsonArray{QJsonArray{me_.userId, "u-ann"}}}});
        connectAndList(c);
        open(c);
        const QString token = FakeMediaHub::mintToken("call-3", me_.userId);
        // The refusal repeats the token on purpose, so that both the text on the sheet and the log
        // line are tested with the secret in them.
        hub_->failNext(FakeMediaHub::Operation::Connect, "refused " + token);
        // Static because the handler must convert to a plain function pointer and so cannot
        // capture. It outlives the test function and is therefore cleared before use.
        static QStringList lines;
        lines.clear();
        const QtMessageHandler previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext&, const QString& message) { lines << message; });
        server_.emitEvent(QStringLiteral("outbound_listen"),
                          QJsonObject{{"businessName", "Pizza Co"}, {"token", token}, {"wsUrl", "wss://media.test"}},
                          me_.userId);
        OutboundListenSheet* sheet = nullptr;
        QTRY_VERIFY((sheet = shown<OutboundListenSheet>()) && sheet->view() == OutboundListenSheet::View::Failed);
        // Gives the messages back to the handler that was there before; `lines` holds what was
        // logged up to the failed view.
        qInstallMessageHandler(previous);
        QVERIFY(sheet->error()->startsWith(QStringLiteral("refused")));
        QVERIFY(!sheet->error()->contains(token));
        // Shows that the error line was really caught. Without it, the search for the token below
        // would also pass on an empty log.
        QVERIFY(!lines.filter(QStringLiteral("[ListenSheet] connect error")).isEmpty());
        QVERIFY(lines.filter(token).isEmpty());
    }

    // Without a token or an address, nothing opens.
    void listenInNeedsTokenAndAddress()
    {
        const QString c = seedConversation({{"participantIds", QJsonArray{me_.userId, "u-ann"}}});
        seed({{"contacts", QJsonArray{QJsonArray{me_.userId, "u-ann"}}}});
        connectAndList(c);
        open(c);
        // The event carries an address but no token.
        server_.emitEvent(QStringLiteral("outbound_listen"), QJsonObject{{"businessName", "X"}, {"wsUrl", "wss://m"}},
                          me_.userId);
        // The sheet's absence can only be judged after giving the event time to arrive, hence a
        // fixed wait and no polling.
        QTest::qWait(300);
        QVERIFY(!shown<OutboundListenSheet>());
        QCOMPARE(hub_->connects().size(), size_t(0));
    }
};

// Supplies main() with a QApplication and runs the private slots. The class is declared in a
// source file and not a header, so its moc output has to be included below it.
QTEST_MAIN(ChatRoomAttachmentsTest)
#include "chat_room_attachments_test.moc"
