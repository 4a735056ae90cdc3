#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace zorva {

class Clock;
class ClockTimer;

// The digits typed on a PIN screen. A digit is taken while fewer than four are held; the fourth
// schedules `onComplete` 200 ms later on the clock, which then works on the digits held at that
// moment. Backspace removes the last digit. Every change of the digits emits `changed`, and every
// taken digit or deletion `edited` (the screens clear their error text on it).
class PinInput : public QObject {
    Q_OBJECT
public:
    PinInput(Clock& clock, std::function<void()> onComplete, QObject* parent = nullptr);
    ~PinInput() override;

    QString digits() const { return digits_; }
    bool isFull() const;
    void addDigit(const QString& digit);
    void removeLast();
    void clear();

signals:
    void changed();
    void edited();

private:
    Clock& clock_;
    std::function<void()> onComplete_;
    QString digits_;
    std::unique_ptr<ClockTimer> completion_;
};

}  // namespace zorva
