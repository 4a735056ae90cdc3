// The assistant's page with a voice session left alone: the screen connected to the dev server's
// voice proxy (a silent test microphone, a player that plays nothing), in a window of the
// program's size. Prints the process's CPU over 10 s as a share of one core and the orb's paints a
// second: with the window hidden (what the session itself costs), then shown while the assistant
// listens (after the page settled), while it speaks and a few seconds after it stopped. Runs under the offscreen
// platform unless QT_QPA_PLATFORM names another. Prints, never fails.

#include "app/core/testing/dev_server.h"
#include "app/core/testing/fake_voice_audio.h"
#include "app/core/testing/rest_client_fixture.h"
#include "app/core/theme/theme_controller.h"
#include "app/features/assistant/data/assistant_chat_api.h"
#include "app/features/assistant/domain/voice_billing_port.h"
#include "app/features/assistant/presentation/screen/assistant_screen.h"
#include "app/features/assistant/presentation/screen/assistant_screen_parts.h"
#include "bench/bench_support.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QVBoxLayout>

#include <sys/resource.h>

#include <cstdio>
#include <utility>

using namespace zorva;
using namespace zorva::testing;

namespace {

using zorva::bench::spin;

constexpr int kMeasureMs = 10000;
constexpr int kSettleMs = 6000;

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
}

// A session nobody pays for: the proxy takes a connection without a billing session.
class FreeBilling final : public VoiceBillingPort {
public:
    QCoro::Task<> start() override { co_return; }
    std::optional<QString> billingSessionId() const override { return std::nullopt; }
    QCoro::Task<> stop(std::int64_t) override { co_return; }
    QCoro::Task<> dispose() override { co_return; }
    void setOnTerminated(OnTerminated) override {}
};

struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        paints += event->type() == QEvent::Paint;
        return false;
    }
};

// CPU share of one core over the measuring time, and orb paints a second.
std::pair<double, double> measure(PaintCounter& counter)
{
    counter.paints = 0;
    const double before = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    spin(kMeasureMs);
    const double seconds = wall.elapsed() / 1000.0;
    return {100.0 * (cpuSeconds() - before) / seconds, counter.paints / seconds};
}

}  // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ThemeController::installApplicationLook();

    DevServer server;
    if (!server.start()) {
        std::printf("assistant_voice_pulse_bench: the dev server did not start: %s\n",
                    qPrintable(server.errorString()));
        return 0;
    }
    const DevServer::Tokens user = server.demo();
    Clock& clock = Clock::system();
    RestClientFixture rest(server.baseUrl().toString(), clock, RestClientFixture::Options{});
    rest.tokens->access = user.accessToken;
    rest.tokens->refresh = user.refreshToken;
    AssistantChatApi api(*rest.dio);

    AssistantScreen::Services services;
    services.controller.clock = &clock;
    services.controller.chatApi = &api;
    const QString token = user.accessToken;
    services.controller.accessToken = [token]() -> QCoro::Task<std::optional<QString>> { co_return token; };
    services.controller.makeBilling = [] { return std::make_unique<FreeBilling>(); };
    services.controller.makeMicrophone = [&clock]() -> std::unique_ptr<PcmMicrophone> {
        // Silence, a chunk every 20 ms as a real microphone's.
        return std::make_unique<ReplayingMicrophone>(clock, QByteArray(4800, '\0'));
    };
    services.controller.makePlayer = [&clock]() -> std::unique_ptr<ReplyPlayer> {
        return std::make_unique<ClockReplyPlayer>(clock);
    };
    services.controller.voiceBaseUrl = server.baseUrl();

    QWidget window;
    ThemeController::attach(&window, ThemeMode::Dark);
    window.resize(1280, 800);
    auto* column = new QVBoxLayout(&window);
    auto* screen = new AssistantScreen(services, &window);
    column->addWidget(screen);
    PaintCounter counter;
    screen->orb()->installEventFilter(&counter);
    window.show();
    spin(500);
    screen->controller().connectSession();
    QElapsedTimer waited;
    waited.start();
    while (screen->controller().callState() != AssistantScreenController::CallState::connected
           && waited.elapsed() < 15000)
        spin(50);
    if (screen->controller().callState() != AssistantScreenController::CallState::connected) {
        std::printf("assistant_voice_pulse_bench: the voice session did not connect (%s)\n",
                    qPrintable(screen->controller().errorText()));
        return 0;
    }
    // The session's own cost (the microphone's audio going out, the socket) is what a hidden page
    // costs; the page's animations are measured over it.
    window.hide();
    spin(kSettleMs);
    const auto [hidden, hiddenPaints] = measure(counter);
    std::printf("assistant page with a voice session, window hidden: %.2f%% of a core, %.1f orb paints a second "
                "(the session itself)\n",
                hidden, hiddenPaints);
    std::fflush(stdout);
    const auto report = [&](const char* what, double goalOver, const char* goal) {
        const auto [share, paints] = measure(counter);
        std::printf("assistant page with a voice session, %s: %.2f%% of a core (%+.2f over the hidden page), %.1f orb "
                    "paints a second (goal %s) %s\n",
                    what, share, share - hidden, paints, goal, share - hidden < goalOver ? "met" : "MISSED");
        std::fflush(stdout);
    };
    window.show();
    spin(kSettleMs);
    report("listening, after settling", 1, "under 1% over the session");
    screen->controller().speakingChanged(true);
    spin(500);
    report("the assistant speaking", 5, "under 5% over the session, no 60 frames a second");
    screen->controller().speakingChanged(false);
    spin(kSettleMs);
    report("some seconds after the assistant spoke", 1, "under 1% over the session");
    window.show();
    screen->controller().endCall();
    spin(1000);
    return 0;
}
