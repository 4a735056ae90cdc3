/*
 * Holds a 32-byte key and turns it to and from hexadecimal text. fromHex ends in the constructor
 * that checks the size, so both ways in refuse a wrong length. The shorter text forms are cut from
 * toHex and so agree on their leading digits.
 */
#include "app/features/mesh/domain/peer_id.h"

#include "app/features/mesh/domain/mesh_errors.h"

#include <cstdint>
#include <string>

namespace zorva {

namespace {

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

}  // namespace

PeerId::PeerId() : bytes_(kSize, '\0') {}

PeerId::PeerId(QByteArrayView bytes)
{
    if (bytes.size() != kSize)
        throw MeshArgumentError("PeerId requires 32 bytes, got " + std::to_string(bytes.size()));
    bytes_ = bytes.toByteArray();
}

PeerId PeerId::fromHex(QStringView hex)
{
    if (hex.size() != 2 * kSize)
        throw MeshArgumentError("PeerId hex must be 64 chars, got " + std::to_string(hex.size()));
    QByteArray bytes(kSize, '\0');
    for (qsizetype i = 0; i < kSize; ++i) {
        const int high = hexDigit(hex[2 * i]);
        const int low = hexDigit(hex[2 * i + 1]);
        // hexDigit gives -1 for a character that is no digit; the offset counts characters, so i =
        // 3 is reported as 6.
        if (high < 0 || low < 0)
            throw MeshFormatError("PeerId hex has a non-hexadecimal pair at offset " + std::to_string(2 * i));
        // The pair "ab" gives 10 * 16 + 11 = 171.
        bytes[i] = char(high * 16 + low);
    }
    return PeerId(bytes);
}

QString PeerId::toHex() const { return QString::fromLatin1(bytes_.toHex()); }

QString PeerId::shortPrefix() const { return toHex().left(16); }

QString PeerId::logPrefix() const { return toHex().left(12); }

QString PeerId::toString() const { return QStringLiteral("PeerId(") + shortPrefix() + QStringLiteral("...)"); }

int PeerId::hashCode() const
{
    // Widened so the multiplication cannot overflow before the mask.
    std::int64_t h = 0;
    // The cast counts byte 0xff as 255 even where char is signed; the mask keeps the result a
    // non-negative int.
    for (const char b : bytes_)
        h = (h * 31 + uchar(b)) & 0x7fffffff;
    return int(h);
}

}  // namespace zorva
