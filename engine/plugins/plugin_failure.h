#pragma once

#include <QString>

namespace zorva::engine {

// The plugins' way to refuse a call: the reason goes to the caller's error text, if it asked.
inline bool fail(QString* error, const QString& reason)
{
    if (error)
        *error = reason;
    return false;
}

}  // namespace zorva::engine
