#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringView>

#include <optional>
#include <variant>

namespace zorva {

// The two layers of the wire format of a Socket.IO 5 connection over an Engine.IO 4 WebSocket:
// every text frame is one Engine.IO packet (a type digit, then data); a "message" packet carries
// one Socket.IO packet. Decoding never throws: anything a server sends either gives a packet or a
// short reason that names the fault, never the packet's content (it may carry a token or a
// message body).

enum class EngineIoType : char {
    Open = '0',
    Close = '1',
    Ping = '2',
    Pong = '3',
    Message = '4',
    Upgrade = '5',
    Noop = '6',
};

// `data` is a view into the decoded frame (a frame may be megabytes; it is not copied): it lives
// as long as the frame's text.
struct EngineIoPacket {
    EngineIoType type = EngineIoType::Noop;
    QStringView data;
};

// What the Engine.IO "open" packet fixes for the connection, in milliseconds and bytes.
struct EngineIoHandshake {
    // The largest frame, in UTF-8 bytes, a server takes when its open packet names none; a larger
    // frame makes it close the connection.
    static constexpr qint64 kDefaultMaxPayload = 1000000;
    // Ping values are clamped to this so that interval plus time-out still fits a timer's int
    // milliseconds: a server announcing 2^31 ms or more gets a watchdog of about 24 days, not none.
    static constexpr qint64 kMaxPingMs = 0x3fffffff;

    QString sid;
    qint64 pingInterval = 0;
    qint64 pingTimeout = 0;
    qint64 maxPayload = kDefaultMaxPayload;
};

enum class SocketIoType : int {
    Connect = 0,
    Disconnect = 1,
    Event = 2,
    Ack = 3,
    ConnectError = 4,
    BinaryEvent = 5,
    BinaryAck = 6,
};

struct SocketIoPacket {
    SocketIoType type = SocketIoType::Event;
    QString nsp = QStringLiteral("/");
    std::optional<qint64> ackId;
    QJsonValue data = QJsonValue::Undefined;  // Undefined when the packet carries none

    // For events: the name and the first argument (Undefined when the event has none).
    QString eventName() const;
    QJsonValue firstArgument() const;
};

// A decoding failure: the reason is fit for a log line.
struct PacketError {
    QString reason;
};

std::variant<EngineIoPacket, PacketError> decodeEngineIoPacket(QStringView frame);

// The open packet's data: a JSON object with a text "sid" and numeric "pingInterval" and
// "pingTimeout" (clamped to kMaxPingMs); "maxPayload" is optional (kDefaultMaxPayload without it).
std::variant<EngineIoHandshake, PacketError> decodeHandshake(QStringView data);

// Checks the shape of each packet type as well as its syntax: an event must be a list whose first
// element is a text; a connect answer an object with a text "sid"; binary packets are refused
// (this client does not reassemble attachments).
std::variant<SocketIoPacket, PacketError> decodeSocketIoPacket(QStringView data);

// The text frames this client sends, Engine.IO "message" prefix included. `namespaceConnect` carries the auth object as
// JSON text (empty: none); `event` takes the name and its one argument already written as JSON text, so that the caller
// decides the key order.
QString encodeNamespaceConnect(const QString& nsp, const QByteArray& authJson);
QString encodeNamespaceDisconnect(const QString& nsp);
QString encodeEvent(const QString& nsp, const QString& event, const QByteArray& argumentJson);

// The size a text frame has on the wire (its UTF-8 bytes), as a server compares it with maxPayload.
qint64 frameWireSize(QStringView frame);

}  // namespace zorva
