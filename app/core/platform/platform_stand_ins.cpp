/*
 * Answers for system services that the desktop lacks: empty results, or an exception where options
 * are asked for.
 */
#include "app/core/platform/call_kit_desktop.h"
#include "app/core/platform/firebase_options.h"

namespace zorva {

void CallKitDesktop::listen(std::function<void(const CallKitEvent&)>, std::function<void()> onDone)
{
    // Runs inside listen, so the caller's state must be ready beforehand.
    if (onDone)
        onDone();
}

QCoro::Task<QList<QVariantMap>> CallKitDesktop::activeCalls() { co_return QList<QVariantMap>{}; }

QCoro::Task<> CallKitDesktop::endAllCalls() { co_return; }

FirebaseOptions DefaultFirebaseOptions::currentPlatform()
{
    throw UnsupportedError(QStringLiteral("DefaultFirebaseOptions are not supported for this platform."));
}

}  // namespace zorva
