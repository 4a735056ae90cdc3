#include "app/features/call_history/data/call_history_owner.h"

#include "app/core/storage/box/box_store.h"
#include "app/features/call_history/data/call_history_cache_service.h"
#include "app/features/call_history/data/hive_mesh_call_history_repository.h"

namespace zorva {

namespace {
const QString kOwnerKey = QStringLiteral("owner");
}

bool CallHistoryOwner::claimFor(const QString& account)
{
    BoxOptions texts;
    texts.values = BoxValues::Text;
    Box& owner = boxes_.openBoxOrRecreate(QString::fromLatin1(kBoxName), texts);
    const std::optional<QString> stored = owner.getText(kOwnerKey);
    if (stored == account)
        return false;
    // A history without an owner (a lost owner file, say) may be anybody's: it goes too.
    cache_.clear();
    mesh_.clear();
    owner.putText(kOwnerKey, account);
    return true;
}

}  // namespace zorva
