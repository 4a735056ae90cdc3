#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace zorva {

class CallStateService;

// The strip above every signed-in screen while a call goes on without its screen (left by its back
// arrow): "Call in progress", the callee when known, and the way back into the call. It follows
// the call lines: it shows while a line exists and goes with the last one. A click anywhere on it
// asks `open` to show the call screen again, which takes the active line as it is. UI thread only.
class ReturnToCallBanner : public QWidget {
    Q_OBJECT
public:
    ReturnToCallBanner(CallStateService& calls, std::function<void()> open, QWidget* parent = nullptr);

    // The callee's name it shows (empty without one).
    QString calleeText() const;

protected:
    void changeEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    CallStateService& calls_;
    std::function<void()> open_;
    QLabel* status_;
    QLabel* separator_;
    QLabel* callee_;
    QPushButton* back_;
};

}  // namespace zorva
