#include "app/core/api/api_exception.h"
#include "app/core/testing/in_memory_secure_storage.h"
#include "app/core/testing/recording_navigator.h"
#include "app/core/theme/loading_button.h"
#include "app/core/theme/theme_controller.h"
#include "app/features/oauth/data/oauth_approved_destinations.h"
#include "app/features/oauth/presentation/oauth_authorize_screen.h"
#include "app/l10n/localization_scope.h"

#include <QLabel>
#include <QPushButton>
#include <QStackedLayout>
#include <QTest>

using namespace zorva;
using zorva::testing::RecordingNavigator;

namespace {

class ScreenScriptedRepository final : public OAuthRepository {
public:
    std::optional<GrantInfo> info;
    std::optional<QString> redirect;
    int grantQuestions = 0;
    int approvals = 0;
    testing::InMemorySecureStorage store;
    OAuthApprovedDestinations destinations{store};

    QCoro::Task<GrantInfo> getGrantInfo(OAuthAuthorizeParams) override
    {
        ++grantQuestions;
        if (!info)
            throw ApiException(400, QStringLiteral("Unknown client"), std::nullopt);
        co_return *info;
    }
    QCoro::Task<OAuthApproveResult> approve(OAuthAuthorizeParams) override
    {
        ++approvals;
        if (!redirect)
            throw ApiException(std::nullopt, QStringLiteral("error.noConnection"), std::nullopt);
        co_return OAuthApproveResult{*redirect};
    }
    QCoro::Task<bool> isApprovedDestination(QString clientId, QString redirectUri) override
    {
        return destinations.isApproved(std::move(clientId), std::move(redirectUri));
    }
    QCoro::Task<> rememberApprovedDestination(QString clientId, QString redirectUri) override
    {
        return destinations.approve(std::move(clientId), std::move(redirectUri));
    }
};

GrantInfo grant(int scopes)
{
    GrantInfo info{QStringLiteral("Acme Notes"), QStringLiteral("http://127.0.0.1:1/logo.png"), {}, false};
    const QStringList labels = {"Вход",    "Профиль", "Электронная почта", "Контакты",   "Календарь", "Файлы",
                                "Заметки", "Платежи", "Уведомления",       "Устройства", "Сообщения", "Звонки"};
    for (int i = 0; i < scopes; ++i)
        info.scopes.append(
            {QStringLiteral("s%1").arg(i), labels[i % labels.size()],
             QStringLiteral("Приложение сможет читать раздел «%1» вашего аккаунта").arg(labels[i % labels.size()])});
    return info;
}

}  // namespace

class OAuthAuthorizeScreenTest : public QObject {
    Q_OBJECT

    std::shared_ptr<ScreenScriptedRepository> repository_;
    QList<QUrl> opened_;
    RecordingNavigator navigator_;

    std::unique_ptr<OAuthAuthorizeScreen> makeScreen(const QString& query, const QString& language = "en")
    {
        auto openUrl = [this](const QUrl& url) {
            opened_ << url;
            return true;
        };
        auto screen = std::make_unique<OAuthAuthorizeScreen>(OAuthAuthorizeParams::fromUri("/oauth/authorize?" + query),
                                                             std::make_shared<OAuthAuthorizeBloc>(repository_), openUrl,
                                                             QStringLiteral("https://id.example/"));
        Navigator::attach(screen.get(), &navigator_);
        (new LocalizationScope(screen.get()))->setLocale(language);
        screen->resize(720, 560);
        screen->show();
        return screen;
    }

    static void settle()
    {
        for (int i = 0; i < 10; ++i) {
            QCoreApplication::processEvents();
            QTest::qWait(1);
        }
    }

    static QWidget* currentPage(OAuthAuthorizeScreen& screen)
    {
        return screen.findChild<QStackedLayout*>()->currentWidget();
    }

    static QLabel* label(QWidget& screen, const char* name) { return screen.findChild<QLabel*>(name); }

    static void snap(QWidget& screen, const QString& name)
    {
        if (qEnvironmentVariableIsEmpty("ZORVA_SCREENSHOTS"))
            return;
        for (const ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
            ThemeController::attach(&screen, mode);
            settle();
            QTest::qWait(260);
            screen.grab().save(
                QStringLiteral("/tmp/oauth_%1_%2.png").arg(name, mode == ThemeMode::Light ? "light" : "dark"));
        }
    }

private slots:
    void init()
    {
        repository_ = std::make_shared<ScreenScriptedRepository>();
        opened_.clear();
        navigator_.pops = 0;
        navigator_.gone.clear();
        navigator_.poppable = true;
    }

    void opensOnlySafeRedirects_data()
    {
        QTest::addColumn<QString>("uri");
        QTest::addColumn<bool>("openable");
        QTest::newRow("https") << "https://x/cb?code=1" << true;
        QTest::newRow("http") << "http://127.0.0.1:9/cb" << true;
        QTest::newRow("another program's scheme") << "com.acme.notes:/oauth?code=1" << false;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("data") << "data:text/html,<b>x</b>" << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        QTest::newRow("javascript upper case") << "JavaScript:alert(1)" << false;
        QTest::newRow("about") << "about:blank" << false;
        QTest::newRow("blob") << "blob:https://x/1" << false;
        QTest::newRow("this application's links") << "zorvaid://oauth-callback?code=1" << true;
        QTest::newRow("no scheme") << "/cb?code=1" << false;
        QTest::newRow("https without host") << "https:///cb" << false;
    }
    void opensOnlySafeRedirects()
    {
        QFETCH(QString, uri);
        QFETCH(bool, openable);
        QCOMPARE(OAuthAuthorizeScreen::isOpenableRedirect(QUrl(uri)), openable);
    }

    // Every redirect, for a new client and a remembered one: what reaches the system's opener, and
    // whether the server was asked for a code at all.
    void redirectIsCheckedBeforeItIsOpened_data()
    {
        QTest::addColumn<QString>("redirect");
        QTest::addColumn<bool>("remembered");
        QTest::addColumn<QString>("shown");  // the consent view's destination; empty: refused
        QTest::addColumn<bool>("warned");
        const struct {
            const char* name;
            const char* redirect;
            const char* shown;
            bool warned;
        } rows[] = {
            {"https", "https://client.example/cb", "client.example", false},
            {"loopback 127.0.0.1", "http://127.0.0.1:8765/cb", "127.0.0.1", true},
            {"loopback [::1]", "http://[::1]:8765/cb", "[::1]", true},
            {"loopback localhost", "http://LocalHost:8765/cb", "localhost", true},
            {"http elsewhere", "http://insecure.example/cb", "", false},
            {"http, loopback as a subdomain", "http://127.0.0.1.insecure.example/cb", "", false},
            {"http, loopback as user info", "http://localhost@insecure.example/cb", "", false},
            {"smb", "smb://fileserver/share", "", false},
            {"file", "file:///home/user/cb", "", false},
            {"custom scheme", "com.acme.notes:/oauth", "", false},
            {"the app's own scheme", "zorvaid://oauth-callback", "zorvaid://oauth-callback", false},
        };
        for (const auto& row : rows)
            for (const bool remembered : {false, true})
                QTest::addRow("%s, %s", row.name, remembered ? "remembered" : "new client")
                    << QString::fromUtf8(row.redirect) << remembered << QString::fromUtf8(row.shown) << row.warned;
    }
    void redirectIsCheckedBeforeItIsOpened()
    {
        QFETCH(QString, redirect);
        QFETCH(bool, remembered);
        QFETCH(QString, shown);
        QFETCH(bool, warned);
        repository_->info = grant(1);
        repository_->info->remembered = remembered;
        const QString answer = redirect + "?code=c1";
        repository_->redirect = answer;
        // Remembered by the server, and allowed here before: no question.
        if (remembered)
            QCoro::waitFor(repository_->rememberApprovedDestination("a", redirect));
        auto screen = makeScreen("client_id=a&redirect_uri=" + QString::fromLatin1(QUrl::toPercentEncoding(redirect)));
        settle();
        if (shown.isEmpty()) {
            QCOMPARE(currentPage(*screen)->findChild<LoadingButton*>("retry")->isVisible(), false);
            QCOMPARE(repository_->grantQuestions + repository_->approvals, 0);
            QVERIFY(opened_.isEmpty());
            QStringList texts;
            for (auto* l : currentPage(*screen)->findChildren<QLabel*>())
                texts << l->text();
            QVERIFY(texts.contains("This application asked to send the answer to an address that is not allowed: "
                                   + redirect));
            return;
        }
        if (!remembered) {
            QVERIFY(opened_.isEmpty());
            QCOMPARE(label(*screen, "redirectDestination")->text(), "The answer goes to " + shown);
            QCOMPARE(label(*screen, "loopbackWarning")->isVisible(), warned);
            screen->findChild<LoadingButton*>("approve")->click();
            settle();
        }
        QCOMPARE(repository_->approvals, 1);
        QCOMPARE(opened_, QList<QUrl>{QUrl(answer)});
    }

    void consentShowsTheDestination_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("en") << "en";
        QTest::newRow("ru") << "ru";
        QTest::newRow("ar") << "ar";
    }
    void consentShowsTheDestination()
    {
        QFETCH(QString, language);
        repository_->info = grant(3);
        auto screen = makeScreen("client_id=a&redirect_uri=http%3A%2F%2F127.0.0.1%3A8765%2Fcb", language);
        settle();
        QVERIFY(label(*screen, "redirectDestination")->text().contains("127.0.0.1"));
        QVERIFY(!label(*screen, "loopbackWarning")->text().isEmpty());
        snap(*screen, "consent_loopback_" + language);
        auto secure = makeScreen("client_id=a&redirect_uri=https%3A%2F%2Fclient.example%2Fcb", language);
        settle();
        snap(*secure, "consent_https_" + language);
    }

    // The answer decides what is opened, whatever the request named.
    void refusedAnswerIsNotOpened()
    {
        repository_->info = grant(1);
        repository_->info->remembered = true;
        QCoro::waitFor(repository_->rememberApprovedDestination("a", "https://client.example/cb"));
        repository_->redirect = QStringLiteral("http://insecure.example/cb?code=c1");
        auto screen = makeScreen("client_id=a&redirect_uri=https%3A%2F%2Fclient.example%2Fcb");
        settle();
        QCOMPARE(repository_->approvals, 1);
        QVERIFY(opened_.isEmpty());
        // The code stays off the screen too.
        QStringList texts;
        for (auto* l : currentPage(*screen)->findChildren<QLabel*>())
            texts << l->text();
        QVERIFY(texts.contains("This application asked to send the answer to an address that is not allowed: "
                               "http://insecure.example/cb"));
        QVERIFY(!currentPage(*screen)->findChild<LoadingButton*>("retry")->isVisible());
        snap(*screen, "refused");
    }

    void webPageCarriesTheRequestQuery()
    {
        const auto params =
            OAuthAuthorizeParams::fromUri("/oauth/authorize?state=s%201&client_id=a&redirect_uri=https%3A%2F%2Fx%2Fcb");
        QCOMPARE(OAuthAuthorizeScreen::webAuthorizeUrl("https://id.example/", params).toString(QUrl::FullyEncoded),
                 "https://id.example/oauth/"
                 "authorize?client_id=a&redirect_uri=https%3A%2F%2Fx%2Fcb&scope=&response_type=code&state=s%201");
    }

    // Success leaves the page: back to what lay below it or, for a request resumed after the
    // sign-in or the PIN (nothing below), to the messenger, never a page left spinning.
    void approveOpensTheRedirectAndCloses_data()
    {
        QTest::addColumn<bool>("canPop");
        QTest::addColumn<int>("pops");
        QTest::addColumn<QStringList>("gone");
        QTest::newRow("pushed over the app") << true << 1 << QStringList{};
        QTest::newRow("resumed after sign-in") << false << 0 << QStringList{"/dashboard/messenger"};
    }
    void approveOpensTheRedirectAndCloses()
    {
        QFETCH(bool, canPop);
        QFETCH(int, pops);
        QFETCH(QStringList, gone);
        navigator_.poppable = canPop;
        repository_->info = grant(3);
        auto screen = makeScreen("client_id=a&redirect_uri=https%3A%2F%2Fx%2Fcb&state=s");
        settle();
        auto* approve = screen->findChild<LoadingButton*>("approve");
        QVERIFY(approve->isVisible());
        const auto labels = screen->findChildren<QLabel*>();
        QCOMPARE(std::count_if(labels.begin(), labels.end(),
                               [](QLabel* l) { return l->text() == "Acme Notes is requesting access"; }),
                 1);
        snap(*screen, "consent");

        // A failed approval gives the enabled consent view back.
        approve->click();
        settle();
        QVERIFY(opened_.isEmpty());
        QVERIFY(approve->isActive());

        repository_->redirect = QStringLiteral("https://x/cb?code=c1&state=s");
        approve->click();
        settle();
        QCOMPARE(opened_, QList<QUrl>{QUrl("https://x/cb?code=c1&state=s")});
        QCOMPARE(navigator_.pops, pops);
        QCOMPARE(navigator_.gone, gone);
        // The user's approval is kept: the next request of this application to this host goes
        // without a question.
        QVERIFY(QCoro::waitFor(repository_->isApprovedDestination("a", "https://x/other")));
    }

    // Cancelling leaves the page the same way, also a request resumed after the PIN.
    void cancelOpensTheErrorRedirect_data()
    {
        QTest::addColumn<bool>("canPop");
        QTest::addColumn<QStringList>("gone");
        QTest::newRow("pushed over the app") << true << QStringList{};
        QTest::newRow("resumed after unlock") << false << QStringList{"/dashboard/messenger"};
    }
    void cancelOpensTheErrorRedirect()
    {
        QFETCH(bool, canPop);
        QFETCH(QStringList, gone);
        navigator_.poppable = canPop;
        repository_->info = grant(1);
        auto screen = makeScreen("client_id=a&redirect_uri=https%3A%2F%2Fx%2Fcb&state=s");
        settle();
        auto* cancel = screen->findChild<QPushButton*>("cancel");
        QCOMPARE(cancel->text(), "Cancel");
        cancel->click();
        settle();
        QCOMPARE(opened_, QList<QUrl>{QUrl("https://x/cb?error=access_denied&state=s")});
        QCOMPARE(navigator_.pops, canPop ? 1 : 0);
        QCOMPARE(navigator_.gone, gone);
    }

    // A look-alike host shows as the punycode it is; a remembered application whose answer would
    // go to a host the user never allowed here gets the consent view, and no code, until allowed.
    void lookAlikeDestinationShowsInPunycodeAndAsks_data()
    {
        QTest::addColumn<QString>("redirect");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("asked");
        QTest::newRow("approved host") << "https://apple.com/cb"
                                       << "apple.com" << false;
        QTest::newRow("cyrillic a") << QString::fromUtf8("https://\u0430pple.com/cb") << "xn--pple-43d.com" << true;
        QTest::newRow("all cyrillic") << QString::fromUtf8("https://\u0430\u0440\u0440\u04CF\u0435.com/cb")
                                      << "xn--80ak6aa92e.com" << true;
        QTest::newRow("punycode written out") << "https://xn--pple-43d.com/cb"
                                              << "xn--pple-43d.com" << true;
        QTest::newRow("another registered host") << "https://apple.example/cb"
                                                 << "apple.example" << true;
    }
    void lookAlikeDestinationShowsInPunycodeAndAsks()
    {
        QFETCH(QString, redirect);
        QFETCH(QString, shown);
        QFETCH(bool, asked);
        repository_->info = grant(1);
        repository_->info->remembered = true;
        QCoro::waitFor(repository_->rememberApprovedDestination("a", "https://apple.com/cb"));
        repository_->redirect = redirect + "?code=c1";
        auto screen = makeScreen("client_id=a&redirect_uri=" + QString::fromLatin1(QUrl::toPercentEncoding(redirect)));
        settle();
        QCOMPARE(repository_->approvals, asked ? 0 : 1);
        QCOMPARE(opened_.size(), asked ? 0 : 1);
        if (!asked)
            return;
        QCOMPARE(label(*screen, "redirectDestination")->text(), "The answer goes to " + shown);
        snap(*screen, "consent_lookalike");
        screen->findChild<LoadingButton*>("approve")->click();
        settle();
        QCOMPARE(repository_->approvals, 1);
        QCOMPARE(opened_, QList<QUrl>{QUrl(redirect + "?code=c1")});
    }

    // Every text of the consent and failure pages follows the app's language.
    void pagesSpeakTheAppsLanguage_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("allow");
        QTest::addColumn<QString>("browser");
        QTest::newRow("en") << "en"
                            << "Sign in with Zorva ID"
                            << "Allow"
                            << "Open in browser";
        QTest::newRow("ar") << "ar" << QString::fromUtf8("تسجيل الدخول عبر Zorva ID") << QString::fromUtf8("سماح")
                            << QString::fromUtf8("فتح في المتصفح");
        QTest::newRow("ru") << "ru" << QString::fromUtf8("Вход через Zorva ID") << QString::fromUtf8("Разрешить")
                            << QString::fromUtf8("Открыть в браузере");
    }
    void pagesSpeakTheAppsLanguage()
    {
        QFETCH(QString, language);
        QFETCH(QString, title);
        QFETCH(QString, allow);
        QFETCH(QString, browser);
        repository_->info = grant(2);
        repository_->info->clientName = QString::fromUtf8("\u0645\u062A\u062C\u0631 \u202E1");
        auto screen = makeScreen("client_id=a&redirect_uri=https%3A%2F%2Fx%2Fcb", language);
        settle();
        QCOMPARE(screen->windowTitle(), title);
        QCOMPARE(screen->findChild<LoadingButton*>("approve")->text(), allow);
        QStringList texts;
        for (auto* l : currentPage(*screen)->findChildren<QLabel*>())
            texts << l->text();
        // The application's name loses its override and keeps to itself inside the sentence.
        const QString name = QString::fromUtf8("\u2068\u0645\u062A\u062C\u0631 1\u2069");
        QVERIFY2(std::any_of(texts.begin(), texts.end(), [&](const QString& t) { return t.contains(name); }),
                 qPrintable(texts.join(" | ")));
        QVERIFY(std::none_of(texts.begin(), texts.end(), [](const QString& t) { return t.contains(QChar(0x202E)); }));
        snap(*screen, "consent_named_" + language);
        repository_->info.reset();
        auto failing = makeScreen("client_id=zz", language);
        settle();
        QCOMPARE(failing->findChild<QPushButton*>("openInBrowser")->text(), browser);
        snap(*failing, "failure_" + language);
    }

    void refusedSchemeIsNotOpened()
    {
        repository_->info = grant(1);
        repository_->redirect = QStringLiteral("javascript:alert(1)");
        auto screen = makeScreen("client_id=a&redirect_uri=javascript%3Aalert(1)");
        settle();
        screen->findChild<LoadingButton*>("approve")->click();
        settle();
        QVERIFY(opened_.isEmpty());
    }

    void failureOffersRetryAndTheWebPage()
    {
        auto screen = makeScreen("client_id=zz&redirect_uri=https%3A%2F%2Fx%2Fcb");
        settle();
        QWidget* page = currentPage(*screen);
        QStringList texts;
        for (auto* l : page->findChildren<QLabel*>())
            texts << l->text();
        QVERIFY(texts.contains("ApiException(400): Unknown client"));
        snap(*screen, "failure");
        auto* browser = page->findChild<QPushButton*>("openInBrowser");
        QCOMPARE(browser->text(), "Open in browser");
        browser->click();
        QCOMPARE(opened_.size(), 1);
        QCOMPARE(opened_.first().toString(QUrl::FullyEncoded),
                 "https://id.example/oauth/"
                 "authorize?client_id=zz&redirect_uri=https%3A%2F%2Fx%2Fcb&scope=&response_type=code");
        QCOMPARE(navigator_.pops, 1);

        repository_->info = grant(12);
        page->findChild<LoadingButton*>("retry")->click();
        settle();
        QVERIFY(screen->findChild<LoadingButton*>("approve")->isVisible());
        snap(*screen, "many_scopes");
    }
};

QTEST_MAIN(OAuthAuthorizeScreenTest)
#include "oauth_authorize_screen_test.moc"
