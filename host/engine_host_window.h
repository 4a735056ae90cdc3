#pragma once

#include "engine/engine_project.h"
#include "engine/view_controller.h"

#include <QPoint>
#include <QSize>
#include <QWidget>

#include <memory>

namespace zorva::host {

// The program's main window: hosts the engine's view, registers the plugins once the engine
// exists, and stays hidden until the engine has drawn its first frame.
class EngineHostWindow : public QWidget {
    Q_OBJECT
public:
    EngineHostWindow(engine::EngineProject project, QString programDirectory);
    ~EngineHostWindow() override;

    // Creates the window at `origin` with `size` (logical pixels) and starts the engine.
    // False when the engine or its view cannot be created; the reason is in errorString().
    bool openWindow(const QString& title, QPoint origin, QSize size);

    void setQuitOnDestroy(bool quit) { setAttribute(Qt::WA_QuitOnClose, quit); }
    engine::ViewController* viewController() const { return controller_.get(); }
    const QString& errorString() const { return error_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    bool onCreate();
    void showOnFirstFrame();

    engine::EngineProject project_;
    QString programDirectory_;
    std::unique_ptr<engine::ViewController> controller_;
    QString error_;
};

}  // namespace zorva::host
