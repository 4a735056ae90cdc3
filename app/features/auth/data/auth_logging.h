#pragma once

#include <QLoggingCategory>

namespace zorva {

Q_DECLARE_LOGGING_CATEGORY(lcAuth)      // "[Auth]"         zorva.auth
Q_DECLARE_LOGGING_CATEGORY(lcAuthBloc)  // "[AuthBloc]"     zorva.auth.bloc
Q_DECLARE_LOGGING_CATEGORY(lcSplash)    // "SplashScreen:"  zorva.auth.splash

}  // namespace zorva
