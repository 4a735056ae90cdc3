/*
 * Runs TenantBloc against a scripted repository and checks which states it emits and which calls
 * it makes, both in order. The main test is a table: a row names an event and a kind of failure,
 * eventNamed() builds the event, and describe() turns the emitted states into strings to compare
 * with the row. A second test counts errors to show that an equal one is not emitted again. No
 * network or window is involved.
 */
#include "app/core/api/api_exception.h"
#include "app/core/utils/json_reader.h"
#include "app/features/organizations/presentation/tenant_bloc.h"

#include <QCoreApplication>
#include <QTest>

using namespace zorva;

namespace {

// Answers every call at once; every call fails as `failure` says ("api", "decode", or "" for none).
class ScriptedTenantRepository final : public ITenantRepository {
public:
    // The words "api" and "decode" spare the list and detail calls; "api-all" and "decode-all"
    // make those fail too.
    QString failure;
    QString apiMessage = QStringLiteral("Server says no");
    // Holds the calls in order, including those that failed, since step() records before it
    // throws.
    QStringList calls;

    // In these methods step() throws inside a coroutine, so the exception is kept in the task and
    // comes out where the bloc awaits it, as with a real request that fails.
    QCoro::Task<QList<TenantEntity>> getMyTenants() override
    {
        step("list");
        co_return QList<TenantEntity>{tenant()};
    }
    QCoro::Task<TenantEntity> getTenant(QString id) override
    {
        step("detail " + id);
        co_return tenant();
    }
    // The data is not recorded, so the table checks that a creation is asked for but not what it
    // contains.
    QCoro::Task<> createTenant(QJsonObject) override
    {
        step("create");
        co_return;
    }
    QCoro::Task<> updateTenant(QString id, QJsonObject) override
    {
        step("update " + id);
        co_return;
    }
    // Only the address is recorded; the organisation and the role passed along are not checked by
    // the table. The reload that follows shows the organisation's id.
    QCoro::Task<> inviteMember(QString, QString email, TenantRole) override
    {
        step("invite " + email);
        co_return;
    }
    QCoro::Task<> updateMember(QString, QString memberId, TenantRole) override
    {
        step("role " + memberId);
        co_return;
    }
    QCoro::Task<> removeMember(QString, QString memberId) override
    {
        step("remove " + memberId);
        co_return;
    }
    // TenantBloc does not call this, so no row expects an "invitation" entry.
    QCoro::Task<TenantInvitationEntity> getInvitation(QString token) override
    {
        step("invitation " + token);
        co_return TenantInvitationEntity{};
    }
    QCoro::Task<> acceptInvite(QString token) override
    {
        step("accept " + token);
        co_return;
    }
    QCoro::Task<QString> startKyb(QString id) override
    {
        step("kyb " + id);
        co_return QStringLiteral("https://v/kyb");
    }

private:
    // The answer has the id "t1" whatever id was asked for. The id the bloc really sent is seen in
    // `calls`, as in "detail t1".
    static TenantEntity tenant()
    {
        TenantEntity t;
        t.id = QStringLiteral("t1");
        t.name = QStringLiteral("Acme");
        return t;
    }
    // Records the call, then throws if `failure` asks for it. With "api", an update leaves "update
    // t1" in `calls` and throws; with an empty `failure`, "update t1" and then "detail t1" are
    // recorded and both succeed.
    void step(const QString& call)
    {
        calls << call;
        // Only the changes fail: the reload after a change must be seen to happen.
        const bool reload = call == "list" || call.startsWith("detail");
        // fail() uses only the message, so the 409 here and the 500 below make no difference to
        // the states.
        if (failure == "api" && !reload)
            throw ApiException(409, apiMessage, std::nullopt);
        // Stands for the failures that are not an ApiException, for which the bloc must fall back
        // on the handler's fixed key.
        if (failure == "decode" && !reload)
            throw JsonDecodeError(QStringLiteral("bad answer"));
        if (failure == "api-all")
            throw ApiException(500, apiMessage, std::nullopt);
        if (failure == "decode-all")
            throw JsonDecodeError(QStringLiteral("bad answer"));
    }
};

// Strings let a whole run of states be compared as one QStringList, and a mismatch is printed
// readably. The last branch takes whatever is left, so a new state needs its own branch or it will
// read as "KybDone".
QString describe(const TenantState& state)
{
    return std::visit(
        [](const auto& s) -> QString {
            using S = std::decay_t<decltype(s)>;
            // The branches must be `if constexpr`: members such as `tenants` exist in only some of
            // the states, and the branches not taken are not compiled for the others.
            if constexpr (std::is_same_v<S, TenantInitial>)
                return "Initial";
            else if constexpr (std::is_same_v<S, TenantLoading>)
                return "Loading";
            else if constexpr (std::is_same_v<S, TenantsLoaded>)
                return QString("TenantsLoaded(%1)").arg(s.tenants.size());
            else if constexpr (std::is_same_v<S, TenantDetailLoaded>)
                return "DetailLoaded(" + s.tenant.id + ")";
            else if constexpr (std::is_same_v<S, TenantActionSuccess>)
                return "Success(" + s.message + ")";
            else if constexpr (std::is_same_v<S, TenantError>)
                return "Error(" + s.message + ")";
            else if constexpr (std::is_same_v<S, TenantKybSdkReady>)
                return "KybReady(" + s.webSdkUrl + "," + s.tenantId + ")";
            else
                return "KybDone";
        },
        state);
}

// Builds the event for a table row. A name that is not listed gives TenantKybSdkCompleted, which
// is how the "kybDone" row gets its event, so a misspelt name would run that event too.
TenantEvent eventNamed(const QString& name)
{
    if (name == "load")
        return TenantsLoadRequested{};
    if (name == "detail")
        return TenantDetailRequested{"t1"};
    if (name == "create")
        return TenantCreateSubmitted{QJsonObject{{"name", "Acme"}}};
    if (name == "update")
        return TenantUpdateSubmitted{"t1", QJsonObject{{"name", "Acme"}}};
    if (name == "invite")
        return TenantMemberInvited{"t1", "a@b.c", TenantRole::Operator};
    if (name == "role")
        return TenantMemberRoleChanged{"t1", "u2", TenantRole::Admin};
    if (name == "remove")
        return TenantMemberRemoved{"t1", "u2"};
    // The slash in the token shows that the bloc passes it on unchanged: the row expects "accept
    // tok/1".
    if (name == "accept")
        return TenantInviteAccepted{"tok/1"};
    if (name == "kyb")
        return TenantKybStartRequested{"t1"};
    return TenantKybSdkCompleted{"t1"};
}

}  // namespace

class TenantBlocTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test pairs this with the test of the same name without "_data" and runs that test once
    // for each row.
    void emitsTheStatesOfEachEvent_data()
    {
        // Each row must stream its values in the order of these columns and with the same types.
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QStringList>("states");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("load") << "load"
                              << "" << QStringList{"Loading", "TenantsLoaded(1)"} << QStringList{"list"};
        // Needs "api-all", since plain "api" would let the list call succeed.
        QTest::newRow("load refused") << "load"
                                      << "api-all" << QStringList{"Loading", "Error(Server says no)"}
                                      << QStringList{"list"};
        QTest::newRow("load undecodable")
            << "load"
            << "decode-all" << QStringList{"Loading", "Error(error.failedToLoadOrgs)"} << QStringList{"list"};
        QTest::newRow("detail undecodable")
            << "detail"
            << "decode-all" << QStringList{"Loading", "Error(error.failedToLoadOrg)"} << QStringList{"detail t1"};
        // Two calls but one TenantLoading: the list is fetched within the same handler and not
        // through a second event.
        QTest::newRow("create") << "create"
                                << "" << QStringList{"Loading", "TenantsLoaded(1)"} << QStringList{"create", "list"};
        QTest::newRow("create undecodable")
            << "create"
            << "decode" << QStringList{"Loading", "Error(error.failedToCreateOrg)"} << QStringList{"create"};
        // The "Loading" here belongs to the reload and so comes after the success; the change
        // itself emits none.
        QTest::newRow("update") << "update"
                                << "" << QStringList{"Success(success.orgUpdated)", "Loading", "DetailLoaded(t1)"}
                                << QStringList{"update t1", "detail t1"};
        // The single entry in `calls` proves that a failed change is not followed by a reload.
        QTest::newRow("update undecodable")
            << "update"
            << "decode" << QStringList{"Error(error.failedToUpdateOrg)"} << QStringList{"update t1"};
        QTest::newRow("invite") << "invite"
                                << "" << QStringList{"Success(inviteSent:a@b.c)", "Loading", "DetailLoaded(t1)"}
                                << QStringList{"invite a@b.c", "detail t1"};
        // Uses "api" where the other failing changes use "decode", so this row shows the server's
        // sentence reaching the state through change().
        QTest::newRow("invite refused") << "invite"
                                        << "api" << QStringList{"Error(Server says no)"} << QStringList{"invite a@b.c"};
        QTest::newRow("role") << "role"
                              << "" << QStringList{"Success(success.roleChanged)", "Loading", "DetailLoaded(t1)"}
                              << QStringList{"role u2", "detail t1"};
        QTest::newRow("role undecodable")
            << "role"
            << "decode" << QStringList{"Error(error.failedToChangeRole)"} << QStringList{"role u2"};
        QTest::newRow("remove") << "remove"
                                << "" << QStringList{"Success(success.memberRemoved)", "Loading", "DetailLoaded(t1)"}
                                << QStringList{"remove u2", "detail t1"};
        QTest::newRow("remove undecodable")
            << "remove"
            << "decode" << QStringList{"Error(error.failedToRemoveMember)"} << QStringList{"remove u2"};
        QTest::newRow("accept") << "accept"
                                << "" << QStringList{"Loading", "TenantsLoaded(1)"}
                                << QStringList{"accept tok/1", "list"};
        QTest::newRow("accept undecodable")
            << "accept"
            << "decode" << QStringList{"Loading", "Error(error.failedToAcceptInvite)"} << QStringList{"accept tok/1"};
        QTest::newRow("kyb start") << "kyb"
                                   << "" << QStringList{"Loading", "KybReady(https://v/kyb,t1)"}
                                   << QStringList{"kyb t1"};
        QTest::newRow("kyb start undecodable")
            << "kyb"
            << "decode" << QStringList{"Loading", "Error(error.failedToStartKyb)"} << QStringList{"kyb t1"};
        // The only call is the reload, as the event itself asks the repository for nothing.
        QTest::newRow("kyb finished") << "kybDone"
                                      << "" << QStringList{"KybDone", "Loading", "DetailLoaded(t1)"}
                                      << QStringList{"detail t1"};
    }
    void emitsTheStatesOfEachEvent()
    {
        QFETCH(QString, event);
        QFETCH(QString, failure);
        QFETCH(QStringList, states);
        QFETCH(QStringList, calls);
        // The test keeps its own share of the repository, so that it can read `calls` once the
        // bloc has run.
        auto repository = std::make_shared<ScriptedTenantRepository>();
        repository->failure = failure;
        TenantBloc bloc(repository);
        QStringList seen;
        // Connected after the bloc is built, so the starting state is not in `seen` and the
        // expected lists begin with the first emission.
        connect(&bloc, &BlocBase::stateChanged, this, [&] { seen << describe(bloc.state()); });
        bloc.add(eventNamed(event));
        // Lets anything still waiting in the event loop run, so that the lists are compared only
        // when the chain has ended.
        QCoreApplication::processEvents();
        // The whole lists are compared, so an extra, missing or reordered state fails the row.
        QCOMPARE(seen, states);
        QCOMPARE(repository->calls, calls);
    }

    // An invitation suits this test because change() emits no TenantLoading: the two errors follow
    // each other with no other state between them.
    void anEqualErrorIsNotEmittedTwice()
    {
        auto repository = std::make_shared<ScriptedTenantRepository>();
        repository->failure = "api";
        TenantBloc bloc(repository);
        int errors = 0;
        // Adds 1 for a TenantError and 0 for another state.
        connect(&bloc, &BlocBase::stateChanged, this,
                [&] { errors += std::holds_alternative<TenantError>(bloc.state()); });
        bloc.add(eventNamed("invite"));
        bloc.add(eventNamed("invite"));
        // Two failures with the same message count once. There is no processEvents() here, so the
        // test relies on the handler having failed by the time add() returns.
        QCOMPARE(errors, 1);
        // A different message makes the next error unequal, so it must be emitted and the count
        // goes to 2.
        repository->apiMessage = "Another sentence";
        bloc.add(eventNamed("invite"));
        QCOMPARE(errors, 2);
    }
};

// Runs with a QCoreApplication and needs no display. The test class is declared in this source
// file, so its moc output has to be included below.
QTEST_GUILESS_MAIN(TenantBlocTest)
#include "tenant_bloc_test.moc"
