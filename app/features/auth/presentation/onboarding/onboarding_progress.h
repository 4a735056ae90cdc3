#pragma once

#include <QCoroTask>
#include <QString>

namespace zorva {

class SecureStorageService;

// How far the desktop onboarding got, kept across restarts in the secure store.
//
// "onboarding_step_desktop" holds how many of the two permission cards were requested ("1" or
// "2"); "onboarding_requested_desktop" names which ones, so a restart shows exactly the cards that
// were asked for. A store written before the names were kept only has the count; it then reads as
// the notifications card first, as it always did.
class OnboardingProgress {
public:
    static constexpr const char* kStepKey = "onboarding_step_desktop";
    static constexpr const char* kRequestedKey = "onboarding_requested_desktop";

    enum Card { Notifications = 1, Microphone = 2 };
    struct Requested {
        bool notifications = false;
        bool microphone = false;
        bool operator==(const Requested&) const = default;
    };

    explicit OnboardingProgress(SecureStorageService& secure) : secure_(secure) {}

    // The stored count; absent or not a decimal integer reads as 0.
    QCoro::Task<int> getStep();
    QCoro::Task<> saveStep(int step);
    // The cards requested so far.
    QCoro::Task<Requested> requested();
    // Records that `requested` are the cards asked for now (count and names together).
    QCoro::Task<> saveRequested(Requested requested);
    // Forgets the progress.
    QCoro::Task<> clear();

private:
    SecureStorageService& secure_;
};

}  // namespace zorva
