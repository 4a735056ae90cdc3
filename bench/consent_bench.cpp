// Times an outside application's sign-in request through a signed-in app: from the consent link
// reaching the deep-link handler to the consent view painted with the application's name and
// scopes, against the loopback dev server (the grant-info call included). Target: under 200 ms.
// Prints figures; judges nothing.
//
//   build/consent_bench [runs]   (default 20; offscreen unless QT_QPA_PLATFORM is set)
#include "app/core/router/app_router.h"
#include "app/core/storage/secure/secure_storage_service.h"
#include "app/core/testing/dev_server.h"
#include "app/features/oauth/presentation/oauth_authorize_screen.h"
#include "app/features/oauth/testing/consent_road_app.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QStandardPaths>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace zorva;
using namespace zorva::testing;

namespace {

// Notes when the consent view's approve button is painted: the view is on screen and complete.
class PaintWatch final : public QObject {
public:
    bool painted = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && watched->objectName() == QLatin1String("approve"))
            painted = true;
        return false;
    }
};

}  // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    const int runs = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 20;

    DevServer server;
    if (!server.start()) {
        std::fprintf(stderr, "dev server: %s\n", qPrintable(server.errorString()));
        return 1;
    }
    server.request("POST", "/__test__/oauth/clients",
                   {{"clientId", "a"},
                    {"name", "Acme Notes"},
                    {"redirectUris", QJsonArray{"https://x/cb"}},
                    {"scopes",
                     QJsonArray{QJsonObject{{"key", "openid"}, {"label", "Sign-in"}, {"description", "Who"}},
                                QJsonObject{{"key", "email"}, {"label", "Email"}, {"description", "Address"}}}}});
    const DevServer::Tokens user = server.mintTokens({}, {{"username", "bench"}});

    ConsentRoadApp app(server.baseUrl().toString());
    QCoro::waitFor(app.secure().saveTokens(user.accessToken, user.refreshToken));
    QCoro::waitFor(app.secure().setOnboardingSeen());
    app.start();
    // Past the splash: the signed-in app rests on its first screen.
    QElapsedTimer settle;
    settle.start();
    while (app.router().currentLocation() == QStringLiteral("/splash") && settle.elapsed() < 10000)
        QTest::qWait(10);
    QTest::qWait(200);

    PaintWatch watch;
    application.installEventFilter(&watch);
    std::vector<double> ms;
    int failed = 0;
    for (int i = 0; i < runs; ++i) {
        watch.painted = false;
        const QString link = QStringLiteral("https://") + QString::fromLatin1(ConsentRoadApp::kConsentHost)
            + QStringLiteral("/oauth/auth?client_id=a&redirect_uri=https%3A%2F%2Fx%2Fcb"
                             "&scope=openid%20email&state=run")
            + QString::number(i);
        QElapsedTimer timer;
        timer.start();
        app.handleLink(link);
        while (!watch.painted && timer.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        if (!watch.painted) {
            ++failed;
            continue;
        }
        ms.push_back(timer.nsecsElapsed() / 1e6);
        // Leave the consent view before the next link.
        app.router().go(QStringLiteral("/dashboard/messenger"));
        QCoro::waitFor(app.router().settle());
        QTest::qWait(20);
    }
    application.removeEventFilter(&watch);
    if (ms.empty()) {
        std::printf("consent view never painted (%d runs)\n", runs);
        return 1;
    }
    std::sort(ms.begin(), ms.end());
    double sum = 0;
    for (double v : ms)
        sum += v;
    std::printf("consent link to consent view painted: median %6.1f ms  mean %6.1f ms  max %6.1f ms  "
                "(%zu runs, %d timed out; target < 200 ms)\n",
                ms[ms.size() / 2], sum / ms.size(), ms.back(), ms.size(), failed);
    return 0;
}
