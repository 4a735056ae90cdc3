#pragma once

#include <QLoggingCategory>

namespace zorva {

// "[notes]", zorva.notes
Q_DECLARE_LOGGING_CATEGORY(lcNotes)

}  // namespace zorva
