/*
 * Runs the AI twin screen against a fake profile repository and a toggle held in the test object.
 * Each test fills the profile, has open() load it through a real ProfileBloc and then build the
 * screen, and drives the screen through its own widgets. Results are read back from the screen,
 * from the request bodies the repository records and from the list of toggle writes. The test
 * object is shared by the tests, so init() rebuilds the fakes before each one, and open() has to
 * come before any use of screen_.
 */
#include "app/core/api/api_exception.h"
#include "app/core/router/navigator.h"
#include "app/core/testing/recording_navigator.h"
#include "app/core/theme/glass_card.h"
#include "app/core/theme/loading_button.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/theme/toggle_switch.h"
#include "app/core/theme/transient_bar.h"
#include "app/features/profile/domain/profile_bloc.h"
#include "app/features/profile/presentation/ai_twin_screen.h"
#include "app/features/profile/testing/fake_profile_repository.h"
#include "app/l10n/localization_scope.h"

#include <QPlainTextEdit>
#include <QSlider>
#include <QTest>
#include <QVBoxLayout>

using namespace zorva;
using namespace zorva::testing;

namespace {

// The id and email are inserted last, so they replace the same keys in the given fields and a test
// lists only what it is about.
UserEntity twinProfileWith(QJsonObject fields)
{
    fields.insert("id", "u1");
    fields.insert("email", "me@x.io");
    return UserEntity::fromJson(fields);
}

QString twinBarText(QWidget* anchor)
{
    // With no bar on show the result is an empty string, so a missing message fails the comparison
    // instead of dereferencing null.
    TransientBar* bar = TransientBar::current(anchor);
    return bar ? bar->text() : QString();
}

// ZORVA_SCREENSHOTS=<dir> saves the window in both themes as <dir>/<name>_<theme>.png.
void snapTwin(QWidget& window, const QString& name)
{
    const QString dir = qEnvironmentVariable("ZORVA_SCREENSHOTS");
    if (dir.isEmpty())
        return;
    for (const ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
        ThemeController::attach(&window, mode);
        // Lets the event loop apply and paint the new theme before the window is grabbed.
        QTest::qWait(300);
        window.grab().save(QStringLiteral("%1/%2_%3.png").arg(dir, name, mode == ThemeMode::Light ? "light" : "dark"));
    }
}

}  // namespace

class AiTwinScreenTest : public QObject {
    Q_OBJECT

    std::shared_ptr<FakeProfileRepository> repo_;
    std::shared_ptr<ProfileBloc> bloc_;
    std::unique_ptr<QWidget> host_;
    std::unique_ptr<RecordingNavigator> navigator_;
    // Returned by readToggle; an empty optional stands for a billing list without this toggle.
    std::optional<bool> toggle_;
    bool toggleFails_ = false;
    bool toggleWriteFails_ = false;
    QList<bool> toggleWrites_;
    // Owned by host_ through its layout, so it is valid only from open() until cleanup() resets
    // the host.
    AiTwinScreen* screen_ = nullptr;

    // The screen over a holder that loaded `profile` (none: the load failed).
    void open(const std::optional<UserEntity>& profile, const QString& language = "en")
    {
        (new LocalizationScope(host_.get()))->setLocale(language);
        repo_->server = profile;
        // The exception carries no HTTP status, as for a request that got no response, and its
        // message is a localization key.
        if (!profile)
            repo_->readFailure = [] { throw ApiException(std::nullopt, "error.noConnection", std::nullopt); };
        bloc_->add(ProfileLoadRequested{});
        // The load runs as a coroutine, so the event loop has to turn until it ends in either
        // result; the screen is then built on a settled state.
        QVERIFY(QTest::qWaitFor([this] {
            return std::holds_alternative<ProfileLoaded>(bloc_->state())
                || std::holds_alternative<ProfileError>(bloc_->state());
        }));
        // Only the first load is meant to fail; later reads get the server value again.
        repo_->readFailure = nullptr;
        AiTwinScreen::Services services;
        services.bloc = bloc_;
        // The lambdas read the test's fields when they are called, not when they are created, so a
        // test can change the outcome after opening. A throw inside the coroutine reaches the
        // caller at its co_await.
        services.readToggle = [this]() -> QCoro::Task<std::optional<bool>> {
            if (toggleFails_)
                throw ApiException(503, "down", std::nullopt);
            co_return toggle_;
        };
        services.writeToggle = [this](bool enabled) -> QCoro::Task<> {
            // Recorded before the possible throw, so a failed write still shows up in the list.
            toggleWrites_.append(enabled);
            if (toggleWriteFails_)
                throw ApiException(503, "down", std::nullopt);
            co_return;
        };
        screen_ = new AiTwinScreen(std::move(services));
        host_->layout()->addWidget(screen_);
        host_->show();
        // Gives work started by the new screen, such as the toggle read, a turn of the event loop.
        QTest::qWait(5);
    }

    // Clicks save and returns the body of the request it caused, or an empty array when none was
    // recorded and finished within the default wait.
    QByteArray saveAndWait()
    {
        // Counted before the click, because the update may already be recorded when click()
        // returns. Waiting for isSaving() to end as well means the checks that follow see the
        // screen after the save, not in the middle of it.
        const qsizetype before = repo_->updates.size();
        screen_->saveButton()->click();
        if (!QTest::qWaitFor([&] { return repo_->updates.size() > before && !screen_->isSaving(); }))
            return {};
        return repo_->updates.last();
    }

private slots:
    void init()
    {
        repo_ = std::make_shared<FakeProfileRepository>();
        bloc_ = std::make_shared<ProfileBloc>(repo_);
        host_ = std::make_unique<QWidget>();
        host_->resize(800, 1000);
        new QVBoxLayout(host_.get());
        ThemeController::attach(host_.get(), ThemeMode::Light);
        navigator_ = std::make_unique<RecordingNavigator>();
        Navigator::attach(host_.get(), navigator_.get());
        toggle_ = std::nullopt;
        toggleFails_ = false;
        toggleWriteFails_ = false;
        toggleWrites_.clear();
    }
    void cleanup()
    {
        // The host goes first because it deletes the screen, which uses the bloc. The navigator
        // stays until the next init(), which replaces it when the host it was attached to is
        // already gone.
        host_.reset();
        bloc_.reset();
    }

    void opensFromTheProfileAndTheToggle_data()
    {
        QTest::addColumn<QJsonObject>("profile");
        QTest::addColumn<QVariant>("toggle");  // invalid: none; "fail": the read fails
        QTest::addColumn<bool>("on");
        QTest::addColumn<int>("timeout");
        QTest::addColumn<QString>("prompt");
        QTest::newRow("defaults") << QJsonObject{} << QVariant() << false << 30 << "";
        QTest::newRow("stored values") << QJsonObject{{"aiTwinEnabled", true},
                                                      {"aiTwinTimeoutSeconds", 45},
                                                      {"aiTwinPrompt", "Hello"}}
                                       << QVariant() << true << 45 << "Hello";
        // The profile says off and the toggle says on: the screen has to show on, with the timeout
        // card visible, and still count as unedited.
        QTest::newRow("toggle on wins") << QJsonObject{{"aiTwinEnabled", false}} << QVariant(true) << true << 30 << "";
        QTest::newRow("toggle read fails")
            << QJsonObject{{"aiTwinEnabled", true}} << QVariant("fail") << true << 30 << "";
    }
    void opensFromTheProfileAndTheToggle()
    {
        QFETCH(QJsonObject, profile);
        QFETCH(QVariant, toggle);
        QFETCH(bool, on);
        QFETCH(int, timeout);
        QFETCH(QString, prompt);
        // The type of the variant picks the case: a bool becomes the toggle's value, a string
        // makes the read throw, and an invalid variant leaves the toggle absent.
        if (toggle.typeId() == QMetaType::Bool)
            toggle_ = toggle.toBool();
        toggleFails_ = toggle.typeId() == QMetaType::QString;
        open(twinProfileWith(profile));
        QTest::qWait(10);
        QCOMPARE(screen_->isTwinEnabled(), on);
        QCOMPARE(screen_->twinSwitch()->isChecked(), on);
        QCOMPARE(screen_->timeoutCard()->isVisible(), on);
        QCOMPARE(screen_->timeoutSeconds(), timeout);
        QCOMPARE(screen_->prompt(), prompt);
        // Opening is not an edit.
        QVERIFY(!screen_->isDirty());
        QVERIFY(!screen_->saveButton()->isActive());
        snapTwin(*host_, QStringLiteral("ai_twin_") + QTest::currentDataTag());
    }

    void saveSendsTheFieldsAndTheToggle()
    {
        // The toggle write fails throughout this test, yet the save has to report success: the
        // profile update alone decides the outcome.
        toggleWriteFails_ = true;
        open(twinProfileWith({{"aiTwinEnabled", true}, {"aiTwinTimeoutSeconds", 40}, {"aiTwinPrompt", "Hi"}}));
        // A prompt of blanks is an edit, so the button becomes active, but it is sent as null
        // rather than as three spaces.
        screen_->promptInput()->setPlainText("   ");
        QVERIFY(screen_->saveButton()->isActive());
        screen_->twinSwitch()->click();
        QVERIFY(!screen_->timeoutCard()->isVisible());
        // The bodies are compared byte for byte, so the order of the keys counts as well as their
        // values.
        QCOMPARE(saveAndWait(), QByteArray(R"({"aiTwinEnabled":false,"aiTwinTimeoutSeconds":40,"aiTwinPrompt":null})"));
        QCOMPARE(toggleWrites_, QList<bool>{false});
        QVERIFY(!screen_->isDirty());
        QVERIFY(!screen_->saveButton()->isActive());
        QCOMPARE(twinBarText(screen_), QString("Profile updated"));
    }

    // A stored timeout outside the slider's range goes back unchanged until the slider moves.
    void timeoutOutsideTheSliderIsKept()
    {
        open(twinProfileWith({{"aiTwinEnabled", true}, {"aiTwinTimeoutSeconds", 90}}));
        // The slider stops at kMaxTimeout, so 90 is shown as 60 there, while the badge and the
        // saved body keep 90. The slider's own clamping must not count as the user moving it.
        QCOMPARE(screen_->timeoutSlider()->value(), 60);
        QCOMPARE(screen_->timeoutBadgeText(), QString("90 sec"));
        screen_->promptInput()->setPlainText("Call back later");
        QCOMPARE(saveAndWait(),
                 QByteArray(R"({"aiTwinEnabled":true,"aiTwinTimeoutSeconds":90,"aiTwinPrompt":"Call back later"})"));
        // Moving the slider replaces the stored 90, and the value lands on the step of 5: 22
        // becomes 20.
        screen_->timeoutSlider()->setValue(22);
        QCOMPARE(screen_->timeoutSeconds(), 20);
    }

    // Without a loaded profile nothing can be saved: a save would overwrite the stored prompt and
    // timeout with the screen's defaults.
    void saveNeedsALoadedProfile()
    {
        open(std::nullopt);
        screen_->promptInput()->setPlainText("Hi");
        QVERIFY(screen_->isDirty());
        QVERIFY(!screen_->saveButton()->isActive());
        // Calls save() directly, since the inactive button would not show whether save() itself
        // refuses. The wait after it gives an unwanted request time to reach the repository.
        screen_->save();
        QTest::qWait(10);
        QVERIFY(repo_->updates.isEmpty());
    }

    void failedSaveShowsTheLocalizedErrorAndStaysDirty()
    {
        open(twinProfileWith({}), "ru");
        // The failure's message is a key, so the Russian text in the bar shows that the screen
        // translates it instead of printing it.
        repo_->updateFailure = [] { throw ApiException(500, ProfileBloc::kUpdateFailed, std::nullopt); };
        screen_->twinSwitch()->click();
        saveAndWait();
        QCOMPARE(twinBarText(screen_), QString("Не удалось обновить профиль"));
        QVERIFY(screen_->isDirty());
        QVERIFY(screen_->saveButton()->isActive());
    }

    void promptIsCappedAndCounted()
    {
        open(twinProfileWith({}));
        // 2100 characters go in and 2000 stay, so the cap holds for text set in one piece too.
        screen_->promptInput()->setPlainText(QString(2100, 'a'));
        QCOMPARE(screen_->prompt().size(), AiTwinScreen::kMaxPromptLength);
    }

    void displayNameFallbacks_data()
    {
        QTest::addColumn<QJsonObject>("profile");
        QTest::addColumn<QString>("name");
        // The rows walk down the fallbacks: a trimmed first name, then a trimmed user name when
        // the first name is blank, then a fixed phrase when both are empty.
        QTest::newRow("first name") << QJsonObject{{"firstName", " Anna "}, {"username", "ann"}} << "Anna";
        QTest::newRow("user name") << QJsonObject{{"firstName", "  "}, {"username", " ann "}} << "ann";
        QTest::newRow("neither") << QJsonObject{{"username", ""}} << "the owner";
    }
    void displayNameFallbacks()
    {
        QFETCH(QJsonObject, profile);
        QFETCH(QString, name);
        open(twinProfileWith(profile));
        QCOMPARE(screen_->displayName(), name);
        QVERIFY(screen_->promptInput()->placeholderText().startsWith("Hi, this is " + name + "'s AI voice twin."));
        QVERIFY(screen_->voiceCardText().contains(name + "'s voice"));
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so its generated moc code has to be included
// at the end of this same file.
QTEST_MAIN(AiTwinScreenTest)
#include "ai_twin_screen_test.moc"
