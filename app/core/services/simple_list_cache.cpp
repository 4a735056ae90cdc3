#include "app/core/services/simple_list_cache.h"

#include "app/core/storage/box/box_error.h"
#include "app/core/storage/box/box_store.h"

namespace zorva {

SimpleListCache::SimpleListCache(QString boxName) : boxName_(std::move(boxName)) {}

QCoro::Task<> SimpleListCache::init()
{
    BoxStore& store = BoxStore::instance();
    try {
        store.openBox(boxName_);
    } catch (const BoxError&) {
        store.deleteBoxFromDisk(boxName_);
        store.openBox(boxName_);
    }
    co_return;
}

}  // namespace zorva
