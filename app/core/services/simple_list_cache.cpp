/*
 * Opens and empties one named box of a store that it only refers to; init() must come before
 * clear().
 */
#include "app/core/services/simple_list_cache.h"

#include "app/core/storage/box/box_store.h"

namespace zorva {

SimpleListCache::SimpleListCache(BoxStore& boxes, QString boxName) : boxes_(boxes), boxName_(std::move(boxName)) {}

QCoro::Task<> SimpleListCache::init()
{
    boxes_.openBoxOrRecreate(boxName_);
    co_return;
}

void SimpleListCache::clear() { boxes_.openedBox(boxName_).clear(); }

}  // namespace zorva
