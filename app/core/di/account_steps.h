#pragma once

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace zorva {

// The local clean-up of a sign-out beyond the secure store, each step optional. The feature modules
// fill in the steps of what they own; an empty step is skipped.
struct SignOutCleanup {
    using Step = std::function<QCoro::Task<>()>;

    // The device's push token for the server's sign-out; none on the desktop.
    std::function<QCoro::Task<std::optional<QString>>()> pushToken;
    Step clearCaches;           // the profile, KYC, tenant and verification caches
    Step releasePush;           // the push integration's release
    Step endAllCalls;           // the incoming-call integration
    Step clearContactKeys;      // the mesh contact key store
    Step clearMessengerCache;   // conversations, messages and mesh messages
    Step clearPendingMessages;  // unsent messages
    // Only when the PIN lock wipes the session: the consent request of an outside application
    // kept across a sign-in, so that it does not resume under whoever signs in next.
    Step dropPendingConsent;
    // Only when the PIN lock wipes the account, after every other step: every box of the account
    // and every cached, downloaded or temporary file, so that nothing of it stays on this computer.
    Step wipeAccountData;
    // Last, after every other step: the signed-in account's services are dropped (the locator's
    // account scope closes), so the next account starts from new objects.
    Step closeAccount;
    // Not sign-out steps: run after a sign-in has stored its tokens, in this order. The first
    // opens the signed-in account's services (the locator's account scope); the second drops what
    // another account left unsent (the outbox records, the sync cursor, the saved conversation id).
    Step openAccount;
    Step dropOtherAccountsData;
};

// What signing in and out does beyond the account's own repository, gathered from the feature
// modules that own each part: the repository's clean-up steps and the account state holder's hooks.
struct AccountSteps {
    SignOutCleanup cleanup;
    // Started after each successful sign-in and not waited for.
    std::function<void()> startMesh;
    // First step of a sign-out: the messenger drops its connection.
    std::function<void()> disconnectMessenger;
    // After the local wipe: the mesh services stop. Failures are ignored.
    std::function<QCoro::Task<>()> teardownMesh;
};

}  // namespace zorva
