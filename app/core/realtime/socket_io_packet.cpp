/*
 * Turns Engine.IO and Socket.IO text frames into typed packets and builds the frames to send back.
 * Decoding goes in two layers: the outer decoder checks and strips the first digit, and the
 * remainder is the input that the handshake decoder or the Socket.IO decoder expects. Each decoder
 * returns either its result or a PacketError with a short reason, so malformed input is reported
 * as a value. The encoders write both type digits themselves and so yield complete frames. The
 * functions share no mutable state.
 */
#include "app/core/realtime/socket_io_packet.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <algorithm>

namespace zorva {

namespace {

PacketError fail(const char* reason) { return PacketError{QString::fromLatin1(reason)}; }

bool isJsonBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r');
}

// Any JSON value, scalars included. QJsonDocument takes only objects and lists at the top, so a
// scalar is wrapped in a list; an object or a list (every event, possibly megabytes) is read from
// its one UTF-8 copy without another.
std::optional<QJsonValue> parseJsonValue(QStringView text)
{
    qsizetype first = 0;
    while (first < text.size() && isJsonBlank(text.at(first)))
        ++first;
    QJsonParseError error{};
    if (first < text.size() && (text.at(first) == QLatin1Char('[') || text.at(first) == QLatin1Char('{'))) {
        const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
        if (error.error != QJsonParseError::NoError)
            return std::nullopt;
        if (doc.isArray())
            return QJsonValue(doc.array());
        return QJsonValue(doc.object());
    }
    QByteArray wrapped;
    wrapped.reserve(text.size() + 2);
    // The one-element check below depends on this wrapping: empty text becomes [] and "1,2"
    // becomes [1,2], and both are refused because the list size is not 1.
    wrapped.append('[').append(text.toUtf8()).append(']');
    const QJsonDocument doc = QJsonDocument::fromJson(wrapped, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1)
        return std::nullopt;
    return doc.array().at(0);
}

bool isDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

// A JSON number that holds a whole, non-negative value of at most 53 bits.
std::optional<qint64> wholeNumber(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double d = value.toDouble();
    // The range test has to come before the cast, since converting an out-of-range double to
    // qint64 is undefined. The round trip then rejects fractions: 1.5 casts to 1, which differs
    // from 1.5.
    if (d < 0 || d > 9007199254740992.0 || d != static_cast<double>(static_cast<qint64>(d)))
        return std::nullopt;
    return static_cast<qint64>(d);
}

}  // namespace

// If data is not a list or is empty, toArray() and at(0) fall back to an empty list and an
// undefined value, so the result is an empty string.
QString SocketIoPacket::eventName() const { return data.toArray().at(0).toString(); }

// Element 0 is the event name, so ["msg",5] gives 5. ["msg"] gives Undefined, which callers can
// tell apart from an explicit JSON null.
QJsonValue SocketIoPacket::firstArgument() const
{
    const QJsonArray args = data.toArray();
    return args.size() > 1 ? args.at(1) : QJsonValue(QJsonValue::Undefined);
}

std::variant<EngineIoPacket, PacketError> decodeEngineIoPacket(QStringView frame)
{
    if (frame.isEmpty())
        return fail("empty frame");
    const QChar type = frame.at(0);
    if (type < QLatin1Char('0') || type > QLatin1Char('6'))
        return fail("unknown Engine.IO packet type");
    // The enum takes the character code itself ('4' is 52), unlike SocketIoType below, which takes
    // the digit's value.
    return EngineIoPacket{static_cast<EngineIoType>(type.toLatin1()), frame.mid(1)};
}

std::variant<EngineIoHandshake, PacketError> decodeHandshake(QStringView data)
{
    const std::optional<QJsonValue> value = parseJsonValue(data);
    if (!value || !value->isObject())
        return fail("open packet is not a JSON object");
    const QJsonObject o = value->toObject();
    EngineIoHandshake handshake;
    if (!o.value(QLatin1String("sid")).isString() || o.value(QLatin1String("sid")).toString().isEmpty())
        return fail("open packet without sid");
    handshake.sid = o.value(QLatin1String("sid")).toString();
    const auto interval = wholeNumber(o.value(QLatin1String("pingInterval")));
    const auto timeout = wholeNumber(o.value(QLatin1String("pingTimeout")));
    // Zero is refused along with missing, negative and fractional values, so both durations are at
    // least 1 before they are capped.
    if (!interval || !timeout || *interval == 0 || *timeout == 0)
        return fail("open packet without ping interval and time-out");
    handshake.pingInterval = std::min(*interval, EngineIoHandshake::kMaxPingMs);
    handshake.pingTimeout = std::min(*timeout, EngineIoHandshake::kMaxPingMs);
    // An absent maxPayload keeps the struct's default, but one that is present must be a whole
    // number; even null fails the handshake.
    if (o.contains(QLatin1String("maxPayload"))) {
        const auto maxPayload = wholeNumber(o.value(QLatin1String("maxPayload")));
        if (!maxPayload)
            return fail("open packet with a bad maxPayload");
        handshake.maxPayload = *maxPayload;
    }
    return handshake;
}

// Reads the parts in their fixed wire order: type digit, optional namespace, optional
// acknowledgement id, optional JSON. For example, 2/chat,12["msg",1] gives an Event in /chat with
// id 12 and the list ["msg",1].
std::variant<SocketIoPacket, PacketError> decodeSocketIoPacket(QStringView data)
{
    if (data.isEmpty())
        return fail("empty Socket.IO packet");
    const QChar typeChar = data.at(0);
    if (typeChar < QLatin1Char('0') || typeChar > QLatin1Char('6'))
        return fail("unknown Socket.IO packet type");
    SocketIoPacket packet;
    packet.type = static_cast<SocketIoType>(typeChar.unicode() - '0');
    if (packet.type == SocketIoType::BinaryEvent || packet.type == SocketIoType::BinaryAck)
        return fail("binary packet refused");

    qsizetype i = 1;
    if (i < data.size() && data.at(i) == QLatin1Char('/')) {
        const qsizetype comma = data.indexOf(QLatin1Char(','), i);
        // A namespace may end the packet without a comma, as in 1/chat; then everything left is
        // the name and no id or payload is read.
        const qsizetype end = comma < 0 ? data.size() : comma;
        packet.nsp = data.mid(i, end - i).toString();
        i = comma < 0 ? data.size() : comma + 1;
    }

    // Digits here are always taken as the id, so a bare number can't be a payload: in 45 the 5
    // becomes the id and nothing remains to parse.
    const qsizetype idStart = i;
    while (i < data.size() && isDigit(data.at(i)))
        ++i;
    if (i > idStart) {
        // Fifteen digits reach at most 999999999999999, which fits qint64, so the conversion below
        // can't overflow.
        if (i - idStart > 15)
            return fail("acknowledgement id too long");
        packet.ackId = data.mid(idStart, i - idStart).toLongLong();
    }

    if (i < data.size()) {
        const std::optional<QJsonValue> value = parseJsonValue(data.mid(i));
        if (!value)
            return fail("payload is not JSON");
        packet.data = *value;
    }

    // The syntax is valid by now; this checks what each type requires. A Disconnect payload is
    // accepted whatever its shape, though it must already have parsed as JSON.
    switch (packet.type) {
    case SocketIoType::Connect:
        if (!packet.data.isObject() || !packet.data.toObject().value(QLatin1String("sid")).isString())
            return fail("namespace connect without sid");
        break;
    case SocketIoType::Disconnect: break;
    case SocketIoType::Event: {
        const QJsonArray args = packet.data.toArray();
        if (!packet.data.isArray() || args.isEmpty())
            return fail("event payload is not a non-empty list");
        // Guarantees that eventName() on a decoded event returns the text that was sent, not the
        // fallback for a non-string.
        if (!args.at(0).isString())
            return fail("event name is not text");
        break;
    }
    case SocketIoType::Ack:
        if (!packet.ackId || !packet.data.isArray())
            return fail("acknowledgement without id or list");
        break;
    case SocketIoType::ConnectError:
        if (packet.data.isUndefined())
            return fail("connect error without payload");
        break;
    case SocketIoType::BinaryEvent:
    // Both binary types were refused before the payload was parsed, so control doesn't arrive
    // here.
    case SocketIoType::BinaryAck: break;
    }
    return packet;
}

QString encodeNamespaceConnect(const QString& nsp, const QByteArray& authJson)
{
    // The 4 is the Engine.IO message type and the 0 is the Socket.IO connect type. The root
    // namespace is left out, so "/" gives 40{...} while "/chat" gives 40/chat,{...}.
    QString out = QStringLiteral("40");
    if (nsp != QLatin1String("/"))
        out += nsp + QLatin1Char(',');
    // Inserted unchanged, so it must already be serialised JSON; empty bytes add nothing.
    out += QString::fromUtf8(authJson);
    return out;
}

QString encodeNamespaceDisconnect(const QString& nsp)
{
    return nsp == QLatin1String("/") ? QStringLiteral("41") : QStringLiteral("41") + nsp + QLatin1Char(',');
}

// Builds an event without an acknowledgement id: "/chat", "msg" and {"a":1} give
// 42/chat,["msg",{"a":1}]. The argument is copied in as it is, so it must be valid JSON, and a
// top-level comma in it would add another argument.
QString encodeEvent(const QString& nsp, const QString& event, const QByteArray& argumentJson)
{
    QString out = QStringLiteral("42");
    if (nsp != QLatin1String("/"))
        out += nsp + QLatin1Char(',');
    out += QLatin1Char('[');
    // Lets the JSON writer quote and escape the name by serialising a one-element list, then cuts
    // off its brackets: ["msg"] becomes "msg" with its quotes kept.
    out += QString::fromUtf8(QJsonDocument(QJsonArray{event}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
    if (!argumentJson.isEmpty()) {
        out += QLatin1Char(',');
        out += QString::fromUtf8(argumentJson);
    }
    out += QLatin1Char(']');
    return out;
}

// Counts the text's UTF-8 bytes only, without any transport framing. One character from each size
// class, such as a, é, € and an emoji, adds up to 1 + 2 + 3 + 4 = 10.
qint64 frameWireSize(QStringView frame)
{
    // UTF-16 to UTF-8 without building the bytes: a unit below U+0080 is one byte, below U+0800
    // two, a surrogate pair four, any other unit (a lone surrogate becomes U+FFFD) three.
    qint64 bytes = 0;
    for (qsizetype i = 0; i < frame.size(); ++i) {
        const char16_t u = frame.at(i).unicode();
        if (u < 0x80) {
            bytes += 1;
        } else if (u < 0x800) {
            bytes += 2;
        } else if (QChar::isHighSurrogate(u) && i + 1 < frame.size()
                   && QChar::isLowSurrogate(frame.at(i + 1).unicode())) {
            bytes += 4;
            // Skips the low half of the pair, which would otherwise be counted again as a lone
            // surrogate, making 7 bytes instead of 4.
            ++i;
        } else {
            bytes += 3;
        }
    }
    return bytes;
}

}  // namespace zorva
