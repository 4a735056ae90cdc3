#pragma once

#include <QString>

#include <optional>

namespace zorva {

class BoxStore;

// One text value in an open text box together with the account it belongs to (the entry
// "owner"). A value whose owner is another account is removed on reading and reads as none; with
// no account it reads as none and stays. A value written without an owner (by an earlier version)
// belongs to whoever reads it.
class OwnedValue {
public:
    OwnedValue(BoxStore& boxes, const char* boxName, const char* key);

    std::optional<QString> read(const std::optional<QString>& account) const;
    void write(const QString& value, const std::optional<QString>& account) const;

private:
    BoxStore& boxes_;
    QString box_;
    QString key_;
};

}  // namespace zorva
