/*
 * Drops the pending shared files first, then calls the receiver's reset callback, which may be
 * empty.
 */
#include "app/core/services/share_intent_service.h"

namespace zorva {

ShareIntentService::ShareIntentService(ReceiverReset resetReceiver, QObject* parent)
    : QObject(parent), resetReceiver_(std::move(resetReceiver))
{
}

void ShareIntentService::clearFiles()
{
    pending_.reset();
    if (resetReceiver_)
        resetReceiver_();
}

}  // namespace zorva
