#pragma once

#include <QString>

#include <stdexcept>

namespace zorva {

// An operation that this system does not support.
class UnsupportedError : public std::runtime_error {
public:
    explicit UnsupportedError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

struct FirebaseOptions {
    QString apiKey;
    QString appId;
    QString projectId;
};

// The push service's options for the running system. The desktop has none.
struct DefaultFirebaseOptions {
    // Throws UnsupportedError("DefaultFirebaseOptions are not supported for this platform.").
    static FirebaseOptions currentPlatform();
};

}  // namespace zorva
