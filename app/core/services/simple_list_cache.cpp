#include "app/core/services/simple_list_cache.h"

#include "app/core/storage/box/box_store.h"

namespace zorva {

SimpleListCache::SimpleListCache(QString boxName) : boxName_(std::move(boxName)) {}

QCoro::Task<> SimpleListCache::init()
{
    BoxStore::instance().openBoxOrRecreate(boxName_);
    co_return;
}

}  // namespace zorva
