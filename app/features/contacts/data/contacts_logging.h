#pragma once

#include <QLoggingCategory>

namespace zorva {

// "[contacts]", zorva.contacts
Q_DECLARE_LOGGING_CATEGORY(lcContacts)

}  // namespace zorva
