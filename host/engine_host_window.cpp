#include "host/engine_host_window.h"

#include "engine/plugins/plugin_registrant.h"

#include <QEvent>
#include <QFontDatabase>
#include <QResizeEvent>

namespace zorva::host {

EngineHostWindow::EngineHostWindow(engine::EngineProject project, QString programDirectory)
    : project_(std::move(project)), programDirectory_(std::move(programDirectory))
{
    setAttribute(Qt::WA_QuitOnClose, false);
}

EngineHostWindow::~EngineHostWindow()
{
    controller_.reset();
}

bool EngineHostWindow::openWindow(const QString& title, QPoint origin, QSize size)
{
    controller_.reset();
    setWindowTitle(title);
    // Qt already works in logical pixels and scales them for the screen's DPI.
    move(origin);
    resize(size);
    return onCreate();
}

bool EngineHostWindow::onCreate()
{
    auto controller = std::make_unique<engine::ViewController>(width(), height(), project_, programDirectory_);
    if (!controller->engine() || !controller->view()) {
        error_ = controller->errorString();
        controller_ = std::move(controller);
        return false;
    }
    controller_ = std::move(controller);
    engine::registerAllPlugins(controller_->engine()->plugins());
    QWidget* view = controller_->view();
    view->setParent(this);
    view->setGeometry(rect());
    view->setFocus();
    controller_->setNextFrameCallback([this] { showOnFirstFrame(); });
    controller_->forceRedraw();
    return true;
}

void EngineHostWindow::showOnFirstFrame()
{
    setWindowState(windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
    showNormal();
}

void EngineHostWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (controller_ && controller_->view())
        controller_->view()->setGeometry(rect());
}

bool EngineHostWindow::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::WindowActivate:
        if (controller_ && controller_->view())
            controller_->view()->setFocus();
        break;
    case QEvent::ApplicationFontChange:
        if (controller_ && controller_->view())
            controller_->view()->update();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

}  // namespace zorva::host
