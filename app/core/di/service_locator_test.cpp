#include "app/core/di/service_locator.h"

#include <QTest>

using namespace zorva;

namespace {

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

}  // namespace

class ServiceLocatorTest : public QObject {
    Q_OBJECT
private slots:
    void init() { Counter::made = 0; }

    void eagerLazyAndFactoryKinds()
    {
        ServiceLocator loc;
        auto eager = std::make_shared<Counter>();
        loc.registerSingleton<Counter>(eager);
        QCOMPARE(loc.get<Counter>(), eager);

        loc.registerLazySingleton<Counter>([] { return std::make_shared<Counter>(); }, "lazy");
        QCOMPARE(Counter::made, 1);  // nothing made at registration
        auto a = loc.get<Counter>("lazy");
        QCOMPARE(Counter::made, 2);
        QCOMPARE(loc.get<Counter>("lazy"), a);

        loc.registerFactory<Counter>([] { return std::make_shared<Counter>(); }, "factory");
        QVERIFY(loc.get<Counter>("factory") != loc.get<Counter>("factory"));
        QCOMPARE(Counter::made, 4);
    }

    void interfacesAndNamedInstancesAreSeparateRegistrations()
    {
        ServiceLocator loc;
        loc.registerLazySingleton<IGreeter>([] { return std::make_shared<Greeter>(); });
        QCOMPARE(loc.get<IGreeter>()->greet(), QStringLiteral("hi"));
        QVERIFY(loc.isRegistered<IGreeter>());
        QVERIFY(!loc.isRegistered<Greeter>());
        loc.registerSingleton<Counter>(std::make_shared<Counter>(), "notes");
        QVERIFY(loc.isRegistered<Counter>("notes"));
        QVERIFY(!loc.isRegistered<Counter>());
        QVERIFY_THROWS_EXCEPTION(NotRegisteredError, loc.get<Counter>());
    }

    void notRegisteredErrorNamesTheType()
    {
        ServiceLocator loc;
        try {
            loc.get<NeverRegistered>("x");
            QFAIL("no error");
        } catch (const NotRegisteredError& e) {
            QVERIFY2(QString::fromLatin1(e.what()).contains("NeverRegistered"), e.what());
            QVERIFY2(QString::fromLatin1(e.what()).contains("\"x\""), e.what());
        }
    }

    void failingCreationIsRetriedNextLookup()
    {
        ServiceLocator loc;
        int attempts = 0;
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
        QVERIFY(!loc.unregister<Counter>());
        QVERIFY(!loc.isRegistered<Counter>());
        loc.registerLazySingleton<Counter>([] { return std::make_shared<Counter>(); });
        QVERIFY(loc.get<Counter>());
    }

    void globalLocatorIsOne() { QCOMPARE(&sl(), &sl()); }
};

QTEST_GUILESS_MAIN(ServiceLocatorTest)
#include "service_locator_test.moc"
