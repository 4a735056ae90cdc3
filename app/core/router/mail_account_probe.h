#pragma once

#include <QCoroTask>

namespace zorva {

// Asks the server whether the signed-in user has a mailbox on the service's mail domain: completes
// when there is one and throws otherwise (no mailbox, or the question failed). Implemented by the
// mail feature's repository and found in the service locator under this type.
class MailAccountProbe {
public:
    virtual ~MailAccountProbe() = default;
    virtual QCoro::Task<> probeAccount() = 0;
};

}  // namespace zorva
