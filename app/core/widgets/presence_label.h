#pragma once

#include "app/core/utils/presence_format.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

namespace zorva {

class Clock;
class ClockTimer;

// Another user's presence as one line ("online", "last seen 5 minutes ago", ...), cut with an
// ellipsis. Shows nothing until the first answer; fetches when shown and every 30 s while shown.
// A failed fetch is ignored and the last text stays. The line's font and colour are the caller's.
class PresenceLabel : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kRefreshEvery{30000};
    using Fetch = std::function<QCoro::Task<LastSeenInput>(QString userId)>;

    PresenceLabel(QString userId, Fetch fetch, Clock& clock, QWidget* parent = nullptr);
    ~PresenceLabel() override;

    QString text() const { return text_; }
    const QString& userId() const { return userId_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void textChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QCoro::Task<> refresh();
    void render();

    QString userId_;
    Fetch fetch_;
    Clock& clock_;
    std::unique_ptr<ClockTimer> timer_;
    std::optional<LastSeenInput> presence_;
    QString text_;
    bool fetching_ = false;
};

}  // namespace zorva
