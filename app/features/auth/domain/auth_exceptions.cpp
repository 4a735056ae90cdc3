/*
 * Builds the message for an unknown sign-in step once, at construction.
 */
#include "app/features/auth/domain/auth_exceptions.h"

namespace zorva {

// next must stay declared before what_, because message() reads it while what_ is being
// initialised.
UnsupportedLoginStepException::UnsupportedLoginStepException(QString step)
    : next(std::move(step)), what_(message().toUtf8())
{
}

QString UnsupportedLoginStepException::message() const
{
    return QStringLiteral("This version of the app does not know the sign-in step \"%1\". Update the app to continue.")
        .arg(next);
}

}  // namespace zorva
