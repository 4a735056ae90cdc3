#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

namespace zorva {

class SecureStorage;

// Keeps the raw text of the pending OAuth consent request under "oauth_pending_v1" in the secure
// store. It neither parses nor checks the text; its owner does.
class SecureStorageOAuthPending {
public:
    static constexpr const char* kKey = "oauth_pending_v1";

    explicit SecureStorageOAuthPending(SecureStorage& store) : store_(store) {}

    QCoro::Task<std::optional<QString>> read();
    QCoro::Task<> write(QString text);
    QCoro::Task<> clear();

private:
    SecureStorage& store_;
};

}  // namespace zorva
