#include "app/core/storage/owned_value.h"

#include "app/core/storage/box/box_store.h"

namespace zorva {

namespace {
const QString kOwner = QStringLiteral("owner");
}

OwnedValue::OwnedValue(BoxStore& boxes, const char* boxName, const char* key)
    : boxes_(boxes), box_(QString::fromLatin1(boxName)), key_(QString::fromLatin1(key))
{
}

std::optional<QString> OwnedValue::read(const std::optional<QString>& account) const
{
    Box& box = boxes_.openedBox(box_);
    const std::optional<QString> owner = box.getText(kOwner);
    // With nobody signed in the owner cannot be told apart from a stranger: keep the value for
    // its account and answer none.
    if (owner && !account)
        return std::nullopt;
    if (owner && owner != account) {
        box.remove(key_);
        box.remove(kOwner);
        return std::nullopt;
    }
    return box.getText(key_);
}

void OwnedValue::write(const QString& value, const std::optional<QString>& account) const
{
    Box& box = boxes_.openedBox(box_);
    // Value first: a crash between the two writes leaves the new value under the old owner, which
    // then reads as someone else's and is dropped, never the other way round.
    box.putText(key_, value);
    if (account)
        box.putText(kOwner, *account);
    else
        box.remove(kOwner);
}

}  // namespace zorva
