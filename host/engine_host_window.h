#pragma once

#include "engine/engine_project.h"
#include "engine/view_controller.h"

#include <QElapsedTimer>
#include <QPoint>
#include <QSize>
#include <QStringList>
#include <QWidget>

#include <memory>

namespace zorva::host {

// The program's main window. Opening it starts the engine with the app library, registers the
// plugins, adopts the engine's view as the child that fills the window, and keeps the window hidden
// until the engine has drawn its first frame; it then shows it in the normal state whatever state
// was asked for. Top-level events go to the engine's plugins first. Closing it tears the engine
// down at once, or, when quit-on-destroy is set, ends the event loop and leaves the engine to go
// with the window object, after the application's quit work.
class EngineHostWindow : public QWidget {
    Q_OBJECT
public:
    // `startedAt`, when valid, is the program's start; the first-frame log line counts from it.
    EngineHostWindow(engine::EngineProject project, QString programDirectory, QElapsedTimer startedAt = {});
    ~EngineHostWindow() override;

    // Creates the window (title, origin and size in logical pixels) and starts the engine. Opening
    // again first tears down what the earlier opening made. False when the engine or its view cannot
    // be created; the reason is in errorString().
    bool openWindow(const QString& title, QPoint origin, QSize size);

    void setQuitOnDestroy(bool quit) { quitOnDestroy_ = quit; }
    bool quitOnDestroy() const { return quitOnDestroy_; }
    engine::ViewController* viewController() const { return controller_.get(); }
    const QString& errorString() const { return error_; }

    // A link (or none) handed over by a later program: the window comes to the front (once it has
    // been shown) and the app receives the link as any link opened while it runs.
    void openHandedOverLink(const QString& link);
    // Files handed over by a later program: the window comes to the front and the app receives
    // them as files opened while it runs.
    void openHandedOverFiles(const QStringList& paths);
    // Has the media framework's plug-in registry built aside when it is missing or stale, so that
    // the first voice note does not hold the UI while it is built.
    void buildSoundRegistryAside();

signals:
    // The window has just been shown with the engine's first frame.
    void firstFrameShown();

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool nativeEvent(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    bool onCreate();
    void onTeardown();
    void adoptChildView(QWidget* view);
    void showOnFirstFrame();
    void deliverLink(const QString& link);
    void deliverFiles(const QStringList& paths);
    void comeToFront();

    engine::EngineProject project_;
    QString programDirectory_;
    QElapsedTimer startedAt_;
    std::unique_ptr<engine::ViewController> controller_;
    QWidget* child_ = nullptr;
    QString error_;
    bool quitOnDestroy_ = false;
    bool firstFrameShown_ = false;
    QStringList linksBeforeFirstFrame_;
    QList<QStringList> filesBeforeFirstFrame_;
};

}  // namespace zorva::host
