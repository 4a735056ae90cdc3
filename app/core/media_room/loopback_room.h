#pragma once

#include "app/core/media_room/room.h"

#include <QHash>
#include <QJsonObject>
#include <QPointer>

#include <memory>

class QWebSocket;

namespace zorva {

class Clock;

// One room on the dev server's room hub (see LoopbackRoomClient). Requests carry an "id" that the
// hub's "ack" or "error" answers; announcements of other participants arrive unasked. A socket
// that closes while the room is up loses the room (RoomDisconnectedEvent "connection lost").
class LoopbackRoom final : public Room {
    Q_OBJECT
public:
    LoopbackRoom(RoomOptions options, Clock& clock);
    ~LoopbackRoom() override;

    QCoro::Task<> connect(const QString& url, const QString& token, const ConnectOptions& options) override;
    QCoro::Task<> disconnect() override;
    QCoro::Task<> setMicrophoneEnabled(bool enabled) override;
    QCoro::Task<> setCameraEnabled(bool enabled) override;
    QCoro::Task<> publishData(const QByteArray& data, const QStringList& destinationIdentities = {},
                              const std::optional<QString>& topic = std::nullopt) override;
    QCoro::Task<> setSubscribed(const QString& identity, const QString& trackSid, bool subscribed) override;
    // No media flows: a shown video track is drawn as a moving pattern labelled with its name.
    QImage videoFrame(const QString& identity, const QString& trackSid, QSize size, qint64 timeMs) const override;

    // The digest the hub matches rooms' keys by: lower-case hex SHA-256 of the key's UTF-8 bytes.
    static QString keyDigest(const QString& sharedKey);

private:
    struct Pending;
    QCoro::Task<QJsonObject> request(QJsonObject message, std::chrono::milliseconds limit);
    QCoro::Task<> setLocalTrackEnabled(TrackSource source, bool enabled);
    void onMessage(const QString& text);
    void onJoined(const QJsonObject& message);
    void onSocketGone();
    void failPending(const QString& reason);

    Clock& clock_;
    std::unique_ptr<QWebSocket> socket_;
    int nextRequestId_ = 1;
    QHash<int, std::shared_ptr<Pending>> pending_;
    QString closingReason_;
};

}  // namespace zorva
