#pragma once

#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QPushButton;

namespace zorva {

class Clock;
class ClockTimer;

// The app bar's round phone button: a tap starts a call, a long press offers the transports.
class ChatCallButton : public QWidget {
    Q_OBJECT
public:
    ChatCallButton(Clock& clock, std::function<void()> onTap, std::function<void()> onLongPress,
                   QWidget* parent = nullptr);
    ~ChatCallButton() override;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void retranslate();

    Clock& clock_;
    std::function<void()> onTap_;
    std::function<void()> onLongPress_;
    std::unique_ptr<ClockTimer> longPress_;
    bool pressed_ = false;
    bool longPressed_ = false;
    bool hovered_ = false;
};

// The green bar of a group call running in the conversation, with its Join button.
class ActiveCallBanner : public QWidget {
    Q_OBJECT
public:
    ActiveCallBanner(std::function<void()> onJoin, QWidget* parent = nullptr);

    QPushButton* joinButton() const { return join_; }
    QString text() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void retranslate();
    QLabel* text_;
    QPushButton* join_;
};

}  // namespace zorva
