#pragma once

#include "engine/engine.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace zorva::engine {

// Owns an engine and the view the app draws into. Destroying the controller shuts the engine down.
// A "frame" is drawn when the view has been laid out and rendered; next-frame callbacks run once,
// right after that, even while the window that will hold the view is still hidden.
class ViewController : public QObject {
    Q_OBJECT
public:
    ViewController(int width, int height, const EngineProject& project, const QString& programDirectory);
    ~ViewController() override;

    Engine* engine() const { return engine_.get(); }
    QWidget* view() const { return view_; }
    const QString& errorString() const { return error_; }

    void setNextFrameCallback(std::function<void()> callback);
    void forceRedraw();
    // While deferred, no frame is drawn and next-frame callbacks wait.
    void deferFrames();
    void allowFrames();
    // The set of installed fonts changed: lay the view out and draw it again.
    void reloadSystemFonts();

    int framesDrawn() const { return frames_; }

private:
    void drawFrame();

    std::unique_ptr<Engine> engine_;
    QPointer<QWidget> view_;
    std::vector<std::function<void()>> nextFrame_;
    QString error_;
    bool framePending_ = false;
    int frames_ = 0;
    int deferred_ = 0;
};

}  // namespace zorva::engine
