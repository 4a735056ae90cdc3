// The wallet's pages as a user meets them, against the dev server through the real REST client:
// wallet and purchase, operations, price book, AI feature switches and the insufficient-funds sheet.
#include "app/core/api/api_exception.h"
#include "app/core/router/location.h"
#include "app/core/testing/dev_server.h"
#include "app/core/testing/recording_navigator.h"
#include "app/core/testing/rest_client_fixture.h"
#include "app/core/testing/wait.h"
#include "app/core/theme/loading_button.h"
#include "app/core/theme/pull_to_refresh.h"
#include "app/core/theme/text_block.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/theme/toggle_switch.h"
#include "app/core/theme/transient_bar.h"
#include "app/core/utils/bidi_text.h"
#include "app/core/widgets/bottom_sheet.h"
#include "app/features/billing/data/billing_remote_data_source.h"
#include "app/features/billing/data/billing_repository_impl.h"
#include "app/features/billing/domain/balance_bloc.h"
#include "app/features/billing/domain/billing_display.h"
#include "app/features/billing/domain/billing_event_bus.h"
#include "app/features/billing/presentation/ai_toggles_screen.h"
#include "app/features/billing/presentation/billing_metrics.h"
#include "app/features/billing/presentation/billing_widgets.h"
#include "app/features/billing/presentation/insufficient_funds_sheet.h"
#include "app/features/billing/presentation/package_row.h"
#include "app/features/billing/presentation/packages_bloc.h"
#include "app/features/billing/presentation/pricebook_rows.h"
#include "app/features/billing/presentation/pricebook_screen.h"
#include "app/features/billing/presentation/toggles_bloc.h"
#include "app/features/billing/presentation/transaction_line.h"
#include "app/features/billing/presentation/transactions_bloc.h"
#include "app/features/billing/presentation/transactions_screen.h"
#include "app/features/billing/presentation/wallet_screen.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/localization_scope.h"

#include <QJsonArray>
#include <QListView>
#include <QTest>
#include <QVBoxLayout>

using namespace zorva;
using namespace zorva::testing;

namespace {

// Lets queued events and short timers run when there is no condition to wait for, such as checking
// that nothing more happens. The default of 10 rounds takes at least about 10 ms.
void settle(int rounds = 10)
{
    for (int i = 0; i < rounds; ++i) {
        QCoreApplication::processEvents();
        QTest::qWait(1);
    }
}

// Polls `done` while events are handled. The last line asks once more, so a condition that comes
// true during the final pause still counts; `done` is therefore called again after it has
// succeeded and must have no side effects.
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

// The amount is text, as planck amounts are on the wire. Tests that don't care about the date
// share the default one.
QJsonObject operation(const QString& id, const QString& type, const QString& amount,
                      const QString& createdAt = QStringLiteral("2025-03-07T09:05:00Z"))
{
    return {{"id", id}, {"type", type}, {"amountPlanck", amount}, {"createdAt", createdAt}};
}

QJsonObject toggle(const QString& key, bool enabled) { return {{"featureKey", key}, {"enabled", enabled}}; }

// The defaults give a cost of 0.01 and a markup of 2, both as text, which is what a row shows when
// a test sets only key and unit.
QJsonObject priceItem(const QString& key, const QString& unit = QStringLiteral("minute"),
                      const QString& cost = QStringLiteral("0.01"), const QString& markup = QStringLiteral("2"))
{
    return {{"featureKey", key},
            {"unit", unit},
            {"costUsdPerUnit", cost},
            {"markupMultiplier", markup},
            {"minReservePlanck", "1000"}};
}

// ZORVA_SCREENSHOTS=<dir> saves the window in both themes as <dir>/billing_<name>_<language>_<theme>.png.
void snap(QWidget& window, const QString& name, const QString& language)
{
    // Without the variable nothing below runs, so an ordinary run neither changes the theme nor
    // spends the extra time.
    const QString dir = qEnvironmentVariable("ZORVA_SCREENSHOTS");
    if (dir.isEmpty())
        return;
    for (const ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
        // The window keeps the dark theme afterwards, the last of the two. Each theme takes at
        // least 260 ms, so a test that wants to catch a passing state needs a server delay longer
        // than both together.
        ThemeController::attach(&window, mode);
        settle();
        QTest::qWait(260);
        window.grab().save(QStringLiteral("%1/billing_%2_%3_%4.png")
                               .arg(dir, name, language, mode == ThemeMode::Light ? "light" : "dark"));
    }
}

}  // namespace

// Every test talks to one server that lives as long as the class, while init() makes a new clock,
// client, repository, event bus and user for each. A test first sets up what the server will
// answer, then opens a screen, since the screens load by themselves, and then waits for what the
// user would see. Journal checks count the requests behind it.
class BillingScreensTest : public QObject {
    Q_OBJECT

    DevServer server_;
    // The client is built from *clock_, so init() drops the client before it replaces the clock.
    std::unique_ptr<FakeClock> clock_;
    std::unique_ptr<RestClientFixture> rest_;
    std::shared_ptr<BillingRepositoryImpl> repository_;
    std::unique_ptr<BillingEventBus> bus_;
    DevServer::Tokens user_;
    std::unique_ptr<QWidget> window_;
    RecordingNavigator navigator_;
    // Made by makeWindow() for the window of the moment, and stale once window_ is reset.
    LocalizationScope* scope_ = nullptr;

    // Sets what the server holds, through its test endpoints. A failed QCOMPARE returns from this
    // helper only: the test is marked as failed, but its caller goes on.
    void control(const QString& path, QJsonObject body)
    {
        // Packages and the price book are sent without a user. Other settings get the current
        // user's id unless the body names one: "operations/generate" gets it, "pricebook" does
        // not.
        if (!body.contains("userId") && !path.endsWith("packages") && !path.endsWith("pricebook"))
            body.insert("userId", user_.userId);
        QCOMPARE(server_.request("POST", "/__test__/billing/" + path, body).status, 200);
    }

    // Method and full path are compared for each entry, so a PATCH to
    // "/billing/settings/toggles/web_search" never counts as a request to
    // "/billing/settings/toggles".
    int requests(const QByteArray& method, const QString& path)
    {
        int n = 0;
        for (const QJsonValue& entry : server_.journal(path))
            n += entry.toObject().value("method").toString() == QLatin1String(method)
                && entry.toObject().value("path").toString() == path;
        return n;
    }

    // A window in `language` with the recording navigator above it, not shown yet.
    void makeWindow(const QString& language = QStringLiteral("en"))
    {
        // Assigning window_ destroys the window before it together with its child widgets. Locale
        // and navigator are in place before a screen is added, so the screen finds both above it.
        window_ = std::make_unique<QWidget>();
        scope_ = new LocalizationScope(window_.get());
        scope_->setLocale(language);
        Navigator::attach(window_.get(), &navigator_);
        auto* layout = new QVBoxLayout(window_.get());
        layout->setContentsMargins(0, 0, 0, 0);
        window_->resize(900, 760);
    }

    // `screen` filling the window, shown.
    template <typename Screen> Screen* place(Screen* screen)
    {
        // The layout makes the window the screen's parent, so the screen is destroyed with window_
        // and tests never delete it.
        window_->layout()->addWidget(screen);
        window_->show();
        settle();
        return screen;
    }

    // The screen is constructed by the caller before the window exists, so it starts without a
    // parent and finds language and navigator only once placed. Use makeWindow() and place()
    // separately when something must be set up before the screen is made.
    template <typename Screen> Screen* open(Screen* screen, const QString& language = QStringLiteral("en"))
    {
        makeWindow(language);
        return place(screen);
    }

    // Needs a window, so it comes after makeWindow() or open(). From then on a 402 answer with a
    // usable body opens its sheet over this window.
    void usePresenter()
    {
        rest_->dio->setInsufficientFundsPresenter(
            std::make_shared<InsufficientFundsSheetPresenter>(window_.get(), navigator_));
    }

    // Every call makes state holders of its own on the shared bus and repository. `preferred` is
    // the package id that the route would carry in its query.
    WalletScreen* openWallet(std::optional<QString> preferred = std::nullopt,
                             const QString& language = QStringLiteral("en"))
    {
        auto* screen = open(new WalletScreen(std::make_shared<BalanceBloc>(*bus_, repository_),
                                             std::make_shared<PackagesBloc>(repository_), std::move(preferred)),
                            language);
        // The two loads are independent, so both are awaited; "…" is the balance text while it
        // loads. The result is not looked at: after a timeout the screen is returned as it is, and
        // the caller's checks fail.
        waitUntil([screen] { return !screen->packagesLoading() && screen->balanceText() != QStringLiteral("…"); });
        return screen;
    }

    // Empty means that no bar shows, so tests can wait for any bar by waiting for a text.
    QString barText() const
    {
        const TransientBar* bar = TransientBar::current(window_.get());
        return bar ? bar->text() : QString();
    }

    // Must run before the wallet opens. The two packages differ on purpose: "starter" has a
    // Russian and an English name and a highlight with markup, while "pro" has only a German name,
    // no highlights and a price with a fraction of a cent.
    void useTwoPackages()
    {
        control("packages",
                {{"packages",
                  QJsonArray{QJsonObject{{"id", "starter"},
                                         {"amountPlanck", "1000000000"},
                                         {"priceEurCents", 990},
                                         {"label", QJsonObject{{"ru", "Старт"}, {"en", "Starter"}}},
                                         {"highlights", QJsonObject{{"en", QJsonArray{"1000 μZRV", "<b>fast</b>"}}}}},
                             QJsonObject{{"id", "pro"},
                                         {"amountPlanck", "5000000000"},
                                         {"priceEurCents", 499.9},
                                         {"label", QJsonObject{{"de", "Pro"}}},
                                         {"highlights", QJsonObject{}}}}}});
    }

    // Looks through the rows the screen has now, so ask again after a reload and don't keep the
    // pointer. Most callers use the result directly, so the id has to be in the list.
    static PackageRow* rowOf(WalletScreen* screen, const QString& id)
    {
        for (PackageRow* row : screen->packageRows())
            if (row->package().id == id)
                return row;
        return nullptr;
    }

private slots:
    // Started once for the whole class. When this fails, Qt Test runs none of the test functions,
    // so they don't each wait for a server that is not there.
    void initTestCase() { QVERIFY2(server_.start(), qPrintable(server_.errorString())); }

    // A section's caption keeps its gap from the accent bar on whichever side the bar stands.
    void sectionCaptionKeepsItsGapFromTheBar_data()
    {
        QTest::addColumn<Qt::LayoutDirection>("direction");
        QTest::newRow("left to right") << Qt::LeftToRight;
        QTest::newRow("right to left") << Qt::RightToLeft;
    }
    void sectionCaptionKeepsItsGapFromTheBar()
    {
        QFETCH(Qt::LayoutDirection, direction);
        QWidget host;
        host.setLayoutDirection(direction);
        auto* header = new SectionHeader(&host);
        header->setText(QStringLiteral("Packages"));
        header->setGeometry(0, 0, 300, 40);
        // The host is never shown, so the layout has to be run by hand before the caption has a
        // position to measure.
        header->layout()->setGeometry(header->rect());
        auto* caption = header->findChild<TextBlock*>();
        QVERIFY(caption);
        // The bar's 4 pixels and the space of 10 after it make 14.
        const int gap = billing_metrics::kAccentBarWidth + 10;
        // QRect::right() is the last pixel inside the rectangle, one less than left plus width. In
        // a header 300 wide the mirrored caption must therefore end at 300 - 1 - 14 = 285.
        if (direction == Qt::LeftToRight)
            QCOMPARE(caption->geometry().left(), gap);
        else
            QCOMPARE(caption->geometry().right(), header->width() - 1 - gap);
    }

    void init()
    {
        // Drops all scripted state of the test before, so each test sets up its own answers from a
        // clean server.
        server_.reset();
        // The window goes first because its screens hold state holders that work on the repository
        // and the bus. The repository goes next and then the client under it.
        window_.reset();
        navigator_.calls.clear();
        navigator_.pushed.clear();
        repository_.reset();
        rest_.reset();
        clock_ = std::make_unique<FakeClock>();
        rest_ = std::make_unique<RestClientFixture>(server_.baseUrl().toString(), *clock_);
        repository_ = std::make_shared<BillingRepositoryImpl>(std::make_shared<BillingRemoteDataSource>(rest_->dio));
        bus_ = std::make_unique<BillingEventBus>();
        // The user is minted after the server was reset and is new for each test, so it starts
        // with no operations and a balance of 0. Its token goes into the client, so the screens'
        // requests and control() concern the same user.
        user_ = server_.mintTokens({}, {{"username", "wally"}});
        rest_->tokens->access = user_.accessToken;
    }

    void cleanup()
    {
        // The window is destroyed while repository and bus still exist. The events this leaves
        // behind are handled here and not in the middle of the next test.
        window_.reset();
        settle();
    }

    // ---- wallet --------------------------------------------------------------------------------

    void walletShowsPackagesInServerOrderAsPlainText()
    {
        useTwoPackages();
        WalletScreen* screen = openWallet(QStringLiteral("starter"));
        const QList<PackageRow*> rows = screen->packageRows();
        QCOMPARE(rows.size(), 2);
        // The server names the package in Russian and English: an English reader gets English.
        QCOMPARE(rows.at(0)->nameText(), "Starter");
        // 990 cents are shown as 9.90.
        QCOMPARE(rows.at(0)->priceText(), "€9.90");
        // Tags stay visible as typed: "<b>fast</b>" is text from the server and must not be read
        // as markup. Each highlight is isolated after its bullet, so its direction does not
        // disturb the line.
        QCOMPARE(rows.at(0)->highlightTexts(),
                 QStringList({"• " + isolatedText("1000 μZRV"), "• " + isolatedText("<b>fast</b>")}));
        QVERIFY(rows.at(0)->isRecommended());
        QCOMPARE(rows.at(0)->buyButton()->text(), "Buy for €9.90");
        // The only name is German and the reader is English, so the id "pro" is shown and not the
        // German "Pro".
        QCOMPARE(rows.at(1)->nameText(), "pro");
        // 499.9 cents give 4.99: the fraction is cut, where rounding would give 5.00.
        QCOMPARE(rows.at(1)->priceText(), "€4.99");
        QVERIFY(!rows.at(1)->isRecommended());
        QVERIFY(rows.at(0)->buyButton()->isActive() && rows.at(1)->buyButton()->isActive());
        QCOMPARE(screen->balanceText(), leftToRightRun(QStringLiteral("0 μZRV")));
        QCOMPARE(screen->recentMessage(), AppLocalizations::of(screen)->billingNoOperations());
    }

    void preferredPackageIsBadged_data()
    {
        QTest::addColumn<QString>("preferred");
        QTest::addColumn<QStringList>("badged");
        QTest::newRow("starter") << "starter" << QStringList{"starter"};
        QTest::newRow("pro") << "pro" << QStringList{"pro"};
        // An id that no package has gives no badge at all, with no other package badged in its
        // place.
        QTest::newRow("no such package") << "gold" << QStringList{};
    }
    void preferredPackageIsBadged()
    {
        QFETCH(QString, preferred);
        QFETCH(QStringList, badged);
        useTwoPackages();
        WalletScreen* screen = openWallet(preferred);
        // Every badged id is collected, so a second badge on another row fails the comparison too.
        QStringList shown;
        for (PackageRow* row : screen->packageRows())
            if (row->isRecommended())
                shown << row->package().id;
        QCOMPARE(shown, badged);
    }

    void walletShowsTheFirstFiveOperationsWithLocalDates()
    {
        // Eight operations for a page that shows five. They mix lower and upper case types, a
        // refund that arrives with a minus, and adjustments of both signs.
        QJsonArray operations{operation("1", "topup_bonus", "5000000"),
                              operation("2", "SPEND", "-1500000"),
                              operation("3", "REFUND", "-1000000"),
                              operation("4", "ADJUSTMENT", "-500000"),
                              operation("5", "ADJUSTMENT", "500000"),
                              operation("6", "SPEND", "-1"),
                              operation("7", "SPEND", "-2"),
                              operation("8", "SPEND", "-3")};
        control("operations", {{"operations", operations}});
        WalletScreen* screen = openWallet(QStringLiteral("standard"), QStringLiteral("ru"));
        const QList<TransactionLine*> lines = screen->recentLines();
        QCOMPARE(lines.size(), 5);
        QStringList amounts;
        for (TransactionLine* line : lines)
            amounts << line->texts().amount;
        // One μZRV is 1000000 planck, so -1500000 becomes -1.5. The refund of -1000000 shows as
        // +1, so its type decides the sign, while the two adjustments keep the sign they came
        // with. The order is the server's.
        QCOMPARE(amounts, QStringList({"+5 μZRV", "-1.5 μZRV", "+1 μZRV", "-0.5 μZRV", "+0.5 μZRV"}));
        QCOMPARE(lines.at(0)->texts().subtitle, formatIsoDate("2025-03-07T09:05:00Z"));
        // This type has no name of its own in the texts, so the type itself is the title, in
        // Russian as well.
        QCOMPARE(lines.at(3)->texts().title, "ADJUSTMENT");
        // Runs only for screenshots. The answer is held for 1500 ms so that the busy button gets
        // into both pictures, and the bar is awaited so that the purchase is over before the
        // window goes.
        if (!qEnvironmentVariableIsEmpty("ZORVA_SCREENSHOTS")) {
            server_.delay("/billing/purchase/standard", 1500, 1, "POST");
            rowOf(screen, "standard")->buyButton()->click();
            snap(*window_, "wallet_buying", "ru");
            QVERIFY(waitUntil([this] { return !barText().isEmpty(); }));
        }
    }

    void balanceFailureShowsDashAndItsTextAndEmptiesRecent()
    {
        server_.scriptAnswer("/billing/balance", 403, QJsonObject{{"message", "Wallet frozen"}});
        useTwoPackages();
        WalletScreen* screen = openWallet();
        // A failed balance shows a dash and not a zero, which would be a wrong amount. The recent
        // operations come with the balance, so they show a dash too and not the "no operations"
        // text.
        QCOMPARE(screen->balanceText(), "—");
        QCOMPARE(screen->balanceErrorText(), "Wallet frozen");
        QCOMPARE(screen->recentMessage(), "—");
        QCOMPARE(screen->packageRows().size(), 2);  // independent of the balance
    }

    void buyingPostsWithoutBodyAndShowsTheNewBalance()
    {
        useTwoPackages();
        WalletScreen* screen = openWallet();
        // Forgets the requests made while the page opened, so the counts below belong to the
        // purchase alone.
        server_.clearJournal();
        rowOf(screen, "starter")->buyButton()->click();
        QVERIFY(waitUntil([this] { return !barText().isEmpty(); }));
        // The starter package holds 1000000000 planck, which is 1000 μZRV.
        QCOMPARE(barText(), "Package purchased: 1000 μZRV");
        QCOMPARE(requests("POST", "/billing/purchase/starter"), 1);
        const QJsonObject post = server_.journal("/billing/purchase/starter").first().toObject();
        // isNull() is false for a key that is missing, so this also checks that the journal
        // recorded a body and that it was null.
        QVERIFY(post.value("body").isNull());
        // One read by the purchase, then the screen's own balance fetches the new one.
        QVERIFY(waitUntil([screen] { return screen->balanceText() == leftToRightRun(QStringLiteral("1000 μZRV")); }));
        // Checked after the new balance has appeared, when both reads are known to have happened.
        // Asked earlier, the count could still be 1.
        QCOMPARE(requests("GET", "/billing/balance"), 2);
        QCOMPARE(requests("GET", "/billing/packages"), 0);  // the list is not reloaded
        QCOMPARE(screen->recentLines().size(), 1);
    }

    void whileAPurchaseRunsTheOtherButtonsAreDisabled()
    {
        useTwoPackages();
        WalletScreen* screen = openWallet();
        snap(*window_, "wallet", "en");
        // Holds the purchase open for 2000 ms, longer than the checks and the two pictures below
        // take, so that they all see the page while it is busy.
        server_.delay("/billing/purchase/starter", 2000, 1, "POST");
        server_.clearJournal();
        rowOf(screen, "starter")->buyButton()->click();
        settle();
        QVERIFY(rowOf(screen, "starter")->buyButton()->isBusy());
        LoadingButton* other = rowOf(screen, "pro")->buyButton();
        QVERIFY(!other->isActive());
        QVERIFY(!other->isEnabled());
        snap(*window_, "wallet_buying", "en");
        // Two ways to press the button: click() in code and a real mouse event. A disabled button
        // must ignore both, which the request count further down confirms.
        other->click();
        QTest::mouseClick(other, Qt::LeftButton);
        // Waits for the delayed purchase to end. Only then does a count of 0 for "pro" show that
        // neither press was sent, and only then may its button be active again.
        QVERIFY(waitUntil([this] { return !barText().isEmpty(); }, 8000));
        QCOMPARE(requests("POST", "/billing/purchase/pro"), 0);
        QVERIFY(rowOf(screen, "pro")->buyButton()->isActive());
    }

    void failedPurchaseShowsTheServerMessageAndEnablesEveryButton()
    {
        useTwoPackages();
        WalletScreen* screen = openWallet();
        // Scripted after the wallet has opened, so it meets the purchase. The bar must show the
        // message of the answer as it is.
        server_.scriptAnswer("/billing/purchase/starter", 500, QJsonObject{{"message", "Payment provider down"}});
        rowOf(screen, "starter")->buyButton()->click();
        QVERIFY(waitUntil([this] { return !barText().isEmpty(); }));
        QCOMPARE(barText(), "Payment provider down");
        // The list comes back after the failure in its own state change, which a busy machine may
        // deliver after the bar.
        QVERIFY(waitUntil([screen] { return screen->packageRows().size() == 2; }));
        for (PackageRow* row : screen->packageRows())
            QVERIFY(row->buyButton()->isActive());
        // Nothing was booked, so the balance is the one from before the purchase.
        QCOMPARE(screen->balanceText(), leftToRightRun(QStringLiteral("0 μZRV")));
    }

    // The server booked the purchase but the balance read after it failed: the purchase happened,
    // so it is reported as done (with no amount) and the balance is asked for again.
    void bookedPurchaseWithoutABalanceIsReportedAsDone()
    {
        useTwoPackages();
        WalletScreen* screen = openWallet();
        // A 200 answer that still fails to decode, because balancePlanck is a number and has to be
        // text. It is used once, by the read inside the purchase; the page's own read after it
        // gets the real balance.
        server_.scriptAnswer("/billing/balance", 200, QJsonObject{{"balancePlanck", 5}}, 1, "GET");
        rowOf(screen, "starter")->buyButton()->click();
        QVERIFY(waitUntil([this] { return !barText().isEmpty(); }));
        // With no balance to compare, the amount bought is unknown and a dash stands in its place.
        QCOMPARE(barText(), "Package purchased: — μZRV");
        QVERIFY(waitUntil([screen] { return screen->balanceText() == leftToRightRun(QStringLiteral("1000 μZRV")); }));
        // The balance that arrives later must not rewrite the bar or replace it.
        QCOMPARE(barText(), "Package purchased: — μZRV");
    }

    void pullToRefreshLoadsBothAgainAndEndsAtOnce()
    {
        useTwoPackages();
        WalletScreen* screen = openWallet();
        server_.clearJournal();
        emit screen->pull()->refreshRequested();
        // Checked without waiting: the pull indicator ends inside the signal and does not stay
        // until the answers are in.
        QVERIFY(!screen->pull()->isRefreshing());
        QVERIFY(waitUntil(
            [this] { return requests("GET", "/billing/balance") == 1 && requests("GET", "/billing/packages") == 1; }));
        // F5 anywhere in the page does the same.
        QTest::keyClick(screen, Qt::Key_F5);
        // The journal was not cleared after the pull, so the key's request makes the second one.
        QVERIFY(waitUntil([this] { return requests("GET", "/billing/packages") == 2; }));
    }

    void allOperationsOpensTheOperationsPage()
    {
        WalletScreen* screen = openWallet();
        screen->allOperationsButton()->click();
        // The whole list is compared, so a second push from the same click would fail as well.
        QCOMPARE(navigator_.pushed, QStringList{"/dashboard/billing/transactions"});
    }

    // ---- operations ----------------------------------------------------------------------------

    void operationsEmptyAnswerShowsTheEmptyViewAndPullsAgain()
    {
        auto* screen = open(new TransactionsScreen(std::make_shared<TransactionsBloc>(repository_)));
        QVERIFY(waitUntil([screen] { return screen->body() != TransactionsScreen::Body::Loading; }));
        QCOMPARE(screen->body(), TransactionsScreen::Body::Empty);
        QCOMPARE(screen->emptyView()->title(), "No operations yet");
        // The server's data changes behind the open page, which shows it only after the pull that
        // follows.
        control("operations", {{"operations", QJsonArray{operation("1", "TOPUP", "1000000")}}});
        emit screen->pull()->refreshRequested();
        QVERIFY(waitUntil([screen] { return screen->body() == TransactionsScreen::Body::List; }));
        QCOMPARE(screen->list()->model()->rowCount(), 1);
        control("operations/generate", {{"count", 40}});
        emit screen->pull()->refreshRequested();
        // 40 and not 41: the generated operations replace the single one set before, and the model
        // replaces its rows and does not append to them.
        QVERIFY(waitUntil([screen] { return screen->list()->model()->rowCount() == 40; }));
        snap(*window_, "operations", "en");
    }

    void operationWithoutCreatedAtFailsTheListAndRetryPassesThroughLoading()
    {
        // One operation without its date among good ones is enough to fail the whole list. It is
        // not skipped, so the user never sees a shortened history without knowing.
        QJsonObject broken = operation("2", "SPEND", "-1");
        broken.remove("createdAt");
        control("operations", {{"operations", QJsonArray{operation("1", "TOPUP", "1"), broken}}});
        auto* screen = open(new TransactionsScreen(std::make_shared<TransactionsBloc>(repository_)));
        QVERIFY(waitUntil([screen] { return screen->body() == TransactionsScreen::Body::Error; }));
        QCOMPARE(screen->errorView()->title(), "error.failedToLoadTransactions");
        snap(*window_, "operations_error", "en");

        // The data is repaired before the retry, so the second load can succeed.
        control("operations", {{"operations", QJsonArray{operation("1", "TOPUP", "1")}}});
        QList<TransactionsScreen::Body> seen;
        // Notes the view at each state change. The comparison with exactly Loading and List shows
        // that the retry goes through the spinner once and that the error view does not come back
        // in between.
        connect(screen->bloc(), &BlocBase::stateChanged, screen, [&seen, screen] { seen << screen->body(); });
        screen->errorView()->button()->click();
        QVERIFY(waitUntil([screen] { return screen->body() == TransactionsScreen::Body::List; }));
        QCOMPARE(seen,
                 QList<TransactionsScreen::Body>({TransactionsScreen::Body::Loading, TransactionsScreen::Body::List}));
    }

    void longHistoryLoadsIntoTheList()
    {
        control("operations/generate", {{"count", 10000}});
        auto* screen = open(new TransactionsScreen(std::make_shared<TransactionsBloc>(repository_)), "ru");
        // Twice the usual limit, since 10000 operations have to be made, sent and decoded.
        QVERIFY(waitUntil([screen] { return screen->body() == TransactionsScreen::Body::List; }, 20000));
        QCOMPARE(screen->list()->model()->rowCount(), 10000);
        // The count kept in the state and the rows of the model are reached in different ways, so
        // both are compared.
        QCOMPARE(std::get<TransactionsLoaded>(screen->bloc()->state()).count, 10000);
        snap(*window_, "operations", "ru");
    }

    // ---- price book ----------------------------------------------------------------------------

    void pricebookOrder_data()
    {
        // The cost column tells which item was kept: the test gives each item its position in the
        // server's list as its cost. A cost of "2" is the third item received.
        QTest::addColumn<QStringList>("serverKeys");
        QTest::addColumn<QStringList>("shownKeys");
        QTest::addColumn<QStringList>("shownCosts");
        // The two known features come in the feature order, whatever the server's order was; "foo"
        // is not among them and goes to the end.
        QTest::newRow("feature order, then others")
            << QStringList{"meeting_summary", "foo", "voice_assistant"}
            << QStringList{"voice_assistant", "meeting_summary", "foo"} << QStringList{"2", "0", "1"};
        // Cost "1" says that the second of the two items was kept.
        QTest::newRow("a later named item replaces an earlier one")
            << QStringList{"web_search", "web_search"} << QStringList{"web_search"} << QStringList{"1"};
        // Keys outside the feature order are neither sorted nor merged: both "foo" items stay, in
        // the order received.
        QTest::newRow("unlisted keys repeat")
            << QStringList{"foo", "bar", "foo"} << QStringList{"foo", "bar", "foo"} << QStringList{"0", "1", "2"};
        QTest::newRow("all six reversed") << QStringList{"meeting_summary", "whisper_transcribe", "outbound_call",
                                                         "ai_twin",         "web_search",         "voice_assistant"}
                                          << QStringList{"voice_assistant", "web_search",         "ai_twin",
                                                         "outbound_call",   "whisper_transcribe", "meeting_summary"}
                                          << QStringList{"5", "4", "3", "2", "1", "0"};
        // "Web_Search" is not the known key, so it counts as an unlisted one and goes behind
        // "web_search" although it came first.
        QTest::newRow("keys compare exactly") << QStringList{"Web_Search", "web_search"}
                                              << QStringList{"web_search", "Web_Search"} << QStringList{"1", "0"};
        QTest::newRow("empty") << QStringList{} << QStringList{} << QStringList{};
    }
    void pricebookOrder()
    {
        QFETCH(QStringList, serverKeys);
        QFETCH(QStringList, shownKeys);
        QFETCH(QStringList, shownCosts);
        QList<PricebookItemEntity> items;
        // The position doubles as the cost, which tells items with the same key apart in the
        // result.
        for (qsizetype i = 0; i < serverKeys.size(); ++i)
            items << PricebookItemEntity{serverKeys.at(i), "minute", QString::number(i), "1", "0"};
        QStringList keys, costs;
        for (const PricebookItemEntity& item : orderPricebook(items)) {
            keys << item.featureKey;
            costs << item.costUsdPerUnit;
        }
        QCOMPARE(keys, shownKeys);
        QCOMPARE(costs, shownCosts);
    }

    void unitNames_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QString>("name");
        QTest::newRow("minute") << "ru"
                                << "minute"
                                << "минуту";
        QTest::newRow("request") << "ru"
                                 << "request"
                                 << "запрос";
        QTest::newRow("token") << "ru"
                               << "token"
                               << "токен";
        QTest::newRow("token_1k") << "ru"
                                  << "token_1k"
                                  << "1К токенов";
        // Both spellings, "token_1k" and "tokens_1k", have the same name.
        QTest::newRow("tokens_1k") << "ru"
                                   << "tokens_1k"
                                   << "1К токенов";
        QTest::newRow("call") << "ru"
                              << "call"
                              << "звонок";
        QTest::newRow("other unit as it is") << "ru"
                                             << "second"
                                             << "second";
        // The plural alone is not known, although "token" and "tokens_1k" are, so it is shown as
        // received.
        QTest::newRow("tokens is not a table unit") << "ru"
                                                    << "tokens"
                                                    << "tokens";
        // Units are compared with case, so "Minute" is taken for an unknown unit.
        QTest::newRow("case matters") << "ru"
                                      << "Minute"
                                      << "Minute";
        QTest::newRow("thousand tokens in English") << "en"
                                                    << "tokens_1k"
                                                    << "1K tokens";
    }
    void unitNames()
    {
        QFETCH(QString, language);
        QFETCH(QString, unit);
        QFETCH(QString, name);
        // A plain widget with a scope on it is enough here, since unitName() needs only the
        // localizations and no page.
        QWidget host;
        auto* scope = new LocalizationScope(&host);
        scope->setLocale(language);
        QCOMPARE(unitName(*AppLocalizations::of(&host), unit), name);
    }

    void pricebookShowsOrderedRowsAsReceived()
    {
        // The list is out of order and has an unlisted key in the middle. Each item uses another
        // unit and the costs differ, so a mixed-up row would show.
        control("pricebook",
                {{"items",
                  QJsonArray{priceItem("meeting_summary", "call"), priceItem("foo", "second", "0.5", "3"),
                             priceItem("voice_assistant", "minute", "0.002", "1.5")}}});
        auto* screen = open(new PricebookScreen(repository_));
        QVERIFY(waitUntil([screen] { return screen->body() == PricebookScreen::Body::List; }));
        const QList<QStringList> rows = screen->rowTexts();
        QCOMPARE(rows.size(), 3);
        // Cost and markup stand side by side as received. The last text is the bare cost, 0.002,
        // and not the product 0.003.
        QCOMPARE(rows.at(0), QStringList({"Voice assistant", "$0.002 × 1.5 / minute", "$0.002"}));
        // The cost and markup here are the defaults of priceItem().
        QCOMPARE(rows.at(1), QStringList({"AI call summaries", "$0.01 × 2 / call", "$0.01"}));
        // Neither the key "foo" nor the unit "second" has a name in the texts, so both appear as
        // the server wrote them.
        QCOMPARE(rows.at(2), QStringList({"foo", "$0.5 × 3 / second", "$0.5"}));
        snap(*window_, "pricebook", "en");
    }

    void pricebookFailureShowsTheTextFormAndOnlyRetryFetchesAgain()
    {
        // Only one GET is refused, so the retry below gets the server's real list.
        server_.scriptAnswer("/billing/pricebook", 503, QJsonObject{{"message", "Maintenance"}}, 1, "GET");
        auto* screen = open(new PricebookScreen(repository_), "ru");
        QVERIFY(waitUntil([screen] { return screen->body() == PricebookScreen::Body::Error; }));
        // This page shows the exception in its text form, with type and status, and not the
        // message alone.
        QCOMPARE(screen->errorView()->title(), "ApiException(503): Maintenance");
        QCOMPARE(requests("GET", "/billing/pricebook"), 1);
        // Hiding and showing the page must not load again by itself; the count stays at 1 until
        // the button is pressed.
        screen->hide();
        screen->show();
        settle();
        QCOMPARE(requests("GET", "/billing/pricebook"), 1);
        screen->errorView()->button()->click();
        // Checked right after the click with no waiting: the page turns to loading before the
        // request has an answer.
        QCOMPARE(screen->body(), PricebookScreen::Body::Loading);
        QVERIFY(waitUntil([screen] { return screen->body() == PricebookScreen::Body::List; }));
        QCOMPARE(requests("GET", "/billing/pricebook"), 2);
        snap(*window_, "pricebook", "ru");
    }

    // ---- AI feature switches -------------------------------------------------------------------

    void refusedSwitchChangeShowsOffThenOnWithOneBar()
    {
        // ai_twin comes twice, first on and then off, and meeting_summary is left out, so one list
        // covers both rules checked below.
        control("toggles",
                {{"toggles",
                  QJsonArray{toggle("voice_assistant", true), toggle("web_search", true), toggle("ai_twin", true),
                             toggle("ai_twin", false)}}});
        auto* screen = open(new AiTogglesScreen(std::make_shared<TogglesBloc>(repository_)));
        QVERIFY(waitUntil([screen] { return !screen->isLoading(); }));
        QVERIFY(!screen->switchOf("ai_twin")->isChecked());         // the last entry counts
        QVERIFY(screen->switchOf("meeting_summary")->isChecked());  // no entry: on
        QVERIFY(screen->switchOf("web_search")->isChecked());
        snap(*window_, "switches", "en");

        // The change is refused once, and only for PATCH, so loading the list is not affected.
        server_.scriptAnswer("/billing/settings/toggles/web_search", 500, QJsonObject{{"message", "Try later"}}, 1,
                             "PATCH");
        server_.clearJournal();
        QList<std::optional<bool>> seen;  // the web search switch per emission; none for an error
        // Connected after the slot the screen connects in its constructor, and Qt calls slots in
        // the order of connection. The switch read here therefore already shows the new state.
        connect(screen->bloc(), &BlocBase::stateChanged, screen, [&seen, screen] {
            if (std::holds_alternative<TogglesError>(screen->bloc()->state()))
                seen << std::nullopt;
            else
                seen << screen->switchOf("web_search")->isChecked();
        });
        screen->switchOf("web_search")->click();
        // The four emissions are the change shown at once, the list with the change taken back,
        // the error, and the list again after the error.
        QVERIFY(waitUntil([&seen] { return seen.size() == 4; }));
        // Gives a fifth emission time to arrive, which the exact comparison would then report.
        settle();
        // Off, on, error, on: the switch is put back before the error is announced, and the state
        // ends as a list, so the page can still be used.
        QCOMPARE(seen, (QList<std::optional<bool>>{false, true, std::nullopt, true}));
        QCOMPARE(barText(), "Try later");
        // Counts every bar in the window, the hidden ones included.
        QCOMPARE(window_->findChildren<TransientBar*>().size(), 1);
        const QJsonObject patch = server_.journal("/billing/settings/toggles/web_search").first().toObject();
        // The body carries the wanted value and nothing else; the feature is named by the path.
        QCOMPARE(patch.value("body").toObject(), QJsonObject({{"enabled", false}}));
    }

    void switchOfAFeatureTheListLacksStaysOn()
    {
        control("toggles", {{"toggles", QJsonArray{toggle("web_search", true)}}});
        auto* screen = open(new AiTogglesScreen(std::make_shared<TogglesBloc>(repository_)), "ru");
        QVERIFY(waitUntil([screen] { return !screen->isLoading(); }));
        server_.clearJournal();
        screen->switchOf("meeting_summary")->click();
        // The change is sent even though the list has no entry for the feature.
        QVERIFY(waitUntil([this] { return requests("PATCH", "/billing/settings/toggles/meeting_summary") == 1; }));
        settle();
        // The state holder has no entry to change, so render() finds no value for the key and
        // falls back to on. The click therefore leaves no trace on screen, even though it was
        // sent.
        QVERIFY(screen->switchOf("meeting_summary")->isChecked());
        snap(*window_, "switches", "ru");
    }

    // A refusal takes back only the change it refused: a second change, made while the server was
    // answering the first and accepted, stays on screen.
    void refusalTakesBackOnlyItsOwnSwitch()
    {
        control("toggles", {{"toggles", QJsonArray{toggle("web_search", true), toggle("ai_twin", true)}}});
        auto* screen = open(new AiTogglesScreen(std::make_shared<TogglesBloc>(repository_)));
        QVERIFY(waitUntil([screen] { return !screen->isLoading(); }));
        // The refusal is held for 600 ms, which leaves time for the second change to be sent and
        // accepted before it arrives.
        server_.delay("/billing/settings/toggles/web_search", 600, 1, "PATCH");
        server_.scriptAnswer("/billing/settings/toggles/web_search", 500, QJsonObject{{"message", "No"}}, 1, "PATCH");
        screen->switchOf("web_search")->click();
        screen->switchOf("ai_twin")->click();
        // The bar marks the arrival of the refusal, by which time the second switch has long been
        // changed.
        QVERIFY(waitUntil([this] { return barText() == "No"; }));
        settle();
        QVERIFY(screen->switchOf("web_search")->isChecked());
        QVERIFY(!screen->switchOf("ai_twin")->isChecked());
        const auto& loaded = std::get<TogglesLoaded>(screen->bloc()->state());
        // Putting back the whole list from before the first change would turn ai_twin on again.
        // Only web_search may return to its old value.
        QCOMPARE(loaded.toggles, (QList<FeatureToggleEntity>{{"web_search", true}, {"ai_twin", false}}));
    }

    void failedLoadShowsEverySwitchOnAndChangesNothing()
    {
        server_.scriptAnswer("/billing/settings/toggles", 403, QJsonObject{{"message", "Not for you"}}, 1, "GET");
        auto* screen = open(new AiTogglesScreen(std::make_shared<TogglesBloc>(repository_)));
        QVERIFY(waitUntil([screen] { return !screen->isLoading(); }));
        // The load has failed, yet the page leaves the spinner: an error state shows the switches
        // with the bar above them.
        QCOMPARE(barText(), "Not for you");
        for (const char* key : kBillingFeatureOrder)
            QVERIFY(screen->switchOf(key)->isChecked());
        server_.clearJournal();
        screen->switchOf("ai_twin")->click();
        settle(30);
        // The whole journal is empty, so the click caused no request of any kind. Without a loaded
        // list the state holder ignores the change.
        QCOMPARE(server_.journal().size(), 0);
        // The button did flip on the click; the render() call in the screen's own toggled slot put
        // it back, with no state change needed.
        QVERIFY(screen->switchOf("ai_twin")->isChecked());
        // The link does not depend on the list and works after a failed load too.
        screen->configureAiTwin()->click();
        QCOMPARE(navigator_.pushed, QStringList{"/profile/ai-twin"});
    }

    // ---- insufficient funds --------------------------------------------------------------------

    void insufficientFundsSheetShowsOnceWhileThePageWaits()
    {
        makeWindow();
        // The presenter has to be set before the page is made, because the page starts its request
        // by itself. That is why this test does not use open().
        usePresenter();
        // Refuses two reads: the page's own and the one the test makes while the sheet is open.
        server_.scriptAnswer(
            "/billing/pricebook", 402,
            QJsonObject{{"error", "insufficient_funds"}, {"requiredPlanck", "2500000"}, {"availablePlanck", "100000"}},
            2, "GET");
        auto* screen = place(new PricebookScreen(repository_));
        QVERIFY(waitUntil([this] { return BottomSheet::of(window_->findChild<InsufficientFundsSheet*>()); }));
        auto* sheet = window_->findChild<InsufficientFundsSheet*>();
        // 2500000 planck are 2.5 μZRV and 100000 are 0.1.
        QCOMPARE(sheet->requiredText(), "Need: 2.5 μZRV");
        QCOMPARE(sheet->availableText(), "Have: 0.1 μZRV");
        // The page's request has not ended yet: it waits for the user to answer the sheet, so the
        // page still shows loading and no error.
        QCOMPARE(screen->body(), PricebookScreen::Body::Loading);
        snap(*window_, "sheet", "en");

        // A second refusal while the sheet is open fails at once, without a sheet of its own.
        const auto second = run(repository_->getPricebook(), clock_.get());
        QVERIFY(second.done);
        QCOMPARE(second.errorAs<ApiException>()->statusCode(), 402);
        QCOMPARE(window_->findChildren<InsufficientFundsSheet*>().size(), 1);

        // Closing the sheet lets the waiting request fail with its refusal, and only now does the
        // page turn to its error view.
        sheet->cancelButton()->click();
        QVERIFY(waitUntil([screen] { return screen->body() == PricebookScreen::Body::Error; }));
        // Cancelling must not lead anywhere.
        QVERIFY(navigator_.pushed.isEmpty());
    }

    void topUpOpensTheWalletWithThePackageRecommended_data()
    {
        QTest::addColumn<QJsonValue>("suggested");
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("preferred");
        // With no package suggested the sheet recommends "starter".
        QTest::newRow("none suggested") << QJsonValue() << "/dashboard/billing/wallet?preferred=starter"
                                        << "starter";
        QTest::newRow("pro") << QJsonValue("pro") << "/dashboard/billing/wallet?preferred=pro"
                             << "pro";
        // The id stays one query value: it cannot add parameters to the wallet's location.
        QTest::newRow("id with query characters") << QJsonValue("pro&preferred=starter#x")
                                                  << "/dashboard/billing/wallet?preferred=pro%26preferred%3Dstarter%23x"
                                                  << "pro&preferred=starter#x";
    }
    void topUpOpensTheWalletWithThePackageRecommended()
    {
        QFETCH(QJsonValue, suggested);
        QFETCH(QString, location);
        QFETCH(QString, preferred);
        open(new QWidget, "ru");
        usePresenter();
        // The available amount may be negative: -100000 planck are shown as -0.1 μZRV.
        QJsonObject body{{"error", "insufficient_funds"}, {"requiredPlanck", "1"}, {"availablePlanck", "-100000"}};
        // A null suggestion stands for a field the server does not send, so it is left out of the
        // body and not written as null.
        if (!suggested.isUndefined() && !suggested.isNull())
            body.insert("suggestedPackage", suggested);
        server_.scriptAnswer("/billing/pricebook", 402, body, 1, "GET");
        Outcome<QList<PricebookItemEntity>> call;
        // Only starts the call, because it cannot end before the sheet is answered further down.
        start(repository_->getPricebook(), call);
        QVERIFY(waitUntil([this] { return window_->findChild<InsufficientFundsSheet*>(); }));
        auto* sheet = window_->findChild<InsufficientFundsSheet*>();
        QCOMPARE(sheet->availableText(), "Есть: -0.1 μZRV");
        if (QTest::currentDataTag() == QLatin1String("pro"))
            snap(*window_, "sheet", "ru");
        sheet->topUpButton()->click();
        QVERIFY(waitFor(call));
        // Topping up does not repeat the request. The refusal was scripted for one GET only, so a
        // repeated call would have succeeded and not ended with 402.
        QCOMPARE(call.errorAs<ApiException>()->statusCode(), 402);
        QCOMPARE(navigator_.pushed, QStringList{location});
        // Reading the location back gives the original id, so the characters escaped as %26, %3D
        // and %23 survive the way to the wallet page.
        QCOMPARE(Location(location).queryValue("preferred"), preferred);
    }

    void numericAmountOpensNoSheet()
    {
        open(new QWidget);
        usePresenter();
        // The amount is a number here and not text, so the body does not count as a refusal that
        // the sheet can show.
        server_.scriptAnswer("/billing/pricebook", 402,
                             QJsonObject{{"error", "insufficient_funds"}, {"requiredPlanck", 2500000}}, 1, "GET");
        // Nobody answers a sheet here, and still the call ends, with the plain 402 for its caller.
        const auto call = run(repository_->getPricebook(), clock_.get());
        QCOMPARE(call.errorAs<ApiException>()->statusCode(), 402);
        QVERIFY(!window_->findChild<InsufficientFundsSheet*>());
    }
};

// Supplies main() with the application object that widgets need. The include below is required
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(BillingScreensTest)
#include "billing_screens_test.moc"
