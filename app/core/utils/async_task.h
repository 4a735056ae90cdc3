#pragma once

#include <QCoroTask>
#include <QString>

namespace zorva {

// Starts `task` without waiting for it. It runs to its end on its own; a failure it throws is
// written to the log after `tag` (for example "[outbox]") instead of being lost.
void startDetached(QCoro::Task<> task, const QString& tag);

}  // namespace zorva
