#include "app/core/bloc/bloc.h"
#include "app/core/testing/fake_clock.h"
#include "app/core/utils/clock.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace zorva;
using namespace std::chrono_literals;

namespace {

struct Load {
    int waitMs = 0;
    QString label;
};
struct Rename {
    QString name;
};
struct Fail {};
struct Count {
    int* resumed = nullptr;
};
struct Refused {
    int* caught = nullptr;
};
// Latest-wins: a search whose older answers are stale once a newer search started, a page keyed by
// conversation, and a two-wait lookup that adds another event between its waits.
struct Search {
    QString query;
    int waitMs = 0;
    bool fails = false;
};
struct Page {
    QString conversation;
    QString label;
    int waitMs = 0;
};
struct TwoStep {
    QString label;
    int firstMs = 0;
    int secondMs = 0;
};
using TestEvent = std::variant<Load, Rename, Fail, Count, Refused, Search, Page, TwoStep>;

struct TestState {
    QStringList loaded;
    QString name;
    bool operator==(const TestState&) const = default;
};

class TestBloc : public Bloc<TestEvent, TestState> {
public:
    explicit TestBloc(Clock& clock) : Bloc(TestState{}, QStringLiteral("[TestBloc]")), clock_(clock)
    {
        on<Load>(&TestBloc::onLoad);
        on<Count>(&TestBloc::onCount);
        on<Refused>(&TestBloc::onRefused);
        on<Rename>([this](const Rename& e) -> QCoro::Task<> {
            update([&](TestState s) {
                s.name = e.name;
                return s;
            });
            co_return;
        });
        on<Fail>([](const Fail&) -> QCoro::Task<> {
            throw std::runtime_error("server down");
            co_return;
        });
        onLatest<Search>(&TestBloc::onSearch);
        onLatest<Page>(&TestBloc::onPage, [](const Page& e) { return e.conversation; });
        onLatest<TwoStep>(&TestBloc::onTwoStep);
    }

private:
    QCoro::Task<> onLoad(const Load& e)
    {
        const QString label = e.label;
        co_await guarded(clock_.sleep(std::chrono::milliseconds(e.waitMs)));
        update([&](TestState s) {
            s.loaded << label;
            return s;
        });
    }

    QCoro::Task<int> later(int value)
    {
        co_await clock_.sleep(100ms);
        co_return value;
    }

    // Counts its own resumption outside the holder, so a test sees whether it ran on.
    QCoro::Task<> onCount(const Count& e)
    {
        int* resumed = e.resumed;
        const int value = co_await guarded(later(7));
        *resumed += value;
        update([&](TestState s) {
            s.loaded << QString::number(value);
            return s;
        });
    }

    QCoro::Task<int> refusedLater()
    {
        co_await clock_.sleep(100ms);
        throw std::runtime_error("refused");
        co_return 0;
    }

    // A handler's own catch block, which must run only while the holder is there.
    QCoro::Task<> onRefused(const Refused& e)
    {
        int* caught = e.caught;
        try {
            const int value = co_await guarded(refusedLater());
            Q_UNUSED(value);
        } catch (const std::exception&) {
            ++*caught;
            update([](TestState s) {
                s.loaded << QStringLiteral("refused");
                return s;
            });
        }
    }

    QCoro::Task<QString> answer(QString text, int waitMs, bool fails)
    {
        co_await clock_.sleep(std::chrono::milliseconds(waitMs));
        if (fails)
            throw std::runtime_error("search failed");
        co_return text;
    }

    QCoro::Task<> onSearch(const Search& e)
    {
        try {
            const QString found = co_await guarded(answer(e.query, e.waitMs, e.fails));
            update([&](TestState s) {
                s.loaded << found;
                return s;
            });
        } catch (const std::exception&) {
            update([](TestState s) {
                s.name = QStringLiteral("error");
                return s;
            });
        }
    }

    QCoro::Task<> onPage(const Page& e)
    {
        const QString label = e.conversation + "/" + e.label;
        co_await guarded(clock_.sleep(std::chrono::milliseconds(e.waitMs)));
        update([&](TestState s) {
            s.loaded << label;
            return s;
        });
    }

    QCoro::Task<> onTwoStep(const TwoStep& e)
    {
        const QString label = e.label;
        const int secondMs = e.secondMs;
        co_await guarded(clock_.sleep(std::chrono::milliseconds(e.firstMs)));
        add(Rename{label});  // another event's run starts and ends inside this one
        co_await guarded(clock_.sleep(std::chrono::milliseconds(secondMs)));
        update([&](TestState s) {
            s.loaded << label;
            return s;
        });
    }

    Clock& clock_;
};

// The same holder with every state emitted, an equal one too.
class EveryStateBloc : public TestBloc {
public:
    explicit EveryStateBloc(Clock& clock) : TestBloc(clock) { emitEqualStates(); }
};

// States with no equality at all.
struct PlainState {
    QString name;
};
class PlainBloc : public Bloc<Rename, PlainState> {
public:
    PlainBloc() : Bloc(PlainState{}, QStringLiteral("[PlainBloc]"))
    {
        emitEqualStates();
        on<Rename>([this](const Rename& e) -> QCoro::Task<> {
            emitState(PlainState{e.name});
            co_return;
        });
    }
};

}  // namespace

class BlocTest : public QObject {
    Q_OBJECT
private slots:
    void laterHandlerFinishesBeforeEarlierWaitingOne()
    {
        FakeClock clock;
        TestBloc bloc(clock);
        bloc.add(Load{1000, "slow"});
        bloc.add(Load{100, "fast"});
        bloc.add(Rename{"x"});  // no wait: applied at once, while both loads still wait
        QCOMPARE(bloc.state().name, QStringLiteral("x"));
        QVERIFY(bloc.state().loaded.isEmpty());
        clock.advance(100ms);
        QCOMPARE(bloc.state().loaded, QStringList({"fast"}));
        clock.advance(900ms);
        // The slow handler built its state from the current one: the fast result and the name stay.
        QCOMPARE(bloc.state().loaded, QStringList({"fast", "slow"}));
        QCOMPARE(bloc.state().name, QStringLiteral("x"));
    }

    void equalStateIsNotEmittedAgainUnlessTheHolderAsks_data()
    {
        QTest::addColumn<bool>("everyState");
        QTest::addColumn<int>("emitted");
        QTest::newRow("default: equal states are skipped") << false << 2;
        QTest::newRow("opted in: every state reaches the views") << true << 3;
    }

    void equalStateIsNotEmittedAgainUnlessTheHolderAsks()
    {
        QFETCH(bool, everyState);
        QFETCH(int, emitted);
        FakeClock clock;
        std::unique_ptr<TestBloc> bloc =
            everyState ? std::make_unique<EveryStateBloc>(clock) : std::make_unique<TestBloc>(clock);
        QSignalSpy spy(bloc.get(), &BlocBase::stateChanged);
        bloc->add(Rename{"a"});
        bloc->add(Rename{"a"});
        bloc->add(Rename{"b"});
        QCOMPARE(spy.count(), emitted);
    }

    // A holder whose states cannot be compared at all still emits each of them.
    void statesWithoutEqualityAreEmittedEachTime()
    {
        PlainBloc bloc;
        QSignalSpy spy(&bloc, &BlocBase::stateChanged);
        bloc.add(Rename{"a"});
        bloc.add(Rename{"a"});
        QCOMPARE(spy.count(), 2);
        QCOMPARE(bloc.state().name, QStringLiteral("a"));
    }

    void failingHandlerKeepsStateAndLaterEventsWork()
    {
        FakeClock clock;
        TestBloc bloc(clock);
        QTest::ignoreMessage(QtWarningMsg, "[TestBloc] event handler failed: server down");
        bloc.add(Fail{});
        bloc.add(Rename{"still"});
        QCOMPARE(bloc.state().name, QStringLiteral("still"));
    }

    void destroyedHolderIgnoresLateResults()
    {
        FakeClock clock;
        auto bloc = std::make_unique<TestBloc>(clock);
        bloc->add(Load{100, "late"});
        bloc.reset();
        clock.advance(200ms);  // the handler resumes, sees the holder gone, and stops
        QCOMPARE(clock.pendingTimers(), 0);
    }

    void guardedWaitEndsHandlerQuietlyOnceHolderIsGone()
    {
        FakeClock clock;
        int resumed = 0;
        auto bloc = std::make_unique<TestBloc>(clock);
        bloc->add(Count{&resumed});
        bloc->add(Count{&resumed});
        clock.advance(100ms);
        QCOMPARE(resumed, 14);  // alive: the value comes through
        QCOMPARE(bloc->state().loaded, QStringList({"7", "7"}));

        QTest::failOnWarning(QRegularExpression(".*"));
        bloc->add(Count{&resumed});
        bloc.reset();
        clock.advance(100ms);
        QCOMPARE(resumed, 14);  // gone: nothing after the wait ran, and no failure was logged
        QCOMPARE(clock.pendingTimers(), 0);
    }

    void guardedFailureReachesOnlyTheCatchOfALiveHolder()
    {
        FakeClock clock;
        int caught = 0;
        auto bloc = std::make_unique<TestBloc>(clock);
        bloc->add(Refused{&caught});
        clock.advance(100ms);
        QCOMPARE(caught, 1);  // alive: the failure itself comes through
        QCOMPARE(bloc->state().loaded, QStringList({"refused"}));

        QTest::failOnWarning(QRegularExpression(".*"));
        bloc->add(Refused{&caught});
        bloc.reset();
        clock.advance(100ms);
        QCOMPARE(caught, 1);  // gone: the handler's catch block did not run, nothing was logged
    }

    // An answer to an older search that comes after a newer search started never reaches the
    // state, whether it comes before or after the newer answer; its catch block does not run
    // either. Searches that do not overlap both land.
    void latestSearchWins_data()
    {
        QTest::addColumn<int>("olderMs");
        QTest::addColumn<int>("newerMs");
        QTest::addColumn<int>("gapMs");
        QTest::addColumn<bool>("olderFails");
        QTest::addColumn<QStringList>("loaded");
        QTest::addColumn<QString>("name");
        QTest::newRow("older answer last") << 600 << 100 << 0 << false << QStringList{"olg"} << QString();
        QTest::newRow("older answer first") << 100 << 600 << 50 << false << QStringList{"olg"} << QString();
        QTest::newRow("older failure last") << 600 << 100 << 0 << true << QStringList{"olg"} << QString();
        QTest::newRow("no overlap") << 100 << 100 << 200 << false << QStringList{"ol", "olg"} << QString();
        QTest::newRow("older failure, no overlap")
            << 100 << 100 << 200 << true << QStringList{"olg"} << QStringLiteral("error");
    }

    void latestSearchWins()
    {
        QFETCH(int, olderMs);
        QFETCH(int, newerMs);
        QFETCH(int, gapMs);
        QFETCH(bool, olderFails);
        QFETCH(QStringList, loaded);
        QFETCH(QString, name);
        FakeClock clock;
        TestBloc bloc(clock);
        QTest::failOnWarning(QRegularExpression(".*"));
        bloc.add(Search{"ol", olderMs, olderFails});
        clock.advance(std::chrono::milliseconds(gapMs));
        bloc.add(Search{"olg", newerMs});
        clock.advance(1000ms);
        QCOMPARE(bloc.state().loaded, loaded);
        QCOMPARE(bloc.state().name, name);
    }

    void latestWinsPerKey()
    {
        FakeClock clock;
        TestBloc bloc(clock);
        bloc.add(Page{"a", "topic1", 600});
        bloc.add(Page{"b", "all", 300});
        bloc.add(Page{"a", "topic2", 100});
        clock.advance(1000ms);
        // The second page of "a" overtook the first; "b" has its own slot and lands.
        QCOMPARE(bloc.state().loaded, QStringList({"a/topic2", "b/all"}));
    }

    // The run is tracked across waits and across events added from inside it: an undisturbed
    // two-wait run lands, and one overtaken during its second wait does not.
    void latestRunSurvivesNestedEventsUntilOvertaken()
    {
        FakeClock clock;
        TestBloc bloc(clock);
        bloc.add(TwoStep{"first", 100, 100});
        clock.advance(300ms);
        QCOMPARE(bloc.state().loaded, QStringList({"first"}));
        QCOMPARE(bloc.state().name, QStringLiteral("first"));

        bloc.add(TwoStep{"old", 100, 500});
        clock.advance(150ms);  // "old" is in its second wait
        QCOMPARE(bloc.state().name, QStringLiteral("old"));
        bloc.add(TwoStep{"new", 100, 100});
        clock.advance(1000ms);
        QCOMPARE(bloc.state().loaded, QStringList({"first", "new"}));
        QCOMPARE(bloc.state().name, QStringLiteral("new"));
    }

    void closedHolderEmitsNothing()
    {
        FakeClock clock;
        TestBloc bloc(clock);
        QSignalSpy spy(&bloc, &BlocBase::stateChanged);
        bloc.add(Load{100, "a"});
        bloc.close();
        clock.advance(100ms);
        bloc.add(Rename{"z"});
        QCOMPARE(spy.count(), 0);
        QVERIFY(bloc.state().loaded.isEmpty());
    }
};

QTEST_GUILESS_MAIN(BlocTest)
#include "bloc_test.moc"
