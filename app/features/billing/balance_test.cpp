#include "app/core/api/dio_client.h"
#include "app/core/di/service_locator.h"
#include "app/core/testing/realtime_rig.h"
#include "app/core/testing/rest_client_fixture.h"
#include "app/features/billing/billing_module.h"
#include "app/features/billing/domain/balance_bloc.h"
#include "app/features/billing/domain/billing_event_bus.h"
#include "app/features/billing/presentation/widgets/balance_chip.h"
#include "engine/app_entry.h"

#include <QSignalSpy>
#include <QTest>

using namespace zorva;
using namespace zorva::testing;

namespace {

// Every text a chip showed, in order, from the moment it was made.
struct ChipTexts {
    explicit ChipTexts(BalanceChip& chip, BalanceBloc& bloc) : chip(chip)
    {
        texts << chip.shownText();
        QObject::connect(&bloc, &BlocBase::stateChanged, &chip, [this] { texts << this->chip.shownText(); });
    }
    BalanceChip& chip;
    QStringList texts;
};

}  // namespace

// The wallet balance as the app wires it (the billing module's registrations, the account's
// realtime session with the billing listener on it) against the dev server: what the chip shows,
// how many fetches a balance change costs, and what the next account sees.
class BalanceTest : public QObject {
    Q_OBJECT

    DevServer server_;
    FakeClock clock_;
    engine::AppContext app_;
    DevServer::Tokens me_;
    std::unique_ptr<RestClientFixture> rest_;
    std::unique_ptr<RealtimeRig> rig_;
    std::unique_ptr<ServiceLocator> locator_;

    void setBalance(const QString& planck)
    {
        server_.request("POST", "/__test__/billing/balance", {{"userId", me_.userId}, {"balancePlanck", planck}});
    }
    int balanceFetches() { return server_.journal("/billing/balance").size(); }
    std::shared_ptr<BalanceBloc> globalBalance()
    {
        return locator_->get<BalanceBloc>(QString::fromLatin1(BalanceBloc::kGlobalBalance));
    }
    static bool isLoaded(const BalanceBloc& bloc) { return std::holds_alternative<BalanceLoaded>(bloc.state()); }

private slots:
    void initTestCase() { QVERIFY2(server_.start(), qPrintable(server_.errorString())); }

    void init()
    {
        QVERIFY(server_.resetWhenSocketsClosed());
        me_ = server_.mintTokens();
        rest_ = std::make_unique<RestClientFixture>(server_.baseUrl().toString(), clock_);
        rest_->tokens->access = me_.accessToken;
        locator_ = std::make_unique<ServiceLocator>();
        locator_->registerSingleton<DioClient>(rest_->dio);
        ModuleContext context{*locator_, app_, clock_};
        QCoro::waitFor(BillingModule().registerServices(context));
        rig_ = std::make_unique<RealtimeRig>(QStringList{server_.baseUrl().toString()}, clock_);
        attachBillingListener(*locator_, rig_->session);
        QVERIFY(rig_->connectAs(me_));
        setBalance("1500000");
        server_.clearJournal();
    }

    void cleanup()
    {
        rig_.reset();
        locator_.reset();
        rest_.reset();
        server_.clearScripts();
    }

    // The shared balance loads when it is made ("…", then the balance); a balance change on the
    // socket costs exactly one fetch and shows no "…" in between.
    void aBalanceChangeRefreshesTheChipWithOneFetchAndNoEllipsis()
    {
        auto bloc = globalBalance();
        BalanceChip chip(bloc.get());
        QCOMPARE(chip.shownText(), QStringLiteral("…"));
        QTRY_COMPARE(chip.shownText(), QStringLiteral("1.5 μZRV"));
        QCOMPARE(balanceFetches(), 1);

        ChipTexts shown(chip, *bloc);
        setBalance("2500000");
        server_.clearJournal();
        server_.emitEvent("billing_balance_changed", QJsonObject{{"balancePlanck", "2500000"}}, me_.userId);
        QTRY_COMPARE(chip.shownText(), QStringLiteral("2.5 μZRV"));
        QTest::qWait(200);
        QCOMPARE(balanceFetches(), 1);
        QCOMPARE(shown.texts, (QStringList{"1.5 μZRV", "2.5 μZRV"}));

        // An unchanged balance is emitted again all the same: the views hear that it is fresh.
        QSignalSpy emitted(bloc.get(), &BlocBase::stateChanged);
        server_.emitEvent("billing_balance_changed", QJsonObject{{"balancePlanck", "2500000"}}, me_.userId);
        QTRY_COMPARE(emitted.count(), 1);
        QCOMPARE(chip.shownText(), QStringLiteral("2.5 μZRV"));
    }

    // A screen's own balance beside the shared one: one event, one fetch each.
    void everyLiveBalanceFetchesOnItsOwn()
    {
        auto shared = globalBalance();
        auto own = locator_->get<BalanceBloc>();
        QVERIFY(own != shared);
        QTRY_VERIFY(isLoaded(*shared));
        QCOMPARE(own->state().index(), BalanceState(BalanceInitial{}).index());  // the factory's is not loaded
        server_.clearJournal();
        server_.emitEvent("billing_balance_changed", QJsonObject{{"balancePlanck", "1500000"}}, me_.userId);
        QTRY_VERIFY(isLoaded(*own));
        QTest::qWait(200);
        QCOMPARE(balanceFetches(), 2);

        // A closed one no longer follows the events.
        own->close();
        server_.clearJournal();
        server_.emitEvent("billing_balance_changed", QJsonObject{{"balancePlanck", "1500000"}}, me_.userId);
        QTRY_COMPARE(balanceFetches(), 1);
        QTest::qWait(200);
        QCOMPARE(balanceFetches(), 1);
    }

    void aFailedFetchShowsADash_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QJsonValue>("body");
        QTest::addColumn<QString>("message");
        QTest::newRow("no balanceMicroZrv")
            << 200 << QJsonValue(QJsonObject{{"balancePlanck", "1"}}) << QStringLiteral("error.failedToLoadBalance");
        QTest::newRow("a numeric balance")
            << 200 << QJsonValue(QJsonObject{{"balancePlanck", 1}, {"balanceMicroZrv", "0.000001"}})
            << QStringLiteral("error.failedToLoadBalance");
        QTest::newRow("the server refuses")
            << 403 << QJsonValue(QJsonObject{{"message", "Wallet locked"}}) << QStringLiteral("Wallet locked");
    }

    void aFailedFetchShowsADash()
    {
        QFETCH(int, status);
        QFETCH(QJsonValue, body);
        QFETCH(QString, message);
        auto bloc = globalBalance();
        BalanceChip chip(bloc.get());
        QTRY_COMPARE(chip.shownText(), QStringLiteral("1.5 μZRV"));
        // A refresh that fails replaces the shown balance.
        server_.scriptAnswer("/billing/balance", status, body, 1, "GET");
        server_.emitEvent("billing_balance_changed", QJsonObject{}, me_.userId);
        QTRY_VERIFY(std::holds_alternative<BalanceError>(bloc->state()));
        QCOMPARE(std::get<BalanceError>(bloc->state()).message, message);
        QCOMPARE(chip.shownText(), QStringLiteral("—"));
    }

    // The messenger's connection does not depend on the wallet: without a listener, or with one that
    // cannot be made, the session connects and carries its other events; only the latter is logged.
    void aMissingOrBrokenListenerCostsOnlyTheBillingEvents_data()
    {
        QTest::addColumn<bool>("registered");
        QTest::newRow("no listener registered") << false;
        QTest::newRow("the listener cannot be made") << true;
    }

    void aMissingOrBrokenListenerCostsOnlyTheBillingEvents()
    {
        QFETCH(bool, registered);
        ServiceLocator locator;
        if (registered)
            locator.registerLazySingleton<BillingSocketListener>(
                []() -> std::shared_ptr<BillingSocketListener> { throw std::runtime_error("no bus"); });
        RealtimeRig rig(QStringList{server_.baseUrl().toString()}, clock_);
        LogCapture log;
        attachBillingListener(locator, rig.session);
        QCOMPARE(log.matching("[Socket] billing listener attach skipped: no bus").size(), registered ? 1 : 0);
        QVERIFY(rig.connectAs(me_));
        int others = 0;
        QObject context;
        rig.session.on("contact_request", &context, [&others](const QJsonValue&) { ++others; });
        server_.emitEvent("billing_balance_changed", QJsonObject{{"balancePlanck", "1"}}, me_.userId);
        server_.emitEvent("contact_request", QJsonObject{}, me_.userId);
        QTRY_COMPARE(others, 1);
    }

    // Sign-out returns the shared balance to "nothing loaded", and a fetch still under way for the
    // account that left is dropped; sign-in loads the next account's. Before the shared balance
    // exists, neither brings it to life.
    void theNextAccountNeverSeesThePreviousBalance()
    {
        followAccount(*locator_, true);
        followAccount(*locator_, false);
        QCOMPARE(locator_->existing<BalanceBloc>(QString::fromLatin1(BalanceBloc::kGlobalBalance)), nullptr);
        QCOMPARE(balanceFetches(), 0);

        auto bloc = globalBalance();
        BalanceChip chip(bloc.get());
        QTRY_COMPARE(chip.shownText(), QStringLiteral("1.5 μZRV"));
        server_.delayAnswer("/billing/balance", 300, 1);
        server_.emitEvent("billing_balance_changed", QJsonObject{}, me_.userId);
        QTRY_COMPARE(balanceFetches(), 2);
        followAccount(*locator_, false);
        QCOMPARE(chip.shownText(), QStringLiteral("—"));
        QTest::qWait(500);
        QVERIFY(std::holds_alternative<BalanceInitial>(bloc->state()));
        QCOMPARE(chip.shownText(), QStringLiteral("—"));

        const DevServer::Tokens next = server_.mintTokens();
        server_.request("POST", "/__test__/billing/balance", {{"userId", next.userId}, {"balancePlanck", "7000000"}});
        rest_->tokens->access = next.accessToken;
        ChipTexts shown(chip, *bloc);
        followAccount(*locator_, true);
        QTRY_COMPARE(chip.shownText(), QStringLiteral("7 μZRV"));
        QCOMPARE(shown.texts, (QStringList{"—", "…", "7 μZRV"}));
    }
};

QTEST_MAIN(BalanceTest)
#include "balance_test.moc"
