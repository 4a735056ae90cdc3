// The session and device screens as a user meets them: sessions over a scripted repository (every
// list shape), trusted devices against the dev server.
#include "app/core/api/api_exception.h"
#include "app/core/api/dio_client.h"
#include "app/core/api/endpoint_service.h"
#include "app/core/testing/dev_server.h"
#include "app/core/testing/fake_api.h"
#include "app/core/testing/fake_clock.h"
#include "app/core/testing/foreign_text.h"
#include "app/core/testing/rest_client_fixture.h"
#include "app/core/theme/hover_icon_button.h"
#include "app/core/theme/link_text_button.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/theme/toggle_switch.h"
#include "app/core/theme/transient_bar.h"
#include "app/core/widgets/confirmation_dialog.h"
#include "app/features/sessions/data/trusted_devices_remote_data_source.h"
#include "app/features/sessions/presentation/session_card.h"
#include "app/features/sessions/presentation/session_confirm_sheet.h"
#include "app/features/sessions/presentation/session_presenters.h"
#include "app/features/sessions/presentation/sessions_screen.h"
#include "app/features/sessions/presentation/trusted_device_row.h"
#include "app/features/sessions/presentation/trusted_devices_bloc.h"
#include "app/features/sessions/presentation/trusted_devices_screen.h"
#include "app/l10n/localization_scope.h"

#include <QJsonArray>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include <ctime>

using namespace zorva;
using namespace zorva::testing;
using namespace std::chrono_literals;

namespace {

// Repository kept in memory: a test edits the public fields to choose what the next load gives,
// then reads back what was deleted. A deletion also shortens the list, so a later load no longer
// returns that session.
class ScriptedSessions final : public ISessionRepository {
public:
    // Returned in this order; the order on screen is the work of the code under test.
    QList<SessionEntity> sessions;
    // While this is set each load fails with it and the list is ignored; unset, even an empty list
    // counts as a successful load.
    std::optional<QString> loadFailure;  // an ApiException message
    // Ids in the order they were deleted, noted before the removal, so an id that matches no
    // session is recorded too.
    QStringList deleted;

    // The co_return below makes this a coroutine, so the exception is kept in the task and reaches
    // the caller where it awaits, as a failed request would.
    QCoro::Task<QList<SessionEntity>> getSessions() override
    {
        if (loadFailure)
            throw ApiException(500, *loadFailure, std::nullopt);
        // The caller gets its own copy, so a later deletion cannot change a list it already holds.
        co_return QList<SessionEntity>(sessions);
    }
    // The id is taken by value: the coroutine frame owns it, whatever becomes of the caller's
    // string.
    QCoro::Task<> deleteSession(QString id) override
    {
        deleted << id;
        sessions.removeIf([&id](const SessionEntity& s) { return s.id == id; });
        co_return;
    }
};

// Builds a session in the field order of the entity; the optional after the creation time stays
// empty, and a session is not current unless asked for.
SessionEntity session(const QString& id, std::optional<QString> device, std::optional<QString> ip,
                      std::optional<QString> location, const Instant& createdAt, bool current = false)
{
    return SessionEntity{id, std::move(device), std::move(ip), std::move(location), createdAt, std::nullopt, current};
}

// Lets queued work such as layout, repaints and deferred deletion run, for at least 10 ms by
// default. It checks no condition, so it fits short in-process work; anything that waits for an
// answer goes through waitUntil.
void settle(int rounds = 10)
{
    for (int i = 0; i < rounds; ++i) {
        QCoreApplication::processEvents();
        QTest::qWait(1);
    }
}

// Polls while the event loop runs and returns at once when the condition already holds. The
// condition is evaluated once more at the end, so it must have no side effects, and a change made
// in the last pass still counts. A timeout gives false and fails nothing by itself: the caller has
// to check the result.
template <typename Pred> bool waitUntil(Pred done, int timeoutMs = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QTest::qWait(2);
    }
    return done();
}

// ZORVA_SCREENSHOTS=1 saves the window in both themes under /tmp/sessions_<name>_<theme>.png.
void snap(QWidget& window, const QString& name)
{
    // An unset and an empty variable both count as off; a value of 0 still turns the screenshots
    // on.
    if (qEnvironmentVariableIsEmpty("ZORVA_SCREENSHOTS"))
        return;
    // Dark comes last and nothing here puts the earlier theme back, so steps after a screenshot
    // run with the dark theme attached.
    for (const ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
        ThemeController::attach(&window, mode);
        settle();
        QTest::qWait(260);
        window.grab().save(
            QStringLiteral("/tmp/sessions_%1_%2.png").arg(name, mode == ThemeMode::Light ? "light" : "dark"));
    }
}

}  // namespace

// Two groups of tests share this fixture. The session tests use repository_ and openSessions, with
// no request to the server; the device tests use server_, rest_ and openDevices. init prepares
// both sets before each test, so a test only adjusts data and then opens its screen. The data has
// to be in place before opening, because the helpers return after the first load has ended.
class SessionsScreensTest : public QObject {
    Q_OBJECT

    FakeClock clock_;
    // Shared with the bloc, so a test can change the data behind an open screen and read the
    // deletions afterwards.
    std::shared_ptr<ScriptedSessions> repository_;
    // Top of the widget tree for either screen; modal sheets and dialogs are looked up through it.
    std::unique_ptr<QWidget> window_;
    // Set anew by each open helper; tests use it to change the language of a window already on
    // screen.
    LocalizationScope* scope_ = nullptr;
    // Belongs to window_ once the layout has taken it in, so it must not be deleted here and is
    // invalid after the window is gone.
    SessionsScreen* screen_ = nullptr;
    std::shared_ptr<SessionsBloc> bloc_;

    // One server process for the whole class: started in initTestCase and reset in init, not
    // restarted.
    DevServer server_;
    // A new client for each test, holding the tokens of the signed-in user; openDevices sends its
    // requests through it.
    std::unique_ptr<RestClientFixture> rest_;

    // A window with its language, holding the sessions screen with sheets shown in place.
    void openSessions(const QString& language = QStringLiteral("en"))
    {
        window_ = std::make_unique<QWidget>();
        scope_ = new LocalizationScope(window_.get());
        scope_->setLocale(language);
        auto* layout = new QVBoxLayout(window_.get());
        layout->setContentsMargins(0, 0, 0, 0);
        bloc_ = std::make_shared<SessionsBloc>(repository_);
        SessionsScreen::Hooks hooks;
        hooks.showSheet = showSessionSheet;
        screen_ = new SessionsScreen(bloc_, clock_, std::move(hooks));
        layout->addWidget(screen_);
        window_->resize(860, 640);
        window_->show();
        // Any body but the progress one ends the wait, since a list, an empty list and a failed
        // load are all expected by some test.
        QVERIFY(waitUntil([this] { return screen_->body() != SessionsScreen::Body::Progress; }));
        settle();
    }

    // Searches the cards now on screen and gives null when the session is not listed, which the
    // deletion test uses as its signal. Call it again after a change instead of keeping the
    // pointer.
    SessionCard* cardOf(const QString& id)
    {
        for (SessionCard* card : screen_->cards())
            if (card->session().id == id)
                return card;
        return nullptr;
    }

    // The screen is a child of window_ and also owned by the returned pointer. That works because
    // the test's local is destroyed before cleanup resets the window, and a deleted child leaves
    // its parent's list. Letting the window go first would delete the screen twice.
    std::unique_ptr<TrustedDevicesScreen> openDevices(const QString& language = QStringLiteral("en"))
    {
        window_ = std::make_unique<QWidget>();
        scope_ = new LocalizationScope(window_.get());
        scope_->setLocale(language);
        TrustedDevicesScreen::Hooks hooks;
        // The real dialog is used, so every revoke click in a test has to be followed by
        // answerDialog.
        hooks.confirm = askRevokeConfirmation;
        auto screen = std::make_unique<TrustedDevicesScreen>(
            std::make_shared<TrustedDevicesBloc>(std::make_shared<TrustedDevicesRemoteDataSource>(rest_->dio)),
            std::move(hooks), window_.get());
        auto* layout = new QVBoxLayout(window_.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(screen.get());
        window_->resize(860, 640);
        window_->show();
        // QVERIFY returns without a value, so it cannot stand in a function that returns the
        // screen; the checks in the tests follow on the loaded state.
        waitUntil([&] { return !screen->isLoading(); });
        settle();
        return screen;
    }

    // Stores a device on the server for the signed-in user and returns its id. It needs the user
    // id that init puts into rest_, and must run before openDevices for the device to be in the
    // first load.
    QString seedDevice(const QJsonObject& fields)
    {
        QJsonObject body = fields;
        body.insert("userId", rest_->tokens->userId.value_or(QString()));
        return server_.request("POST", "/__test__/devices", body).json().value("id").toString();
    }

    // Counts the journal entries of the path that used this method; the comparison adds 0 or 1.
    // Entries from before a clearJournal are gone, so clear first when only later requests should
    // count.
    int requests(const QByteArray& method, const QString& path)
    {
        int n = 0;
        for (const QJsonValue& entry : server_.journal(path))
            n += entry.toObject().value("method").toString() == method;
        return n;
    }

    // Answers the open revoke dialog with one of its buttons, or dismisses it (Escape).
    void answerDialog(const QString& button)
    {
        // The dialog may open some event loop passes after the click. An overlay of another type
        // does not end the wait.
        QVERIFY(waitUntil([this] { return qobject_cast<ConfirmationDialog*>(ModalOverlay::topmost(window_.get())); }));
        auto* dialog = qobject_cast<ConfirmationDialog*>(ModalOverlay::topmost(window_.get()));
        // Compared with the English text, so this helper works only for a window opened in
        // English.
        QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("dialogTitle"))->text(),
                 "Revoke trust for this device? It will be signed out.");
        if (button == QLatin1String("confirm"))
            snap(*window_, "revoke_dialog_en");
        // Any word other than the two button names falls through to the Escape key.
        if (button == QLatin1String("cancel"))
            dialog->cancelButton()->click();
        else if (button == QLatin1String("confirm"))
            dialog->confirmButton()->click();
        else
            QTest::keyClick(dialog, Qt::Key_Escape);
        QVERIFY(waitUntil([this] { return !ModalOverlay::topmost(window_.get()); }));
    }

private slots:
    void initTestCase()
    {
        // The expected dates are in Moscow time, UTC+3: 22:30 UTC on 20 February is 01:30 on the
        // 21st, and 11:07 UTC is 14:07. Without a fixed zone they would depend on the machine.
        qputenv("TZ", "Europe/Moscow");
        // Makes the C library read the changed variable now, before the first time is converted.
        tzset();
        QVERIFY2(server_.start(), qPrintable(server_.errorString()));
    }

    // Runs before each test and before each data row, so changes a test makes to the sessions or
    // the server do not reach the next one.
    void init()
    {
        // Relative times are counted from this moment: 90 seconds back reads as 1 minute, 2 *
        // 86400 seconds as 2 days, while 20 February, over 17 days back, is shown as a date.
        clock_.setNow(Instant::fromUtc(2025, 3, 10, 12, 0, 0));
        repository_ = std::make_shared<ScriptedSessions>();
        const Instant now = clock_.now();
        // The current session stands second, so finding it first on screen proves that it was
        // moved there. The other three keep missing and present fields apart: no device and no
        // location, or no ip and no location.
        repository_->sessions = {
            session("phone", "iPhone 15 Pro, iOS 17.4", "85.140.3.17", "Moscow, Russia", now.addSeconds(-3 * 3600)),
            session("this", "Windows 11, Zorva Desk 1.1.24", "91.204.10.2", "Kazan, Russia", now.addSeconds(-90), true),
            session("old", std::nullopt, "10.0.0.7", std::nullopt, Instant::fromUtc(2025, 2, 20, 22, 30)),
            session("tablet",
                    "Mozilla/5.0 (iPad; CPU OS 17_2 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) "
                    "Version/17.2 Mobile/15E148 Safari/604.1",
                    std::nullopt, std::nullopt, now.addSeconds(-2 * 86400)),
        };

        server_.reset();
        RestClientFixture::Options options;
        // No seeded device says that it is the current one; the device stored under this same id
        // is the one that comes back as this device.
        options.deviceId = QStringLiteral("this-laptop");
        rest_ = std::make_unique<RestClientFixture>(server_.baseUrl().toString(), clock_, options);
        // Minted after the reset, so the tokens belong to the server state this test runs on.
        const DevServer::Tokens ann = server_.mintTokens({}, {{"username", "ann"}});
        rest_->tokens->access = ann.accessToken;
        rest_->tokens->userId = ann.userId;
    }

    void cleanup()
    {
        // The window goes first and takes the sessions screen with it; only then is the test's
        // hold on the bloc dropped, and settle lets deferred deletions finish before the next
        // init.
        window_.reset();
        screen_ = nullptr;
        bloc_.reset();
        settle();
    }

    void listsThisDeviceFirstThenTheOthers()
    {
        openSessions();
        QCOMPARE(screen_->body(), SessionsScreen::Body::List);
        const QList<SessionCard*> cards = screen_->cards();
        QCOMPARE(cards.size(), 4);
        QCOMPARE(cards.first()->session().id, "this");
        // Ending the session in use is not offered from the list.
        QVERIFY(!cards.first()->endButton());
        QCOMPARE(cards.first()->texts().currentBadge, "Current");
        // 90 seconds are rounded down to whole minutes.
        QCOMPARE(cards.first()->texts().time, "1 min ago");
        QCOMPARE(cardOf("phone")->texts().address, "85.140.3.17 · Moscow, Russia");
        QCOMPARE(cardOf("phone")->texts().time, "3 hr ago");
        QVERIFY(cardOf("phone")->endButton());
        // No device: "Unknown device"; the ip alone; a UTC date near midnight on the local calendar.
        QCOMPARE(cardOf("old")->texts().title, "Unknown device");
        QCOMPARE(cardOf("old")->texts().address, "10.0.0.7");
        QCOMPARE(cardOf("old")->texts().time, "21.02.2025");
        // With neither ip nor location one placeholder stands for the whole line, with no
        // separator.
        QCOMPARE(cardOf("tablet")->texts().address, "IP unknown");
        // A browser's agent by its browser and system; a name the server keeps as written.
        QCOMPARE(cardOf("tablet")->texts().title, "Safari on iPadOS");
        QCOMPARE(cardOf("phone")->texts().title, "iPhone 15 Pro, iOS 17.4");
        QCOMPARE(cardOf("tablet")->texts().time, "2 days ago");
        QVERIFY(screen_->endAllButton());
        // The headings and "End all" too: nothing Russian for an English reader, in the end-all
        // question neither.
        QCOMPARE(testing::foreignTexts(window_.get()), QStringList{});
        QCOMPARE(screen_->endAllButton()->text(), "End all");
        snap(*window_, "list_en");
        screen_->endAllButton()->click();
        settle();
        QVERIFY(screen_->openSheet());
        QCOMPARE(screen_->openSheet()->title(), "End all sessions");
        // Four sessions less the current one.
        QCOMPARE(screen_->openSheet()->text(), "3 devices will be signed out of the account");
        QCOMPARE(testing::foreignTexts(window_.get()), QStringList{});
        screen_->openSheet()->cancelButton()->click();
        settle();
        // The language changes under an open screen, which has to follow without being opened
        // again; the cards are fetched anew below for that reason.
        scope_->setLocale(QStringLiteral("ru"));
        settle();
        QCOMPARE(screen_->cards().first()->texts().currentBadge, "Текущая");
        QCOMPARE(screen_->endAllButton()->text(), "Завершить все");
        snap(*window_, "list_ru");
    }

    void listShapes_data()
    {
        QTest::addColumn<QStringList>("currentIds");
        // How much of the list from init stays: 4 is all of it, 1 is only "this", 2 is "phone" and
        // "this".
        QTest::addColumn<int>("kept");
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<bool>("endAll");
        // The ids are written here before the second current one is taken out; listShapes removes
        // "this", so the screen must show phone, old, tablet.
        QTest::newRow("two marked current: only the first")
            << QStringList{"phone", "this"} << 4 << QStringList{"phone", "this", "old", "tablet"} << true;
        // Nothing else is left to end, so the button is missing.
        QTest::newRow("only this device") << QStringList{"this"} << 1 << QStringList{"this"} << false;
        // Without a current session both are still listed and can be ended together.
        QTest::newRow("no current session") << QStringList{} << 2 << QStringList{"phone", "this"} << true;
    }
    void listShapes()
    {
        QFETCH(QStringList, currentIds);
        QFETCH(int, kept);
        QFETCH(QStringList, listed);
        QFETCH(bool, endAll);
        auto& sessions = repository_->sessions;
        if (kept == 1)
            sessions = {sessions[1]};
        else if (kept == 2)
            sessions = sessions.mid(0, 2);
        // Overwrites every flag, also the one init set on "this"; otherwise the row without a
        // current session would still have one.
        for (SessionEntity& s : sessions)
            s.isCurrent = currentIds.contains(s.id);
        openSessions();
        QStringList shown;
        for (SessionCard* card : screen_->cards())
            shown << card->session().id;
        // The second session marked current is listed nowhere.
        if (currentIds.size() == 2)
            listed.removeAll(currentIds[1]);
        // Compares the order as well as the ids.
        QCOMPARE(shown, listed);
        QCOMPARE(bool(screen_->endAllButton()), endAll);
    }

    void emptyListSaysSo()
    {
        repository_->sessions.clear();
        openSessions();
        // A different body from the one after a failed load, which is Body::Empty: having no
        // sessions is an answer, not an error.
        QCOMPARE(screen_->body(), SessionsScreen::Body::NoSessions);
    }

    // Goes through all three ways out of the sheet in one window: cancel and Escape must leave the
    // repository untouched, and only the confirm button deletes.
    void endingOneSessionAsksFirst()
    {
        openSessions();
        cardOf("phone")->endButton()->click();
        settle();
        SessionConfirmSheet* sheet = screen_->openSheet();
        QVERIFY(sheet);
        QCOMPARE(sheet->title(), "End this session?");
        QCOMPARE(sheet->text(), "Device will be signed out.");
        snap(*window_, "end_sheet_en");
        sheet->cancelButton()->click();
        settle();
        QVERIFY(!screen_->openSheet());
        QVERIFY(repository_->deleted.isEmpty());

        // Escape dismisses the sheet: the same as cancel.
        cardOf("phone")->endButton()->click();
        settle();
        QVERIFY(screen_->openSheet());
        // Sent straight to the overlay, so the result does not depend on which widget has the
        // focus.
        QTest::keyClick(ModalOverlay::topmost(window_.get()), Qt::Key_Escape);
        settle();
        QVERIFY(!screen_->openSheet());
        QVERIFY(repository_->deleted.isEmpty());

        cardOf("phone")->endButton()->click();
        settle();
        screen_->openSheet()->confirmButton()->click();
        // Deletion and the new list arrive asynchronously, so the test waits for the card to go
        // instead of for a fixed time.
        QVERIFY(waitUntil([this] { return !cardOf("phone"); }));
        QCOMPARE(repository_->deleted, QStringList{"phone"});
        QVERIFY(!screen_->openSheet());
    }

    void endingAllLeavesThisDevice()
    {
        // In Russian the noun changes with the count: 3 takes another form than 1 or 5, which the
        // sheet text below checks.
        openSessions(QStringLiteral("ru"));
        screen_->endAllButton()->click();
        settle();
        SessionConfirmSheet* sheet = screen_->openSheet();
        QVERIFY(sheet);
        QCOMPARE(sheet->title(), "Завершить все сессии");
        QCOMPARE(sheet->text(), "3 устройства выйдут из аккаунта");
        snap(*window_, "end_all_sheet_ru");
        sheet->confirmButton()->click();
        QVERIFY(waitUntil([this] { return screen_->cards().size() == 1; }));
        // The sessions are deleted one by one, in list order and without the current one; the
        // repository has no call that ends them together.
        QCOMPARE(repository_->deleted, (QStringList{"phone", "old", "tablet"}));
        QCOMPARE(screen_->cards().first()->session().id, "this");
        QVERIFY(!screen_->endAllButton());
    }

    void failedLoadShowsOneBarAndAnEmptyBody()
    {
        // Set before opening, because the first load happens there. The message is a text key, and
        // the bar must show its translation.
        repository_->loadFailure = "error.failedToLoadSessions";
        openSessions();
        QCOMPARE(screen_->body(), SessionsScreen::Body::Empty);
        TransientBar* bar = TransientBar::current(screen_);
        QVERIFY(bar);
        QCOMPARE(bar->text(), "Failed to load sessions");
        snap(*window_, "error_en");
    }

    // ---- trusted devices, against the server ----------------------------------------------

    void devicesListThisDeviceWithoutRevoke()
    {
        // The fullest record: it has a label as well as a description, so the label has to win as
        // the title.
        seedDevice({{"id", "this-laptop"},
                    {"label", "Work laptop"},
                    {"deviceInfo", "Windows 11"},
                    {"lastLocation", "Kazan, Russia"},
                    {"lastIp", "91.204.10.2"},
                    {"lastSeenAt", "2025-03-05T11:07:00Z"}});
        // An empty label counts as none, so the description becomes the title. 22:30 UTC on the
        // 4th is already 01:30 on the 5th in Moscow.
        seedDevice({{"id", "phone"},
                    {"label", ""},
                    {"deviceInfo", "iPhone 15 Pro"},
                    {"lastIp", "85.140.3.17"},
                    {"lastSeenAt", "2025-03-04T22:30:00Z"}});
        // Neither label nor description gives a dash as the title, and a time that cannot be read
        // leaves the caption with nothing after it; the row is still listed.
        seedDevice({{"id", "mystery"}, {"lastSeenAt", "soon"}});
        // A browser's agent is named as people name it.
        seedDevice({{"id", "browser"},
                    {"deviceInfo",
                     "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
                     "Chrome/120.0.0.0 Safari/537.36"},
                    {"lastSeenAt", "2025-03-01T10:00:00Z"}});
        auto screen = openDevices();
        QVERIFY(!screen->errorText());
        QVERIFY(!screen->approvalShown());
        const QList<TrustedDeviceRow*> rows = screen->rows();
        QCOMPARE(rows.size(), 4);
        // Looked up by id, so the checks do not depend on the order in which the server lists the
        // devices.
        QHash<QString, TrustedDeviceRow*> byId;
        for (TrustedDeviceRow* row : rows)
            byId.insert(row->record().value("id").toString(), row);
        QCOMPARE(byId["this-laptop"]->title(), "Work laptop");
        // The order of the parts is fixed; a missing one is left out together with its separator,
        // as the phone without a location shows below.
        QCOMPARE(byId["this-laptop"]->subtitle(),
                 "This device · Kazan, Russia · 91.204.10.2 · Last sign-in: 05.03.2025 14:07");
        QVERIFY(!byId["this-laptop"]->revokeButton());
        QCOMPARE(byId["phone"]->title(), "iPhone 15 Pro");
        QCOMPARE(byId["phone"]->subtitle(), "85.140.3.17 · Last sign-in: 05.03.2025 01:30");
        QVERIFY(byId["phone"]->revokeButton());
        QCOMPARE(byId["mystery"]->title(), "—");
        QCOMPARE(byId["browser"]->title(), "Chrome on Windows");
        QCOMPARE(byId["mystery"]->subtitle(), "Last sign-in: ");
        snap(*window_, "devices_en");
        scope_->setLocale(QStringLiteral("ru"));
        settle();
        snap(*window_, "devices_ru");
    }

    // Follows the switch through a slow save, a failed one, a good one and a reload, checking each
    // time both the state and the control itself.
    void switchFollowsTheServerAndGoesBackOnFailure()
    {
        auto screen = openDevices();
        QVERIFY(screen->showsEmptyText());
        ToggleSwitch* toggle = screen->approvalSwitch();
        // The answer is held back so that the state during saving lasts long enough to be seen; a
        // quick answer could end it before the checks.
        server_.delay("/profile", 300, 1, "PUT");
        toggle->click();
        // Checked without waiting: the new position shows before the server has answered.
        QVERIFY(screen->approvalShown());
        QVERIFY(screen->isSaving() && !toggle->isEnabled());
        QVERIFY(waitUntil([&] { return !screen->isSaving(); }));
        QVERIFY(toggle->isChecked() && toggle->isEnabled());
        // Asks the server directly, past the screen, to prove that the setting was stored and not
        // just displayed.
        QCOMPARE(
            server_.request("GET", "/profile", {}, {{"Authorization", "Bearer " + rest_->tokens->access->toUtf8()}})
                .json()
                .value("newDeviceApproval"),
            QJsonValue(true));

        // Only the next PUT is answered with the error, so the third click below reaches the real
        // handler.
        server_.scriptAnswer("/profile", 500, QJsonObject{{"message", "Storage is down"}}, 1, "PUT");
        toggle->click();
        QVERIFY(waitUntil([&] { return !screen->isSaving(); }));
        // Switching off failed: back where it was, on.
        QVERIFY(screen->approvalShown());
        QVERIFY(toggle->isChecked());
        QCOMPARE(screen->errorText(), std::optional<QString>("Storage is down"));
        snap(*window_, "devices_error_en");
        // The error stays until the next load, also after a switch that succeeds.
        toggle->click();
        QVERIFY(waitUntil([&] { return !screen->isSaving(); }));
        QVERIFY(!toggle->isChecked());
        QVERIFY(screen->errorText());
        // Starting a load is what clears the error; the value read back is off, as the third click
        // stored it.
        screen->load();
        QVERIFY(waitUntil([&] { return !screen->isLoading(); }));
        QVERIFY(!screen->errorText());
        QVERIFY(!screen->approvalShown());
    }

    void revokeAsksThenReloadsListAndSwitch()
    {
        seedDevice({{"id", "phone"}, {"deviceInfo", "iPhone 15 Pro"}});
        auto screen = openDevices();
        QCOMPARE(screen->rows().size(), 1);

        // Cancel and close send nothing.
        server_.clearJournal();
        for (const QString& answer : {QStringLiteral("cancel"), QStringLiteral("escape")}) {
            screen->rows().first()->revokeButton()->click();
            answerDialog(answer);
            // Gives a request sent by mistake time to reach the journal before the count below.
            settle();
        }
        QCOMPARE(requests("DELETE", "/auth/devices/phone"), 0);

        // Meanwhile the setting changed elsewhere; the reload after the revocation shows it.
        server_.request("PUT", "/profile", {{"newDeviceApproval", true}},
                        {{"Authorization", "Bearer " + rest_->tokens->access->toUtf8()}});
        screen->rows().first()->revokeButton()->click();
        answerDialog(QStringLiteral("confirm"));
        // Both conditions are needed: the list must be empty because a finished load said so, not
        // while one is still running.
        QVERIFY(waitUntil([&] { return screen->rows().isEmpty() && !screen->isLoading(); }));
        QCOMPARE(requests("DELETE", "/auth/devices/phone"), 1);
        // The journal was cleared after opening, so the first load is not in it and this one
        // request is the reload.
        QCOMPARE(requests("GET", "/auth/devices"), 1);
        // The setting was changed above with a PUT, which this count of GET requests leaves out.
        QCOMPARE(requests("GET", "/profile"), 1);
        QVERIFY(screen->approvalShown());
        QVERIFY(screen->showsEmptyText());
    }

    void failedRevokeKeepsTheList()
    {
        seedDevice({{"id", "phone"}, {"deviceInfo", "iPhone 15 Pro"}});
        auto screen = openDevices();
        // One refusal for this device only; the device itself stays on the server.
        server_.scriptAnswer("/auth/devices/phone", 404, QJsonObject{{"message", "Device not found"}}, 1, "DELETE");
        server_.clearJournal();
        screen->rows().first()->revokeButton()->click();
        answerDialog(QStringLiteral("confirm"));
        QVERIFY(waitUntil([&] { return screen->errorText().has_value(); }));
        QCOMPARE(*screen->errorText(), "Device not found");
        QCOMPARE(screen->rows().size(), 1);
        // A refused revocation ends before the reload, so the row is still there from the first
        // load.
        QCOMPARE(requests("GET", "/auth/devices"), 0);
    }
};

// Provides main with a QApplication, which widgets need. The moc file is included below because
// the class with Q_OBJECT is defined in this source file.
QTEST_MAIN(SessionsScreensTest)
#include "sessions_screens_test.moc"
