/*
 * Exercises the desktop plugins through their public interfaces. Each test that gets past its
 * skips builds a registry of its own with `registryWith`, so plugin state does not carry over from
 * one to the next; tests that need a window put a `TestWindow` on top, which gives the registry
 * its view and offers it the window's events. What depends on the machine, such as a tray or a
 * microphone, is asked first, and the test skips where its premise does not hold. `runPluginsTest`
 * hands the whole class to Qt Test.
 */
#include "engine/plugin_registry.h"
#include "engine/plugins/audio_player/audio_player_plugin.h"
#include "engine/plugins/audio_recorder/audio_recorder_plugin.h"
#include "engine/plugins/ble_peripheral/ble_peripheral_plugin.h"
#include "engine/plugins/deep_links/deep_links_plugin.h"
#include "engine/plugins/file_dialogs/file_dialogs_plugin.h"
#include "engine/plugins/firebase_core/firebase_core_plugin.h"
#include "engine/plugins/local_auth/local_auth_plugin.h"
#include "engine/plugins/mdns_discovery/mdns_discovery_plugin.h"
#include "engine/plugins/media/video_media.h"
#include "engine/plugins/media_room/media_room_plugin.h"
#include "engine/plugins/permissions/permissions_plugin.h"
#include "engine/plugins/plugin_registrant.h"
#include "engine/plugins/save_to_gallery/save_to_gallery_plugin.h"
#include "engine/plugins/screen_info/screen_info_plugin.h"
#include "engine/plugins/secure_storage/secure_storage_plugin.h"
#include "engine/plugins/share_sheet/share_sheet_plugin.h"
#include "engine/plugins/system_tray/system_tray_plugin.h"
#include "engine/plugins/text_to_speech/text_to_speech_plugin.h"
#include "engine/plugins/url_launcher/url_launcher_plugin.h"
#include "engine/plugins/webrtc/webrtc_plugin.h"
#include "engine/plugins/window_backdrop/window_backdrop_plugin.h"
#include "engine/plugins/window_manager/window_manager_plugin.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>

using namespace zorva::engine;

namespace {

// A main window holding the engine's view, forwarding its events to the plugins first, as the
// host's window does.
class TestWindow : public QWidget {
public:
    explicit TestWindow(PluginRegistry& registry) : registry_(registry)
    {
        // A child of this window, so the view's top-level window is this one; that is how the
        // window manager tests can check their calls on `window`.
        view = new QWidget(this);
        registry.setView(view);
    }
    bool event(QEvent* event) override
    {
        // An event claimed by a plugin stops here: a claimed close event, for instance, never
        // reaches QWidget's own close handling.
        if (registry_.offerTopLevelEvent(this, event))
            return true;
        return QWidget::event(event);
    }
    QWidget* view;

private:
    // The registry has to outlive the window. The tests declare the registry first, so the window,
    // declared later, is destroyed before it.
    PluginRegistry& registry_;
};

std::unique_ptr<PluginRegistry> registryWith(const QList<QByteArray>& arguments = {})
{
    // The arguments go in before the plugins are registered, so they are there however early a
    // plugin reads them.
    auto registry = std::make_unique<PluginRegistry>();
    registry->setEntrypointArguments(arguments);
    registerAllPlugins(*registry);
    return registry;
}

// Whether a library whose file name contains `name` is mapped into this process.
bool libraryLoaded(const QByteArray& name)
{
    // The name is searched for in the whole map, directories included, so it should be
    // distinctive. A map that cannot be opened also gives false, which would let a "not loaded"
    // check pass for nothing; the test using this skips first where the file does not exist.
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(name);
}

}  // namespace

class PluginsTest : public QObject {
    Q_OBJECT

private slots:
    // Registering every plugin loads no sound library; the first media call does, and the voice
    // notes' recorder waits for the first note readied.
    void soundLibrariesLoadOnFirstUse()
    {
        if (!QFile::exists(QStringLiteral("/proc/self/maps")))
            QSKIP("no process map to read here");
        auto registry = registryWith();
        // Loaded libraries belong to the process and not to the registry, so these checks hold
        // only while no earlier test has touched media. Qt Test runs the slots in the order of
        // their declaration, so this test has to stay first.
        QVERIFY(!libraryLoaded("libQt6Multimedia"));
        QVERIFY(!libraryLoaded("zorva_media"));
        // The list of devices is ignored; the call is made for its side effect of loading the
        // media library.
        registry->get<WebRtcPlugin>()->enumerateDevices();
        QVERIFY(libraryLoaded("zorva_media"));
        QVERIFY(libraryLoaded("libQt6Multimedia"));
        QVERIFY(!libraryLoaded("zorva_sound_take"));
        registry->get<AudioRecorderPlugin>()->prepare(QStringLiteral("wav"), RecordingFormat{});
        // Polled with the event loop running, because the library need not be mapped yet when
        // `prepare` returns.
        QTRY_VERIFY(libraryLoaded("zorva_sound_take"));
    }

    void everyPluginIsRegisteredOnceInOrderBehindItsInterface()
    {
        auto registry = registryWith();
        registerAllPlugins(*registry);  // a second registration changes nothing
        // The registrar names in the order of the table in `shippedPlugins`, so the two change
        // together; `media_room`, for example, is thirteenth in both.
        const QStringList expected{
            "deep_links",      "audio_player",   "mdns_discovery", "connectivity",   "file_dialogs", "firebase_core",
            "window_backdrop", "ble_peripheral", "secure_storage", "text_to_speech", "webrtc",       "save_to_gallery",
            "media_room",      "local_auth",     "permissions",    "audio_recorder", "video_media",  "screen_info",
            "share_sheet",     "system_tray",    "url_launcher",   "window_manager"};
        // Compares the whole list, so a plugin registered twice, left out or moved fails here,
        // after two passes of registration.
        QCOMPARE(registry->registrationOrder(), expected);
        for (const QString& name : expected)
            QVERIFY2(registry->find(name), qPrintable(name));

        // These lookups go by interface type instead of by name, as the program's callers do.
        QVERIFY(registry->get<DeepLinksPlugin>());
        QVERIFY(registry->get<AudioPlayerPlugin>());
        QVERIFY(registry->get<MdnsDiscoveryPlugin>());
        QVERIFY(registry->get<FileDialogsPlugin>());
        QVERIFY(registry->get<FirebaseCorePlugin>());
        QVERIFY(registry->get<WindowBackdropPlugin>());
        QVERIFY(registry->get<BlePeripheralPlugin>());
        QVERIFY(registry->get<TextToSpeechPlugin>());
        QVERIFY(registry->get<WebRtcPlugin>());
        QVERIFY(registry->get<SaveToGalleryPlugin>());
        QVERIFY(registry->get<MediaRoomPlugin>());
        QVERIFY(registry->get<LocalAuthPlugin>());
        QVERIFY(registry->get<PermissionsPlugin>());
        QVERIFY(registry->get<AudioRecorderPlugin>());
        QVERIFY(registry->get<VideoMediaPlugin>());
        QVERIFY(registry->get<ScreenInfoPlugin>());
        // The cast pins the concrete class as well: the interface has to be served by the keychain
        // storage.
        QVERIFY(dynamic_cast<KeychainSecureStoragePlugin*>(registry->get<SecureStoragePlugin>()));
        QVERIFY(registry->get<ShareSheetPlugin>());
        QVERIFY(registry->get<SystemTrayPlugin>());
        QVERIFY(registry->get<UrlLauncherPlugin>());
        QVERIFY(registry->get<WindowManagerPlugin>());
        QVERIFY(!registry->find<WindowManagerPlugin>("system_tray"));  // a lookup checks the type
    }

    void windowManagerPreparesTheWindow()
    {
        auto registry = registryWith();
        TestWindow window(*registry);
        auto* wm = registry->get<WindowManagerPlugin>();
        bool ready = false;
        // The options are positional. The checks below tie 1000 by 700 to the window's size, 800
        // by 600 to its minimum size and the text to its title.
        wm->waitUntilReadyToShow({QSize(1000, 700), true, QSize(800, 600), "Zorva ID", true}, [&] { ready = true; });
        QVERIFY(!ready);  // the callback comes on a later turn
        QTRY_VERIFY(ready);
        QCOMPARE(window.windowTitle(), QStringLiteral("Zorva ID"));
        QCOMPARE(window.minimumSize(), QSize(800, 600));
        QVERIFY(window.windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(wm->bounds().size(), QSize(1000, 700));
        // Being ready does not show the window; the caller does that itself with `show`.
        QVERIFY(!wm->isVisible());

        wm->show();
        wm->focus();
        QVERIFY(wm->isVisible());
        QSignalSpy moved(wm, &WindowManagerPlugin::moved);
        wm->setPosition(QPoint(100, 120));
        QCOMPARE(wm->bounds().topLeft(), QPoint(100, 120));
        // Asks for at least one signal instead of an exact count, since a single change of
        // position may be reported more than once.
        QVERIFY(!moved.isEmpty());
        wm->setBounds(QRect(50, 60, 900, 650));
        QCOMPARE(wm->bounds(), QRect(50, 60, 900, 650));
    }

    void windowManagerReportsStateChanges()
    {
        auto registry = registryWith();
        TestWindow window(*registry);
        auto* wm = registry->get<WindowManagerPlugin>();
        wm->show();
        QSignalSpy maximized(wm, &WindowManagerPlugin::maximized);
        QSignalSpy unmaximized(wm, &WindowManagerPlugin::unmaximized);
        QSignalSpy minimized(wm, &WindowManagerPlugin::minimized);
        // The state and the signal count are read straight after each call, without running the
        // event loop, so both have to be up to date when the call returns.
        wm->maximize();
        QVERIFY(wm->isMaximized());
        QCOMPARE(maximized.size(), 1);
        wm->unmaximize();
        QVERIFY(!wm->isMaximized());
        QCOMPARE(unmaximized.size(), 1);
        wm->minimize();
        QVERIFY(wm->isMinimized());
        QCOMPARE(minimized.size(), 1);
        wm->show();  // a minimised window is restored first
        QVERIFY(!wm->isMinimized());
        wm->hide();
        QVERIFY(!wm->isVisible());
    }

    void preventCloseTurnsClosesIntoRequests()
    {
        auto registry = registryWith();
        TestWindow window(*registry);
        auto* wm = registry->get<WindowManagerPlugin>();
        wm->show();
        QSignalSpy requests(wm, &WindowManagerPlugin::closeRequested);

        wm->setPreventClose(true);
        QVERIFY(wm->isPreventClose());
        // This close and the system's below each become one request, which makes the two counted
        // afterwards; the window stays open through both.
        wm->close();
        QVERIFY(!window.close());  // the system's close request too
        QCOMPARE(requests.size(), 2);
        QVERIFY(wm->isVisible());

        wm->destroy();  // closes whatever prevent-close says, once the caller has returned
        // Still visible here, as the closing waits for a later turn of the event loop.
        QVERIFY(wm->isVisible());
        QTRY_VERIFY(!wm->isVisible());
        // Still two: `destroy` closes without asking, so it adds no request.
        QCOMPARE(requests.size(), 2);

        // The window was closed but not deleted, so it can be shown again to try an ordinary
        // close, which adds no request either once prevent-close is off.
        wm->show();
        wm->setPreventClose(false);
        wm->close();
        QTRY_VERIFY(!wm->isVisible());
        QCOMPARE(requests.size(), 2);
    }

    void trayWithoutADesktopTrayReportsWhy()
    {
        if (QSystemTrayIcon::isSystemTrayAvailable())
            QSKIP("this desktop has a tray");
        auto registry = registryWith();
        auto* tray = registry->get<SystemTrayPlugin>();
        QString error;
        QVERIFY(!tray->setIcon("assets/tray/tray_idle.png", &error));
        QVERIFY(!error.isEmpty());
        // Only the refusal is checked from here on; `error` still holds the text of the first
        // call, so testing it again would prove nothing.
        QVERIFY(!tray->setToolTip("Zorva ID", &error));
        QVERIFY(!tray->setContextMenu({{"open", "Open"}, {}, {"quit", "Quit"}}, &error));
        // Removing an icon that was never shown has to do no harm.
        tray->removeIcon();
        QVERIFY(!tray->isIconShown());
    }

    void initialLinkIsTheFirstUrlArgument_data()
    {
        // The column names and types have to match the `QFETCH` lines of the test below, which
        // runs once for each row.
        QTest::addColumn<QList<QByteArray>>("arguments");
        QTest::addColumn<QString>("link");
        QTest::newRow("none") << QList<QByteArray>{} << "";
        QTest::newRow("scheme link") << QList<QByteArray>{"zorvaid://chat/42"} << "zorvaid://chat/42";
        QTest::newRow("web link after an option")
            << QList<QByteArray>{"--verbose", "https://id.zorva.example/oauth/auth?client_id=a"}
            << "https://id.zorva.example/oauth/auth?client_id=a";
        // A drive letter and its colon look like a one-letter URL scheme, so having a scheme is
        // not enough to make an argument a link.
        QTest::newRow("windows path") << QList<QByteArray>{"C:\\Users\\a\\file.txt"} << "";
        QTest::newRow("unix path") << QList<QByteArray>{"/home/a/file"} << "";
        // A proper URL with a scheme, yet not a link for the app: an argument naming a file gives
        // no initial link.
        QTest::newRow("file url") << QList<QByteArray>{"file:///home/a/file"} << "";
        QTest::newRow("empty argument") << QList<QByteArray>{""} << "";
        // The argument arrives as raw UTF-8 bytes and has to come out decoded, not read byte by
        // byte as Latin-1.
        QTest::newRow("cyrillic path segment") << QList<QByteArray>{"zorvaid://user/\xD0\xB8\xD0\xBC\xD1\x8F"}
                                               << QString::fromUtf8("zorvaid://user/\xD0\xB8\xD0\xBC\xD1\x8F");
    }
    void initialLinkIsTheFirstUrlArgument()
    {
        QFETCH(QList<QByteArray>, arguments);
        QFETCH(QString, link);
        auto registry = registryWith(arguments);
        QCOMPARE(registry->get<DeepLinksPlugin>()->initialLink(), link);
    }

    void urlLauncherAcceptsOnlyAbsoluteUrls()
    {
        auto registry = registryWith();
        auto* launcher = registry->get<UrlLauncherPlugin>();
        QVERIFY(launcher->canLaunch(QUrl("https://zorva.example/x")));
        // An address without a host still counts: what matters is the scheme, which the relative
        // path below lacks.
        QVERIFY(launcher->canLaunch(QUrl("mailto:a@zorva.example")));
        QVERIFY(!launcher->canLaunch(QUrl()));
        QVERIFY(!launcher->canLaunch(QUrl("relative/path")));
        // Only a refused address is really launched, so the test opens no browser or mail program.
        QVERIFY(!launcher->launch(QUrl("relative/path")));
    }

    void fileDialogAnswersOnceWithTheChoice()
    {
        QTemporaryDir dir;
        QFile file(dir.filePath("report.pdf"));
        // The file has to exist, because a dialog for opening files does not accept the name of a
        // missing one.
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        auto registry = registryWith();
        TestWindow window(*registry);
        auto* dialogs = registry->get<FileDialogsPlugin>();

        int answers = 0;
        // Starts with a marker, so that an empty answer can be told from no answer at all.
        QStringList chosen{"unset"};
        dialogs->openFiles({"Attach", dir.path(), {}, {{"Documents", {"pdf", "txt"}}}, false}, [&](QStringList files) {
            ++answers;
            chosen = files;
        });
        // The dialog is looked up by object name among the window's children, so it has to be
        // parented to the window and there as soon as `openFiles` returns.
        auto* dialog = window.findChild<QFileDialog*>("zorvaFileDialog");
        QVERIFY(dialog);
        // The label and the bare extensions are joined into Qt's filter syntax: "Documents" with
        // pdf and txt becomes "Documents (*.pdf *.txt)".
        QCOMPARE(dialog->nameFilters(), QStringList{"Documents (*.pdf *.txt)"});
        dialog->selectFile(file.fileName());
        static_cast<QDialog*>(dialog)->accept();  // QFileDialog hides accept()
        QCOMPARE(answers, 1);
        QCOMPARE(chosen, QStringList{file.fileName()});

        // Both dialogs carry the same object name, so the lookup after `saveFile` could find the
        // old one if it were still there.
        QTRY_VERIFY(!window.findChild<QFileDialog*>("zorvaFileDialog"));  // the finished dialog is gone
        dialogs->saveFile({"Save", dir.path(), "copy.pdf", {}, false}, [&](QStringList files) {
            ++answers;
            chosen = files;
        });
        dialog = window.findChild<QFileDialog*>("zorvaFileDialog");
        QVERIFY(dialog);
        QVERIFY(dialog);
        dialog->reject();
        // One answer for each dialog makes two; a cancelled dialog answers as well, with an empty
        // list.
        QCOMPARE(answers, 2);
        QVERIFY(chosen.isEmpty());
    }

    void saveToGalleryCopiesWithoutReplacing()
    {
        QTemporaryDir dir;
        QFile file(dir.filePath("photo.png"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("png");
        file.close();
        auto registry = registryWith();
        auto* gallery = registry->get<SaveToGalleryPlugin>();
        const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
        // Starts from an empty album: a photo.png left by an earlier run would make the first copy
        // come out as "photo (1).png". This deletes the Zorva folder in the pictures location of
        // whoever runs the test.
        QDir(pictures + "/Zorva").removeRecursively();

        QString error;
        QCOMPARE(gallery->saveImage(file.fileName(), "Zorva", &error), pictures + "/Zorva/photo.png");
        // A taken name gets a number before its extension, so the second copy of photo.png leaves
        // the first as it was.
        QCOMPARE(gallery->saveImage(file.fileName(), "Zorva", &error), pictures + "/Zorva/photo (1).png");
        // An album is a folder name, never a path out of the pictures folder.
        QCOMPARE(gallery->saveImage(file.fileName(), "../../Zorva", &error), pictures + "/Zorva/photo (2).png");
        // A failed save gives an empty path, and the error text names the file that could not be
        // copied.
        QVERIFY(gallery->saveImage(dir.filePath("missing.png"), {}, &error).isEmpty());
        QVERIFY(error.contains("missing.png"));
    }

    void fixedDesktopAnswers()
    {
        auto registry = registryWith();
        QString error;
        QVERIFY(!registry->get<ShareSheetPlugin>()->shareText("hi", {}, QRect(0, 0, 1, 1), &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(!registry->get<WindowBackdropPlugin>()->setEffect(BackdropEffect::Mica, Qt::transparent, true, &error));
        QCOMPARE(registry->get<PermissionsPlugin>()->request(Permission::Microphone), PermissionStatus::Granted);
        QCOMPARE(registry->get<PermissionsPlugin>()->status(Permission::Camera), PermissionStatus::Granted);
        QVERIFY(!registry->get<MediaRoomPlugin>()->isAvailable());
        // An unknown device id is refused instead of falling back to some other output.
        QVERIFY(!registry->get<WebRtcPlugin>()->selectAudioOutput("no-such-device"));
    }

    void screenInfoDescribesTheDisplays()
    {
        auto registry = registryWith();
        auto* screens = registry->get<ScreenInfoPlugin>();
        const auto primary = screens->primaryDisplay();
        QVERIFY(primary);
        QVERIFY(primary->primary);
        QVERIFY(!primary->geometry.isEmpty());
        QVERIFY(screens->displays().contains(*primary));
        // Goes the other way round: the point in the middle of the primary display has to lead
        // back to that same display.
        QCOMPARE(screens->displayAt(primary->geometry.center()), primary);
        // A point far outside any usual arrangement of screens gives an empty answer, not the
        // nearest display.
        QVERIFY(!screens->displayAt(QPoint(-100000, -100000)));
    }

    // Players are not exercised here: GStreamer pipelines need a sound server this test runs without.
    void recorderWithoutMicrophoneRefusesToStart()
    {
        auto registry = registryWith();
        auto* recorder = registry->get<AudioRecorderPlugin>();
        QVERIFY(!recorder->isRecording());
        // With a microphone present, `start` would not be refused and could begin a real
        // recording, so the test stops here.
        if (recorder->hasInputDevice())
            QSKIP("this machine has a microphone");
        QString error;
        QVERIFY(!recorder->start(QDir::temp().filePath("zorva-test.m4a"), &error));
        QCOMPARE(error, QStringLiteral("no microphone"));
        // The voice features' PCM stream refuses the same way, and stopping what never ran is harmless.
        error.clear();
        // `error` was emptied just before, so the comparison below shows that this call wrote the
        // text itself.
        QVERIFY(!recorder->startPcmStream(&error));
        QCOMPARE(error, QStringLiteral("no microphone"));
        QVERIFY(!recorder->isStreaming());
        recorder->stopPcmStream();
    }
};

// A named function in place of `main`, so the caller has to have created the QApplication that the
// widgets in these tests need. It returns what `qExec` does: zero when all tests pass, otherwise
// the number of failures.
int runPluginsTest(int argc, char** argv)
{
    PluginsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "plugins_test.moc"
