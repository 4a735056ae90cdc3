#include "host/engine_host_window.h"

#include "engine/plugins/deep_links/deep_links_plugin.h"
#include "engine/plugins/media/media_backend.h"
#include "engine/plugins/media/sound_registry.h"
#include "engine/plugins/plugin_registrant.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLoggingCategory>
#include <QResizeEvent>

#include <utility>

#if defined(Q_OS_WIN)
#include "host/win32/win32_window.h"
#endif

namespace zorva::host {

// Debug lines are off unless asked for (QT_LOGGING_RULES="zorva.host.debug=true"); the start-up
// benchmark reads the first-frame line.
Q_LOGGING_CATEGORY(lcHost, "zorva.host", QtInfoMsg)

EngineHostWindow::EngineHostWindow(engine::EngineProject project, QString programDirectory, QElapsedTimer startedAt)
    : project_(std::move(project)), programDirectory_(std::move(programDirectory)), startedAt_(startedAt)
{
    setAttribute(Qt::WA_QuitOnClose, false);
}

EngineHostWindow::~EngineHostWindow() { onTeardown(); }

bool EngineHostWindow::openWindow(const QString& title, QPoint origin, QSize size)
{
    onTeardown();
    hide();
    setWindowTitle(title);
#if defined(Q_OS_WIN)
    // Windows wants the outer frame placed in physical pixels of the monitor at the origin.
    win32::placeWindow(reinterpret_cast<void*>(winId()), {origin.x(), origin.y(), size.width(), size.height()});
    win32::applySystemTheme(reinterpret_cast<void*>(winId()));
#else
    // Qt works in logical pixels and scales them for the screen.
    move(origin);
    resize(size);
#endif
    return onCreate();
}

bool EngineHostWindow::onCreate()
{
    auto controller = std::make_unique<engine::ViewController>(width(), height(), project_, programDirectory_);
    const bool ready = controller->engine() && controller->view();
    controller_ = std::move(controller);
    if (!ready) {
        error_ = controller_->errorString();
        return false;
    }
    engine::registerAllPlugins(controller_->engine()->plugins());
    adoptChildView(controller_->view());
    controller_->setNextFrameCallback([this] { showOnFirstFrame(); });
    controller_->forceRedraw();
    return true;
}

void EngineHostWindow::onTeardown()
{
    child_ = nullptr;
    // Clear the member first: anything the engine's shutdown triggers sees no controller.
    auto controller = std::move(controller_);
    controller.reset();
}

void EngineHostWindow::adoptChildView(QWidget* view)
{
    child_ = view;
    view->setParent(this);
    view->setGeometry(rect());
    view->show();
    view->setFocus();
}

void EngineHostWindow::showOnFirstFrame()
{
    if (startedAt_.isValid())
        qCDebug(lcHost).noquote() << "[host] first frame after" << startedAt_.elapsed() << "ms";
    setWindowState(windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
    showNormal();
    firstFrameShown_ = true;
    // The app follows links once its first screen exists, which is what the first frame shows.
    for (const QString& link : std::exchange(linksBeforeFirstFrame_, {}))
        deliverLink(link);
    for (const QStringList& paths : std::exchange(filesBeforeFirstFrame_, {}))
        deliverFiles(paths);
    emit firstFrameShown();
}

void EngineHostWindow::openHandedOverLink(const QString& link)
{
    qCDebug(lcHost).noquote() << "[host] a later program handed over" << (link.isEmpty() ? "no link" : "a link");
    comeToFront();
    if (link.isEmpty())
        return;
    if (firstFrameShown_)
        deliverLink(link);
    else
        linksBeforeFirstFrame_.append(link);
}

void EngineHostWindow::openHandedOverFiles(const QStringList& paths)
{
    qCDebug(lcHost).noquote() << "[host] a later program handed over" << paths.size() << "file(s)";
    comeToFront();
    if (paths.isEmpty())
        return;
    if (firstFrameShown_)
        deliverFiles(paths);
    else
        filesBeforeFirstFrame_.append(paths);
}

void EngineHostWindow::buildSoundRegistryAside()
{
    if (controller_ && controller_->engine())
        controller_->engine()->plugins().mediaBackend().soundRegistry().buildAside();
}

void EngineHostWindow::comeToFront()
{
    // Before its first frame the window is not shown yet; it comes up on that frame anyway.
    if (!firstFrameShown_)
        return;
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void EngineHostWindow::deliverFiles(const QStringList& paths)
{
    if (!controller_ || !controller_->engine())
        return;
    if (auto* links = controller_->engine()->plugins().get<engine::DeepLinksPlugin>())
        emit links->filesReceived(paths);
}

void EngineHostWindow::deliverLink(const QString& link)
{
    if (!controller_ || !controller_->engine())
        return;
    if (auto* links = controller_->engine()->plugins().get<engine::DeepLinksPlugin>())
        emit links->linkReceived(link);
}

bool EngineHostWindow::event(QEvent* event)
{
    if (controller_ && controller_->engine() && controller_->engine()->plugins().offerTopLevelEvent(this, event))
        return true;
    switch (event->type()) {
    case QEvent::WindowActivate:
        if (child_)
            child_->setFocus();
        break;
    case QEvent::ApplicationFontChange:
        if (controller_)
            controller_->reloadSystemFonts();
        break;
    default: break;
    }
    return QWidget::event(event);
}

void EngineHostWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (child_)
        child_->setGeometry(rect());
}

void EngineHostWindow::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    if (!event->isAccepted())
        return;
    // The program's window only ends the loop: the app's work on quitting (writing out what it
    // holds back) runs as the loop ends, while the engine, its plugins and the app's view are still
    // up, and whatever asked for the close returns before they go. They go with this object.
    if (quitOnDestroy_) {
        QCoreApplication::exit(0);
        return;
    }
    onTeardown();
}

bool EngineHostWindow::nativeEvent(const QByteArray& eventType, void* message, qintptr* result)
{
#if defined(Q_OS_WIN)
    if (win32::isSystemThemeChange(message))
        win32::applySystemTheme(reinterpret_cast<void*>(winId()));
#endif
    return QWidget::nativeEvent(eventType, message, result);
}

}  // namespace zorva::host
