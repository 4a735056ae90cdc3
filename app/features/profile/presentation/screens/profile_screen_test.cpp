/*
 * Drives a ProfileScreen inside a window, with a scripted repository behind a real ProfileBloc and
 * service callbacks that write their calls into a string list. A test fixes the cached profile and
 * the server's behaviour, opens the screen, and acts on it by mouse, keys or its public tasks. It
 * then compares label texts, the call log, the navigator's record and the bloc's load counter.
 * Where the server read is left hanging, what the screen shows can only have come from the cache.
 */
#include "app/core/api/api_exception.h"
#include "app/core/testing/recording_navigator.h"
#include "app/core/testing/wait.h"
#include "app/core/theme/joined_tree.h"
#include "app/core/theme/pull_to_refresh.h"
#include "app/core/theme/pulsing_badge.h"
#include "app/core/theme/rainbow_color.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/theme/transient_bar.h"
#include "app/core/utils/async.h"
#include "app/core/utils/bidi_text.h"
#include "app/features/profile/domain/i_profile_repository.h"
#include "app/features/profile/domain/profile_bloc.h"
#include "app/features/profile/presentation/screens/profile_scanner_page.h"
#include "app/features/profile/presentation/screens/profile_screen.h"
#include "app/features/profile/presentation/widgets/profile_avatar.h"
#include "app/features/profile/presentation/widgets/profile_qr_card.h"
#include "app/features/profile/presentation/widgets/profile_texts.h"
#include "app/features/profile/presentation/widgets/username_dialog.h"
#include "app/l10n/localization_scope.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTest>
#include <QVBoxLayout>

// Test data columns and QFETCH carry values through QVariant, which needs these types registered.
// The macro has to stand outside any namespace, hence the full names.
Q_DECLARE_METATYPE(zorva::UserEntity)
Q_DECLARE_METATYPE(zorva::KycStatus)

using namespace zorva;
using namespace zorva::testing;

namespace {

// The baseline profile: a verified email, so no banner, and both names set. Tests copy it and
// change just the fields they are about.
UserEntity sampleUser()
{
    UserEntity user;
    user.id = QStringLiteral("u-1");
    user.email = QStringLiteral("ann@example.com");
    user.firstName = QStringLiteral("Ann");
    user.lastName = QStringLiteral("Lee");
    user.username = QStringLiteral("ann");
    user.emailVerified = true;
    return user;
}

// A repository whose answers the test decides: a cached profile or none, and the server's read
// as a profile, a failure, or nothing yet.
class ScriptedProfiles final : public IProfileRepository {
public:
    // Left empty, the screen has nothing to show until the server read ends.
    std::optional<UserEntity> cached;
    // Without a value the read fails even when `fails` is false.
    std::optional<UserEntity> server;
    bool fails = false;
    // Looked at once, when a read starts. Clearing it later does not free a read that is already
    // waiting; completing `release` does.
    bool hangs = false;
    Completer<bool> release;

    QCoro::Task<UserEntity> getProfile() override
    {
        if (hangs)
            co_await release.wait();
        // Checked after the wait, so a test can still choose the outcome while the read is
        // pending. The `!server` part also keeps the dereference below from meeting an empty
        // optional.
        if (fails || !server)
            throw ApiException(500, QStringLiteral("error.failedToLoadProfile"), std::nullopt);
        co_return *server;
    }
    // Ignores the changes it is given and answers with the scripted server profile, or a blank
    // one.
    QCoro::Task<UserEntity> updateProfile(OrderedJson) override { co_return server.value_or(UserEntity{}); }
    std::optional<UserEntity> getCachedProfile() const override { return cached; }
};

// Runs a screen step to its end; true when it ended without a failure.
bool runStep(QCoro::Task<> step)
{
    // A plain Task<> has no value to tell success by, so the wrapper yields true after the step.
    // If the step throws, that line is not reached and the missing value becomes false. The step
    // is passed as a parameter, not captured, so it lives in the coroutine's own frame.
    auto wrapped = [](QCoro::Task<> inner) -> QCoro::Task<bool> {
        co_await inner;
        co_return true;
    };
    return run(wrapped(std::move(step))).value.value_or(false);
}

}  // namespace

// Qt Test runs the private slots one by one. A slot ending in _data fills the rows for the test of
// the same name, which then runs once per row.
class ProfileScreenTest : public QObject {
    Q_OBJECT

    struct Fixture {
        QWidget window;
        RecordingNavigator navigator;
        // Shared with the bloc, so changing its fields after the screen is open still affects a
        // pending read.
        std::shared_ptr<ScriptedProfiles> profiles = std::make_shared<ScriptedProfiles>();
        std::shared_ptr<ProfileBloc> bloc;
        // Not owned here: the window is its parent and deletes it. Null until open() has run.
        ProfileScreen* screen = nullptr;
        // One entry per service call, in call order, such as "pick gallery" then "upload 10".
        QStringList calls;
        // Read through a callback each time the screen asks, so a test can set it after
        // construction.
        bool camera = false;

        explicit Fixture(const QString& language = QStringLiteral("en"))
        {
            window.resize(480, 900);
            // Constructing the layout with the window installs it there, which is why
            // window.layout() is valid on the next line.
            new QVBoxLayout(&window);
            window.layout()->setContentsMargins(0, 0, 0, 0);
            // Theme, language and navigator are attached to the window before any screen exists,
            // so a screen created as its child can find them from the start.
            ThemeController::attach(&window, ThemeMode::Light);
            (new LocalizationScope(&window))->setLocale(language);
            Navigator::attach(&window, &navigator);
            bloc = std::make_shared<ProfileBloc>(profiles);
        }
        ProfileScreen* open()
        {
            // The clock, image cache, share sheet and scanner factory stay unset. The avatar
            // therefore paints initials, and the scanner page opens without a camera.
            ProfileScreen::Services s;
            s.bloc = bloc;
            s.uploadAvatar = [this](QByteArray jpeg) -> QCoro::Task<> {
                // Just the size is logged; the bytes are never decoded as a picture.
                calls << QStringLiteral("upload %1").arg(jpeg.size());
                co_return;
            };
            s.setUsername = [this](QString name) -> QCoro::Task<> {
                // Logged before the refusal below, so a rejected name still leaves its entry.
                calls << QStringLiteral("username ") + name;
                // The one name that is refused. The exception's own text differs from what the
                // user should read, which lets tests tell the two apart.
                if (name == QLatin1String("taken"))
                    throw ApiException(409, QStringLiteral("Username taken"), std::nullopt);
                co_return;
            };
            s.cachedAvatarUrl = [] { return QString(); };
            s.pickImage = [this](ImageSource source, PickImageOptions) -> QCoro::Task<std::optional<PickedImage>> {
                calls << (source == ImageSource::Camera ? QStringLiteral("pick camera")
                                                        : QStringLiteral("pick gallery"));
                // An empty answer stands for a pick that brought no picture.
                if (source == ImageSource::Camera)
                    co_return std::nullopt;
                co_return PickedImage{QByteArray(10, 'j'), QSize(8, 8)};
            };
            s.hasCamera = [this] { return camera; };
            // Created with its parent, so it is in the window's tree during construction. The test
            // for a page built before joining the tree leaves the parent out on purpose.
            screen = new ProfileScreen(std::move(s), &window);
            window.layout()->addWidget(screen);
            window.show();
            return screen;
        }
        // Lets the event loop run briefly, so that resumed coroutines and their repaints are done
        // before the next check.
        void settle() { QTest::qWait(20); }
        QString labelText(const QString& name) const
        {
            auto* label = screen->findChild<QLabel*>(name);
            return label ? label->text() : QStringLiteral("<none>");
        }
    };

private slots:
    // Runs once before the first test, since the look belongs to the application and not to one
    // window.
    void initTestCase() { ThemeController::installApplicationLook(); }

    void bodyFollowsTheHolder()
    {
        Fixture f;
        f.profiles->hangs = true;
        ProfileScreen* screen = f.open();
        f.settle();
        QVERIFY(screen->skeleton()->isVisible());  // no cache: loading
        // Set before the release: the waiting read looks at this flag as soon as it wakes, and so
        // throws.
        f.profiles->fails = true;
        f.profiles->release.complete(true);
        f.settle();
        QVERIFY(screen->errorView()->isVisible());
        // Counted after the failure, so the load made on opening is left out and the click must
        // add exactly one.
        const int before = f.bloc->loadRequests();
        auto* retry = screen->findChild<QWidget*>(QStringLiteral("profileRetry"));
        QVERIFY(retry && retry->isVisible());
        QTest::mouseClick(retry, Qt::LeftButton);
        QCOMPARE(f.bloc->loadRequests(), before + 1);
    }

    void cachedProfileShowsAtOnce()
    {
        Fixture f;
        f.profiles->cached = sampleUser();
        f.profiles->hangs = true;
        ProfileScreen* screen = f.open();
        // There is no settle() before this, so the cached profile must be on show by the time
        // open() returns. isVisibleTo asks about the widgets up to the window, whatever the state
        // of the window itself.
        QVERIFY(screen->list()->isVisibleTo(&f.window));
        QVERIFY(screen->qrCard());
        QCOMPARE(screen->qrCard()->plate()->text(), QStringLiteral("zorvaid://user/u-1"));
        QCOMPARE(f.labelText("profileName"), QStringLiteral("Ann Lee"));
        // The accent comes from the first name alone, while the initials take a letter from each
        // name.
        QCOMPARE(screen->avatar()->accent(), rainbowColorFor(QStringLiteral("Ann")));
        QCOMPARE(screen->avatar()->initials(), QStringLiteral("AL"));
        QVERIFY(!screen->findChild<QWidget*>(QStringLiteral("verifyEmailBanner")));
        QVERIFY(!f.labelText("qrHeading").isEmpty());
    }

    void pageBuiltBeforeItJoinsTheTreeGetsItsTexts()
    {
        // The router builds a page before placing it, then tells it it has joined the tree.
        Fixture f;
        f.profiles->cached = sampleUser();
        f.profiles->hangs = true;
        ProfileScreen::Services s;
        s.bloc = f.bloc;
        // No parent, so during construction the page cannot reach the window's language or theme.
        auto* screen = new ProfileScreen(std::move(s));
        // Adding it to the layout makes the window its parent, which also takes over deleting it.
        f.window.layout()->addWidget(screen);
        // The signal that the tree above is now complete; the texts checked below depend on the
        // language found there.
        tellJoinedTree(screen);
        f.window.show();
        auto* heading = screen->findChild<QLabel*>(QStringLiteral("qrHeading"));
        QVERIFY(heading);
        QCOMPARE(heading->text(), QStringLiteral("My QR code"));
        QCOMPARE(screen->findChild<QLabel*>(QStringLiteral("profileName"))->text(), QStringLiteral("Ann Lee"));
    }

    void listFollowsTheProfile_data()
    {
        QTest::addColumn<UserEntity>("user");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("expected");  // name, handle, username row, country row, birth row
        UserEntity plain = sampleUser();
        // Lower case on purpose: the country is still found and named in the reader's language.
        plain.country = QStringLiteral("de");
        plain.dateOfBirth = QStringLiteral("1990-03-05");
        QTest::newRow("full") << plain << "en" << QStringList{"Ann Lee", "@ann", "@ann", "Germany", "05.03.1990"};
        QTest::newRow("russian country name")
            << plain << "ru" << QStringList{"Ann Lee", "@ann", "@ann", "Германия", "05.03.1990"};
        UserEntity bare = sampleUser();
        // With neither name present the heading falls back to the email address.
        bare.firstName.reset();
        bare.lastName.reset();
        // Present but empty, unlike the reset value in the last row: this one gives a bare "@",
        // that one gives no handle label and "Not set".
        bare.username = QString();
        // A code without a known country name is shown as it stands, and so is the unreadable
        // birth date below.
        bare.country = QStringLiteral("XQ");
        bare.dateOfBirth = QStringLiteral("spring of 90");
        QTest::newRow("no names, empty user name, odd values")
            << bare << "en" << QStringList{"ann@example.com", "@", "@", "XQ", "spring of 90"};
        UserEntity none = sampleUser();
        none.username.reset();
        // The empty strings in the last two places mean "not checked", because the test skips
        // them.
        QTest::newRow("no user name") << none << "en" << QStringList{"Ann Lee", "<none>", "Not set", "", ""};
    }
    void listFollowsTheProfile()
    {
        QFETCH(UserEntity, user);
        QFETCH(QString, language);
        QFETCH(QStringList, expected);
        Fixture f(language);
        f.profiles->cached = user;
        f.profiles->hangs = true;
        f.open();
        QCOMPARE(f.labelText("profileName"), expected[0]);
        // The handle reads "@ann" in any direction: "@" and the name stand in a left-to-right run.
        QCOMPARE(withoutBidiControls(f.labelText("profileHandle")), expected[1]);
        // The comparison above strips the direction marks, so the opening mark is checked on its
        // own.
        if (expected[1].startsWith(u'@'))
            QCOMPARE(f.labelText("profileHandle").front(), QChar(kLeftToRightIsolate));
        QCOMPARE(withoutBidiControls(f.labelText("personal:0")), expected[2]);
        if (!expected[3].isEmpty())
            QCOMPARE(f.labelText("personal:2"), expected[3]);
        if (!expected[4].isEmpty())
            QCOMPARE(f.labelText("personal:3"), expected[4]);
        // The QR card shows the user name only when there is a non-empty one.
        ProfileQrCard* card = f.screen->qrCard();
        // value_or folds an absent name and an empty one into the same case: both must hide the
        // label.
        QCOMPARE(card->usernameLabel()->isVisibleTo(card), !user.username.value_or(QString()).isEmpty());
    }

    void badgePulsesOnlyWhenVerified_data()
    {
        // Covers each status the badge can get here; a pending check must not look like a finished
        // one.
        QTest::addColumn<KycStatus>("status");
        QTest::addColumn<bool>("pulsing");
        QTest::newRow("unverified") << KycStatus::unverified << false;
        QTest::newRow("pending") << KycStatus::pending << false;
        QTest::newRow("verified") << KycStatus::verified << true;
        QTest::newRow("rejected") << KycStatus::rejected << false;
    }
    void badgePulsesOnlyWhenVerified()
    {
        QFETCH(KycStatus, status);
        QFETCH(bool, pulsing);
        Fixture f;
        UserEntity user = sampleUser();
        user.kycStatus = status;
        f.profiles->cached = user;
        f.profiles->hangs = true;
        f.open();
        QCOMPARE(f.screen->verificationBadge()->isActive(), pulsing);
    }

    void unverifiedEmailBannerOpensVerification()
    {
        Fixture f;
        UserEntity user = sampleUser();
        user.emailVerified = false;
        f.profiles->cached = user;
        f.profiles->hangs = true;
        f.open();
        auto* banner = f.screen->findChild<QWidget*>(QStringLiteral("verifyEmailBanner"));
        QVERIFY(banner);
        QTest::mouseClick(banner, Qt::LeftButton, {}, QPoint(20, 20));
        QCOMPARE(f.navigator.pushed, QStringList{"/dashboard/profile/verify-email"});
        // The address travels as the "email" entry of the route's extra data, not in the path. The
        // comparison above has already shown that one push was recorded.
        QCOMPARE(f.navigator.pushedExtras.front().toMap().value("email").toString(), user.email);
    }

    void scannerWithoutCameraStaysBlackAndGoesBack()
    {
        Fixture f;
        f.profiles->cached = sampleUser();
        f.profiles->hangs = true;
        f.open();
        f.screen->openScanner();
        ProfileScannerPage* page = f.screen->scannerPage();
        QVERIFY(page && page->isVisible());
        QVERIFY(!page->hasCamera());
        // Samples a point near the lower left corner, where a page without a camera picture shows
        // its bare background.
        QCOMPARE(page->grab().toImage().pixelColor(5, page->height() - 5), QColor(Qt::black));
        QTest::keyClick(page, Qt::Key_Escape);
        // Closing need not be finished when the key event returns, so the page's disappearance is
        // polled for.
        QTRY_VERIFY(!f.screen->scannerPage());
        QVERIFY(f.screen->list()->isVisible());
        // Leaving the scanner uncovers the profile below it and is not a route change.
        QVERIFY(f.navigator.calls.isEmpty());
    }

    void scannedCodeOpensThatProfileOnce()
    {
        Fixture f;
        f.profiles->cached = sampleUser();
        f.profiles->hangs = true;
        f.open();
        f.screen->openScanner();
        QPointer<ProfileScannerPage> page = f.screen->scannerPage();
        // Neither is accepted: the first has the wrong scheme, the second has no id after "user/".
        page->onDetected({"https://zorva.id/user/x", "zorvaid://user/"});
        QVERIFY(f.navigator.calls.isEmpty());  // nothing acceptable: scanning goes on
        // The id ends at the first plain slash, so "p%2F1/x" gives "p%2F1". The encoded slash
        // stays encoded in the route; decoded, it would split the id into two path segments.
        page->onDetected({"zorvaid://user/p%2F1/x"});
        // Arrives after a code was accepted and must change nothing, as a camera may report
        // several codes in a row.
        page->onDetected({"zorvaid://user/p2"});
        QCOMPARE(f.navigator.calls, QStringList{"go /dashboard/user/p%2F1"});
    }

    void usernameChangeReloadsOrReports()
    {
        Fixture f;
        f.profiles->cached = sampleUser();
        f.profiles->hangs = true;
        f.open();
        const int loads = f.bloc->loadRequests();
        QVERIFY(runStep(f.screen->changeUsername(QStringLiteral("ann2"))));
        QCOMPARE(f.calls, QStringList{"username ann2"});
        QCOMPARE(f.bloc->loadRequests(), loads + 1);
        // The step still counts as ended well: the refusal is caught inside changeUsername and
        // turned into a bar, not passed on to the caller.
        QVERIFY(runStep(f.screen->changeUsername(QStringLiteral("taken"))));
        QCOMPARE(f.bloc->loadRequests(), loads + 1);  // a failure reloads nothing
        TransientBar* bar = TransientBar::current(f.screen);
        QVERIFY(bar);
        // In words, never the exception.
        QCOMPARE(bar->text(), QStringLiteral("Nickname already taken"));
    }

    void usernameDialogSendsTheTrimmedNameOrNothing()
    {
        Fixture f;
        f.profiles->cached = sampleUser();
        f.profiles->hangs = true;
        f.open();
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        // Clicks the edit button and takes the topmost overlay. The cast gives null if that is not
        // a user-name dialog, which the checks on `dialog` catch.
        auto openDialog = [&f]() -> UsernameDialog* {
            QTest::mouseClick(f.screen->findChild<QWidget*>(QStringLiteral("editUsername")), Qt::LeftButton);
            return qobject_cast<UsernameDialog*>(ModalOverlay::topmost(f.screen));
        };
        UsernameDialog* dialog = openDialog();
        QVERIFY(dialog);
        QCOMPARE(dialog->field()->text(), QStringLiteral("ann"));
        QCOMPARE(dialog->cancelButton()->text(), QStringLiteral("Cancel"));
        QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
        // A fixed wait, because the point is that nothing gets sent; polling would succeed at once
        // and prove nothing.
        QTest::qWait(20);
        QVERIFY(f.calls.isEmpty());

        dialog = openDialog();
        // Makes sure the dialog picked up is the new one and not the cancelled one still on its
        // way out.
        QTRY_VERIFY(dialog && !dialog->isClosing());
        dialog->field()->setText(QStringLiteral("  ann_3 "));
        QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
        QTRY_COMPARE(f.calls, QStringList{"username ann_3"});

        // A taken name keeps the dialog, the typed name and says why under it; a free one closes it.
        dialog = openDialog();
        QTRY_VERIFY(dialog && !dialog->isClosing());
        // Once a name is taken the dialog may be deleted, so its end is watched through a pointer
        // that turns null.
        QPointer<UsernameDialog> guard(dialog);
        dialog->field()->setText(QStringLiteral("taken"));
        QTest::keyClick(dialog->field(), Qt::Key_Return);
        QTRY_COMPARE(dialog->errorText(), QStringLiteral("Nickname already taken"));
        QVERIFY(guard && !dialog->isClosing());
        QCOMPARE(dialog->field()->text(), QStringLiteral("taken"));
        // The keys are added to the text still in the field, giving "taken_4", and editing clears
        // the old error.
        QTest::keyClicks(dialog->field(), QStringLiteral("_4"));
        QCOMPARE(dialog->errorText(), QString());
        QTest::keyClick(dialog->field(), Qt::Key_Return);
        QTRY_COMPARE(f.calls, (QStringList{"username ann_3", "username taken", "username taken_4"}));
        // Either state will do: already deleted, or still closing.
        QTRY_VERIFY(!guard || guard->isClosing());

        dialog = openDialog();
        QTRY_VERIFY(dialog && !dialog->isClosing());
        dialog->field()->setText(QStringLiteral("   "));
        QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
        QTest::qWait(20);
        // The three earlier sends, "ann_3", "taken" and "taken_4", and none for the blank name.
        QCOMPARE(f.calls.size(), 3);  // an empty name ends the flow
    }

    void avatarChangeUploadsAndReloads()
    {
        Fixture f;
        f.profiles->cached = sampleUser();
        f.profiles->hangs = true;
        f.open();
        const int loads = f.bloc->loadRequests();
        QVERIFY(runStep(f.screen->changeAvatar(ImageSource::Camera)));
        QCOMPARE(f.calls, QStringList{"pick camera"});  // no camera: ends quietly
        // No picture means no upload, and so no reason to load the profile again.
        QCOMPARE(f.bloc->loadRequests(), loads);
        QVERIFY(runStep(f.screen->changeAvatar(ImageSource::Gallery)));
        // The 10 bytes from the scripted gallery reach the upload with their size unchanged.
        QCOMPARE(f.calls, (QStringList{"pick camera", "pick gallery", "upload 10"}));
        QCOMPARE(f.bloc->loadRequests(), loads + 1);
    }

    // Without a camera the sheet's camera choice cannot be taken and says why, in the user's
    // language; with one it is a choice like the gallery.
    void avatarSheetSaysWhenThereIsNoCamera_data()
    {
        QTest::addColumn<bool>("camera");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no camera, en") << false << "en"
                                       << "No camera found";
        QTest::newRow("no camera, ar") << false << "ar"
                                       << "لم يتم العثور على كاميرا";
        QTest::newRow("a camera") << true << "en"
                                  << "";
    }
    void avatarSheetSaysWhenThereIsNoCamera()
    {
        QFETCH(bool, camera);
        QFETCH(QString, language);
        QFETCH(QString, reason);
        Fixture f(language);
        f.camera = camera;
        f.profiles->cached = sampleUser();
        f.profiles->hangs = true;
        f.open();
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        QTest::mouseClick(f.screen->avatar(), Qt::LeftButton);
        QPushButton* choice = nullptr;
        // The sheet appears some time after the click, so the button is searched for until found.
        // The extra parentheses mark the assignment inside the condition as intended.
        QTRY_VERIFY((choice = f.window.findChild<QPushButton*>(QStringLiteral("photoCamera"))));
        QCOMPARE(choice->isEnabled(), camera);
        auto* said = f.window.findChild<QLabel*>(QStringLiteral("photoCameraReason"));
        // A missing label counts as an empty text, which is what the row with a camera expects.
        QCOMPARE(said ? said->text() : QString(), reason);
        if (camera) {
            QTest::mouseClick(choice, Qt::LeftButton);
            QTRY_COMPARE(f.calls, QStringList{"pick camera"});
        } else {
            // The disabled choice is clicked first. The log below begins with "pick gallery", so
            // that click picked nothing and left the sheet usable.
            QTest::mouseClick(choice, Qt::LeftButton);
            QTest::mouseClick(f.window.findChild<QPushButton*>(QStringLiteral("photoGallery")), Qt::LeftButton);
            QTRY_COMPARE(f.calls, (QStringList{"pick gallery", "upload 10"}));
        }
    }

    void pullAndF5AskForTheProfile()
    {
        Fixture f;
        f.profiles->cached = sampleUser();
        f.profiles->hangs = true;
        f.open();
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        // Qt shortcuts act only in the active window, so it is activated before the key is sent.
        f.window.activateWindow();
        const int loads = f.bloc->loadRequests();
        QTest::keyClick(f.screen->list()->viewport(), Qt::Key_F5);
        QCOMPARE(f.bloc->loadRequests(), loads + 1);
        // The server read is still hanging at this point, so the indicator does not wait for the
        // answer.
        QVERIFY(!f.screen->pullToRefresh()->isRefreshing());  // the indicator ends at once
    }

    void textsOfTheProfile_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("shown");  // "<none>" for none
        QTest::newRow("date") << "1990-03-05"
                              << "05.03.1990";
        // The time part is dropped and the calendar day kept.
        QTest::newRow("timestamp") << "1990-03-05T00:00:00.000Z"
                                   << "05.03.1990";
        QTest::newRow("not a date") << "05/03/1990"
                                    << "05/03/1990";
        // Has the right form but is no real day, so the text comes back unchanged and is not moved
        // into March.
        QTest::newRow("impossible date") << "1990-02-31"
                                         << "1990-02-31";
        QTest::newRow("empty") << ""
                               << "<none>";
    }
    void textsOfTheProfile()
    {
        QFETCH(QString, input);
        QFETCH(QString, shown);
        // An empty input gives no value at all, so a caller can tell it from a text to show.
        QCOMPARE(profile_texts::dateOfBirth(input).value_or(QStringLiteral("<none>")), shown);
    }
};

// Supplies main() with an application object. The .moc include is needed because the Q_OBJECT
// class is defined in this source file and not in a header.
QTEST_MAIN(ProfileScreenTest)
#include "profile_screen_test.moc"
