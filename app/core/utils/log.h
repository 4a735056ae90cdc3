#pragma once

#include "app/core/utils/log_redaction.h"

#include <QLoggingCategory>
#include <QString>

#include <exception>

namespace zorva {

// One logging category per component. Every line still starts with the component's bracketed tag,
// so a log reads the same with or without categories, while QT_LOGGING_RULES switches a component
// on or off ("zorva.outbox.debug=false", "zorva.*.debug=true"):
//
//   qCWarning(lcOutbox).noquote() << "[outbox]" << "replay failed:" << redactText(error);
//
// Outside data goes through the redaction helpers of log_redaction.h before it reaches a line: no
// token, password, PIN, key or message body is ever printed. A feature adds its category here, in
// name order, once.
Q_DECLARE_LOGGING_CATEGORY(lcApi)            // "[Api]"            zorva.api
Q_DECLARE_LOGGING_CATEGORY(lcAsync)          // the starter's tag   zorva.async
Q_DECLARE_LOGGING_CATEGORY(lcBilling)        // "[Billing]"        zorva.billing
Q_DECLARE_LOGGING_CATEGORY(lcBillingSocket)  // "[BillingSocket]"  zorva.billing.socket
Q_DECLARE_LOGGING_CATEGORY(lcBloc)           // the holder's tag    zorva.bloc
Q_DECLARE_LOGGING_CATEGORY(lcBoxStore)       // "[BoxStore]"       zorva.boxstore
Q_DECLARE_LOGGING_CATEGORY(lcCallState)      // "[CallState]"      zorva.callstate
Q_DECLARE_LOGGING_CATEGORY(lcConnectivity)   // "[connectivity]"   zorva.connectivity
Q_DECLARE_LOGGING_CATEGORY(lcDeviceId)       // "[DeviceId]"       zorva.deviceid
Q_DECLARE_LOGGING_CATEGORY(lcEndpoint)       // "[Endpoint]"       zorva.endpoint
Q_DECLARE_LOGGING_CATEGORY(lcMediaRoom)      // "[MediaRoom]"      zorva.mediaroom
Q_DECLARE_LOGGING_CATEGORY(lcMessenger)      // "[Messenger]"      zorva.messenger
Q_DECLARE_LOGGING_CATEGORY(lcOutbox)         // "[outbox]"         zorva.outbox
Q_DECLARE_LOGGING_CATEGORY(lcSecureStorage)  // "[SecureStorage]"  zorva.securestorage
Q_DECLARE_LOGGING_CATEGORY(lcSocket)         // "[Socket]"         zorva.socket
Q_DECLARE_LOGGING_CATEGORY(lcStorage)        // "[storage]"        zorva.storage
Q_DECLARE_LOGGING_CATEGORY(lcTheme)          // "[Theme]"          zorva.theme
Q_DECLARE_LOGGING_CATEGORY(lcUpdateCheck)    // "[UpdateCheck]"    zorva.updatecheck
Q_DECLARE_LOGGING_CATEGORY(lcVoiceBilling)   // "[VoiceBillingBridge]" zorva.billing.voice
Q_DECLARE_LOGGING_CATEGORY(lcVoiceCall)      // "[VoiceCall]"      zorva.voicecall
Q_DECLARE_LOGGING_CATEGORY(lcWallpaper)      // "[Wallpaper]"      zorva.wallpaper

// A category as the logging macros declare it: a function that returns it.
using LogCategory = const QLoggingCategory& (*)();

// A failure handled where it was caught still leaves one line in its component's category:
// `what` starts with the component's tag ("[MessengerBloc] mute failed"), followed by the
// error's text with secrets masked. Callers keep whatever result they chose for the failure.
void logHandled(LogCategory category, const QString& what, const std::exception& error);
// For a catch of anything: no text to add.
void logHandled(LogCategory category, const QString& what);

}  // namespace zorva
