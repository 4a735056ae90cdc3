#pragma once

#include <QString>

namespace zorva {

class BoxStore;
class CallHistoryCacheService;
class HiveMeshCallHistoryRepository;

// Which account the call history on this machine belongs to: its user id in the box
// "call_history_owner". When another account signs in, the cached history and the mesh calls of
// the previous one are dropped before it claims them; the same account keeps them, and signing out
// keeps them for its return.
class CallHistoryOwner {
public:
    static constexpr const char* kBoxName = "call_history_owner";

    CallHistoryOwner(BoxStore& boxes, CallHistoryCacheService& cache, HiveMeshCallHistoryRepository& mesh)
        : boxes_(boxes), cache_(cache), mesh_(mesh)
    {
    }

    // Makes `account` the owner; answers whether the history was dropped because it was not known
    // to be this account's (another owner, or none recorded).
    bool claimFor(const QString& account);

private:
    BoxStore& boxes_;
    CallHistoryCacheService& cache_;
    HiveMeshCallHistoryRepository& mesh_;
};

}  // namespace zorva
