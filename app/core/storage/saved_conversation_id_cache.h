#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

namespace zorva {

// The id of the user's saved-messages conversation, under "id" in the open text box
// "saved_conv_id", with its account under "owner"; an id of another account reads as none and is
// dropped. Every failure is swallowed: a failed read answers none.
class SavedConversationIdCache {
public:
    static constexpr const char* kBoxName = "saved_conv_id";

    QCoro::Task<std::optional<QString>> read();
    QCoro::Task<> write(QString id);
};

}  // namespace zorva
