/*
 * Brings the main window up at its saved geometry and writes that geometry back as the user
 * changes it. Start-up runs in a fixed order: backdrop, saved state, window options, wait for the
 * window, show, then placement and maximising. Afterwards window signals restart a one-shot timer
 * that ends in a save, and close requests either hide or destroy the window. The persistence
 * object made during start-up is the one later saves use, so initialization comes first.
 */
#include "app/core/desktop/window/window_setup.h"

#include "app/core/desktop/window/window_metrics.h"
#include "app/core/storage/box/box_error.h"
#include "app/core/utils/async.h"
#include "app/core/utils/clock.h"
#include "engine/plugins/window_backdrop/window_backdrop_plugin.h"
#include "engine/plugins/window_manager/window_manager_plugin.h"

#include <QLoggingCategory>

#include <algorithm>
#include <cmath>

Q_LOGGING_CATEGORY(lcWindowSetup, "zorva.window_setup")

namespace zorva {

WindowSetup::WindowSetup(engine::WindowManagerPlugin& window, engine::WindowBackdropPlugin* backdrop, BoxStore& boxes,
                         Clock& clock, std::function<bool()> trayReady, ScreenAreasSource screens)
    : window_(window), backdrop_(backdrop), boxes_(boxes), clock_(clock), trayReady_(std::move(trayReady)),
      screens_(std::move(screens))
{
}

WindowSetup::~WindowSetup() = default;

void WindowSetup::applyBackdrop()
{
    // The effect is set only after the plugin initialized. Either failure leaves its text in the
    // same string and ends in the log line below; start-up goes on without the backdrop.
    QString error;
    if (!backdrop_)
        error = QString::fromUtf8("no window backdrop plugin");
    else if (backdrop_->initialize(&error)
             && backdrop_->setEffect(engine::BackdropEffect::Mica, QColor(0, 0, 0, 0),
                                     /*dark=*/true, &error)) {
        qCDebug(lcWindowSetup).noquote() << "[WindowSetup] Windows Mica backdrop applied";
        return;
    }
    qCDebug(lcWindowSetup).noquote() << "[WindowSetup] Mica init failed (downgrade to opaque): " + error;
}

QCoro::Task<> WindowSetup::initialize()
{
    applyBackdrop();

    // Held in a local until loading has succeeded. If opening or reading throws, the member is not
    // set and a later save finds nothing to write through.
    auto persistence = std::make_unique<WindowStatePersistence>(boxes_);
    persistence->initialize();
    const std::optional<WindowState> saved = persistence->load();
    persistence_ = std::move(persistence);

    engine::WindowOptions options;
    options.size = WindowMetrics::kDefaultSize;
    if (saved) {
        // Each dimension is raised to its minimum on its own, then rounded: 600 x 900 becomes 800
        // x 900.
        options.size = QSize(int(std::lround(std::max(saved->width, double(WindowMetrics::kMinimumSize.width())))),
                             int(std::lround(std::max(saved->height, double(WindowMetrics::kMinimumSize.height())))));
    }
    options.center = !saved;
    options.minimumSize = WindowMetrics::kMinimumSize;
    options.title = QString::fromLatin1(WindowMetrics::kTitle);
    options.titleBarHidden = true;

    // The coroutine is suspended until the plugin reports the window ready, so showing, focusing
    // and moving it come after the options were handed over.
    Completer<bool> ready;
    window_.waitUntilReadyToShow(options, [ready]() mutable { ready.complete(true); });
    co_await ready.wait();

    window_.show();
    window_.focus();
    window_.setPreventClose(true);

    if (!saved)
        co_return;
    // The window is moved first and its bounds read back, so the decision uses the outer rectangle
    // it really has. With a left edge of -150, below the threshold of -100, it is centred again.
    window_.setPosition(QPoint(int(std::lround(saved->x)), int(std::lround(saved->y))));
    const QRect bounds = window_.bounds();
    // With no source the list is empty, and then only the threshold can move the window from its
    // saved position.
    const ScreenAreas screens = screens_ ? screens_() : ScreenAreas{};
    switch (placementFor(bounds, screens)) {
    case RestoredPlacement::Keep: break;
    case RestoredPlacement::CenterUnderPointer: window_.center(); break;
    case RestoredPlacement::CenterOnPrimary: window_.setPosition(centeredIn(bounds, screens.primary)); break;
    }
    // Comes last so that the moves above act on the window before it is maximised.
    if (saved->isMaximized)
        window_.maximize();
}

void WindowSetup::attachStateSaver()
{
    // A second round of connections would run the close handler twice for one request.
    if (attached_)
        return;
    attached_ = true;
    for (auto signal : {&engine::WindowManagerPlugin::maximized, &engine::WindowManagerPlugin::unmaximized,
                        &engine::WindowManagerPlugin::resized, &engine::WindowManagerPlugin::moved})
        connect(&window_, signal, this, &WindowSetup::scheduleSave);
    // Handled on the next turn of the loop: the system's close event that asked is still being
    // delivered, and a window cannot be closed from inside its own close.
    connect(&window_, &engine::WindowManagerPlugin::closeRequested, this, &WindowSetup::onCloseRequested,
            Qt::QueuedConnection);
}

bool WindowSetup::isSavePending() const { return saveTimer_ && saveTimer_->isActive(); }

void WindowSetup::scheduleSave()
{
    // The new timer replaces the old one, which restarts the delay: moves at 0 ms and 300 ms give
    // one save at 800 ms.
    saveTimer_ = clock_.startTimer(WindowMetrics::kSaveDelay, /*repeating=*/false, [this] { saveNow(); });
}

void WindowSetup::saveNow()
{
    if (!persistence_)
        return;
    // Geometry is read when the timer fires, not when the signal came, so the save holds the final
    // state of a drag.
    const QRect bounds = window_.bounds();
    WindowState state;
    state.width = bounds.width();
    state.height = bounds.height();
    state.x = bounds.x();
    state.y = bounds.y();
    state.isMaximized = window_.isMaximized();
    try {
        persistence_->save(state);
    } catch (const BoxError& e) {
        // The previous entry stays; the next move or resize tries again.
        qCDebug(lcWindowSetup).noquote() << "[WindowSetup] saving the window state failed: " + e.message();
    }
}

void WindowSetup::onCloseRequested()
{
    // The tray callback is tested before it is called, because calling an empty std::function
    // throws. With prevent-close off, no callback or no tray, the window is destroyed.
    if (window_.isPreventClose() && trayReady_ && trayReady_())
        window_.hide();
    else
        window_.destroy();
}

}  // namespace zorva
