#pragma once

#include "app/core/services/simple_list_cache.h"

namespace zorva {

// The box "contacts_cache", opened at start-up (rebuilt empty when damaged) and kept for the whole
// process; nothing reads or writes it.
class ContactsCacheService : public SimpleListCache {
public:
    static constexpr const char* kBoxName = "contacts_cache";
    explicit ContactsCacheService(BoxStore& boxes) : SimpleListCache(boxes, QString::fromLatin1(kBoxName)) {}
};

}  // namespace zorva
