#pragma once

#include "app/features/call_history/domain/group_call.h"

#include <QCoroTask>
#include <QList>
#include <QWidget>

#include <chrono>
#include <memory>

namespace zorva {

class Clock;
class ClockTimer;
class GroupCallRepository;

// The strip at the top of the call history that tells of a group call concerning the user: its
// host and how many users it invites; a tap goes to the call's page. It asks the server at once,
// every 30 s on the clock and whenever the application becomes active again; a refresh that fails
// leaves what it shows. With no call it takes no space. Refreshes stop when it is destroyed.
class ActiveGroupCallBanner : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds kRefreshPeriod{30};

    ActiveGroupCallBanner(GroupCallRepository& repository, Clock& clock, QWidget* parent = nullptr);
    ~ActiveGroupCallBanner() override;

    const QList<GroupCall>& calls() const { return calls_; }
    // The second line, as shown: "Group: <host>" and " + <invitations>" when there are any.
    QString summaryText() const;
    QString titleText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    // A refresh finished and replaced the calls.
    void refreshed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    QCoro::Task<> runRefresh();
    void setCalls(QList<GroupCall> calls);

    GroupCallRepository& repository_;
    QList<GroupCall> calls_;
    std::unique_ptr<ClockTimer> timer_;
};

}  // namespace zorva
