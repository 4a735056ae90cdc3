#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

namespace zorva {

class AccountOwner;
class BoxStore;

// The id of the user's saved-messages conversation, under "id" in the open text box
// "saved_conv_id", with its account under "owner"; an id of another account reads as none and is
// dropped. A failure is logged and goes no further: a failed read answers none.
class SavedConversationIdCache {
public:
    static constexpr const char* kBoxName = "saved_conv_id";

    SavedConversationIdCache(BoxStore& boxes, const AccountOwner& owner) : boxes_(boxes), owner_(owner) {}

    QCoro::Task<std::optional<QString>> read();
    QCoro::Task<> write(QString id);

private:
    BoxStore& boxes_;
    const AccountOwner& owner_;
};

}  // namespace zorva
