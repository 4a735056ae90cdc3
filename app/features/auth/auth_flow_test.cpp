// A new user's way through the account screens against the dev server, as a user would go: create
// an account, verify the e-mail, sign out, sign in with the second factor (a rejected code first),
// reset the password and sign in with the new one.
#include "app/core/api/dio_client.h"
#include "app/core/di/secure_auth_token_store.h"
#include "app/core/router/navigator.h"
#include "app/core/storage/secure/secure_storage_service.h"
#include "app/core/testing/dev_server.h"
#include "app/core/testing/fake_api.h"
#include "app/core/testing/rest_client_fixture.h"
#include "app/core/testing/wait.h"
#include "app/core/theme/loading_button.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/theme/transient_bar.h"
#include "app/core/utils/jwt.h"
#include "app/features/auth/auth_test_support.h"
#include "app/features/auth/data/auth_remote_data_source.h"
#include "app/features/auth/data/auth_repository_impl.h"
#include "app/features/auth/presentation/bloc/auth_bloc.h"
#include "app/features/auth/presentation/screens/forgot_password_screen.h"
#include "app/features/auth/presentation/screens/login_screen.h"
#include "app/features/auth/presentation/screens/register_screen.h"
#include "app/features/auth/presentation/screens/two_fa_screen.h"
#include "app/features/auth/presentation/screens/verify_email_screen.h"
#include "app/features/auth/presentation/widgets/auth_widgets.h"
#include "app/l10n/localization_scope.h"

#include <QLineEdit>
#include <QStackedWidget>
#include <QTest>
#include <QUrlQuery>

using namespace zorva;
using namespace zorva::testing;
using namespace std::chrono_literals;

namespace {

// The router as far as these screens need it: a stack of pages of which the top one shows, and the
// navigator of the view that holds them.
class ScreenStack : public QObject, public Navigator {
    Q_OBJECT
    Q_INTERFACES(zorva::Navigator)
public:
    ScreenStack(QStackedWidget& view, AuthBloc& bloc) : view_(view), bloc_(bloc) { Navigator::attach(&view, this); }

    QWidget* top() const { return view_.currentWidget(); }
    // Kept in step with the view's pages: push() adds to both and pop() takes from both, so the
    // tests can compare the whole stack by name.
    QStringList locations;  // bottom first
    // Counts the finished sign-ins over the stack's life; it is never reset, so the long test
    // expects 1, 2 and then 3.
    int postLogins = 0;

    // Builds the page for a location and shows it over the others, which stay alive beneath. The
    // result handler is ignored, so no page here gets an answer back from the one it opened. A
    // location missing from the list gives a blank page, enough for "/dashboard/messenger", where
    // only the arrival is tested.
    void push(const QString& location, const QVariant& extraValue = {}, ResultHandler = {}) override
    {
        const QVariantMap extra = extraValue.toMap();
        QWidget* screen = nullptr;
        if (location == "/auth/login")
            screen = new LoginScreen(bloc_, navigation());
        else if (location == "/auth/register")
            screen = new RegisterScreen(bloc_, navigation());
        else if (location == "/auth/forgot-password")
            screen = new ForgotPasswordScreen(bloc_, navigation());
        else if (location == "/auth/2fa")
            screen = new TwoFAScreen(bloc_, navigation(), extra.value("challengeToken").toString());
        else if (location == "/dashboard/profile/verify-email")
            screen = new VerifyEmailScreen(bloc_, navigation(), extra.value("email").toString(), nullptr);
        else
            screen = new QWidget;  // a page of another feature
        locations << location;
        view_.addWidget(screen);
        view_.setCurrentWidget(screen);
    }

    void pop(const QVariant& = {}) override
    {
        QWidget* screen = top();
        locations.removeLast();
        view_.removeWidget(screen);
        // removeWidget() takes the page out of the stack without deleting it. The deletion waits
        // for the event loop because the page may itself have asked to leave and still be running
        // its handler.
        screen->deleteLater();
    }

    bool canPop() const override { return view_.count() > 1; }
    void pushReplacement(const QString& location, const QVariant& extra = {}) override
    {
        pop();
        push(location, extra);
    }
    // Empties the stack first, so the new page is the only one and canPop() is false. The extra
    // isn't passed on.
    void go(const QString& location, const QVariant& = {}) override
    {
        while (view_.count() > 0)
            pop();
        push(location);
    }

private:
    AuthNavigation navigation()
    {
        AuthNavigation n;
        n.postLoginNavigate = [this](QWidget*) {
            ++postLogins;
            go("/dashboard/messenger");
        };
        // Pages share one bloc, and the sign-in page stays alive beneath the second-factor page;
        // this tells a page whether it is the one showing.
        n.isOnTop = [this](const QWidget* screen) { return top() == screen; };
        return n;
    }

    QStackedWidget& view_;
    AuthBloc& bloc_;
};

// Types the text key by key, so the field goes through the same events as with a user and pages
// that react to typing do so. Clearing first keeps an earlier entry out, such as the rejected
// password before the new one.
void retype(QLineEdit* edit, const QString& text)
{
    edit->setFocus();
    edit->clear();
    QTest::keyClicks(edit, text);
}

}  // namespace

// Both tests run against one server, client and secure storage, made once; each test builds its
// own repository, bloc and window on top. What one leaves behind on the server, such as accounts,
// is there for the next.
class AuthFlowTest : public QObject {
    Q_OBJECT

    DevServer server_;
    std::unique_ptr<FakeClock> clock_;
    std::shared_ptr<SecureStorageService> secure_;
    std::unique_ptr<RestClientFixture> rest_;
    MemorySecureStorage memory_;
    MemorySecureStorage* store_ = &memory_;

    QString lastCode(const QString& email)
    {
        return server_.request("GET", "/__test__/auth/last-code?email=" + QUrl::toPercentEncoding(email))
            .json()
            .value("code")
            .toString();
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(server_.start(), qPrintable(server_.errorString()));
        clock_ = std::make_unique<FakeClock>();
        const QString base = server_.baseUrl().toString();
        memory_ = MemorySecureStorage();
        store_ = &memory_;
        secure_ = std::make_shared<SecureStorageService>(memory_);
        RestClientFixture::Options options;
        options.connectTimeout = 5s;
        options.receiveTimeout = 10s;
        options.refreshConnectTimeout = 15s;
        options.refreshReceiveTimeout = 30s;
        options.tokenStore = std::make_shared<SecureAuthTokenStore>(*secure_);
        rest_ = std::make_unique<RestClientFixture>(base, *clock_, options);
    }

    void newUserGoesAllTheWay()
    {
        auto repository = std::make_shared<AuthRepositoryImpl>(std::make_shared<AuthRemoteDataSource>(*rest_->dio),
                                                               secure_, Clock::system());
        // Declared before the window, so that the pages, which are given a reference to it, are
        // destroyed first.
        AuthBloc bloc(repository);
        QWidget window;
        window.resize(1280, 800);
        ThemeController::attach(&window, ThemeMode::Dark);
        auto* scope = new LocalizationScope(&window);
        scope->setLocale(QStringLiteral("en"));
        auto* view = new QStackedWidget(&window);
        view->resize(window.size());
        window.show();
        ScreenStack stack(*view, bloc);
        stack.push("/auth/login");
        const QString email = QStringLiteral("new.user@zorva.local");

        // Create an account from the sign-in screen.
        qobject_cast<LoginScreen*>(stack.top())->registerButton()->click();
        auto* reg = qobject_cast<RegisterScreen*>(stack.top());
        QVERIFY(reg);
        retype(reg->firstNameField()->edit(), "New");
        retype(reg->usernameField()->edit(), "new_user");
        retype(reg->emailField()->edit(), email);
        retype(reg->passwordField()->edit(), "first-pass-1");
        reg->createButton()->click();
        // Registering signs the user in as well. The answer comes through the event loop, hence a
        // check that retries; go() then leaves a single location, with the sign-in and register
        // pages gone.
        QTRY_COMPARE(stack.postLogins, 1);
        QCOMPARE(stack.locations, QStringList{"/dashboard/messenger"});
        const QString userId = store_->entries.value("user_id");
        QVERIFY(!userId.isEmpty());
        QCOMPARE(jwtSubject(store_->entries.value("access_token")), userId);

        // Verify the e-mail address.
        stack.push("/dashboard/profile/verify-email", QVariantMap{{"email", email}});
        auto* verify = qobject_cast<VerifyEmailScreen*>(stack.top());
        verify->sendButton()->click();
        // The code step shows that the server has answered; asking for the last code earlier could
        // give none or an older one.
        QTRY_COMPARE(verify->step(), int(VerifyEmailScreen::CodeStep));
        retype(verify->codeField()->edit(), lastCode(email));
        QTest::keyClick(verify->codeField()->edit(), Qt::Key_Return);
        // The page leaves by itself once the code is accepted, so the bar is looked up from the
        // view rather than from the page.
        QTRY_COMPARE(stack.locations, QStringList{"/dashboard/messenger"});
        QCOMPARE(TransientBar::current(view)->text(), QStringLiteral("Email verified ✓"));

        // Sign out: the server ends the session, the tokens go, the user id stays.
        const QString oldAccess = store_->entries.value("access_token");
        bloc.add(LogoutRequested{});
        QTRY_VERIFY(std::holds_alternative<AuthLoggedOut>(bloc.state()));
        QVERIFY(!store_->entries.contains("access_token") && !store_->entries.contains("refresh_token"));
        QCOMPARE(store_->entries.value("user_id"), userId);
        QCOMPARE(server_.journal("/auth/logout").last().toObject().value("body").toObject(), QJsonObject{});
        QCOMPARE(server_.request("GET", "/__test__/whoami", {}, {{"Authorization", ("Bearer " + oldAccess).toUtf8()}})
                     .status,
                 401);

        // Sign in with the second factor; a rejected code first.
        server_.request("POST", "/__test__/auth/two-factor", {{"email", email}, {"enabled", true}});
        // The second factor was just turned on at the server, so the password alone now leads to a
        // challenge.
        stack.go("/auth/login");
        auto* login = qobject_cast<LoginScreen*>(stack.top());
        // The address goes in with a space on either side, and the sign-in must work all the same.
        retype(login->emailField()->edit(), " " + email + " ");
        retype(login->passwordField()->edit(), "first-pass-1");
        QTest::keyClick(login->passwordField()->edit(), Qt::Key_Return);
        QTRY_COMPARE(stack.locations, (QStringList{"/auth/login", "/auth/2fa"}));
        auto* twoFA = qobject_cast<TwoFAScreen*>(stack.top());
        // A 401 is also what an expired access token could give, so the code's refusal must not
        // start a token refresh. The journal is cleared to count this attempt alone: one call to
        // /auth/login/2fa and none to /auth/refresh.
        server_.scriptAnswer("/auth/login/2fa", 401, QJsonObject{{"message", "Bad code"}});
        server_.clearJournal();
        // No button is pressed: six digits are enough for the page to send the code.
        retype(twoFA->codeField()->edit(), "000000");
        // There is no bar until the refusal arrives; the empty string then means "not yet" and the
        // check tries again.
        QTRY_COMPARE(TransientBar::current(twoFA) ? TransientBar::current(twoFA)->text() : QString(),
                     QStringLiteral("Bad code"));
        QCOMPARE(twoFA->codeField()->text(), QString());
        QCOMPARE(server_.journal("/auth/login/2fa").size(), 1);
        QCOMPARE(server_.journal("/auth/refresh").size(), 0);
        // A lookup from the sign-in page may find the bar of the page above, so the same bar
        // counts as none of its own.
        QVERIFY2(!TransientBar::current(login) || TransientBar::current(login) == TransientBar::current(twoFA),
                 "the sign-in screen beneath shows nothing of its own");
        retype(twoFA->codeField()->edit(), lastCode(email));
        QTRY_COMPARE(stack.postLogins, 2);
        QVERIFY(store_->entries.contains("refresh_token"));

        // Forgot the password: reset it from the sign-in screen.
        bloc.add(LogoutRequested{});
        QTRY_VERIFY(std::holds_alternative<AuthLoggedOut>(bloc.state()));
        stack.go("/auth/login");
        qobject_cast<LoginScreen*>(stack.top())->forgotButton()->click();
        auto* forgot = qobject_cast<ForgotPasswordScreen*>(stack.top());
        retype(forgot->emailField()->edit(), email);
        forgot->sendButton()->click();
        QTRY_COMPARE(forgot->step(), int(ForgotPasswordScreen::CodeStep));
        retype(forgot->codeField()->edit(), lastCode(email));
        QTRY_COMPARE(forgot->step(), int(ForgotPasswordScreen::PasswordStep));
        forgot->newPasswordField()->setText("second-pass-2");
        forgot->confirmField()->setText("second-pass-2");
        forgot->resetButton()->click();
        // A reset leads back to the sign-in page and does not sign in, so the count stays at 2
        // until the new password is used.
        QTRY_COMPARE(stack.locations, QStringList{"/auth/login"});

        // The old password no longer works; the new one does.
        server_.request("POST", "/__test__/auth/two-factor", {{"email", email}, {"enabled", false}});
        // The page is looked up again because go() deleted the one login pointed to. With the
        // second factor off, the password alone decides both attempts.
        login = qobject_cast<LoginScreen*>(stack.top());
        retype(login->emailField()->edit(), email);
        retype(login->passwordField()->edit(), "first-pass-1");
        login->signInButton()->click();
        QTRY_COMPARE(TransientBar::current(login) ? TransientBar::current(login)->text() : QString(),
                     QStringLiteral("Invalid email or password"));
        retype(login->passwordField()->edit(), "second-pass-2");
        login->signInButton()->click();
        QTRY_COMPARE(stack.postLogins, 3);
        QCOMPARE(store_->entries.value("user_id"), userId);
    }

    // The server answers in English whatever the reader's language: a refusal it is known to give
    // reads in the reader's words, any other sentence as it came, since it may be the only word on
    // why.
    void serverRefusalsReadInTheReadersLanguage_data()
    {
        // The columns are filled as each screen needs them: a sign-in row has no username, and the
        // reset row has no password either. An empty unknownSentence leaves the answer to the
        // server.
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("unknownSentence");  // scripted instead of the server's answer
        QTest::addColumn<QString>("shown");
        QTest::newRow("username taken") << "/auth/register"
                                        << "taken_name"
                                        << "someone.else@zorva.local"
                                        << "a-good-pass-1" << QString() << u"Никнейм уже занят"_qs;
        QTest::newRow("email taken") << "/auth/register"
                                     << "free_name"
                                     << "taken@zorva.local"
                                     << "a-good-pass-1" << QString() << u"Аккаунт с этим email уже существует"_qs;
        QTest::newRow("wrong password") << "/auth/login" << QString() << "taken@zorva.local"
                                        << "not-the-pass-1" << QString() << u"Неверный email или пароль"_qs;
        QTest::newRow("wrong reset code") << "/auth/forgot-password" << QString() << "taken@zorva.local" << QString()
                                          << QString() << u"Неверный код. Попробуйте ещё раз."_qs;
        // The password is the right one, so a refusal can come only from the scripted answer.
        QTest::newRow("unknown sentence") << "/auth/login" << QString() << "taken@zorva.local"
                                          << "the-pass-1"
                                          << "Sign-ins are paused for maintenance"
                                          << "Sign-ins are paused for maintenance";
    }
    void serverRefusalsReadInTheReadersLanguage()
    {
        QFETCH(QString, screen);
        QFETCH(QString, username);
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(QString, unknownSentence);
        QFETCH(QString, shown);
        // Makes the account the rows clash with, directly at the server so that this test's bloc
        // isn't involved. It runs for each row, and the answer to a repeat goes unread because the
        // account is already there.
        server_.request("POST", "/auth/register",
                        {{"email", "taken@zorva.local"}, {"password", "the-pass-1"}, {"username", "taken_name"}});
        // The screen's location doubles as the API path to script: "/auth/login" names both.
        if (!unknownSentence.isEmpty())
            server_.scriptAnswer(screen, 400, QJsonObject{{"message", unknownSentence}});
        auto repository = std::make_shared<AuthRepositoryImpl>(std::make_shared<AuthRemoteDataSource>(*rest_->dio),
                                                               secure_, Clock::system());
        AuthBloc bloc(repository);
        QWidget window;
        window.resize(1280, 800);
        ThemeController::attach(&window, ThemeMode::Light);
        (new LocalizationScope(&window))->setLocale(QStringLiteral("ru"));
        auto* view = new QStackedWidget(&window);
        view->resize(window.size());
        window.show();
        ScreenStack stack(*view, bloc);
        stack.push(screen);
        if (auto* reg = qobject_cast<RegisterScreen*>(stack.top())) {
            retype(reg->firstNameField()->edit(), "Ann");
            retype(reg->usernameField()->edit(), username);
            retype(reg->emailField()->edit(), email);
            retype(reg->passwordField()->edit(), password);
            reg->createButton()->click();
        } else if (auto* forgot = qobject_cast<ForgotPasswordScreen*>(stack.top())) {
            retype(forgot->emailField()->edit(), email);
            forgot->sendButton()->click();
            QTRY_COMPARE(forgot->step(), int(ForgotPasswordScreen::CodeStep));
            // Guarantees a wrong code: "000000" unless that happens to be the real one, then
            // "111111".
            retype(forgot->codeField()->edit(), lastCode(email) == "000000" ? "111111" : "000000");
        } else {
            auto* login = qobject_cast<LoginScreen*>(stack.top());
            retype(login->emailField()->edit(), email);
            retype(login->passwordField()->edit(), password);
            login->signInButton()->click();
        }
        QTRY_COMPARE(TransientBar::current(view) ? TransientBar::current(view)->text() : QString(), shown);
        QCOMPARE(stack.postLogins, 0);
    }
};

// Makes the application object that widgets need and runs the test slots. The moc output is
// included below because this source file itself declares classes with Q_OBJECT.
QTEST_MAIN(AuthFlowTest)
#include "auth_flow_test.moc"
