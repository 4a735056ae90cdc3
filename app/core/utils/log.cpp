/*
 * Defines the logging categories, whose strings are the names that filter rules match, and two
 * helpers that record a handled failure at debug level.
 */
#include "app/core/utils/log.h"

namespace zorva {

// A category given no message type starts with debug output on, so the logHandled lines appear
// unless a rule turns them off.
Q_LOGGING_CATEGORY(lcApi, "zorva.api")
Q_LOGGING_CATEGORY(lcAsync, "zorva.async")
Q_LOGGING_CATEGORY(lcBilling, "zorva.billing")
Q_LOGGING_CATEGORY(lcBillingSocket, "zorva.billing.socket")
Q_LOGGING_CATEGORY(lcBloc, "zorva.bloc")
Q_LOGGING_CATEGORY(lcBoxStore, "zorva.boxstore")
Q_LOGGING_CATEGORY(lcCallState, "zorva.callstate")
Q_LOGGING_CATEGORY(lcConnectivity, "zorva.connectivity")
Q_LOGGING_CATEGORY(lcDeviceId, "zorva.deviceid")
Q_LOGGING_CATEGORY(lcEndpoint, "zorva.endpoint")
Q_LOGGING_CATEGORY(lcMediaRoom, "zorva.mediaroom")
Q_LOGGING_CATEGORY(lcMessenger, "zorva.messenger")
Q_LOGGING_CATEGORY(lcOutbox, "zorva.outbox")
Q_LOGGING_CATEGORY(lcSecureStorage, "zorva.securestorage")
Q_LOGGING_CATEGORY(lcSocket, "zorva.socket")
Q_LOGGING_CATEGORY(lcStorage, "zorva.storage")
Q_LOGGING_CATEGORY(lcTheme, "zorva.theme")
Q_LOGGING_CATEGORY(lcUpdateCheck, "zorva.updatecheck")
Q_LOGGING_CATEGORY(lcVoiceBilling, "zorva.billing.voice")
Q_LOGGING_CATEGORY(lcVoiceCall, "zorva.voicecall")
Q_LOGGING_CATEGORY(lcWallpaper, "zorva.wallpaper")

void logHandled(LogCategory category, const QString& what, const std::exception& error)
{
    // Only the error's text is masked; `what` is printed as given. noquote() keeps QDebug from
    // wrapping the line in quotes and escaping it.
    qCDebug(category).noquote() << what + QStringLiteral(": ") + redactText(QString::fromUtf8(error.what()));
}

void logHandled(LogCategory category, const QString& what) { qCDebug(category).noquote() << what; }

}  // namespace zorva
