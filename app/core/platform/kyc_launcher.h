#pragma once

#include <QCoroTask>
#include <QString>

namespace zorva {

// The outcome of starting identity verification: whether the flow reported that it finished, and
// whether this system cannot run it at all.
struct KycLaunchResult {
    bool completed = false;
    bool unsupported = false;
    bool operator==(const KycLaunchResult&) const = default;
};

// Runs the verification vendor's web flow at a URL.
class KycLauncherPlatform {
public:
    virtual ~KycLauncherPlatform() = default;
    virtual QCoro::Task<KycLaunchResult> launch(QString url) = 0;
};

}  // namespace zorva
