// The profile sections screen from a loaded list to its first painted frame: the repository answers
// at once with all eight sections (tags and descriptions), the state holder loads them, the cards
// take their previews and the window paints them (offscreen, 900 x 900). Each run builds a new
// screen; the first run also pays for the fonts. Prints, never fails.
//
//     profile_sections_bench [runs]

#include "app/core/theme/theme_controller.h"
#include "app/core/utils/clock.h"
#include "app/features/profile_sections/domain/i_profile_sections_repository.h"
#include "app/features/profile_sections/presentation/profile_sections_screen.h"
#include "app/features/profile_sections/presentation/section_widgets.h"
#include "app/l10n/localization_scope.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace zorva;

namespace {

// Answers each call from inside itself: the coroutine body never suspends, so the list is complete
// when the call returns and a run's time holds no wait for a server.
class LoadedSections final : public IProfileSectionsRepository {
public:
    QCoro::Task<QList<ProfileSectionEntity>> getMySections() override
    {
        QList<ProfileSectionEntity> sections;
        // One section for each known type, so that no card is left without content. The measuring
        // loop in main waits for the last card to be filled and would otherwise run into its time
        // limit.
        for (SectionType type : kSectionTypes) {
            ProfileSectionEntity section;
            section.id = sectionTypeWire(type).toLower();
            section.userId = QStringLiteral("u");
            section.type = type;
            section.content.items = {QStringLiteral("Reading"), QStringLiteral("Long walks"), QStringLiteral("Jazz"),
                                     QStringLiteral("Chess"), QStringLiteral("Cooking")};
            section.content.freeText = QStringLiteral("A longer description that runs over more than one line so "
                                                      "that the preview has to be cut with an ellipsis at the end.");
            section.visibility = SectionVisibility::contacts;
            section.updatedAt = Instant::fromUtc(2026, 3, 1);
            sections.append(section);
        }
        co_return sections;
    }
    // The two writing calls exist to satisfy the interface. They keep nothing, so a later
    // getMySections gives the same list.
    QCoro::Task<ProfileSectionEntity> upsertSection(SectionType, SectionContent, SectionVisibility) override
    {
        co_return ProfileSectionEntity{};
    }
    QCoro::Task<> deleteSection(SectionType) override { co_return; }
};

// An event filter sees a paint event before its widget does, so the flag turns true just ahead of
// the actual drawing. The caller reads it after processEvents returns, when that drawing is over.
class PaintWatch : public QObject {
public:
    bool painted = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            painted = true;
        // The base class returns false, which lets the event go on to the card; returning true
        // would stop the card from painting.
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

int main(int argc, char** argv)
{
    // Must come before QApplication is constructed, because the platform plugin is chosen there.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // A word that is no number gives 0 from atoi and is raised to 1, so the summary below has at
    // least one time to read.
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 20;

    QWidget window;
    window.resize(900, 900);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    ThemeController::attach(&window, ThemeMode::Light);
    (new LocalizationScope(&window))->setLocale(QStringLiteral("en"));
    window.show();
    QCoreApplication::processEvents();

    std::printf("profile sections screen, loaded list to first painted frame, 900x900 offscreen\n");
    std::printf("%-6s %12s\n", "run", "painted ms");
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        // Started before the services and the screen are made, so that building the widgets counts
        // too.
        timer.start();
        ProfileSectionsScreen::Services services;
        services.repository = std::make_shared<LoadedSections>();
        services.clock = &Clock::system();
        auto* screen = new ProfileSectionsScreen(std::move(services), &window);
        layout->addWidget(screen);
        PaintWatch watch;
        SectionCard* last = screen->cards().last();
        // Installed before the event loop gets a turn, so the card's first paint is not missed.
        last->installEventFilter(&watch);
        while ((!watch.painted || !last->isFilled()) && timer.elapsed() < 5000)
            QCoreApplication::processEvents();
        if (!last->isFilled()) {
            std::fprintf(stderr, "no loaded list after 5 s\n");
            return 1;
        }
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        times.push_back(ms);
        std::printf("%-6d %12.2f\n", run + 1, ms);
        // Also takes the screen out of the layout, so the next one has the window to itself. The
        // events this leaves behind are handled before the next timer starts.
        delete screen;
        QCoreApplication::processEvents();
    }
    // Drops the first run unless it is the only one, so the list is never empty. With 20 runs 19
    // times remain, and index 9 is their middle.
    std::vector<double> later(times.begin() + (times.size() > 1 ? 1 : 0), times.end());
    std::sort(later.begin(), later.end());
    std::printf("first %.2f ms; later runs: median %.2f ms, worst %.2f ms (target under 30 ms)\n", times.front(),
                later[later.size() / 2], later.back());
    return 0;
}
