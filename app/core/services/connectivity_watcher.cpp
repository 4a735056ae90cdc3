/*
 * Turns connectivity reports into drain starts by comparing each report with the state the
 * previous one left in wasOnline_.
 */
#include "app/core/services/connectivity_watcher.h"

#include "app/core/utils/log.h"

#include <QDebug>

namespace zorva {

ConnectivityWatcher::ConnectivityWatcher(std::function<void()> startDrain, engine::ConnectivityPlugin* connectivity,
                                         QObject* parent)
    : QObject(parent), startDrain_(std::move(startDrain)), connectivity_(connectivity)
{
}

void ConnectivityWatcher::start()
{
    // On the first start the handle is empty and this does nothing.
    disconnect(subscription_);
    if (!connectivity_)
        return;
    subscription_ =
        connect(connectivity_, &engine::ConnectivityPlugin::connectivityChanged, this, &ConnectivityWatcher::handle);
}

void ConnectivityWatcher::handle(const QList<engine::ConnectionKind>& kinds)
{
    using engine::ConnectionKind;
    const bool online = kinds.contains(ConnectionKind::Wifi) || kinds.contains(ConnectionKind::Mobile)
        || kinds.contains(ConnectionKind::Ethernet);
    // Wi-Fi, none, Wi-Fi drains once, at the third report; Wi-Fi then Ethernet drains nothing,
    // since the state stays online.
    if (online && !wasOnline_) {
        qCDebug(lcConnectivity).noquote() << "[connectivity] online — triggering outbox drain";
        if (startDrain_)
            startDrain_();
    }
    wasOnline_ = online;
}

}  // namespace zorva
