#pragma once

// A realtime session over the dev server, wired as the application wires it: the endpoints, a
// token provider over a memory store (with its refresh client), and the session. Header-only:
// only tests that link the REST and realtime libraries include it.

#include "app/core/api/dio_client.h"
#include "app/core/api/endpoint_service.h"
#include "app/core/api/token_provider.h"
#include "app/core/realtime/realtime_session.h"
#include "app/core/testing/dev_server.h"
#include "app/core/testing/fake_api.h"
#include "app/core/testing/fake_clock.h"
#include "app/core/testing/log_capture.h"

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QMetaMethod>
#include <QPair>
#include <QSignalSpy>
#include <QTest>
#include <QVariant>

#include <memory>
#include <vector>

namespace zorva::testing {

struct RealtimeRig {
    RealtimeRig(const QStringList& candidates, Clock& clock)
        : endpoints(EndpointService::Settings{candidates.first(), candidates.mid(1), {candidates.first()}}, {}, clock),
          store(std::make_shared<MemoryTokenStore>()),
          tokens(std::make_shared<TokenProvider>(DioClient::createRefreshClient(endpoints), store)),
          session(endpoints, tokens, clock)
    {
    }

    void signIn(const DevServer::Tokens& who)
    {
        store->access = who.accessToken;
        store->refresh = who.refreshToken;
    }

    // Signs in as `who` and connects; true once the namespace is connected.
    bool connectAs(const DevServer::Tokens& who)
    {
        signIn(who);
        QSignalSpy connected(&session, &RealtimeSession::connected);
        session.connect();
        return connected.wait(5000) || connected.count() > 0;
    }

    // Sends `event` with `payload` to `userId` and returns what `source` (a typed event source
    // over this session) published for it: each signal's name and first argument. A marker event
    // sent right after tells when the event has been handled, so a dropped one shows as nothing.
    QList<QPair<QByteArray, QVariant>> publishedFor(DevServer& server, const QString& userId, const QString& event,
                                                    const QJsonValue& payload, QObject& source)
    {
        std::vector<std::unique_ptr<QSignalSpy>> spies;
        const QMetaObject* meta = source.metaObject();
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i)
            if (meta->method(i).methodType() == QMetaMethod::Signal)
                spies.push_back(std::make_unique<QSignalSpy>(&source, meta->method(i)));
        bool marked = false;
        QObject marker;
        session.on(QStringLiteral("test_marker"), &marker, [&marked](const QJsonValue&) { marked = true; });
        server.emitEvent(event, payload, userId);
        server.emitEvent(QStringLiteral("test_marker"), QJsonObject{}, userId);
        QList<QPair<QByteArray, QVariant>> out;
        if (!QTest::qWaitFor([&marked] { return marked; }, 5000)) {
            out.append({QByteArrayLiteral("(no marker)"), QVariant()});
            return out;
        }
        for (const auto& spy : spies)
            for (const QList<QVariant>& arguments : *spy)
                out.append({spy->signal().left(spy->signal().indexOf('(')), arguments.value(0)});
        return out;
    }

    // The fault of one event's delivery, or an empty text: `signal` published `expected` and
    // nothing else, or (with an empty `signal`) nothing was published and the drop was logged.
    QString faultOf(DevServer& server, const QString& userId, const QString& event, const QJsonValue& payload,
                    QObject& source, const QByteArray& signal, const QVariant& expected)
    {
        LogCapture log;
        const auto published = publishedFor(server, userId, event, payload, source);
        QStringList names;
        for (const auto& [name, value] : published)
            names << QString::fromLatin1(name);
        if (signal.isEmpty()) {
            if (!published.isEmpty())
                return QStringLiteral("published ") + names.join(QLatin1Char(','));
            if (!log.contains(QStringLiteral("[Socket] ") + event + QStringLiteral(" dropped: ")))
                return QStringLiteral("the drop was not logged");
            return {};
        }
        if (published.size() != 1 || published.first().first != signal)
            return QStringLiteral("published [") + names.join(QLatin1Char(',')) + QStringLiteral("]");
        if (published.first().second != expected)
            return QStringLiteral("published another value");
        return {};
    }

    EndpointService endpoints;
    std::shared_ptr<MemoryTokenStore> store;
    std::shared_ptr<TokenProvider> tokens;
    RealtimeSession session;
};

// A typed event source over the dev server's socket, as every decoder test drives it: the table's
// rows (an inbound event, its payload, the signal it must publish, none when it is dropped, and the
// value that signal carries) and the check of the current row.
template <typename Source> struct EventSourceFixture {
    DevServer server;
    FakeClock clock;
    DevServer::Tokens me;
    std::unique_ptr<RealtimeRig> rig;
    std::unique_ptr<Source> events;

    // Starts the server, makes the source and connects as the demo user; the failure, or an empty text.
    QString start()
    {
        if (!server.start())
            return server.errorString();
        me = server.demo();
        rig = std::make_unique<RealtimeRig>(QStringList{server.baseUrl().toString()}, clock);
        events = std::make_unique<Source>(rig->session);
        return rig->connectAs(me) ? QString() : QStringLiteral("the session did not connect");
    }

    void stop()
    {
        events.reset();
        rig.reset();
    }

    static void addColumns()
    {
        QTest::addColumn<QString>("event");
        QTest::addColumn<QJsonValue>("payload");
        QTest::addColumn<QByteArray>("signal");
        QTest::addColumn<QVariant>("expected");
    }
    static void row(const char* name, const char* event, const QJsonValue& payload, const char* signal,
                    const QVariant& expected)
    {
        QTest::newRow(name) << QString::fromLatin1(event) << payload << QByteArray(signal) << expected;
    }
    static void dropped(const char* name, const char* event, const QJsonValue& payload)
    {
        QTest::newRow(name) << QString::fromLatin1(event) << payload << QByteArray() << QVariant();
    }

    // The fault of the current row's delivery, or an empty text.
    QString faultOfRow()
    {
        QFETCH(QString, event);
        QFETCH(QJsonValue, payload);
        QFETCH(QByteArray, signal);
        QFETCH(QVariant, expected);
        return rig->faultOf(server, me.userId, event, payload, *events, signal, expected);
    }
};

}  // namespace zorva::testing
