/*
 * Exercises the service locator through its public templates: the three registration kinds, named
 * and interface keys, errors, and the lifetime of scopes. Tests that register something build
 * their own local locator, so no registration leaks from one to the next. Small helper types make
 * the invisible visible: one counts its constructions, another logs its destruction. The
 * construction count is the one piece of state shared between tests, and it is zeroed before each.
 */
#include "app/core/di/service_locator.h"

#include <QTest>

using namespace zorva;

namespace {

// Static, so it counts constructions across every locator and also those the test makes itself;
// expected values must include both.
struct Counter {
    static inline int made = 0;
    Counter() { ++made; }
};

class IGreeter {
public:
    virtual ~IGreeter() = default;
    virtual QString greet() const = 0;
};
class Greeter : public IGreeter {
public:
    QString greet() const override { return QStringLiteral("hi"); }
};
struct NeverRegistered {};

// Writes its name to a shared log when destroyed, and may use an earlier instance until then.
struct Logged {
    // Keeps a reference to the log and a bare pointer to `uses`, so both must outlive this object.
    Logged(QString name, QStringList& log, Logged* uses = nullptr) : name(std::move(name)), log(log), uses(uses) {}
    // Reads `uses->name` during destruction, which is valid only while the earlier instance is
    // still alive. Destroying in reverse order of creation guarantees that: "second" using "first"
    // logs "second(first)" before "first" goes.
    ~Logged() { log << name + (uses ? "(" + uses->name + ")" : QString()); }
    QString name;
    QStringList& log;
    Logged* uses;
};

}  // namespace

class ServiceLocatorTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function, so the counts below start at zero whatever ran
    // earlier.
    void init() { Counter::made = 0; }

    void eagerLazyAndFactoryKinds()
    {
        ServiceLocator loc;
        auto eager = std::make_shared<Counter>();
        loc.registerSingleton<Counter>(eager);
        QCOMPARE(loc.get<Counter>(), eager);

        // The same type as the eager one; only the instance name keeps the two keys apart.
        loc.registerLazySingleton<Counter>([] { return std::make_shared<Counter>(); }, "lazy");
        QCOMPARE(Counter::made, 1);                        // nothing made at registration
        QCOMPARE(loc.existing<Counter>("lazy"), nullptr);  // asking whether it exists makes none
        QCOMPARE(Counter::made, 1);
        auto a = loc.get<Counter>("lazy");
        QCOMPARE(Counter::made, 2);
        QCOMPARE(loc.get<Counter>("lazy"), a);
        QCOMPARE(loc.existing<Counter>("lazy"), a);
        QCOMPARE(loc.existing<Counter>(), eager);

        loc.registerFactory<Counter>([] { return std::make_shared<Counter>(); }, "factory");
        // Both temporaries live until the comparison ends, so their addresses must differ. The two
        // constructions take the count from 2 to 4.
        QVERIFY(loc.get<Counter>("factory") != loc.get<Counter>("factory"));
        QCOMPARE(Counter::made, 4);
        QCOMPARE(loc.existing<Counter>("factory"), nullptr);
        QCOMPARE(loc.existing<Counter>("never registered"), nullptr);
    }

    void interfacesAndNamedInstancesAreSeparateRegistrations()
    {
        ServiceLocator loc;
        // The key comes from the template argument, not from what the function creates, so
        // `Greeter` itself stays unknown to the locator.
        loc.registerLazySingleton<IGreeter>([] { return std::make_shared<Greeter>(); });
        QCOMPARE(loc.get<IGreeter>()->greet(), QStringLiteral("hi"));
        QVERIFY(loc.isRegistered<IGreeter>());
        QVERIFY(!loc.isRegistered<Greeter>());
        loc.registerSingleton<Counter>(std::make_shared<Counter>(), "notes");
        QVERIFY(loc.isRegistered<Counter>("notes"));
        QVERIFY(!loc.isRegistered<Counter>());
        // A lookup without a name does not fall back to the named "notes" instance.
        QVERIFY_THROWS_EXCEPTION(NotRegisteredError, loc.get<Counter>());
    }

    void notRegisteredErrorNamesTheType()
    {
        ServiceLocator loc;
        try {
            loc.get<NeverRegistered>("x");
            QFAIL("no error");
        } catch (const NotRegisteredError& e) {
            // Checks for a substring because the full spelling of a type name depends on the
            // compiler.
            QVERIFY2(QString::fromLatin1(e.what()).contains("NeverRegistered"), e.what());
            QVERIFY2(QString::fromLatin1(e.what()).contains("\"x\""), e.what());
        }
    }

    void failingCreationIsRetriedNextLookup()
    {
        ServiceLocator loc;
        int attempts = 0;
        // The first call throws and the second succeeds; the third lookup must reuse the kept
        // instance, so `attempts` stays at 2.
        loc.registerLazySingleton<Counter>([&attempts] {
            if (++attempts == 1)
                throw std::runtime_error("box closed");
            return std::make_shared<Counter>();
        });
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, loc.get<Counter>());
        QVERIFY(loc.get<Counter>());
        QCOMPARE(attempts, 2);
        loc.get<Counter>();
        QCOMPARE(attempts, 2);
    }

    void creationMayResolveOtherLazyTypes()
    {
        ServiceLocator loc;
        loc.registerLazySingleton<IGreeter>([] { return std::make_shared<Greeter>(); });
        // Its creation function looks up another lazy type, so one lookup runs inside another on
        // the same locator.
        loc.registerLazySingleton<QString>(
            [&loc] { return std::make_shared<QString>(loc.get<IGreeter>()->greet() + "!"); });
        QCOMPARE(*loc.get<QString>(), QStringLiteral("hi!"));
    }

    void unregisterAndDoubleRegistration()
    {
        ServiceLocator loc;
        loc.registerSingleton<Counter>(std::make_shared<Counter>());
        QVERIFY_THROWS_EXCEPTION(AlreadyRegisteredError, loc.registerSingleton<Counter>(std::make_shared<Counter>()));
        QVERIFY(loc.unregister<Counter>());
        // False the second time: the refused registration left no entry behind.
        QVERIFY(!loc.unregister<Counter>());
        QVERIFY(!loc.isRegistered<Counter>());
        loc.registerLazySingleton<Counter>([] { return std::make_shared<Counter>(); });
        QVERIFY(loc.get<Counter>());
    }

    void globalLocatorIsOne() { QCOMPARE(&sl(), &sl()); }

    void scopeRegistrationsGoWithTheScope()
    {
        ServiceLocator loc;
        loc.registerSingleton<Counter>(std::make_shared<Counter>(), "root");
        loc.registerLazySingleton<QString>([] { return std::make_shared<QString>("made"); });
        loc.pushScope("account");
        QCOMPARE(loc.scopeName(), QString("account"));
        loc.registerLazySingleton<IGreeter>([] { return std::make_shared<Greeter>(); });
        // One registration per type and name across the open scopes.
        QVERIFY_THROWS_EXCEPTION(AlreadyRegisteredError,
                                 loc.registerSingleton<Counter>(std::make_shared<Counter>(), "root"));
        // A root registration resolved while the scope is open keeps its instance in the root.
        const std::shared_ptr<QString> made = loc.get<QString>();
        QVERIFY(loc.isRegistered<Counter>("root"));
        // Removal and renewed registration work inside an open scope too; the name is free again
        // at once.
        QVERIFY(loc.unregister<IGreeter>());
        loc.registerLazySingleton<IGreeter>([] { return std::make_shared<Greeter>(); });
        // A weak pointer, since a shared one would keep the whole scope alive and the expiry check
        // after the close would fail.
        const std::weak_ptr<IGreeter> greeter = loc.get<IGreeter>();
        QCOMPARE(loc.scopeDepth(), 1);

        loc.popScope();
        QCOMPARE(loc.scopeDepth(), 0);
        QCOMPARE(loc.scopeName(), QString());
        QVERIFY(greeter.expired());
        QVERIFY(!loc.isRegistered<IGreeter>());
        QVERIFY_THROWS_EXCEPTION(NotRegisteredError, loc.get<IGreeter>());
        QVERIFY(loc.isRegistered<Counter>("root"));
        QCOMPARE(loc.get<QString>(), made);
        QVERIFY_THROWS_EXCEPTION(std::logic_error, loc.popScope());

        // The next scope starts from new instances.
        loc.pushScope("account");
        loc.registerLazySingleton<IGreeter>([] { return std::make_shared<Greeter>(); });
        QVERIFY(loc.get<IGreeter>());
        // Counts all open scopes: `Counter` "root" and `QString` in the root, `IGreeter` in the
        // new scope.
        QCOMPARE(loc.registrationCount(), 3);
        loc.reset();
        QCOMPARE(loc.scopeDepth(), 0);
        QCOMPARE(loc.registrationCount(), 0);
    }

    // Instances of a closed scope go together, last made first, once nothing holds any of them.
    void closedScopeDestroysItsInstancesWhenLastHolderLetsGo_data()
    {
        QTest::addColumn<QString>("held");
        // The log expected right after the scope closes, before the holder lets go.
        QTest::addColumn<QStringList>("goneAtClose");
        const QStringList all{"third", "second(first)", "first"};
        QTest::newRow("nothing held") << QString() << all;
        // One held instance, whichever it is, delays the destruction of all three, so nothing is
        // logged at the close.
        QTest::newRow("first held") << "first" << QStringList{};
        QTest::newRow("last held") << "second" << QStringList{};
        QTest::newRow("eager held") << "third" << QStringList{};
    }
    void closedScopeDestroysItsInstancesWhenLastHolderLetsGo()
    {
        QFETCH(QString, held);
        QFETCH(QStringList, goneAtClose);
        // Declared before the locator so that it outlives every instance that writes to it.
        QStringList log;
        ServiceLocator loc;
        loc.pushScope("account");
        loc.registerLazySingleton<Logged>([&log] { return std::make_shared<Logged>("first", log); }, "first");
        loc.registerLazySingleton<Logged>(
            [&log, &loc] { return std::make_shared<Logged>("second", log, loc.get<Logged>("first").get()); }, "second");
        loc.registerFactory<Logged>([&log] { return std::make_shared<Logged>("made per lookup", log); }, "factory");
        // Resolved in this order: "first" is made while "second" is being made.
        loc.get<Logged>("second");
        // Made in the call, so the test keeps no pointer of its own to the eager instance.
        loc.registerSingleton<Logged>(std::make_shared<Logged>("third", log), "third");
        // The scope does not keep factory products: this one dies at the end of the statement and
        // logs at once. The log is then cleared to leave only singletons in later checks.
        loc.get<Logged>("factory");
        QCOMPARE(log, QStringList{"made per lookup"});
        log.clear();

        // Fetched before the close, because the name can no longer be looked up afterwards.
        std::shared_ptr<Logged> holder = held.isEmpty() ? nullptr : loc.get<Logged>(held);
        loc.popScope();
        QCOMPARE(log, goneAtClose);
        QVERIFY(!loc.isRegistered<Logged>("first"));
        // Does nothing in the row where nothing is held; there the log is already complete, so the
        // same final check fits every row.
        holder.reset();
        QCOMPARE(log, (QStringList{"third", "second(first)", "first"}));
    }
};

// Runs with a core application only, so no display is needed. The moc output is included below
// because the `Q_OBJECT` class is defined in this source file.
QTEST_GUILESS_MAIN(ServiceLocatorTest)
#include "service_locator_test.moc"
