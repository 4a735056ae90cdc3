// The operations screen with a history of 10,000 operations: the time from building the screen to
// its first painted frame of the list (the answer is in memory, so this is the screen's own cost:
// the holder's model, the list view and the first visible rows), then the frame times of scrolling
// through the whole list a page at a time. Offscreen, 480 x 900. Prints, never fails.
//
//     billing_operations_bench [operations] [runs]

#include "app/core/theme/theme_controller.h"
#include "app/features/billing/domain/billing_repository.h"
#include "app/features/billing/presentation/transactions_bloc.h"
#include "app/features/billing/presentation/transactions_screen.h"
#include "app/l10n/localization_scope.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace zorva;

namespace {

// Answers the operations at once; nothing else is asked for.
class InMemoryOperations final : public BillingRepository {
public:
    explicit InMemoryOperations(int count)
    {
        const char* types[] = {"TOPUP", "SPEND", "SPEND", "REFUND", "ADJUSTMENT"};
        const char* features[] = {"", "voice_assistant", "web_search", "meeting_summary", "foo"};
        for (int i = 0; i < count; ++i) {
            BillingTransactionEntity tx;
            tx.id = QStringLiteral("tx-%1").arg(i);
            tx.type = QString::fromLatin1(types[i % 5]);
            tx.amountPlanck = QString::number((i % 2 ? -1 : 1) * (250000 + 1000 * (i % 97)));
            if (*features[i % 5])
                tx.featureKey = QString::fromLatin1(features[i % 5]);
            tx.createdAt = QStringLiteral("2025-03-%1T%2:%3:00Z")
                               .arg(1 + i % 28, 2, 10, QLatin1Char('0'))
                               .arg(i % 24, 2, 10, QLatin1Char('0'))
                               .arg(i % 60, 2, 10, QLatin1Char('0'));
            operations_ << tx;
        }
    }

    QCoro::Task<QList<BillingTransactionEntity>> getTransactions() override
    {
        // A copy of its own: QCoro's co_return moves from what it is given, a member too.
        QList<BillingTransactionEntity> answer = operations_;
        co_return answer;
    }
    QCoro::Task<WalletBalanceEntity> getBalance() override { co_return {}; }
    QCoro::Task<QList<BillingPackageEntity>> getPackages() override { co_return {}; }
    QCoro::Task<PurchaseResult> purchase(QString) override { co_return {}; }
    QCoro::Task<QList<PricebookItemEntity>> getPricebook() override { co_return {}; }
    QCoro::Task<QList<FeatureToggleEntity>> getToggles() override { co_return {}; }
    QCoro::Task<FeatureToggleEntity> setToggle(QString, bool) override { co_return {}; }

private:
    QList<BillingTransactionEntity> operations_;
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

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size())))];
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 10000;
    const int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 10;
    auto repository = std::make_shared<InMemoryOperations>(count);

    QWidget window;
    window.resize(480, 900);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    ThemeController::attach(&window, ThemeMode::Light);
    (new LocalizationScope(&window))->setLocale(QStringLiteral("en"));
    window.show();
    QCoreApplication::processEvents();

    std::printf("operations screen, %d operations, 480x900 offscreen\n", count);
    std::printf("%-6s %20s\n", "run", "first frame ms");
    std::vector<double> firstFrames;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        auto* screen = new TransactionsScreen(std::make_shared<TransactionsBloc>(repository), &window);
        layout->addWidget(screen);
        PaintWatch watch;
        screen->list()->viewport()->installEventFilter(&watch);
        while ((screen->body() != TransactionsScreen::Body::List || !watch.painted) && timer.elapsed() < 5000)
            QCoreApplication::processEvents();
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        if (!watch.painted)
            std::fprintf(stderr, "body %d visible %d\n", int(screen->body()), screen->list()->isVisible());
        firstFrames.push_back(ms);
        std::printf("%-6d %20.2f\n", run + 1, ms);
        if (run + 1 < runs) {
            delete screen;
            QCoreApplication::processEvents();
            continue;
        }

        // Scrolling: a third of a page per frame, from the top to the bottom, each frame painted at once.
        QListView* list = screen->list();
        QScrollBar* bar = list->verticalScrollBar();
        const int step = std::max(1, list->viewport()->height() / 3);
        std::vector<double> frames;
        for (int value = 0; value <= bar->maximum(); value += step) {
            QElapsedTimer frame;
            frame.start();
            bar->setValue(value);
            list->viewport()->repaint();
            frames.push_back(double(frame.nsecsElapsed()) / 1e6);
        }
        std::printf("scrolling %zu frames over %d px: median %.2f ms, p95 %.2f ms, worst %.2f ms "
                    "(60 fps is 16.7 ms)\n",
                    frames.size(), bar->maximum(), percentile(frames, 0.5), percentile(frames, 0.95),
                    percentile(frames, 1.0));
    }
    std::vector<double> later(firstFrames.begin() + (firstFrames.size() > 1 ? 1 : 0), firstFrames.end());
    std::printf("first frame: first run %.2f ms; later runs median %.2f ms, worst %.2f ms (target under 100 ms)\n",
                firstFrames.front(), percentile(later, 0.5), percentile(later, 1.0));
    return 0;
}
