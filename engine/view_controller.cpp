#include "engine/view_controller.h"

#include <QImage>
#include <QLayout>
#include <QTimer>

namespace zorva::engine {

ViewController::ViewController(int width, int height, const EngineProject& project, const QString& programDirectory)
{
    engine_ = Engine::create(project, programDirectory, &error_);
    if (!engine_)
        return;
    view_ = new QWidget();
    view_->setObjectName(QStringLiteral("engineView"));
    view_->resize(width, height);
    engine_->plugins().setView(view_);
    AppContext frames;
    frames.addNextFrameCallback = [this](std::function<void()> callback) { setNextFrameCallback(std::move(callback)); };
    frames.deferFirstFrame = [this] { deferFrames(); };
    frames.allowFirstFrame = [this] { allowFrames(); };
    engine_->run(view_, frames);
}

ViewController::~ViewController()
{
    // The view goes first: app widgets inside it may still reach the engine's plugins.
    delete view_.data();
    engine_.reset();
}

void ViewController::setNextFrameCallback(std::function<void()> callback)
{
    nextFrame_.push_back(std::move(callback));
    forceRedraw();
}

void ViewController::forceRedraw()
{
    if (!view_ || framePending_)
        return;
    framePending_ = true;
    // Wait for the app's entry point, which runs on the next turn, to have built its widgets.
    QTimer::singleShot(0, this, [this] { QTimer::singleShot(0, this, [this] { drawFrame(); }); });
}

void ViewController::deferFrames() { ++deferred_; }

void ViewController::allowFrames()
{
    if (deferred_ == 0)
        return;
    if (--deferred_ == 0)
        forceRedraw();
}

void ViewController::reloadSystemFonts()
{
    if (!view_)
        return;
    view_->updateGeometry();
    view_->update();
}

void ViewController::drawFrame()
{
    framePending_ = false;
    if (!view_ || deferred_ > 0)
        return;
    if (view_->layout())
        view_->layout()->activate();
    if (view_->isVisible()) {
        view_->repaint();
    } else {
        // A hidden window paints nothing; render the first frame off-screen instead.
        QImage frame(view_->size().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
        view_->render(&frame);
    }
    ++frames_;
    auto callbacks = std::move(nextFrame_);
    nextFrame_.clear();
    for (auto& callback : callbacks)
        callback();
    // The plugins' deferred work waits for the turn after the frame, so the window shows first.
    if (frames_ == 1)
        QTimer::singleShot(0, this, [this] {
            if (engine_)
                engine_->plugins().firstFrameDrawn();
        });
}

}  // namespace zorva::engine
