// The profile screen from a cached profile to its first painted frame, QR code included: the
// state holder shows the cached profile at once, the screen builds its list and the window paints
// it (offscreen, 480 x 900). Each run builds a new screen; the first run also pays for the fonts.
// Prints, never fails.
//
//     profile_screen_bench [runs]

#include "app/core/theme/theme_controller.h"
#include "app/core/utils/async.h"
#include "app/features/profile/domain/i_profile_repository.h"
#include "app/features/profile/domain/profile_bloc.h"
#include "app/features/profile/presentation/screens/profile_screen.h"
#include "app/features/profile/presentation/widgets/profile_qr_card.h"
#include "app/l10n/localization_scope.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace zorva;

namespace {

UserEntity cachedUser()
{
    UserEntity user;
    user.id = QStringLiteral("6f1c2a4e-9b7d-4c3a-8e2f-1a2b3c4d5e6f");
    user.email = QStringLiteral("ann@example.com");
    user.firstName = QStringLiteral("Ann");
    user.lastName = QStringLiteral("Lee");
    user.username = QStringLiteral("ann_lee");
    user.status = QStringLiteral("Out for lunch");
    user.country = QStringLiteral("DE");
    user.dateOfBirth = QStringLiteral("1990-03-05");
    user.kycStatus = KycStatus::verified;
    user.emailVerified = true;
    return user;
}

// The cache answers at once; the server read never comes back during a run.
class CachedOnly final : public IProfileRepository {
public:
    QCoro::Task<UserEntity> getProfile() override
    {
        co_await never_.wait();
        co_return cachedUser();
    }
    QCoro::Task<UserEntity> updateProfile(OrderedJson) override { co_return cachedUser(); }
    std::optional<UserEntity> getCachedProfile() const override { return cachedUser(); }

private:
    Completer<bool> never_;
};

// Notes when a widget has painted.
class PaintWatch : public QObject {
public:
    bool painted = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            painted = true;
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 20;

    QWidget window;
    window.resize(480, 900);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    ThemeController::attach(&window, ThemeMode::Light);
    (new LocalizationScope(&window))->setLocale(QStringLiteral("en"));
    window.show();
    QCoreApplication::processEvents();

    std::printf("profile screen, cached profile to first painted frame (QR included), 480x900 offscreen\n");
    std::printf("%-6s %12s %12s\n", "run", "built ms", "painted ms");
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        auto bloc = std::make_shared<ProfileBloc>(std::make_shared<CachedOnly>());
        QElapsedTimer timer;
        timer.start();
        ProfileScreen::Services services;
        services.bloc = bloc;
        auto* screen = new ProfileScreen(std::move(services), &window);
        layout->addWidget(screen);
        PaintWatch watch;
        // The list appears once the cached profile is in the state; its QR plate paints last.
        while (!screen->qrCard() && timer.elapsed() < 5000)
            QCoreApplication::processEvents();
        if (!screen->qrCard()) {
            std::fprintf(stderr, "no profile list after 5 s\n");
            return 1;
        }
        const double built = double(timer.nsecsElapsed()) / 1e6;
        screen->qrCard()->plate()->installEventFilter(&watch);
        while (!watch.painted && timer.elapsed() < 5000)
            QCoreApplication::processEvents();
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        times.push_back(ms);
        std::printf("%-6d %12.2f %12.2f\n", run + 1, built, ms);
        delete screen;
        QCoreApplication::processEvents();
    }
    std::vector<double> later(times.begin() + (times.size() > 1 ? 1 : 0), times.end());
    std::sort(later.begin(), later.end());
    std::printf("first %.2f ms; later runs: median %.2f ms, worst %.2f ms (target under 50 ms)\n", times.front(),
                later[later.size() / 2], later.back());
    return 0;
}
