// The calendar page over a store of 2,000 events: how long a new list from the store takes to
// become the month grid's marks and the selected day's cards (the work of every change of the
// store), and one paint of the grid and the day list. Target: under 16 ms, one frame. Prints,
// never fails.
//
//     calendar_screen_bench [runs]

#include "app/core/testing/fake_clock.h"
#include "app/core/theme/theme_controller.h"
#include "app/features/calendar/domain/i_calendar_repository.h"
#include "app/features/calendar/presentation/calendar_day_model.h"
#include "app/features/calendar/presentation/calendar_screen.h"
#include "app/features/calendar/presentation/month_grid_view.h"
#include "app/l10n/localization_scope.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace zorva;

namespace {

constexpr int kEvents = 2000;

// A store held in memory: every `publish` hands the whole list to the page, as the local store does.
class MemoryCalendar final : public ICalendarRepository {
public:
    QList<CalendarEventEntity> events;
    std::function<void()> changed;

    std::shared_ptr<CalendarEventsStream> watchAll() override
    {
        return std::make_shared<CalendarEventsStream>([this] { return events; },
                                                      [this](std::function<void()> onChange) {
                                                          changed = std::move(onChange);
                                                          return std::function<void()>([this] { changed = {}; });
                                                      });
    }
    std::unique_ptr<CalendarEventsStream::Subscription> watchConflictCount(std::function<void(int)> listener) override
    {
        listener(0);
        return nullptr;
    }
    QCoro::Task<> refresh() override { co_return; }
    QCoro::Task<CalendarEventEntity> create(CalendarEventEntity event) override { co_return event; }
    QCoro::Task<CalendarEventEntity> update(QString, CalendarEventUpdate) override { co_return CalendarEventEntity{}; }
    QCoro::Task<> deleteEvent(QString) override { co_return; }
    QCoro::Task<> resolveConflict(QString, ConflictResolution) override { co_return; }
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 20;
    const Instant start = Instant::fromUtc(2026, 3, 1, 6);
    FakeClock clock(start.addSeconds(2 * 86400));
    MemoryCalendar store;
    for (int i = 0; i < kEvents; ++i) {
        CalendarEventEntity event;
        event.id = QStringLiteral("e%1").arg(i);
        event.title = QStringLiteral("Event %1").arg(i);
        event.description = QStringLiteral("Room 4\nhttp://127.0.0.1:8765/room/c%1").arg(i);
        event.type = CalendarEventType(i % 4);
        event.startAt = start.addSeconds(qint64(i) * 1800);
        event.endAt = event.startAt.addSeconds(3600);
        event.createdAt = start;
        event.updatedAt = start;
        store.events << event;
    }

    QWidget window;
    window.resize(760, 900);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    ThemeController::attach(&window, ThemeMode::Light);
    (new LocalizationScope(&window))->setLocale(QStringLiteral("en"));
    CalendarScreen::Services services;
    services.repository = &store;
    services.clock = &clock;
    auto* screen = new CalendarScreen(std::move(services), &window);
    layout->addWidget(screen);
    window.show();
    QCoreApplication::processEvents();

    std::vector<double> rebuild;
    std::vector<double> paint;
    for (int run = 0; run < runs; ++run) {
        // One event changes, as an edit does; the page gets the whole list again.
        store.events[run].title = QStringLiteral("Changed %1").arg(run);
        QElapsedTimer timer;
        timer.start();
        store.changed();
        rebuild.push_back(double(timer.nsecsElapsed()) / 1e6);
        timer.restart();
        screen->grid()->repaint();
        screen->dayList()->viewport()->repaint();
        paint.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::printf("calendar page, %d events, %d cards on the day, %d runs\n", kEvents, screen->dayModel()->rowCount(),
                runs);
    std::printf("  new list -> grid marks and day cards: median %.2f ms (target < 16 ms)\n", median(rebuild));
    std::printf("  paint of the grid and the day list:   median %.2f ms\n", median(paint));
    std::printf("  both:                                 median %.2f ms\n", median(rebuild) + median(paint));
    return 0;
}
