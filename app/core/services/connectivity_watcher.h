#pragma once

#include "engine/plugins/connectivity/connectivity_plugin.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <functional>

namespace zorva {

// Starts the offline outbox's drain each time the machine comes back online, so queued writes go
// out without waiting for the next start. Online means Wi-Fi, mobile or Ethernet is up; a VPN,
// Bluetooth or another kind alone counts as offline. No delay, no debouncing: every flip from
// offline to online drains once. Starts as online, so the first online report drains nothing.
class ConnectivityWatcher : public QObject {
    Q_OBJECT
public:
    // `startDrain` starts the drain and returns at once (the drain itself runs one at a time).
    ConnectivityWatcher(std::function<void()> startDrain, engine::ConnectivityPlugin* connectivity,
                        QObject* parent = nullptr);

    // Begins watching; again replaces the earlier subscription. Without a plugin it does nothing.
    void start();
    void handle(const QList<engine::ConnectionKind>& kinds);

    bool wasOnline() const { return wasOnline_; }

private:
    std::function<void()> startDrain_;
    QPointer<engine::ConnectivityPlugin> connectivity_;
    QMetaObject::Connection subscription_;
    bool wasOnline_ = true;
};

}  // namespace zorva
