// The verification screen as a user meets it, against the dev server, and the texts it derives.

#include "app/core/api/dio_client.h"
#include "app/core/platform/kyc_launcher.h"
#include "app/core/storage/cache_service.h"
#include "app/core/testing/dev_server.h"
#include "app/core/testing/fake_clock.h"
#include "app/core/testing/recording_navigator.h"
#include "app/core/testing/rest_client_fixture.h"
#include "app/core/testing/storage_fixture.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/theme/transient_bar.h"
#include "app/features/kyc/data/kyc_remote_data_source.h"
#include "app/features/kyc/data/kyc_repository_impl.h"
#include "app/features/kyc/presentation/kyc_format.h"
#include "app/features/kyc/presentation/kyc_screen.h"
#include "app/features/kyc/presentation/kyc_web_view_screen.h"
#include "app/features/kyc/presentation/sumsub_data_card.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/localization_scope.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

using namespace zorva;
using namespace zorva::testing;

namespace {

// Records the addresses it is asked to open and answers as told.
class ScriptedLauncher final : public KycLauncherPlatform {
public:
    // Each address in the order of the calls, an empty one included, so the size is also the
    // number of launches.
    QStringList launched;
    QCoro::Task<KycLaunchResult> launch(QString url) override
    {
        launched << url;
        // The flow never counts as completed here, so the screen takes the path of a user who
        // closed it early. An empty address is answered as unsupported.
        co_return KycLaunchResult{false, url.isEmpty()};
    }
};

// Lets posted events and short timers run: each round handles what is waiting and then waits one
// millisecond, so ten rounds take at least about ten.
void settleKyc(int rounds = 10)
{
    for (int i = 0; i < rounds; ++i) {
        QCoreApplication::processEvents();
        QTest::qWait(1);
    }
}

// ZORVA_SCREENSHOTS=<dir> saves the window in both themes as <dir>/kyc_<name>_<theme>.png.
void snapKyc(QWidget& window, const QString& name)
{
    // Without the variable the helper returns at once, and the tests behave the same with one step
    // less.
    const QString dir = qEnvironmentVariable("ZORVA_SCREENSHOTS");
    if (dir.isEmpty())
        return;
    // The dark theme comes last and stays on the window, so whatever follows in the test runs in
    // it.
    for (const ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
        ThemeController::attach(&window, mode);
        settleKyc();
        // Gives what is still moving after the theme change another 300 ms before the picture is
        // taken.
        QTest::qWait(300);
        // The name "verified" gives kyc_verified_light.png and kyc_verified_dark.png. The
        // directory must exist, as saving does not create it.
        window.grab().save(
            QStringLiteral("%1/kyc_%2_%3.png").arg(dir, name, mode == ThemeMode::Light ? "light" : "dark"));
    }
}

// The English table, as a screen in an English window reads it.
const AppLocalizations& english()
{
    // Built at the first call and kept until the process ends, so the returned reference stays
    // valid in every test. It is a widget and needs the application object, which exists by the
    // time a test runs.
    static QWidget* holder = [] {
        auto* widget = new QWidget;
        (new LocalizationScope(widget))->setLocale(QStringLiteral("en"));
        return widget;
    }();
    return *AppLocalizations::of(holder);
}

}  // namespace

// One dev server serves the whole run and is reset before each test, while storage, cache, client,
// user and launcher are made anew. A test usually describes the user's status with setKyc, calls
// open, and then waits for texts or reads the server's journal of requests.
class KycScreenTest : public QObject {
    Q_OBJECT

    DevServer server_;
    // Time stands still unless a test advances it. Cache, client, screen and launcher page all get
    // this clock.
    FakeClock clock_;
    std::unique_ptr<StorageFixture> storage_;
    std::unique_ptr<CacheService> cache_;
    std::unique_ptr<RestClientFixture> rest_;
    std::shared_ptr<ScriptedLauncher> launcher_;
    std::unique_ptr<QWidget> window_;
    // Points into window_, which owns the screen, so it is valid from open until the window is
    // reset.
    KycScreen* screen_ = nullptr;
    DevServer::Tokens ann_;
    const AppLocalizations* t_ = nullptr;

    // Sets what the server says about the test user. Call it before open, as the screen asks for
    // its status as soon as it is shown.
    void setKyc(QJsonObject fields)
    {
        fields.insert("userId", ann_.userId);
        // A failed comparison leaves this helper alone; the calling test is marked as failed but
        // runs on.
        QCOMPARE(server_.request("POST", "/__test__/kyc", fields).status, 200);
    }

    // Shows a new screen with its own bloc and repository on top of the cache shared by the whole
    // test. A second open therefore acts like a later visit that still finds the stored status.
    void open(const QString& language = QStringLiteral("en"))
    {
        window_ = std::make_unique<QWidget>();
        // Language and theme are attached to the window before the screen goes into it, so the
        // screen finds both when it is shown.
        auto* scope = new LocalizationScope(window_.get());
        scope->setLocale(language);
        ThemeController::attach(window_.get(), ThemeMode::Light);
        auto repository =
            std::make_shared<KycRepositoryImpl>(std::make_shared<KycRemoteDataSource>(*rest_->dio), *cache_);
        // Created without a parent, the screen has no language yet and draws nothing. The layout
        // then puts it into the window, and show makes it find its texts and ask for the status.
        screen_ = new KycScreen(std::make_shared<KycBloc>(repository), launcher_, clock_);
        auto* layout = new QVBoxLayout(window_.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(screen_);
        window_->resize(760, 900);
        window_->show();
        t_ = AppLocalizations::of(screen_);
    }

    // Compares whole entries, not parts of them: a status needs its bullet, as in "● Pending", and
    // a button its brackets.
    bool shows(const QString& text) const { return screen_->statusTexts().contains(text); }

private slots:
    // If the server does not start, QTest runs none of the tests, and the message says why.
    void initTestCase() { QVERIFY2(server_.start(), qPrintable(server_.errorString())); }

    // The order matters: an old window goes before the things its screen uses are replaced, and
    // the cache is built on the storage that was just made.
    void init()
    {
        server_.reset();
        window_.reset();
        storage_ = std::make_unique<StorageFixture>();
        cache_ = std::make_unique<CacheService>(storage_->boxes, clock_);
        // Runs the event loop until the cache is ready, so no test meets it half opened.
        QCoro::waitFor(cache_->init());
        rest_ = std::make_unique<RestClientFixture>(server_.baseUrl().toString(), clock_);
        ann_ = server_.mintTokens({}, {{"firstName", "Anna"}, {"lastName", "Petrova"}});
        // The token is put in place directly, so the tests need no sign-in.
        rest_->tokens->access = ann_.accessToken;
        // A new launcher starts with an empty list, so the counts in a test are its own.
        launcher_ = std::make_shared<ScriptedLauncher>();
    }

    // Runs after a failed test as well, and removes the screen while the cache and the client are
    // still there.
    void cleanup() { window_.reset(); }

    void choosesTheStatusConfiguration_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("inProgress");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("color");
        // One digit for each of the three steps, 1 for done. An empty action in the next column
        // means that no button is offered.
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QString>("action");
        // A final status wins over inProgress: the flag is set here and the label is still
        // "Verified". The rejected row checks the same.
        QTest::newRow("verified") << "VERIFIED" << true << "Verified"
                                  << "#22c55e"
                                  << "111"
                                  << "";
        QTest::newRow("pending") << "PENDING" << false << "Pending"
                                 << "#f59e0b"
                                 << "110"
                                 << "Continue Verification";
        QTest::newRow("rejected") << "REJECTED" << true << "Rejected"
                                  << "#ef4444"
                                  << "100"
                                  << "Retry Verification";
        QTest::newRow("unverified") << "UNVERIFIED" << false << "Unverified"
                                    << "#64748b"
                                    << "000"
                                    << "Start Verification";
        // For an unverified user the flag changes label, colour and action, while the steps stay
        // at "000" since they follow the status alone.
        QTest::newRow("unverified in progress") << "UNVERIFIED" << true << "In progress"
                                                << "#f59e0b"
                                                << "000"
                                                << "Continue Verification";
        // A status the app does not know still gets a label, taken from inProgress, and counts the
        // first step as done, but offers no action.
        QTest::newRow("unknown in progress") << "ON_HOLD" << true << "In progress"
                                             << "#f59e0b"
                                             << "100"
                                             << "";
        QTest::newRow("unknown") << "ON_HOLD" << false << "Unverified"
                                 << "#64748b"
                                 << "100"
                                 << "";
    }
    void choosesTheStatusConfiguration()
    {
        QFETCH(QString, status);
        QFETCH(bool, inProgress);
        QFETCH(QString, label);
        QFETCH(QString, color);
        QFETCH(QString, steps);
        QFETCH(QString, action);
        const AppLocalizations* t = &english();
        const kyc_format::StatusConfig config = kyc_format::statusConfig(*t, status, inProgress);
        QCOMPARE(config.label, label);
        QCOMPARE(config.color.name(), color);
        QString done;
        // Turns the three flags into text for the comparison: true, true, false becomes "110".
        for (bool step : kyc_format::stepsDone(status))
            done += step ? '1' : '0';
        QCOMPARE(done, steps);
        // A missing action becomes a default one with an empty label, which matches the empty cell
        // in the table.
        QCOMPARE(kyc_format::action(*t, status, inProgress).value_or(kyc_format::Action{}).label, action);
    }

    void formatsRecordTexts_data()
    {
        // The kind picks the function under test; the input is plain text or JSON, depending on
        // it.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("shown");
        // Dates are shown in UTC: 23:30 at +03:00 is 20:30 of the same day.
        QTest::newRow("date with zone in UTC") << "date"
                                               << "2024-01-05T23:30:00+03:00"
                                               << "05.01.2024";
        // Here 02:30 at +03:00 is 23:30 of the day before, so the date shown goes back by one.
        QTest::newRow("date past midnight UTC") << "date"
                                                << "2024-01-05T02:30:00+03:00"
                                                << "04.01.2024";
        // A date without time and zone keeps its day.
        QTest::newRow("plain date") << "date"
                                    << "1990-04-12"
                                    << "12.04.1990";
        // Text that is no date comes back unchanged, so the user sees what was received.
        QTest::newRow("not a date") << "date"
                                    << "soon"
                                    << "soon";
        QTest::newRow("passport") << "doc"
                                  << "PASSPORT"
                                  << "Passport";
        QTest::newRow("id card") << "doc"
                                 << "ID_CARD"
                                 << "ID Card";
        QTest::newRow("drivers") << "doc"
                                 << "DRIVERS"
                                 << "Driver's License";
        // Both spellings of the licence lead to one name, while a type without a name of its own
        // is shown as received.
        QTest::newRow("driving license") << "doc"
                                         << "DRIVING_LICENSE"
                                         << "Driver's License";
        QTest::newRow("residence") << "doc"
                                   << "RESIDENCE_PERMIT"
                                   << "Residence Permit";
        QTest::newRow("other document") << "doc"
                                        << "VISA"
                                        << "VISA";
        QTest::newRow("male") << "gender"
                              << "M"
                              << "Male";
        QTest::newRow("female") << "gender"
                                << "F"
                                << "Female";
        QTest::newRow("other gender as received") << "gender"
                                                  << "X"
                                                  << "X";
        QTest::newRow("empty gender as received") << "gender"
                                                  << ""
                                                  << "";
        // Fixes the order of the parts and the prefix that the flat number gets.
        QTest::newRow("full address")
            << "address"
            << R"({"street":"Tverskaya","buildingNumber":"1","flatNumber":"12","town":"Moscow",
                "state":"MO","postCode":"125009","country":"RUS"})"
            << "Tverskaya, 1, apt. 12, Moscow, MO, 125009, RUS";
        // A flat number says nothing without a street, so it is left out here. The next row has a
        // street and keeps it.
        QTest::newRow("flat and town only") << "address"
                                            << R"({"flatNumber":"12","town":"Moscow"})"
                                            << "Moscow";
        QTest::newRow("street and flat") << "address"
                                         << R"({"street":"Main","flatNumber":"3"})"
                                         << "Main, apt. 3";
        QTest::newRow("document last name only") << "name"
                                                 << R"({"lastName":"Petrova"})"
                                                 << "Petrova";
        // The last name comes first, and either name may stand alone.
        QTest::newRow("document both names") << "name"
                                             << R"({"firstName":"Anna","lastName":"Petrova"})"
                                             << "Petrova Anna";
        // Without any name there is no value at all; the dash is put in by the test.
        QTest::newRow("document without names") << "name"
                                                << "{}"
                                                << "-";
    }
    void formatsRecordTexts()
    {
        QFETCH(QString, kind);
        QFETCH(QString, input);
        QFETCH(QString, shown);
        const AppLocalizations& t = english();
        // Parsed for each kind, though only the address and the document name use it. Input that
        // is not JSON gives an empty object here.
        const QJsonObject json = QJsonDocument::fromJson(input.toUtf8()).object();
        QString out;
        if (kind == "date")
            out = kyc_format::formatDate(input);
        else if (kind == "doc")
            out = kyc_format::documentTypeName(t, input);
        else if (kind == "gender")
            out = kyc_format::genderText(t, input);
        else if (kind == "address")
            out = kyc_format::addressLine(t, SumsubAddress::fromJson(json));
        else
            out = kyc_format::documentName(SumsubIdDoc::fromJson(json)).value_or("-");
        QCOMPARE(out, shown);
    }

    void dataCardShowsOnlySectionsWithContent()
    {
        const AppLocalizations& t = english();
        const SumsubApplicantEntity empty = SumsubApplicantEntity::fromJson(
            QJsonDocument::fromJson(R"({"applicantId":"a","info":{},"idDocs":[],"addresses":[]})").object());
        // With nothing to show, the heading is all that is left: no section title stands over an
        // empty section.
        QCOMPARE(SumsubDataCard(t, empty).lines(), QStringList{"Verified Data"});
        // Leaves out the last name, the document's number and most of the address, so the expected
        // lines also show that a missing value gives no line. The gender "W" has no translation
        // and passes through.
        const SumsubApplicantEntity full = SumsubApplicantEntity::fromJson(QJsonDocument::fromJson(R"({
            "applicantId":"a","info":{"firstName":"Anna","dob":"1990-04-12","gender":"W"},
            "idDocs":[{"idDocType":"PASSPORT","lastName":"Petrova","validUntil":"2035-06-01"}],
            "addresses":[{"town":"Moscow"}]})")
                                                                               .object());
        QCOMPARE(SumsubDataCard(t, full).lines(),
                 (QStringList{"Verified Data", "First Name: Anna", "Date of Birth: 12.04.1990", "Gender: W",
                              "Documents", "Document Type: Passport", "First Name: Petrova", "Valid Until: 01.06.2035",
                              "Address", "Moscow"}));
    }

    void verifiedUserSeesTheDateAndTheData()
    {
        // The zone is three hours ahead, so this is 20:30 UTC and the screen has to show the same
        // day.
        setKyc({{"status", "VERIFIED"}, {"verifiedAt", "2024-01-05T23:30:00+03:00"}});
        open();
        // The data comes in a second request after the status, so the test waits until the card
        // exists.
        QTRY_VERIFY(screen_->findChild<SumsubDataCard*>());
        QVERIFY(shows("Verified: 05.01.2024"));
        QVERIFY(shows("Your identity has been verified. You have full access to all Zorva ecosystem features."));
        QVERIFY(!screen_->findChild<QAbstractButton*>("actionButton"));
        // One opening leads to exactly one request for the data, although the page is drawn more
        // than once on the way.
        QCOMPARE(server_.journal("/kyc/applicant-data").size(), 1);
        snapKyc(*window_, "verified");
    }

    void cachedStatusIsShownWhenTheServerFails()
    {
        setKyc({{"status", "PENDING"}});
        open();
        // The first visit has to finish, as it is the one that puts the status into the cache.
        QTRY_VERIFY(shows("[Continue Verification]"));
        // Removes the first screen and its bloc, so the second visit can know the status from the
        // cache alone.
        window_.reset();
        // Moves the cache's clock on by four minutes, so the stored status is no longer fresh from
        // the same moment.
        clock_.advance(std::chrono::seconds(240));
        server_.scriptAnswer("/kyc/status", 503, QJsonObject{{"message", "Down"}});
        open();
        QTRY_VERIFY(shows("[Continue Verification]"));
        // The cached status counts as a full answer: the status page is shown, and neither the
        // error page nor the bar appears.
        QCOMPARE(screen_->body(), KycScreen::Body::Status);
        QVERIFY(shows("● Pending"));
        QVERIFY(!TransientBar::current(screen_));
    }

    void rejectedUserRetriesThroughTheLauncher()
    {
        setKyc({{"status", "REJECTED"}, {"rejectionReason", "<b>Blurry</b> photo"}});
        open();
        QTRY_VERIFY(shows("[Retry Verification]"));
        // Markup in the reason has to stay visible as plain characters.
        QVERIFY(shows("<b>Blurry</b> photo"));
        snapKyc(*window_, "rejected");
        // From here the whole chain runs: the click adds KycStartRequested, the bloc gets an
        // address from the server, and the screen passes it to the launcher.
        screen_->findChild<QAbstractButton*>("actionButton")->click();
        // The dev server hands out its own page of the vendor's flow.
        QTRY_COMPARE(launcher_->launched.size(), 1);
        const QUrl flow(launcher_->launched[0]);
        QCOMPARE(flow.host(), server_.baseUrl().host());
        QVERIFY2(flow.path().startsWith("/kyc/websdk/"), qPrintable(launcher_->launched[0]));
        const QJsonArray starts = server_.journal("/kyc/start");
        QCOMPARE(starts.size(), 1);
        // The start request carries an empty JSON object as its body.
        QCOMPARE(starts[0].toObject().value("body").toObject(), QJsonObject());
        // Closing the flow without a result asks for the status again.
        QTRY_COMPARE(server_.journal("/kyc/status").size(), 2);
    }

    void emptyFlowAddressIsNotAvailable()
    {
        // The server answers the start request as usual but with an empty address, which reaches
        // the launcher unchanged.
        setKyc({{"status", "UNVERIFIED"}, {"webSdkUrl", ""}});
        open();
        QTRY_VERIFY(screen_->findChild<QAbstractButton*>("actionButton"));
        snapKyc(*window_, "unverified");
        screen_->findChild<QAbstractButton*>("actionButton")->click();
        QTRY_VERIFY(TransientBar::current(screen_));
        QCOMPARE(TransientBar::current(screen_)->text(),
                 QStringLiteral("The server gave no verification address. Try again later."));
        QCOMPARE(TransientBar::current(screen_)->duration(), std::chrono::milliseconds(4000));
        // The ready state has no page of its own and no status request follows an unsupported
        // launch, so the empty page stays beneath the bar.
        QCOMPARE(screen_->body(), KycScreen::Body::Nothing);
    }

    // The page of the vendor's flow hands only a web address to the browser; without a browser the
    // link can be copied; coming back to the app closes it so that the status is read again.
    void theFlowOpensInTheBrowser_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("browserOpens");
        // Holds the enum as a number; the next column is how many addresses went to the browser
        // when the page appeared.
        QTest::addColumn<int>("shown");
        QTest::addColumn<int>("opened");
        const int opened = int(KycWebViewScreen::Shown::opened);
        const int failed = int(KycWebViewScreen::Shown::browserFailed);
        const int unsafe = int(KycWebViewScreen::Shown::unsafe);
        QTest::newRow("https") << "https://verify.zorva.local/websdk?t=1" << true << opened << 1;
        // The scheme is compared without regard to case, and plain http is accepted as well.
        QTest::newRow("http, upper-case scheme") << "HTTP://127.0.0.1:8080/kyc/websdk" << true << opened << 1;
        // The address is handed over and counted even though the browser refuses it.
        QTest::newRow("no browser") << "https://verify.zorva.local/websdk" << false << failed << 1;
        // In the refused rows the browser would open anything, so a count of 0 can only come from
        // the page's own check of the address.
        QTest::newRow("a local file") << "file:///etc/passwd" << true << unsafe << 0;
        QTest::newRow("a script") << "javascript:alert(1)" << true << unsafe << 0;
        QTest::newRow("another program's scheme") << "zorvaid://chat/1" << true << unsafe << 0;
        // The right scheme is not enough: an address without a host is refused too.
        QTest::newRow("no host") << "https://" << true << unsafe << 0;
        QTest::newRow("not an address") << "  verify me  " << true << unsafe << 0;
    }
    void theFlowOpensInTheBrowser()
    {
        QFETCH(QString, url);
        QFETCH(bool, browserOpens);
        QFETCH(int, shown);
        QFETCH(int, opened);
        QList<QUrl> browser;
        QStringList clipboard;
        KycWebViewScreen::Services services;
        // Notes the address first and then answers as the row says, so a failed attempt is counted
        // as well.
        services.openInBrowser = [&](const QUrl& address) {
            browser << address;
            return browserOpens;
        };
        services.copyToClipboard = [&](const QString& text) { clipboard << text; };
        services.clock = &clock_;
        window_ = std::make_unique<QWidget>();
        (new LocalizationScope(window_.get()))->setLocale(QStringLiteral("en"));
        ThemeController::attach(window_.get(), ThemeMode::Light);
        // Counts the pops without removing the page, so the test can go on using the page
        // afterwards.
        RecordingNavigator navigator;
        Navigator::attach(window_.get(), &navigator);
        auto* page = new KycWebViewScreen(url, services);
        auto* layout = new QVBoxLayout(window_.get());
        layout->addWidget(page);
        window_->resize(760, 600);
        window_->show();

        QCOMPARE(int(page->shown()), shown);
        QCOMPARE(browser.size(), opened);
        const KycWebViewScreen::Shown kind = page->shown();
        // The expected message is chosen by the state just checked against the table, so the table
        // needs no column for it.
        const QString expected = kind == KycWebViewScreen::Shown::opened
            ? QStringLiteral("The verification form is open in your browser. Finish it there and come back: the "
                             "status is checked again when you return.")
            : kind == KycWebViewScreen::Shown::browserFailed
            ? QStringLiteral("No browser could be opened. Copy the link and open it in your browser.")
            : QStringLiteral("The server sent an address that cannot be opened safely");
        QCOMPARE(page->message(), expected);
        QCOMPARE(page->copyButton()->isVisible(), kind != KycWebViewScreen::Shown::unsafe);
        if (kind == KycWebViewScreen::Shown::unsafe) {
            // A click from code also reaches a hidden button, so this checks that the handler
            // itself copies nothing.
            page->copyButton()->click();
            QVERIFY(clipboard.isEmpty());
        } else {
            page->copyButton()->click();
            // The link is copied exactly as it was given, upper-case scheme included.
            QCOMPARE(clipboard, QStringList{url});
            QTRY_VERIFY(TransientBar::current(page));
            QCOMPARE(TransientBar::current(page)->text(), QStringLiteral("Link copied"));
            page->openButton()->click();
            // The button hands the address over again, which makes two with the one from opening
            // the page.
            QCOMPARE(browser.size(), 2);
        }
        snapKyc(*window_, QStringLiteral("browser_") + QTest::currentDataTag());

        // Back from the browser: the page goes, and the screen under it reads the status again.
        emit qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
        // The signals are sent by hand in place of a real change of window. Leaving the app must
        // not close the page.
        QCOMPARE(navigator.pops, 0);
        emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
        // Coming back closes the page only if the browser took the address. After a failure it
        // stays, so the link can still be copied.
        QCOMPARE(navigator.pops, kind == KycWebViewScreen::Shown::opened ? 1 : 0);
        page->closeButton()->click();
        // The close button pops in every case, one more than before: 1 becomes 2, and 0 becomes 1.
        QCOMPARE(navigator.pops, kind == KycWebViewScreen::Shown::opened ? 2 : 1);
    }

    void failureShowsTheErrorViewAndBar()
    {
        // The storage is new in each test, so no cached status can step in and the failure reaches
        // the screen.
        server_.scriptAnswer("/kyc/status", 500, QJsonObject{{"message", "Vendor unreachable"}});
        open(QStringLiteral("ru"));
        QTRY_COMPARE(screen_->body(), KycScreen::Body::Error);
        // An error shows in two places, as a page with a retry button and as a bar.
        QVERIFY(TransientBar::current(screen_));
        // The server's own message is shown as it came, although the screen is in Russian.
        QCOMPARE(TransientBar::current(screen_)->text(), QStringLiteral("Vendor unreachable"));
        snapKyc(*window_, "error_ru");
    }
};

// Creates the application object before any test runs. The moc output is included below because
// the class with Q_OBJECT is declared in a source file.
QTEST_MAIN(KycScreenTest)
#include "kyc_screen_test.moc"
