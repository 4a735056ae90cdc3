#pragma once

#include <QJsonObject>
#include <QObject>

namespace zorva {

// Everything the contact-requests holder hears, through one object: the composition root connects
// its signals to their sources (the realtime contact events and the messenger's holder), so
// pointing the holder at another source changes that one place.
class ContactRequestsFeed : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    // Someone asked to become our contact: the request as the server sent it.
    void requestReceived(const QJsonObject& request);
    // Someone accepted one of our requests.
    void requestAccepted(const QJsonObject& payload);
    // The messenger connected: the requests are read afresh.
    void connected();
    // Another account's session starts: nothing of the previous one stays.
    void sessionReset();
};

}  // namespace zorva
