#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

namespace zorva {

class AccountOwner;
class BoxStore;

// The messenger's sync cursor, under "cursor" in the open text box "messenger_sync", with the
// account it belongs to under "owner". A cursor of another account than the one signed in reads
// as none and is dropped. Failures of the box store reach the caller.
class SyncCursorStorage {
public:
    static constexpr const char* kBoxName = "messenger_sync";

    SyncCursorStorage(BoxStore& boxes, const AccountOwner& owner) : boxes_(boxes), owner_(owner) {}

    QCoro::Task<std::optional<QString>> read();
    QCoro::Task<> write(QString cursor);

private:
    BoxStore& boxes_;
    const AccountOwner& owner_;
};

}  // namespace zorva
