// The settings hub, its sheets and the wallpaper picker as a user meets them: real secure store
// and wake-phrase box in a temporary home, the password change and the account deletion against
// the dev server, offscreen widgets.
#include "app/core/api/api_exception.h"
#include "app/core/services/wallpaper_service.h"
#include "app/core/testing/dev_server.h"
#include "app/core/testing/fake_clock.h"
#include "app/core/testing/foreign_text.h"
#include "app/core/testing/log_capture.h"
#include "app/core/testing/recording_navigator.h"
#include "app/core/testing/rest_client_fixture.h"
#include "app/core/testing/storage_fixture.h"
#include "app/core/theme/app_text_field.h"
#include "app/core/theme/chat_wallpaper_pictures.h"
#include "app/core/theme/hover_icon_button.h"
#include "app/core/theme/loading_button.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/theme/toggle_switch.h"
#include "app/core/theme/transient_bar.h"
#include "app/core/widgets/bottom_sheet.h"
#include "app/core/widgets/confirmation_dialog.h"
#include "app/core/widgets/draggable_sheet.h"
#include "app/features/assistant/data/wake_word_service.h"
#include "app/features/auth/data/auth_remote_data_source.h"
#include "app/features/settings/domain/wake_phrase_settings.h"
#include "app/features/settings/presentation/settings_rows.h"
#include "app/features/settings/presentation/settings_screen.h"
#include "app/features/settings/presentation/settings_sheets.h"
#include "app/features/settings/presentation/wallpaper_picker_screen.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/localization_scope.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QTest>
#include <QVBoxLayout>

#include <optional>

using namespace zorva;
using namespace zorva::testing;

namespace {

// Polls instead of blocking, because coroutines, timers and network replies advance only while
// events are processed. Timeouts are measured in real time, not on the FakeClock. The predicate is
// evaluated once more on return, so a condition that turns true during the last pause still
// counts, and it must bear being called many times. A timeout only returns false; the caller has
// to wrap the call in QVERIFY to make the test fail.
template <typename Pred> bool settingsWaitUntil(Pred done, int timeoutMs = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QTest::qWait(2);
    }
    return done();
}

// For checks that something did not happen, where there is no condition to wait for. Each round
// handles pending events and then waits 1 ms, so the default gives late work at least about 10 ms
// to show itself.
void settingsSettle(int rounds = 10)
{
    for (int i = 0; i < rounds; ++i) {
        QCoreApplication::processEvents();
        QTest::qWait(1);
    }
}

// No bar reads as a null string, so comparing the result with QString() is how the tests assert
// that nothing was announced.
QString barText(const QWidget* anchor)
{
    const TransientBar* bar = TransientBar::current(anchor);
    return bar ? bar->text() : QString();
}

// The hub's view of the real wake-phrase service, as the app wires it.
class WakeWordSettingsForTest final : public WakePhraseSettings {
public:
    // Keeps only a reference, so the service has to outlive the screen that holds this adapter;
    // cleanup() therefore destroys the window before wakeWords_.
    explicit WakeWordSettingsForTest(WakeWordService& service) : service_(service) {}
    bool isEnabled() const override { return service_.isSettingEnabled(); }
    void setEnabled(bool enabled) override { service_.setSettingEnabled(enabled); }
    QString storedPhrase() const override { return service_.settingPhrase(); }
    void setPhrase(const QString& phrase) override { service_.setSettingPhrase(phrase); }
    QString effectivePhrase(const QString& code) const override { return service_.effectivePhrase(code); }
    void resume() override { service_.resume(); }
    void stop() override { service_.stop(); }

private:
    WakeWordService& service_;
};

// A secure store that cannot be read or written (a locked credential store).
class UnreadableSecureStorage final : public SecureStorage {
public:
    QCoro::Task<> initialize() override { co_return; }
    // These three bodies contain no co_await or co_return, so they are ordinary functions that
    // throw at the call itself and hand out no task. A caller that awaits the call inside a try
    // block catches the exception all the same.
    QCoro::Task<std::optional<QString>> read(QString) override { throw std::runtime_error("locked"); }
    QCoro::Task<> write(QString, QString) override { throw std::runtime_error("locked"); }
    QCoro::Task<> remove(QString) override { throw std::runtime_error("locked"); }
    QCoro::Task<> deleteAll() override { co_return; }
};

}  // namespace

// One object runs all the tests, so what a test changes stays until something resets it. init()
// rebuilds storage, services and client and empties the recordings, a test then stores its
// starting values and calls open(), and cleanup() takes everything down from the window inwards.
// Only the dev server process, the clock and the navigator live through the whole run.
class SettingsScreenTest : public QObject {
    Q_OBJECT

    std::unique_ptr<StorageFixture> storage_;
    // Built on the boxes of storage_, so it is made after storage_ and released before it.
    std::unique_ptr<WakeWordService> wakeWords_;
    FakeClock clock_;
    // Started once in initTestCase() and put back with reset() before each test, which saves a
    // start-up per test.
    DevServer server_;
    std::unique_ptr<RestClientFixture> rest_;
    // Sends its requests through the client inside rest_, so it must be released first.
    std::unique_ptr<AuthRemoteDataSource> auth_;
    std::unique_ptr<QWidget> window_;
    LocalizationScope* scope_ = nullptr;
    RecordingNavigator navigator_;
    // The window owns the screen once the layout has taken it. After window_.reset() the pointer
    // must not be used until open() has set it again.
    SettingsScreen* screen_ = nullptr;

    QStringList switchedLanguages_;
    QList<ThemeMode> switchedThemes_;
    int logouts_ = 0;
    int settingsPagesOpened_ = 0;
    // Set, the page gets an owner-voice row that records the language it was made for.
    std::optional<QStringList> ownerRowLanguages_;

    // Reads the strings of the window's own locale, so expectations follow the language given to
    // open(). It needs a window with a LocalizationScope and cannot be used before one exists.
    const AppLocalizations& t() const { return *AppLocalizations::of(window_.get()); }

    // Builds a window around a fresh screen and returns when both of its loads are done. The
    // screen reads the store while it is being made, so whatever a test wants it to find has to be
    // saved first, and ownerRowLanguages_ has to be set first as well. Biometric, push and the
    // balance chip stay unset. A failing QVERIFY in here leaves only this helper; the calling test
    // runs on.
    void open(const QString& language = QStringLiteral("en"), SecureStorageService* secure = nullptr)
    {
        // Assigning window_ destroys the previous window together with its screen, so the old
        // pointer is dropped first.
        screen_ = nullptr;
        window_ = std::make_unique<QWidget>();
        scope_ = new LocalizationScope(window_.get());
        scope_->setLocale(language);
        // The recorder takes the place of real navigation: routes are written down and the screen
        // stays where it is, which lets one test open many pages in a row.
        Navigator::attach(window_.get(), &navigator_);
        SettingsServices services;
        services.secure = secure ? secure : storage_->secure.get();
        services.wakeWords = std::make_shared<WakeWordSettingsForTest>(*wakeWords_);
        services.clock = &clock_;
        // auth_ is looked up at call time through this, so it has to be there for as long as the
        // screen can send a password change.
        services.changePassword = [this](QString current, QString next) {
            return auth_->changePassword(std::move(current), std::move(next));
        };
        // A lambda coroutine finds its captures in the closure object, not in its own frame. Here
        // the captured this is needed only to start the request, before the first suspension, so
        // nothing reads the closure after that. Code added behind the co_await that uses this
        // would need the closure to be still alive.
        services.deleteAccount = [this]() -> QCoro::Task<> { co_await rest_->dio->del("/profile"); };
        services.logout = [this] { ++logouts_; };
        services.switchLanguage = [this](const QWidget*, const QString& code) { switchedLanguages_ << code; };
        services.switchTheme = [this](const QWidget*, ThemeMode mode) { switchedThemes_ << mode; };
        services.openAppSettings = [this] { ++settingsPagesOpened_; };
        // The function is set only when a test asked for it, because its mere presence is what
        // gives the voice section an owner-voice row. The factory writes through the optional on
        // every call, so the optional must stay engaged while rows can still be made.
        if (ownerRowLanguages_)
            services.makeOwnerVoiceRow = [this](const QString& code) -> QWidget* {
                *ownerRowLanguages_ << code;
                return new QLabel(code);
            };
        auto* layout = new QVBoxLayout(window_.get());
        layout->setContentsMargins(0, 0, 0, 0);
        // Made without a parent and adopted by the window in addWidget(), so during its
        // constructor the screen is not yet below the window's localization scope or navigator.
        screen_ = new SettingsScreen(std::move(services));
        layout->addWidget(screen_);
        window_->resize(900, 1400);
        window_->show();
        // Without this wait the tests would compare the values from before loading, such as
        // switches that are still off.
        QVERIFY(settingsWaitUntil([this] { return screen_->isLoaded(); }));
        settingsSettle();
    }

    // Null when no modal layer is open. A layer that is playing its leave animation can still be
    // returned, so callers that need a live one also look at isClosing().
    ModalOverlay* topLayer() const { return ModalOverlay::topmost(window_.get()); }

    // Gives null when no layer appears in time, when the top layer is not a BottomSheet, or when
    // the sheet holds another kind of view. The wait's own result can be ignored because
    // qobject_cast passes a null pointer through. Callers check the pointer with QVERIFY before
    // they use it.
    template <typename View> View* openSheetView()
    {
        settingsWaitUntil([this] { return topLayer() != nullptr; });
        auto* sheet = qobject_cast<BottomSheet*>(topLayer());
        return sheet ? qobject_cast<View*>(sheet->content()) : nullptr;
    }

    // A closing layer counts as gone, since its widgets stay until the leave animation ends. Only
    // the topmost layer is looked at.
    bool layersGone()
    {
        return settingsWaitUntil([this] { return !topLayer() || topLayer()->isClosing(); });
    }

    // Does nothing unless ZORVA_SCREENSHOTS names a directory. With it set, the window is saved in
    // both themes, so the name "hub_en" gives settings_hub_en_light.png and
    // settings_hub_en_dark.png. The dark pass comes last and the window keeps that theme
    // afterwards.
    void snap(const QString& name)
    {
        if (qEnvironmentVariableIsEmpty("ZORVA_SCREENSHOTS"))
            return;
        for (const ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
            ThemeController::attach(window_.get(), mode);
            settingsSettle();
            QTest::qWait(260);
            window_->grab().save(
                QStringLiteral("%1/settings_%2_%3.png")
                    .arg(qEnvironmentVariable("ZORVA_SCREENSHOTS"), name, mode == ThemeMode::Light ? "light" : "dark"));
        }
    }

private slots:
    // A failure here makes Qt Test skip all test functions, so a server that does not start is
    // reported once, with its own error text.
    void initTestCase()
    {
        QVERIFY2(server_.start(), qPrintable(server_.errorString()));
        ThemeController::installApplicationLook();
    }

    // The order matters. initBox() has to finish before the wake-word service is built on the same
    // boxes. The server is reset before demo() is read, so that the tokens belong to the state the
    // test will talk to. waitFor() runs an event loop until the task has finished and lets this
    // plain slot use coroutines.
    void init()
    {
        storage_ = std::make_unique<StorageFixture>();
        QCoro::waitFor(WakeWordService::initBox(storage_->boxes));
        wakeWords_ = std::make_unique<WakeWordService>(storage_->boxes, clock_);
        server_.reset();
        rest_ = std::make_unique<RestClientFixture>(server_.baseUrl().toString(), clock_);
        const DevServer::Tokens demo = server_.demo();
        rest_->tokens->access = demo.accessToken;
        rest_->tokens->refresh = demo.refreshToken;
        auth_ = std::make_unique<AuthRemoteDataSource>(*rest_->dio);
        // The recordings belong to the one test object, so calls from an earlier test would
        // otherwise count in this one.
        switchedLanguages_.clear();
        switchedThemes_.clear();
        logouts_ = 0;
        settingsPagesOpened_ = 0;
        navigator_.calls.clear();
        navigator_.pushed.clear();
        navigator_.gone.clear();
        navigator_.results.clear();
    }

    // Runs after failed tests too. The window goes first, because the screen in it holds pointers
    // to the store and the clock and reaches the wake-word service and the client. Then each
    // remaining object is released before the one it was built on: auth_ before rest_, wakeWords_
    // before storage_.
    void cleanup()
    {
        window_.reset();
        auth_.reset();
        rest_.reset();
        wakeWords_.reset();
        storage_.reset();
    }

    // Compares the complete list, so a new, moved or hidden row fails the test until its title
    // stands at the right place in the expected list.
    void hubShowsEverySectionInOrder()
    {
        QCoro::waitFor(storage_->secure->saveLanguage("en"));
        open();
        const AppLocalizations& l = t();
        // The desktop has no biometrics; voice activation starts off, so no wake-phrase row.
        const QStringList expected{l.settingsAccount(),
                                   l.settingsKycVerification(),
                                   l.settingsOrganizations(),
                                   l.security(),
                                   l.pinCode(),
                                   l.changePassword(),
                                   l.sessions(),
                                   l.trustedDevicesTitle(),
                                   l.permissions(),
                                   l.permissionNotifications(),
                                   l.permissionMicrophone(),
                                   l.permissionCamera(),
                                   l.permissionLocation(),
                                   l.mailSectionHeader(),
                                   l.mailTitle(),
                                   l.mailAppPasswords(),
                                   l.billingSectionHeader(),
                                   l.billingWalletAndBalance(),
                                   l.billingAiFeaturesTitle(),
                                   l.settingsAccountSection(),
                                   l.appearance(),
                                   l.language(),
                                   l.settingsWallpaper(),
                                   l.deleteAccount(),
                                   QStringLiteral("Voice Assistant"),
                                   QStringLiteral("Voice Activation")};
        QCOMPARE(screen_->shownTexts(), expected);
        QCOMPARE(screen_->versionLine(), l.version(QStringLiteral("DEV 1.1.24+225")));
        QVERIFY(!screen_->deleteAccountRow()->hasChevron());
        // No owner-voice row until its feature provides one.
        QVERIFY(!screen_->ownerVoiceRow());

        // The rows that only open a page push it, so that going back returns here.
        const QList<QPair<QString, QString>> pages{{"kycRow", "/dashboard/kyc"},
                                                   {"organizationsRow", "/dashboard/organization"},
                                                   {"sessionsRow", "/dashboard/sessions"},
                                                   {"trustedDevicesRow", "/dashboard/settings/devices"},
                                                   {"mailRow", "/mail"},
                                                   {"appPasswordsRow", "/mail/app-passwords"},
                                                   {"walletRow", "/dashboard/billing/wallet"},
                                                   {"aiFeaturesRow", "/dashboard/settings/ai-toggles"},
                                                   {"wallpaperRow", "/dashboard/settings/wallpaper"}};
        // The rows are found by object name, so a renamed row yields a null pointer here. The
        // routes are compared directly after the loop without waiting, which requires click() to
        // push at once, in click order and once per row.
        for (const auto& [row, route] : pages)
            screen_->findChild<SettingsNavTile*>(row)->click();
        QStringList routes;
        for (const auto& page : pages)
            routes << page.second;
        QCOMPARE(navigator_.pushed, routes);
        snap(QStringLiteral("hub_en"));
    }

    void unreadableStoreKeepsTheFirstValues()
    {
        // Nothing is applied: version "...", the window's language, dark; and a picker stores
        // nothing and switches nothing.
        UnreadableSecureStorage locked;
        // The store and this service are locals, and the screen keeps a pointer to the service.
        // That is why the window is destroyed by hand at the end of the test and not left to
        // cleanup(), which would come after both have gone.
        SecureStorageService lockedService(locked);
        open(QStringLiteral("en"), &lockedService);
        QCOMPARE(screen_->versionLine(), t().version(QStringLiteral("...")));
        QCOMPARE(screen_->languageRow()->trailing(), QStringLiteral("English"));
        QCOMPARE(screen_->appearanceRow()->trailing(), t().themeDark());
        // waitFor() rethrows what escapes a task, so reaching the next line already shows that the
        // picker dealt with the failed write itself. The empty lists below then prove the order:
        // storing comes first, and without it there is no switch.
        QCoro::waitFor(screen_->selectLanguage(QStringLiteral("en")));
        QCoro::waitFor(screen_->selectTheme(QStringLiteral("light")));
        QCOMPARE(switchedLanguages_, QStringList{});
        QCOMPARE(switchedThemes_, QList<ThemeMode>{});
        QCOMPARE(screen_->languageCode(), QStringLiteral("en"));
        window_.reset();
    }

    void storedValuesShowTheirLabels_data()
    {
        QTest::addColumn<QString>("language");  // empty: nothing stored
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QString>("languageName");
        // Holds the key and not the text, because data functions run before init() and open(),
        // when there is no window whose strings could be asked. The test turns it into text with
        // textForKey() once the window exists.
        QTest::addColumn<QString>("themeKey");
        QTest::addColumn<QString>("voiceSection");
        // Nothing stored (an English sign-up): the window's language, not the fallback Russian.
        QTest::newRow("nothing stored") << ""
                                        << ""
                                        << "English"
                                        << "themeDark"
                                        << "Voice Assistant";
        QTest::newRow("english, system") << "en"
                                         << "system"
                                         << "English"
                                         << "themeSystem"
                                         << "Voice Assistant";
        // Stored language and window language differ on purpose. The row names the stored choice
        // in its own language, "Deutsch", while the section titles stay in the window's English.
        QTest::newRow("light") << "de"
                               << "light"
                               << "Deutsch"
                               << "themeLight"
                               << "Voice Assistant";
        // Unknown values get a different treatment from missing ones. The unknown theme "sepia"
        // shows as light, whereas a missing theme shows as dark; the unknown code "xx" shows as
        // English in this English window.
        QTest::newRow("outside the tables") << "xx"
                                            << "sepia"
                                            << "English"
                                            << "themeLight"
                                            << "Voice Assistant";
    }
    void storedValuesShowTheirLabels()
    {
        QFETCH(QString, language);
        QFETCH(QString, theme);
        QFETCH(QString, languageName);
        QFETCH(QString, themeKey);
        QFETCH(QString, voiceSection);
        if (!language.isEmpty())
            QCoro::waitFor(storage_->secure->saveLanguage(language));
        if (!theme.isEmpty())
            QCoro::waitFor(storage_->secure->saveThemeMode(theme));
        open(QStringLiteral("en"));
        QCOMPARE(screen_->languageRow()->trailing(), languageName);
        QCOMPARE(screen_->appearanceRow()->trailing(), t().textForKey(themeKey, QString()));
        QVERIFY(screen_->shownTexts().contains(voiceSection));
        // The window speaks English: whatever is stored, nothing on the page is Russian.
        QCOMPARE(testing::foreignTexts(screen_), QStringList{});
        if (language.isEmpty())
            snap(QStringLiteral("hub_nothing_stored"));
    }

    void ownerVoiceRowSpeaksTheWindowsLanguage_data()
    {
        QTest::addColumn<QString>("stored");  // empty: nothing stored
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("shown");
        QTest::newRow("english window, nothing stored") << ""
                                                        << "en"
                                                        << "en";
        QTest::newRow("arabic window, nothing stored") << ""
                                                       << "ar"
                                                       << "ar";
        QTest::newRow("english stored") << "en"
                                        << "en"
                                        << "en";
        QTest::newRow("russian stored") << "ru"
                                        << "ru"
                                        << "ru";
    }
    // The test's factory returns a QLabel with the language code as its text, so the text of the
    // row tells which language the screen asked for. In the Arabic case nothing is stored, the
    // window is "ar", and the label has to read "ar".
    void ownerVoiceRowSpeaksTheWindowsLanguage()
    {
        QFETCH(QString, stored);
        QFETCH(QString, window);
        QFETCH(QString, shown);
        if (!stored.isEmpty())
            QCoro::waitFor(storage_->secure->saveLanguage(stored));
        ownerRowLanguages_ = QStringList();
        open(window);
        // init() does not touch this optional, so it is cleared here to keep the owner-voice row
        // out of later tests. The screen still has the factory, which would write through the
        // optional, so nothing between here and window_.reset() may make it build another row.
        ownerRowLanguages_.reset();
        auto* row = qobject_cast<QLabel*>(screen_->ownerVoiceRow());
        QVERIFY(row);
        QCOMPARE(row->text(), shown);
        window_.reset();
    }

    void desktopPermissionSwitches_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<bool>("shownOn");
        QTest::addColumn<bool>("tellsToOpenSettings");
        QTest::addColumn<int>("settingsPagesOpened");
        // The expectations describe a desktop with no push platform set. The notifications switch
        // reads off and a flip brings no message. Microphone and camera read on and answer a flip
        // with the hint to open the system settings, and location opens that settings page as
        // well.
        QTest::newRow("notifications") << "notificationsRow" << false << false << 0;
        QTest::newRow("microphone") << "microphoneRow" << true << true << 0;
        QTest::newRow("camera") << "cameraRow" << true << true << 0;
        QTest::newRow("location") << "locationRow" << true << true << 1;
    }
    void desktopPermissionSwitches()
    {
        QFETCH(QString, row);
        QFETCH(bool, shownOn);
        QFETCH(bool, tellsToOpenSettings);
        QFETCH(int, settingsPagesOpened);
        open();
        auto* tile = screen_->findChild<SettingsSwitchTile*>(row);
        QVERIFY(tile);
        QCOMPARE(tile->isOn(), shownOn);
        // Clicks the inner toggle as a mouse would, so the flip goes through the real signal path.
        // The rounds after it are fixed because one of the rows expects that nothing happens.
        QTest::mouseClick(tile->toggle(), Qt::LeftButton);
        settingsSettle(20);
        QCOMPARE(barText(screen_), tellsToOpenSettings ? t().permissionOpenSettings() : QString());
        QCOMPARE(settingsPagesOpened_, settingsPagesOpened);
        // The switch shows the real state again, whatever the flip asked for.
        QCOMPARE(tile->isOn(), shownOn);
    }

    void pinSwitchGoesThroughThePinScreenBothWays()
    {
        open();
        QVERIFY(!screen_->pinRow()->isOn());
        QTest::mouseClick(screen_->pinRow()->toggle(), Qt::LeftButton);
        // The push arrives only after the event loop has run, so it is waited for. Until the PIN
        // page reports back, the switch has to show the old state.
        QVERIFY(settingsWaitUntil([this] { return !navigator_.pushed.isEmpty(); }));
        QCOMPARE(navigator_.pushed, QStringList{"/auth/pin-setup"});
        QVERIFY(!screen_->pinRow()->isOn());
        // Left without finishing: still off.
        navigator_.results.back()(QVariant());
        settingsSettle(20);
        QVERIFY(!screen_->pinRow()->isOn());
        // Finished: the set-up screen stored the PIN.
        QCoro::waitFor(storage_->secure->savePinHash("hash"));
        QCoro::waitFor(storage_->secure->setPinEnabled());
        navigator_.results.back()(QVariant());
        // The page returned the same empty QVariant as when it was left unfinished, and the switch
        // stayed off then. What differs is the store, so the screen has to read the PIN state
        // again after each return and cannot rely on the result it gets.
        QVERIFY(settingsWaitUntil([this] { return screen_->pinRow()->isOn(); }));

        // Off goes through the PIN screen too, asking it to turn the lock off; nothing is removed
        // here, and the switch stays on until that screen has removed the PIN.
        QTest::mouseClick(screen_->pinRow()->toggle(), Qt::LeftButton);
        QVERIFY(settingsWaitUntil([this] { return navigator_.pushed.size() == 2; }));
        QCOMPARE(navigator_.pushed.back(), QStringLiteral("/auth/pin-setup"));
        QCOMPARE(navigator_.pushedExtras.back().toMap().value("turnOff"), QVariant(true));
        settingsSettle(20);
        QVERIFY(screen_->pinRow()->isOn());
        QVERIFY(QCoro::waitFor(storage_->secure->isPinEnabled()));
        navigator_.results.back()(QVariant());  // left without the PIN
        settingsSettle(20);
        QVERIFY(screen_->pinRow()->isOn());
        QCoro::waitFor(storage_->secure->clearPin());  // the PIN screen took the right PIN
        navigator_.results.back()(QVariant());
        // The same rule in the other direction: the empty result was ignored while the PIN was
        // still stored and turns the switch off now that it has been cleared.
        QVERIFY(settingsWaitUntil([this] { return !screen_->pinRow()->isOn(); }));
    }

    // Every check follows its click without a wait, so the switch, the phrase row and the service
    // must all change within the click. isHidden() is used because it reports the row's own state,
    // whether or not its parents are on screen.
    void voiceActivationShowsTheWakePhraseRow()
    {
        QCoro::waitFor(storage_->secure->saveLanguage("en"));
        open();
        QVERIFY(screen_->wakePhraseRow()->isHidden());
        QTest::mouseClick(screen_->voiceActivationRow()->toggle(), Qt::LeftButton);
        QVERIFY(screen_->voiceActivationRow()->isOn());
        QVERIFY(!screen_->wakePhraseRow()->isHidden());
        // No phrase was chosen, so this is the default for English. Row, description and service
        // have to agree on that same effective phrase.
        QCOMPARE(screen_->wakePhraseRow()->trailing(), QStringLiteral("Hello Zorva"));
        QCOMPARE(screen_->voiceActivationRow()->description(), QStringLiteral("Say \"Hello Zorva\" to start"));
        QVERIFY(wakeWords_->isSettingEnabled());
        QVERIFY(wakeWords_->isActive());
        snap(QStringLiteral("hub_voice_on"));
        QTest::mouseClick(screen_->voiceActivationRow()->toggle(), Qt::LeftButton);
        QVERIFY(screen_->wakePhraseRow()->isHidden());
        QVERIFY(!wakeWords_->isSettingEnabled());
        QVERIFY(!wakeWords_->isActive());
    }

    void wakePhrasePickerTakesPresetsAndOwnPhrases()
    {
        wakeWords_->setSettingEnabled(true);
        open(QStringLiteral("ru"));
        screen_->wakePhraseRow()->click();
        auto* picker = openSheetView<WakePhrasePickerView>();
        QVERIFY(picker);
        QList<bool> marks;
        for (SettingsPickerRow* row : picker->rows())
            marks << row->isMarked();
        // The first row is the Russian preset and the second "Hello Zorva". With nothing chosen,
        // the preset of the window's language carries the mark.
        QCOMPARE(marks, (QList<bool>{true, false}));
        snap(QStringLiteral("wake_phrase_picker"));

        // One character, even with blanks around it, is ignored and the sheet stays.
        picker->field()->setText(QStringLiteral("  a "));
        // The length is measured after trimming: "  a " shrinks to one character and is refused,
        // while " ab " below shrinks to "ab", which is just long enough and is stored without its
        // blanks.
        picker->submitField();
        settingsSettle();
        QVERIFY(topLayer() && !topLayer()->isClosing());
        picker->field()->setText(QStringLiteral(" ab "));
        QTest::keyClick(picker->field()->edit(), Qt::Key_Return);
        QVERIFY(layersGone());
        QCOMPARE(wakeWords_->settingPhrase(), QStringLiteral("ab"));
        QVERIFY(wakeWords_->isActive());
        QCOMPARE(screen_->wakePhraseRow()->trailing(), QStringLiteral("ab"));
        QCOMPARE(screen_->voiceActivationRow()->description(), QStringLiteral("Скажите \"ab\" для запуска"));

        // Chosen while voice activation is off: stored, and listening only stopped.
        QTest::mouseClick(screen_->voiceActivationRow()->toggle(), Qt::LeftButton);
        // Calls the screen directly, because the row that opens the picker is hidden while voice
        // activation is off. Saving a phrase must not start listening as a side effect.
        screen_->chooseWakePhrase(QStringLiteral("Hello Zorva"));
        QCOMPARE(wakeWords_->settingPhrase(), QStringLiteral("Hello Zorva"));
        QVERIFY(!wakeWords_->isActive());
    }

    void wakePhraseMarksFollowTheLanguage_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QList<bool>>("marks");
        QTest::addColumn<QString>("field");
        QTest::newRow("nothing stored, ru") << "ru"
                                            << "" << QList<bool>{true, false} << "";
        QTest::newRow("nothing stored, en") << "en"
                                            << "" << QList<bool>{false, true} << "";
        QTest::newRow("chosen preset in ru") << "ru"
                                             << "Hello Zorva" << QList<bool>{false, true} << "";
        // A phrase that equals neither preset leaves both rows unmarked and is put in the text
        // field for editing. With a preset in effect, the field stays empty.
        QTest::newRow("custom phrase") << "en"
                                       << "Окей Зорва" << QList<bool>{false, false} << "Окей Зорва";
    }
    void wakePhraseMarksFollowTheLanguage()
    {
        QFETCH(QString, language);
        QFETCH(QString, stored);
        QFETCH(QList<bool>, marks);
        QFETCH(QString, field);
        QCoro::waitFor(storage_->secure->saveLanguage(language));
        wakeWords_->setSettingEnabled(true);
        wakeWords_->setSettingPhrase(stored);
        open(language);
        screen_->wakePhraseRow()->click();
        auto* picker = openSheetView<WakePhrasePickerView>();
        QVERIFY(picker);
        QList<bool> shown;
        for (SettingsPickerRow* row : picker->rows())
            shown << row->isMarked();
        QCOMPARE(shown, marks);
        QCOMPARE(picker->field()->text(), field);
    }

    void languagePickerStoresThenSwitches()
    {
        open();
        screen_->languageRow()->click();
        auto* picker = openSheetView<LanguagePickerView>();
        QVERIFY(picker);
        // openSheetView() has already accepted the same layer as a BottomSheet, so this sheet is
        // both. The fractions below are its share of the height: it opens at 0.70 and can be
        // dragged between 0.40 and 0.95.
        auto* sheet = qobject_cast<DraggableSheet*>(topLayer());
        QVERIFY(sheet);
        QCOMPARE(sheet->fraction(), 0.70);
        QCOMPARE(sheet->extent().minFraction, 0.40);
        QCOMPARE(sheet->extent().maxFraction, 0.95);
        QCOMPARE(picker->rows().size(), 24);
        // Nothing stored: the window's English is the marked one, not the fallback Russian.
        QVERIFY(!picker->rows().first()->isMarked());
        QVERIFY(picker->findChild<SettingsPickerRow*>("language_en")->isMarked());
        snap(QStringLiteral("language_picker"));
        picker->findChild<SettingsPickerRow*>("language_en")->click();
        // The switch is the last step of a choice, so once it is recorded the value is already in
        // the store and can be read back. Picking the language that was marked before still counts
        // as a choice: it is stored and switched to.
        QVERIFY(settingsWaitUntil([this] { return !switchedLanguages_.isEmpty(); }));
        QVERIFY(layersGone());
        QCOMPARE(switchedLanguages_, QStringList{"en"});
        QCOMPARE(QCoro::waitFor(storage_->secure->getLanguage()), std::optional<QString>("en"));
        QCOMPARE(screen_->languageRow()->trailing(), QStringLiteral("English"));
        QVERIFY(screen_->shownTexts().contains(QStringLiteral("Voice Assistant")));
    }

    void themePickerStoresThenSwitches()
    {
        open();
        screen_->appearanceRow()->click();
        auto* picker = openSheetView<ThemePickerView>();
        QVERIFY(picker);
        QList<bool> marks;
        for (SettingsPickerRow* row : picker->rows())
            marks << row->isMarked();
        // The middle row is dark, the theme in effect while none is stored.
        QCOMPARE(marks, (QList<bool>{false, true, false}));
        snap(QStringLiteral("theme_picker"));
        picker->findChild<SettingsPickerRow*>("theme_light")->click();
        QVERIFY(settingsWaitUntil([this] { return !switchedThemes_.isEmpty(); }));
        QCOMPARE(switchedThemes_, QList<ThemeMode>{ThemeMode::Light});
        QCOMPARE(QCoro::waitFor(storage_->secure->getThemeMode()), std::optional<QString>("light"));
        QCOMPARE(screen_->appearanceRow()->trailing(), t().themeLight());
    }

    void passwordChangeAgainstTheServer()
    {
        open();
        // Turns on every zorva category, debug output included, before the capture starts.
        // Otherwise a password written at a level that is normally switched off would escape the
        // check at the end.
        QLoggingCategory::setFilterRules(QStringLiteral("zorva.*=true"));
        LogCapture logs;
        // Fills the new password and its confirmation alike, for the cases that have to get past
        // the mismatch check and reach the server.
        const auto fill = [](ChangePasswordView* view, const QString& current, const QString& next) {
            view->currentField()->setText(current);
            view->newField()->setText(next);
            view->confirmField()->setText(next);
        };
        ChangePasswordView* view = screen_->showChangePasswordSheet();
        snap(QStringLiteral("change_password_sheet"));

        // Empty fields: nothing; a mismatch is told before any request.
        view->saveButton()->click();
        settingsSettle();
        QCOMPARE(barText(screen_), QString());
        view->currentField()->setText("wrong-password1");
        view->newField()->setText("abcdefg1");
        view->confirmField()->setText("abcdefg2");
        // Enter in a field is the save button.
        QTest::keyClick(view->confirmField()->edit(), Qt::Key_Return);
        QCOMPARE(barText(screen_), t().passwordMismatch());
        // The error leaves the save button in sight.
        {
            const TransientBar* bar = TransientBar::current(screen_);
            QVERIFY(bar);
            QWidget* window = bar->parentWidget();
            // The bar's geometry is given in the coordinates of its parent, so the button's
            // rectangle is mapped into that same widget. Without the mapping, intersects() would
            // compare positions from two different origins.
            const QRect save(view->saveButton()->mapTo(window, QPoint(0, 0)), view->saveButton()->size());
            QVERIFY(!bar->geometry().intersects(save));
        }
        QCOMPARE(server_.journal("/auth/change-password").size(), 0);

        // A wrong current password: told so, sent once, and no refresh.
        fill(view, "wrong-password1", "newpass123");
        // The dev server answers a wrong current password with 401, the status that expired tokens
        // also use. The journal shows that the client did not mistake one for the other: one
        // password request, no refresh and no second attempt. The sheet stays open with the typed
        // text so that the user can correct it.
        QCoro::waitFor(view->save());
        QCOMPARE(barText(screen_), t().wrongCurrentPassword());
        QCOMPARE(server_.journal("/auth/change-password").size(), 1);
        QCOMPARE(server_.journal("/auth/refresh").size(), 0);
        QVERIFY(!view->isBusy());
        QCOMPARE(view->currentField()->text(), QStringLiteral("wrong-password1"));

        // The server's validation messages, joined.
        server_.scriptAnswer("/auth/change-password", 400,
                             QJsonObject{{"message", QJsonArray{"too short", "needs a symbol"}}});
        // The current password is right this time, so the message can come only from the scripted
        // answer. Its array of two entries has to appear as one line joined by a comma and a
        // blank. The script is used up by this request, and the next one reaches the server's own
        // handler.
        fill(view, "demo-password", "newpass123");
        QCoro::waitFor(view->save());
        QCOMPARE(barText(screen_), QStringLiteral("too short, needs a symbol"));

        // Success closes the sheet and confirms; the new password signs in.
        fill(view, "demo-password", "newpass123");
        QTest::keyClick(view->currentField()->edit(), Qt::Key_Enter);
        QVERIFY(settingsWaitUntil([this] { return layersGone(); }));
        QCOMPARE(barText(screen_), t().passwordChanged());
        // Asks the server directly, past the client and its tokens, so the login proves that the
        // password really changed and not merely that the screen said so.
        const DevServer::Reply login = server_.request(
            "POST", "/auth/login", QJsonObject{{"email", "demo@zorva.local"}, {"password", "newpass123"}});
        QCOMPARE(login.status, 200);

        // No password reached a log line.
        for (const char* secret : {"wrong-password1", "demo-password", "newpass123", "abcdefg1"})
            QVERIFY2(!logs.contains(QString::fromLatin1(secret)), secret);
        QLoggingCategory::setFilterRules(QString());
    }

    // First fixes the shapes of the server's own refusals with direct requests: 400 with a list of
    // messages for a short password, 401 for a wrong current one. After that it scripts answers
    // the server does not give by itself and checks which text the sheet makes of each.
    void serverRefusesAWeakPassword()
    {
        open();
        ChangePasswordView* view = screen_->showChangePasswordSheet();
        view->currentField()->setText("demo-password");
        // Passes the client's checks; the dev server wants the same, so script its refusal shape.
        const DevServer::Reply weak =
            server_.request("POST", "/auth/change-password",
                            QJsonObject{{"currentPassword", "demo-password"}, {"newPassword", "short"}},
                            {{"Authorization", "Bearer " + server_.demo().accessToken.toUtf8()}});
        QCOMPARE(weak.status, 400);
        QVERIFY(weak.json().value("message").isArray());
        const DevServer::Reply wrong = server_.request(
            "POST", "/auth/change-password", QJsonObject{{"currentPassword", "nope"}, {"newPassword", "abcdefg1"}},
            {{"Authorization", "Bearer " + server_.demo().accessToken.toUtf8()}});
        QCOMPARE(wrong.status, 401);
        view->newField()->setText("abcdefg1");
        view->confirmField()->setText("abcdefg1");
        server_.scriptAnswer("/auth/change-password", 400, QJsonObject{{"error", "weak_password"}});
        QCoro::waitFor(view->save());
        QCOMPARE(barText(screen_), t().passwordTooWeak());
        server_.scriptAnswer("/auth/change-password", 500, QJsonObject{});
        // A failed save leaves the sheet and its fields as they were, so the same values can be
        // sent again without filling them in. A 500 with no usable body ends in the general
        // failure text.
        QCoro::waitFor(view->save());
        QCOMPARE(barText(screen_), t().passwordChangeFailed());
    }

    void passwordFieldsAreClearedWhenTheSheetCloses()
    {
        open();
        ChangePasswordView* view = screen_->showChangePasswordSheet();
        // Turns null when the view is destroyed, which lets the test prove that the widgets still
        // exist when it reads their fields after close().
        QPointer<ChangePasswordView> guarded(view);
        view->currentField()->setText("secret-one1");
        view->newField()->setText("secret-two2");
        view->confirmField()->setText("secret-two2");
        // The eye shows one field's text only.
        view->eye(1)->click();
        QCOMPARE(view->newField()->edit()->echoMode(), QLineEdit::Normal);
        QCOMPARE(view->currentField()->edit()->echoMode(), QLineEdit::Password);
        // No events are processed between here and the checks, so the fields must be emptied
        // inside close() itself. If clearing waited for the widgets' deletion, the passwords would
        // stay in memory through the leave animation.
        topLayer()->close();
        // At once, before the layer's leave animation deletes the widgets.
        QVERIFY(guarded);
        QCOMPARE(view->currentField()->text(), QString());
        QCOMPARE(view->newField()->text(), QString());
        QCOMPARE(view->confirmField()->text(), QString());
        // The next sheet starts empty.
        ChangePasswordView* next = screen_->showChangePasswordSheet();
        QCOMPARE(next->currentField()->text(), QString());
        QCOMPARE(next->newField()->edit()->echoMode(), QLineEdit::Password);
    }

    void signOutAsksFirst()
    {
        open();
        // confirmLogout() finishes only when the dialog has been answered, and the test has to
        // give that answer itself. Awaiting it with waitFor() would block here, so it runs
        // detached.
        startDetached(screen_->confirmLogout(), "[test]");
        QVERIFY(settingsWaitUntil([this] { return qobject_cast<ConfirmationDialog*>(topLayer()); }));
        snap(QStringLiteral("logout_dialog"));
        qobject_cast<ConfirmationDialog*>(topLayer())->cancel();
        settingsSettle(20);
        QCOMPARE(logouts_, 0);
        screen_->signOutBar()->click();
        QVERIFY(settingsWaitUntil([this] { return qobject_cast<ConfirmationDialog*>(topLayer()); }));
        qobject_cast<ConfirmationDialog*>(topLayer())->confirm();
        QVERIFY(settingsWaitUntil([this] { return logouts_ == 1; }));
        // The test's logout function only counts, so no account state reports back and the report
        // is made by hand. The route has to be recorded in gone and not in pushed, since nobody
        // should return to the settings after signing out.
        screen_->accountLoggedOut();
        QCOMPARE(navigator_.gone, QStringList{"/auth/login"});
    }

    void accountDeletion()
    {
        open();
        // A failure says "Error" and signs nobody out.
        server_.scriptAnswer("/profile", 500, QJsonObject{}, 1, "DELETE");
        screen_->deleteAccountRow()->click();
        QVERIFY(settingsWaitUntil([this] { return qobject_cast<ConfirmationDialog*>(topLayer()); }));
        snap(QStringLiteral("delete_dialog"));
        qobject_cast<ConfirmationDialog*>(topLayer())->confirm();
        QVERIFY(settingsWaitUntil([this] { return barText(screen_) == QStringLiteral("Error"); }));
        QCOMPARE(logouts_, 0);
        // Success: DELETE "/profile", then the sign-out.
        screen_->deleteAccountRow()->click();
        // The dialog from the failed attempt may still be playing its leave animation and be the
        // top layer. Waiting for one that is not closing makes sure that confirm() reaches the new
        // dialog.
        QVERIFY(settingsWaitUntil(
            [this] { return qobject_cast<ConfirmationDialog*>(topLayer()) && !topLayer()->isClosing(); }));
        qobject_cast<ConfirmationDialog*>(topLayer())->confirm();
        QVERIFY(settingsWaitUntil([this] { return logouts_ == 1; }));
        // One entry for the scripted failure and one for the deletion that the server really
        // carried out.
        QCOMPARE(server_.journal("/profile").size(), 2);
    }

    // Tests the picker alone in a window of its own, so open() and the settings hub are not
    // involved. The navigator is attached only near the end, where the back button needs it.
    void wallpaperPickerFollowsTheService()
    {
        ChatWallpaperPictures pictures;
        WallpaperService wallpapers(*storage_->secure, pictures, clock_);
        window_ = std::make_unique<QWidget>();
        scope_ = new LocalizationScope(window_.get());
        scope_->setLocale(QStringLiteral("en"));
        ThemeController::attach(window_.get(), ThemeMode::Light);
        auto* layout = new QVBoxLayout(window_.get());
        layout->setContentsMargins(0, 0, 0, 0);
        auto* picker = new WallpaperPickerScreen(wallpapers);
        layout->addWidget(picker);
        window_->resize(700, 900);
        window_->show();
        settingsSettle();

        QStringList ids;
        for (WallpaperTile* tile : picker->tiles())
            ids << tile->wallpaperId().value_or(QStringLiteral("none"));
        // Fifteen tiles in a fixed order: the choice of no wallpaper, which has no id and is
        // listed as "none", then eight patterns and six pictures. Code below picks tiles by
        // position, so a change of order also changes what it clicks.
        QCOMPARE(ids,
                 (QStringList{"none", "pat_ocean", "pat_sunset", "pat_forest", "pat_aurora", "pat_rose", "pat_midnight",
                              "pat_mint", "pat_peach", "bg_1", "bg_2", "bg_3", "bg_4", "bg_5", "bg_6"}));
        QCOMPARE(picker->tiles().first()->label(), t().settingsWallpaperNone());
        QCOMPARE(picker->header()->title(), t().settingsWallpaper());
        // Collects every selected tile and not just the first, so a leftover second mark shows up
        // as well as a missing one.
        const auto marked = [picker] {
            QStringList out;
            for (WallpaperTile* tile : picker->tiles())
                if (tile->isSelected())
                    out << tile->wallpaperId().value_or(QStringLiteral("none"));
            return out;
        };
        QCOMPARE(marked(), QStringList{"none"});
        // Two columns, 0.68 wide for high, 14 apart.
        WallpaperTile* first = picker->tiles()[0];
        WallpaperTile* second = picker->tiles()[1];
        // QRect::right() is the last pixel inside the rectangle, hence the extra 1. With a first
        // tile at x 20 and 300 wide, right() is 319; a second tile at 334 gives 334 - 319 - 1 =
        // 14.
        QCOMPARE(second->x() - first->geometry().right() - 1, 14);
        QCOMPARE(second->y(), first->y());
        // Whole pixels cannot hit the ratio exactly, so a small tolerance is allowed: 300 by 441
        // gives about 0.6803.
        QVERIFY(qAbs(first->width() / double(first->height()) - 0.68) < 0.01);

        picker->tiles()[3]->click();
        QVERIFY(settingsWaitUntil([&] { return marked() == QStringList{"pat_forest"}; }));
        QCOMPARE(QCoro::waitFor(storage_->secure->getWallpaper()), std::optional<QString>("pat_forest"));
        // Thumbnails arrive after the screen is shown, so the last picture is waited for before
        // the screenshot is taken.
        QVERIFY(settingsWaitUntil([picker] { return picker->tiles().last()->hasThumbnail(); }));
        snap(QStringLiteral("wallpaper_picker"));

        // Whoever changes the choice, the mark follows; an unknown id marks nothing.
        QCoro::waitFor(wallpapers.set(QStringLiteral("somewhere_else")));
        // Checked right after set() has finished and without another wait, so the picker must have
        // been told by then. The id matches no tile, and the earlier mark on pat_forest has to go.
        QCOMPARE(marked(), QStringList{});

        // A theme switch repaints the patterns for the new brightness.
        const QImage light = picker->tiles()[1]->grab().toImage();
        ThemeController::attach(window_.get(), ThemeMode::Dark);
        settingsSettle();
        QTest::qWait(260);
        QVERIFY(picker->tiles()[1]->grab().toImage() != light);

        // Back pops, or opens the settings when nothing lies below.
        Navigator::attach(window_.get(), &navigator_);
        // With nothing to pop, the back button has to replace the location instead, which the
        // recorder lists in gone.
        navigator_.poppable = false;
        picker->header()->backButton()->click();
        QCOMPARE(navigator_.gone, QStringList{"/dashboard/settings"});
    }
};

// The test class with its Q_OBJECT macro is defined in a source file and not in a header, so the
// code that moc generates for it is included below the class, where the full definition is known.
QTEST_MAIN(SettingsScreenTest)
#include "settings_screen_test.moc"
