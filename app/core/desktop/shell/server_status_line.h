#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>

class QLabel;

namespace zorva {

class Clock;
class ClockTimer;
class ServerReachability;

// The line under the title bar that says the server cannot be reached, for as long as that lasts,
// and then that it answers again, for a few seconds. Hidden while all is well, so it takes no room.
class ServerStatusLine : public QWidget {
    Q_OBJECT
public:
    enum class Shown { Nothing, Unreachable, BackAgain };

    ServerStatusLine(ServerReachability& reachability, Clock& clock, QWidget* parent = nullptr);
    ~ServerStatusLine() override;

    Shown shown() const { return shown_; }
    QString text() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void follow(bool reachable);
    void present(Shown what);
    void retranslate();

    Clock& clock_;
    QLabel* label_;
    Shown shown_ = Shown::Nothing;
    std::unique_ptr<ClockTimer> hideTimer_;
};

}  // namespace zorva
