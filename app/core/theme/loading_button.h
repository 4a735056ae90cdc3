#pragma once

#include <QAbstractButton>
#include <QPointer>

#include <functional>

namespace zorva {

class ShadowUnderlay;
class ShownAnimation;

// The main action button of a screen, with a busy state. It is enabled only while it is not busy
// and has a press handler: then it is filled with the primary gradient and casts a primary glow;
// otherwise it is filled with primary at 0.3, casts nothing and ignores presses. While busy it
// shows a white spinner instead of the label. Full available width; its height and corner radius
// are the theme's button height and radius, its other numbers ButtonMetrics.
class LoadingButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit LoadingButton(const QString& label, QWidget* parent = nullptr);
    ~LoadingButton() override;

    void setBusy(bool busy);
    bool isBusy() const { return busy_; }
    // The press handler; an empty one leaves the button disabled.
    void setPressHandler(std::function<void()> handler);
    bool hasPressHandler() const { return bool(handler_); }
    // Not busy and a handler is set.
    bool isActive() const { return !busy_ && handler_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    bool busy_ = false;
    std::function<void()> handler_;
    QPointer<ShadowUnderlay> shadow_;
    ShownAnimation* spinner_;
};

}  // namespace zorva
