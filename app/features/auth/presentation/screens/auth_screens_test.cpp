// The signed-out screens with the real state holder over a fake repository: validators, what is
// sent, Enter and the sixth code character, busy buttons, the reactions of the screen on top and
// only of it, the reset and verification steps, and the language switch.
#include "app/core/api/api_exception.h"
#include "app/core/desktop/desktop_adaptive_scaffold.h"
#include "app/core/testing/recording_navigator.h"
#include "app/core/testing/screenshots.h"
#include "app/core/theme/loading_button.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/theme/transient_bar.h"
#include "app/core/utils/json_reader.h"
#include "app/features/auth/auth_test_support.h"
#include "app/features/auth/domain/auth_exceptions.h"
#include "app/features/auth/presentation/bloc/auth_bloc.h"
#include "app/features/auth/presentation/screens/forgot_password_screen.h"
#include "app/features/auth/presentation/screens/login_screen.h"
#include "app/features/auth/presentation/screens/register_screen.h"
#include "app/features/auth/presentation/screens/two_fa_screen.h"
#include "app/features/auth/presentation/screens/verify_email_screen.h"
#include "app/features/auth/presentation/widgets/auth_notice_banner.h"
#include "app/features/auth/presentation/widgets/auth_widgets.h"
#include "app/features/profile/domain/profile_bloc.h"
#include "app/l10n/localization_scope.h"

#include <QDir>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

using namespace zorva;
using namespace zorva::testing;

namespace {

// What the screens asked of the navigator and of the app: "push <location>", "pop", "postLogin".
struct Navigation : RecordingNavigator {
    // Read when a screen asks, not when it is built, so a test may change it after open().
    bool onTop = true;

    // Gives an empty map when nothing was pushed, so a comparison with expected arguments fails
    // instead of reading from an empty list.
    QVariantMap lastExtra() const { return pushedExtras.empty() ? QVariantMap() : pushedExtras.back().toMap(); }

    // The callbacks keep a pointer to this object, so it has to outlive the screens that hold
    // them; cleanup() destroys the screens while nav_ still exists.
    AuthNavigation make()
    {
        AuthNavigation n;
        n.postLoginNavigate = [this](QWidget*) { calls << "postLogin"; };
        n.isOnTop = [this](const QWidget*) { return onTop; };
        return n;
    }
};

// Sends key events instead of setting the text, so the length limit, the change signal after each
// character and the automatic sending of a full code act as they do for a user.
void typeInto(QLineEdit* edit, const QString& text)
{
    edit->setFocus();
    QTest::keyClicks(edit, text);
}

// No bar reads as an empty string, which lets a data row write "" for "nothing was shown".
QString barText(QWidget* screen)
{
    TransientBar* bar = TransientBar::current(screen);
    return bar ? bar->text() : QString();
}

}  // namespace

// QtTest runs init() and cleanup() around each test function and each of its data rows, so what
// one sets on the repository or navigator does not reach the next. The usual course is to open a
// screen, prepare the fake's answer, act through widgets or bloc events, and compare the recorded
// calls, the navigation and the bar. Answers may arrive through the event loop, which is why such
// results are awaited with the QTRY macros.
class AuthScreensTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> host_;
    // Owned by host_, so the pointer is stale after cleanup() until init() sets it again.
    LocalizationScope* scope_ = nullptr;
    // Shared with the bloc; the test keeps its own handle to set the failure, the gate or the
    // answer and to read the calls.
    std::shared_ptr<FakeAuthRepository> repo_;
    std::unique_ptr<AuthBloc> bloc_;
    std::unique_ptr<Navigation> nav_;

    // Adding the screen to the layout makes host_ its parent and owner, so the returned pointer is
    // good until cleanup() or an explicit delete. Events are processed once so that showing and
    // layout are handled before the test types or clicks.
    template <typename Screen, typename... Args> Screen* open(Args&&... args)
    {
        auto* screen = new Screen(*bloc_, nav_->make(), std::forward<Args>(args)...);
        host_->layout()->addWidget(screen);
        host_->show();
        QCoreApplication::processEvents();
        return screen;
    }

private slots:
    void init()
    {
        host_ = std::make_unique<QWidget>();
        host_->resize(1280, 800);
        new QVBoxLayout(host_.get());
        host_->layout()->setContentsMargins(0, 0, 0, 0);
        // Theme and language are in place on the host before a screen is added. English is set
        // explicitly because the expected texts in the tests are English.
        ThemeController::attach(host_.get(), ThemeMode::Light);
        scope_ = new LocalizationScope(host_.get());
        scope_->setLocale(QStringLiteral("en"));
        repo_ = std::make_shared<FakeAuthRepository>();
        bloc_ = std::make_unique<AuthBloc>(repo_);
        nav_ = std::make_unique<Navigation>();
        Navigator::attach(host_.get(), nav_.get());
    }

    // The host goes first because its child screens were given a reference to the bloc. Leaving
    // this to the members' own destruction would run in reverse order of declaration and take
    // bloc_ away before host_.
    void cleanup()
    {
        host_.reset();
        bloc_.reset();
    }

    void signInValidatesBeforeSending_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("emailError");
        QTest::addColumn<QString>("passwordError");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("empty") << ""
                               << ""
                               << "Enter email"
                               << "Enter password" << QStringList{};
        // The password has exactly eight characters, the shortest accepted, so the address is the
        // only thing wrong in this row.
        QTest::newRow("no at sign") << "user"
                                    << "12345678"
                                    << "Invalid email"
                                    << "" << QStringList{};
        QTest::newRow("seven characters") << "a@b.c"
                                          << "1234567"
                                          << ""
                                          << "Minimum 8 characters" << QStringList{};
        // The address is trimmed before sending, the password is not: " 2345678" has eight
        // characters with its blank and passes, while trimmed it would have seven and be refused.
        QTest::newRow("blanks around the address") << "  a@b.c  "
                                                   << " 2345678"
                                                   << ""
                                                   << "" << QStringList{"login a@b.c"};
    }

    void signInValidatesBeforeSending()
    {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(QString, emailError);
        QFETCH(QString, passwordError);
        QFETCH(QStringList, calls);
        auto* screen = open<LoginScreen>();
        typeInto(screen->emailField()->edit(), email);
        typeInto(screen->passwordField()->edit(), password);
        screen->signInButton()->click();
        // The errors are compared without waiting, so validation has to finish within the click
        // itself. A field without an error counts as "".
        QCOMPARE(screen->emailField()->errorText().value_or(""), emailError);
        QCOMPARE(screen->passwordField()->errorText().value_or(""), passwordError);
        QTRY_COMPARE(repo_->calls, calls);
    }

    void signInEnterSubmitsAlsoWhileBusy()
    {
        auto* screen = open<LoginScreen>();
        // The gate holds back the fake's answer until complete(), which keeps the request running
        // long enough to look at the busy button.
        repo_->gate.emplace();
        typeInto(screen->emailField()->edit(), "a@b.c");
        // Enter in the e-mail field moves on; in the password field it submits.
        QTest::keyClick(screen->emailField()->edit(), Qt::Key_Return);
        QVERIFY(screen->passwordField()->edit()->hasFocus());
        QVERIFY(repo_->calls.isEmpty());
        typeInto(screen->passwordField()->edit(), "password1");
        QTest::keyClick(screen->passwordField()->edit(), Qt::Key_Return);
        QTRY_VERIFY(screen->signInButton()->isBusy());
        // A click on the busy button sends nothing and the count stays at one. Enter in the
        // password field is not held back by the busy state, so the key press below raises it to
        // two.
        screen->signInButton()->click();
        QCOMPARE(repo_->calls.size(), 1);
        QTest::keyClick(screen->passwordField()->edit(), Qt::Key_Return);
        QCOMPARE(repo_->calls.size(), 2);
        repo_->gate->complete(true);
        QTRY_VERIFY(!screen->signInButton()->isBusy());
    }

    void signInReactsOnlyOnTop_data()
    {
        QTest::addColumn<int>("answer");  // 0 tokens, 1 second factor, 2 device approval, 3 server error
        QTest::addColumn<bool>("onTop");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QString>("bar");
        QTest::newRow("signed in") << 0 << true << QStringList{"postLogin"} << "";
        QTest::newRow("second factor") << 1 << true << QStringList{"push /auth/2fa"} << "";
        QTest::newRow("device approval") << 2 << true << QStringList{"push /auth/device-approval"} << "";
        QTest::newRow("server error") << 3 << true << QStringList{} << "Invalid email or password";
        // The last two rows repeat answers 1 and 3 with only onTop changed, so their empty
        // expectations come from the position of the screen and not from the answer.
        QTest::newRow("beneath another screen") << 1 << false << QStringList{} << "";
        QTest::newRow("error beneath another screen") << 3 << false << QStringList{} << "";
    }

    void signInReactsOnlyOnTop()
    {
        QFETCH(int, answer);
        QFETCH(bool, onTop);
        QFETCH(QStringList, calls);
        QFETCH(QString, bar);
        auto* screen = open<LoginScreen>();
        // Set after opening but before the event, since the screen's question about being on top
        // is answered from this field at that moment.
        nav_->onTop = onTop;
        // Answer 0 leaves the failure unset, and the fake then signs in.
        if (answer == 1)
            repo_->failure = std::make_exception_ptr(TwoFARequiredException("ch-1", "a@b.c"));
        else if (answer == 2)
            repo_->failure = std::make_exception_ptr(DeviceApprovalRequiredException("t", 1, true, 90));
        else if (answer == 3)
            repo_->failure = std::make_exception_ptr(ApiException(401, "Invalid email or password", QJsonObject{}));
        // The event goes straight to the bloc, past the form, so only the reaction to the
        // resulting state is tested.
        bloc_->add(LoginSubmitted{"a@b.c", "password1"});
        QTRY_VERIFY(!bloc_->isLoading());
        // Gives reactions still queued a chance to run, because the comparisons below do not wait
        // and some expect that nothing happened.
        QCoreApplication::processEvents();
        QCOMPARE(nav_->calls, calls);
        QCOMPARE(barText(screen), bar);
        // Beneath another screen nothing was pushed, so there are no arguments to compare.
        if (answer == 1 && onTop)
            QCOMPARE(nav_->lastExtra(), (QVariantMap{{"email", "a@b.c"}, {"challengeToken", "ch-1"}}));
        if (answer == 2 && onTop)
            QCOMPARE(nav_->lastExtra(),
                     (QVariantMap{
                         {"approvalToken", "t"}, {"approverCount", 1}, {"emailAvailable", true}, {"expiresIn", 90}}));
    }

    // The echo mode and the tooltip have to change together: the tooltip names what the next click
    // does, not the present state.
    void passwordEyeFlipsTheEcho()
    {
        auto* screen = open<LoginScreen>();
        QLineEdit* edit = screen->passwordField()->edit();
        QCOMPARE(edit->echoMode(), QLineEdit::Password);
        QCOMPARE(screen->eyeButton()->toolTip(), QStringLiteral("Show password"));
        screen->eyeButton()->click();
        QCOMPARE(edit->echoMode(), QLineEdit::Normal);
        QCOMPARE(screen->eyeButton()->toolTip(), QStringLiteral("Hide password"));
    }

    void sixthCodeCharacterSends()
    {
        auto* screen = open<TwoFAScreen>(QStringLiteral("ch-1"));
        typeInto(screen->codeField()->edit(), "12345");
        // Five characters are one short, so even the button sends nothing.
        screen->verifyButton()->click();
        QVERIFY(repo_->calls.isEmpty());
        // The failure has to be set before the sixth character, because that key press starts the
        // request by itself.
        repo_->failure = std::make_exception_ptr(ApiException(401, "Bad code", QJsonObject{{"message", "Bad code"}}));
        typeInto(screen->codeField()->edit(), "6");
        QTRY_COMPARE(repo_->calls, QStringList{"verify2FA ch-1 123456"});
        QTRY_COMPARE(barText(screen), QStringLiteral("Bad code"));
        // A refused code is cleared, so the user can type a new one without deleting the old.
        QCOMPARE(screen->codeField()->text(), QString());
        // Six new characters send again, at most six are taken.
        typeInto(screen->codeField()->edit(), "6543210");
        // Seven keys lead to one more request: the sixth completes "654321" and sends it, and the
        // final "0" is not taken.
        QTRY_COMPARE(repo_->calls.size(), 2);
        QCOMPARE(repo_->calls.last(), QStringLiteral("verify2FA ch-1 654321"));
    }

    // A code field takes the keys the moment it appears, wherever the user comes from.
    void aCodeFieldIsFocusedWhenItAppears_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::newRow("second factor") << "2fa";
        QTest::newRow("e-mail verification") << "verify";
        QTest::newRow("password reset") << "reset";
    }

    void aCodeFieldIsFocusedWhenItAppears()
    {
        QFETCH(QString, screen);
        CodeField* code = nullptr;
        ProfileBloc profile;
        if (screen == "2fa") {
            code = open<TwoFAScreen>(QStringLiteral("ch-1"))->codeField();
        } else if (screen == "verify") {
            // The code field belongs to the second step here, so the code has to be requested
            // first; the second-factor screen above shows its field at once.
            auto* verify = open<VerifyEmailScreen>(QStringLiteral("me@x.io"), &profile);
            verify->sendButton()->click();
            QTRY_COMPARE(verify->step(), int(VerifyEmailScreen::CodeStep));
            code = verify->codeField();
        } else {
            auto* reset = open<ForgotPasswordScreen>();
            typeInto(reset->emailField()->edit(), "a@b.c");
            reset->sendButton()->click();
            QTRY_COMPARE(reset->step(), int(ForgotPasswordScreen::CodeStep));
            code = reset->codeField();
        }
        // Asks the host for its focus widget and not the application, so the result does not
        // depend on the test window being the active one.
        QTRY_COMPARE(host_->focusWidget(), code->edit());
    }

    // A failure that is not an answer of the server must not show its technical text: the decode
    // error's own message is replaced by the localized one. The code "abcdef" also shows that
    // letters are accepted.
    void secondFactorFallbackKeyIsShownLocalized()
    {
        auto* screen = open<TwoFAScreen>(QString());
        repo_->failure = std::make_exception_ptr(JsonDecodeError("AuthTokens: accessToken missing"));
        typeInto(screen->codeField()->edit(), "abcdef");
        QTRY_COMPARE(barText(screen), QStringLiteral("Invalid code. Try again."));
        // The two blanks surround the empty challenge token.
        QCOMPARE(repo_->calls, QStringList{"verify2FA  abcdef"});
    }

    void registrationRules_data()
    {
        QTest::addColumn<QString>("firstName");
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("usernameError");
        QTest::addColumn<QStringList>("calls");
        // The lengths lie just outside the accepted range of 3 to 30 characters.
        QTest::newRow("two letters") << ""
                                     << "ab"
                                     << "Minimum 3 characters" << QStringList{};
        QTest::newRow("31 characters") << "" << QString(31, 'a') << "Maximum 30 characters" << QStringList{};
        // Three characters satisfy the length rule, so the hyphen alone causes the error.
        QTest::newRow("hyphen") << ""
                                << "a-b"
                                << "Only letters, digits and _" << QStringList{};
        // The user name is not trimmed, unlike the first name and the address: the blank counts as
        // a forbidden character.
        QTest::newRow("trailing blank") << ""
                                        << "abc "
                                        << "Only letters, digits and _" << QStringList{};
        // The user name is optional, and a first name of blanks counts as none; the fake records
        // both as "-".
        QTest::newRow("no user name, blank first name") << "   "
                                                        << ""
                                                        << "" << QStringList{"register n@x.io - -"};
        QTest::newRow("trimmed") << " Ann "
                                 << "ann_1"
                                 << "" << QStringList{"register n@x.io Ann ann_1"};
    }

    void registrationRules()
    {
        QFETCH(QString, firstName);
        QFETCH(QString, username);
        QFETCH(QString, usernameError);
        QFETCH(QStringList, calls);
        auto* screen = open<RegisterScreen>();
        typeInto(screen->firstNameField()->edit(), firstName);
        typeInto(screen->usernameField()->edit(), username);
        typeInto(screen->emailField()->edit(), " n@x.io");
        typeInto(screen->passwordField()->edit(), "secret123");
        // Enter does not submit here.
        QTest::keyClick(screen->passwordField()->edit(), Qt::Key_Return);
        QVERIFY(repo_->calls.isEmpty());
        screen->createButton()->click();
        QCOMPARE(screen->usernameField()->errorText().value_or(""), usernameError);
        // A row with a user name error expects an empty list: the error keeps the whole form from
        // being sent.
        QTRY_COMPARE(repo_->calls, calls);
        if (!calls.isEmpty())
            QTRY_COMPARE(nav_->calls, QStringList{"postLogin"});
    }

    void passwordResetWalksItsSteps()
    {
        auto* screen = open<ForgotPasswordScreen>();
        // The empty field is refused at once with a message, and the screen stays on the first
        // step.
        screen->sendButton()->click();
        QCOMPARE(screen->emailField()->errorText().value_or(""), QStringLiteral("Required field"));
        typeInto(screen->emailField()->edit(), " a@b.c ");
        screen->sendButton()->click();
        QTRY_COMPARE(screen->step(), int(ForgotPasswordScreen::CodeStep));
        // The screen keeps the trimmed address, because the later requests of the flow use it
        // again.
        QCOMPARE(screen->email(), QStringLiteral("a@b.c"));
        // The sixth character verifies the code without a click, and the fake's answer carries the
        // token "rs-1".
        typeInto(screen->codeField()->edit(), "123456");
        QTRY_COMPARE(screen->step(), int(ForgotPasswordScreen::PasswordStep));
        QCOMPARE(screen->resetToken(), QStringLiteral("rs-1"));

        // Back keeps what was typed; forward again through the server's answer.
        screen->backButton()->click();
        QCOMPARE(screen->step(), int(ForgotPasswordScreen::CodeStep));
        QCOMPARE(screen->codeField()->text(), QStringLiteral("123456"));
        // The code is already complete and does not change, so no change signal sends it again;
        // after going back, the button is the way forward.
        screen->verifyButton()->click();
        QTRY_COMPARE(screen->step(), int(ForgotPasswordScreen::PasswordStep));

        // The order of the rows matters. The first expects no bar, so it has to run before a row
        // that raises one: with the confirmation empty, the button does nothing. "abc" twice
        // matches but has three characters, so the length is reported; "password1" against
        // "password2" is long enough and differs. Only the last row sends.
        const struct {
            QString password, confirmation, bar;
            bool sent;
        } checks[] = {
            {"abc", "", "", false},
            {"abc", "abc", "Minimum 8 characters", false},
            {"password1", "password2", "Passwords don't match", false},
            {"password1", "password1", "Password reset successfully", true},
        };
        for (const auto& c : checks) {
            screen->newPasswordField()->setText(c.password);
            screen->confirmField()->setText(c.confirmation);
            screen->resetButton()->click();
            QTRY_COMPARE(barText(screen), c.bar);
            // For a row that is not sent, the last recorded call is still the one that verified
            // the code.
            QCOMPARE(repo_->calls.last().startsWith("resetPassword"), c.sent);
        }
        QCOMPARE(repo_->calls.last(), QStringLiteral("resetPassword rs-1"));
        // A single "pop" shows that the back button used earlier only changed the step; the
        // successful reset alone closed the screen.
        QCOMPARE(nav_->calls, QStringList{"pop"});
    }

    void passwordResetCodeStepResendsAndStays()
    {
        auto* screen = open<ForgotPasswordScreen>();
        typeInto(screen->emailField()->edit(), "a@b.c");
        screen->sendButton()->click();
        QTRY_COMPARE(screen->step(), int(ForgotPasswordScreen::CodeStep));
        // The answer has no message in its body, and the bar shows the localized text instead of
        // the exception's "Invalid or expired code".
        repo_->failure = std::make_exception_ptr(ApiException(400, "Invalid or expired code", QJsonObject{}));
        typeInto(screen->codeField()->edit(), "000000");
        QTRY_COMPARE(barText(screen), QStringLiteral("Invalid code. Try again."));
        QCOMPARE(screen->step(), int(ForgotPasswordScreen::CodeStep));
        // The fake has to succeed again before the resend, and the gate keeps that answer waiting
        // so that the disabled button can be seen.
        repo_->failure = nullptr;
        repo_->gate.emplace();
        screen->resendButton()->click();
        // The old code is cleared on the click itself, before the answer arrives.
        QCOMPARE(screen->codeField()->text(), QString());
        QTRY_VERIFY(!screen->resendButton()->isEnabled());
        repo_->gate->complete(true);
        QTRY_VERIFY(screen->resendButton()->isEnabled());
        QCOMPARE(screen->step(), int(ForgotPasswordScreen::CodeStep));
        // The first click returns from the code step to the address step, the second leaves the
        // screen, so the navigator sees one "pop" for two clicks.
        screen->backButton()->click();
        screen->backButton()->click();
        QCOMPARE(nav_->calls, QStringList{"pop"});
    }

    void emailVerificationSteps_data()
    {
        QTest::addColumn<QJsonObject>("sendAnswer");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QString>("bar");
        // The code is trimmed before it is measured and sent: "  1234 " leaves four characters,
        // which is enough, while " 123 " in the next row leaves three and is not sent.
        QTest::newRow("verified") << QJsonObject{} << "  1234 " << QStringList{"sendEmail", "confirmEmail 1234"}
                                  << "Email verified ✓";
        QTest::newRow("too short after trimming") << QJsonObject{} << " 123 " << QStringList{"sendEmail"} << "";
        // The server's answer makes a code needless, so the screen closes after the first request.
        QTest::newRow("already verified")
            << QJsonObject{{"alreadyVerified", true}} << "" << QStringList{"sendEmail"} << "Email is already verified";
    }

    void emailVerificationSteps()
    {
        QFETCH(QJsonObject, sendAnswer);
        QFETCH(QString, code);
        QFETCH(QStringList, calls);
        QFETCH(QString, bar);
        ProfileBloc profile;
        auto* screen = open<VerifyEmailScreen>(QStringLiteral("me@x.io"), &profile);
        // Set before the click, since the click starts the request that returns it.
        repo_->emailAnswer = sendAnswer;
        screen->sendButton()->click();
        QTRY_VERIFY(!bloc_->isLoading());
        // An empty answer means a code is on its way; otherwise there is no code step to fill in.
        if (sendAnswer.isEmpty()) {
            QCOMPARE(screen->step(), int(VerifyEmailScreen::CodeStep));
            typeInto(screen->codeField()->edit(), code);
            // Four characters do not send by themselves here, so Enter submits them.
            QTest::keyClick(screen->codeField()->edit(), Qt::Key_Return);
        }
        QTRY_COMPARE(repo_->calls, calls);
        QTRY_COMPARE(barText(screen), bar);
        // In these rows a bar appears exactly when the address turns out verified. The screen then
        // closes and asks the profile to load once, so the new status is fetched; a code that is
        // too short causes neither.
        const bool closed = !bar.isEmpty();
        QCOMPARE(nav_->calls, closed ? QStringList{"pop"} : QStringList{});
        QTRY_COMPARE(profile.loadRequests(), closed ? 1 : 0);
    }

    void screensFollowTheLanguage()
    {
        auto* screen = open<LoginScreen>();
        // The change is made while the screen is open, so the visible text has to be replaced in
        // place.
        scope_->setLocale(QStringLiteral("ru"));
        QCoreApplication::processEvents();
        QTRY_COMPARE(screen->signInButton()->text(), QStringLiteral("Войти"));
        // An error produced after the change is worded in the new language as well.
        screen->signInButton()->click();
        QCOMPARE(screen->emailField()->errorText().value_or(""), QStringLiteral("Введите email"));
    }

    // The notes that tell why the user is at sign-in (a run that cannot keep a sign-in, a session
    // the server ended): at the top of the card, in the screen's language, one however often asked;
    // the first is reported as told once it has been on screen.
    void signInNotesAreShownOnceInTheScreensLanguage_data()
    {
        // The object name both selects which note the test asks for and identifies the banner
        // found. The other two columns are fragments looked for in the text, not the whole
        // wording.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("russian");
        QTest::newRow("not kept") << "signInNotKeptBanner"
                                  << "keyring"
                                  << "Связка ключей";
        QTest::newRow("session ended") << "sessionEndedBanner"
                                       << "session has ended"
                                       << "сеанс завершён";
    }

    void signInNotesAreShownOnceInTheScreensLanguage()
    {
        QFETCH(QString, name);
        QFETCH(QString, english);
        QFETCH(QString, russian);
        // Built by hand instead of through open(), because the notes have to be requested before
        // the screen is first shown.
        auto* screen = new LoginScreen(*bloc_, nav_->make());
        int told = 0;
        for (int i = 0; i < 2; ++i) {
            if (name == QLatin1String("signInNotKeptBanner"))
                screen->showSignInNotKept([&told] { ++told; });
            else
                screen->showSessionEnded();
        }
        // Asking alone does not count as told, as the note has not been on screen yet.
        QCOMPARE(told, 0);
        host_->layout()->addWidget(screen);
        host_->show();
        QCoreApplication::processEvents();
        const auto notes = screen->findChildren<AuthNoticeBanner*>();
        QCOMPARE(notes.size(), 1);
        AuthNoticeBanner* note = notes.first();
        QCOMPARE(note->objectName(), name);
        QVERIFY(note->isVisible());
        // Two callbacks were handed over, but the count is one: the repeated request adds neither
        // a second banner nor a second report. The session note takes no callback and leaves the
        // count at zero.
        QCOMPARE(told, name == QLatin1String("signInNotKeptBanner") ? 1 : 0);
        QVERIFY2(note->text().contains(english), qPrintable(note->text()));
        // The field's corner is mapped into the banner's parent so that both heights are measured
        // from the same origin.
        QVERIFY(note->geometry().bottom() < screen->emailField()->mapTo(note->parentWidget(), QPoint(0, 0)).y());
        scope_->setLocale(QStringLiteral("ru"));
        QTRY_VERIFY2(note->text().contains(russian), qPrintable(note->text()));
        // Showing the banner a second time must not report it again.
        note->hide();
        note->show();
        QCOMPARE(told, name == QLatin1String("signInNotKeptBanner") ? 1 : 0);
    }

    // With ZORVA_SCREENSHOT_DIR set, writes every screen and step in both themes and in English
    // and Russian as PNG files there, for a person to look at.
    void screenshots()
    {
        const QList<ScreenshotRun> runs = ScreenshotRun::all();
        if (runs.isEmpty())
            QSKIP("ZORVA_SCREENSHOT_DIR not set");
        for (const ScreenshotRun& run : runs) {
            // Deleting the screen after the picture also takes it out of the host's layout, so it
            // cannot share the space with a later one.
            const auto shoot = [&](QWidget* screen, const QString& name) {
                QVERIFY(run.save(host_.get(), name, 260));  // cross-fades and the bar's fade-in end
                delete screen;
            };
            // The test runner calls init() and cleanup() only around the whole function, so each
            // picture renews the fixture by hand. The run's theme and language come last because
            // init() sets light and English. Screens opened earlier are gone afterwards.
            const auto reset = [&] {
                cleanup();
                init();
                run.applyTo(host_.get());
            };
            reset();
            auto* login = open<LoginScreen>();
            shoot(login, "login");
            reset();
            login = open<LoginScreen>();
            typeInto(login->emailField()->edit(), "user");
            login->signInButton()->click();
            repo_->failure = std::make_exception_ptr(ApiException(401, "Invalid email or password", QJsonObject{}));
            // Sent past the form, which would refuse these entries, so that the field errors and
            // the server's error bar appear in one picture.
            bloc_->add(LoginSubmitted{"a@b.c", "x"});
            shoot(login, "login_errors");
            reset();
            auto* twoFA = open<TwoFAScreen>(QStringLiteral("ch"));
            typeInto(twoFA->codeField()->edit(), "123");
            shoot(twoFA, "two_fa");
            reset();
            auto* reg = open<RegisterScreen>();
            typeInto(reg->usernameField()->edit(), "a-b");
            reg->createButton()->click();
            shoot(reg, "register");
            reset();
            auto* forgot = open<ForgotPasswordScreen>();
            shoot(forgot, "forgot_0_email");
            reset();
            forgot = open<ForgotPasswordScreen>();
            // Goes to the code step without filling in the form; the step is awaited so that the
            // picture does not show the page before it.
            bloc_->add(ForgotPasswordRequested{"me@zorva.local"});
            QTRY_COMPARE(forgot->step(), 1);
            typeInto(forgot->codeField()->edit(), "12");
            shoot(forgot, "forgot_1_code");
            reset();
            forgot = open<ForgotPasswordScreen>();
            // A verified code leads to the password step from whichever step is showing, so the
            // code step can be skipped here.
            bloc_->add(ForgotPasswordCodeVerified{"me@zorva.local", "123456"});
            QTRY_COMPARE(forgot->step(), 2);
            shoot(forgot, "forgot_2_password");
            reset();
            auto* verify = open<VerifyEmailScreen>(QStringLiteral("me@zorva.local"), nullptr);
            shoot(verify, "verify_0_send");
            reset();
            verify = open<VerifyEmailScreen>(QStringLiteral("me@zorva.local"), nullptr);
            bloc_->add(EmailVerifySendRequested{});
            QTRY_COMPARE(verify->step(), 1);
            shoot(verify, "verify_1_code");
        }
        // The notes of a run that cannot keep a sign-in and of an ended session, also right to left.
        QList<ScreenshotRun> noteRuns = runs;
        // Adds two Arabic runs, one for each theme, for the notes only. Taking the directory from
        // the first run needs a non-empty list, which the skip above ensures.
        for (const ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark})
            noteRuns.append({runs.first().directory, mode, QStringLiteral("ar")});
        for (const ScreenshotRun& run : noteRuns) {
            for (const bool ended : {false, true}) {
                cleanup();
                init();
                run.applyTo(host_.get());
                // As in the test of the notes, the request comes before the screen is shown, so
                // open() is not used.
                auto* login = new LoginScreen(*bloc_, nav_->make());
                if (ended)
                    login->showSessionEnded();
                else
                    login->showSignInNotKept({});
                host_->layout()->addWidget(login);
                host_->show();
                QVERIFY(run.save(host_.get(), ended ? "login_session_ended" : "login_not_kept", 260));
                delete login;
            }
        }
    }
};

QTEST_MAIN(AuthScreensTest)
#include "auth_screens_test.moc"
