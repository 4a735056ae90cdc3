/*
 * Reads device certificates from server JSON and writes them out in a storage form and a signing
 * form. listFromServerBody hands each array element to fromServerElement, which parses the
 * certificate text nested inside it as a string and joins it with the signature that stands beside
 * it. A bad part throws MeshFormatError, so a partial list is never returned. The signing text is
 * rebuilt from the fields, not kept from the server, so spacing and member order in the received
 * text do not affect a later check.
 */
#include "app/features/mesh/domain/device_cert.h"

#include "app/features/mesh/domain/mesh_errors.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <cmath>

namespace zorva {

namespace {

// Past 2^53 a JSON number no longer names one integer.
constexpr double kMaxExactInteger = 9007199254740992.0;

void appendQuoted(QString& out, const QString& text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    out += QLatin1Char('"');
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        switch (u) {
        case u'"': out += QLatin1String("\\\""); break;
        case u'\\': out += QLatin1String("\\\\"); break;
        case u'\b': out += QLatin1String("\\b"); break;
        case u'\f': out += QLatin1String("\\f"); break;
        case u'\n': out += QLatin1String("\\n"); break;
        case u'\r': out += QLatin1String("\\r"); break;
        case u'\t': out += QLatin1String("\\t"); break;
        default:
            if (u < 0x20) {
                out += QLatin1String("\\u00");
                out += QLatin1Char(kHex[u >> 4]);
                out += QLatin1Char(kHex[u & 0xf]);
            } else {
                // A character beyond the basic plane comes as two surrogate units; copying both in
                // turn keeps the pair whole for toUtf8.
                out += c;
            }
        }
    }
    out += QLatin1Char('"');
}

// Being noreturn, it lets callers use the value straight after their check, with no branch for
// failure.
[[noreturn]] void wrongField(const char* key)
{
    throw MeshFormatError(std::string("DeviceCert: missing or wrong-typed field ") + key);
}

QString requiredString(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isString())
        wrongField(key);
    return value.toString();
}

std::int64_t requiredInteger(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isDouble())
        wrongField(key);
    const double number = value.toDouble();
    // The range is tested before the cast below, since converting a double that does not fit in 64
    // bits is undefined behavior. 1.5 fails on trunc, 1e300 on the limit, and 2^53 itself still
    // passes.
    if (!std::isfinite(number) || std::trunc(number) != number || std::fabs(number) > kMaxExactInteger)
        wrongField(key);
    return std::int64_t(number);
}

}  // namespace

// This order differs from the signing order, so this text cannot stand in for
// toCanonicalJsonWithoutSignature when signing or checking.
OrderedJson DeviceCert::toJson() const
{
    OrderedJson json = OrderedJson::object();
    json.set(QStringLiteral("devicePk"), devicePk).set(QStringLiteral("userId"), userId);
    if (userPk)
        json.set(QStringLiteral("userPk"), *userPk);
    json.set(QStringLiteral("algorithm"), algorithm)
        .set(QStringLiteral("validUntilEpochMs"), validUntilEpochMs)
        .set(QStringLiteral("signature"), signature);
    return json;
}

QString DeviceCert::toCanonicalJsonWithoutSignature() const
{
    // Written by hand rather than by a JSON library: the bytes are what the signature covers, so the
    // member order and the escaping must never drift with a library's defaults.
    QString out;
    out.reserve(256);
    out += QLatin1String("{\"algorithm\":");
    appendQuoted(out, algorithm);
    out += QLatin1String(",\"devicePk\":");
    appendQuoted(out, devicePk);
    out += QLatin1String(",\"userId\":");
    appendQuoted(out, userId);
    if (userPk) {
        out += QLatin1String(",\"userPk\":");
        appendQuoted(out, *userPk);
    }
    out += QLatin1String(",\"validUntilEpochMs\":");
    out += QString::number(validUntilEpochMs);
    out += QLatin1Char('}');
    return out;
}

DeviceCert DeviceCert::fromServerElement(const QJsonValue& element)
{
    if (!element.isObject())
        throw MeshFormatError("DeviceCert: element is not an object");
    const QJsonObject outer = element.toObject();
    const QString certificateText = requiredString(outer, "certificate");
    const QString signature = requiredString(outer, "signature");

    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(certificateText.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw MeshFormatError("DeviceCert: certificate is not a JSON object");
    const QJsonObject inner = document.object();

    DeviceCert cert;
    cert.devicePk = requiredString(inner, "devicePk");
    cert.userId = requiredString(inner, "userId");
    const QJsonValue userPk = inner.value(QLatin1String("userPk"));
    if (userPk.isString())
        cert.userPk = userPk.toString();
    else if (!userPk.isUndefined() && !userPk.isNull())
        wrongField("userPk");
    cert.algorithm = requiredString(inner, "algorithm");
    cert.validUntilEpochMs = requiredInteger(inner, "validUntilEpochMs");
    cert.signature = signature;
    return cert;
}

std::vector<DeviceCert> DeviceCert::listFromServerBody(const QJsonValue& body)
{
    // Tested ahead of isArray so that a missing body gets its own message rather than "not a
    // list".
    if (body.isNull() || body.isUndefined())
        throw MeshFormatError("DeviceCert: the answer has no body");
    if (!body.isArray())
        throw MeshFormatError("DeviceCert: the answer is not a list");
    const QJsonArray elements = body.toArray();
    std::vector<DeviceCert> certs;
    certs.reserve(std::size_t(elements.size()));
    for (const QJsonValue& element : elements)
        certs.push_back(fromServerElement(element));
    return certs;
}

}  // namespace zorva
