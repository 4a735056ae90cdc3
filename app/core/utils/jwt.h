#pragma once

#include <QString>

#include <optional>

namespace zorva {

// The "sub" claim of a JWT ("header.payload.signature", the payload base64url with or without
// padding), read without checking the signature: the server checks tokens; the app only uses the
// claim to name the owner of local data. None for anything that is not such a token or whose
// "sub" is not a non-empty text.
std::optional<QString> jwtSubject(const QString& token);

}  // namespace zorva
