/*
 * Turns a failed call step into a sentence for the user, and gives the call screen interface its
 * default answers. callFailureText goes from the specific to the general: room errors first, then
 * server refusals through callRefusalText, then the general failure keys, with a general sentence
 * as the last resort. The default dialogs finish at once with "none" or false, so a screen that
 * does not override them behaves as if the user had dismissed or declined.
 */
#include "app/features/calls/presentation/voice_call/voice_call_ui.h"

#include "app/core/api/api_exception.h"
#include "app/core/media_room/room_types.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/locale_lookup.h"

namespace zorva {

QString callFailureText(const std::exception& failure, const AppLocalizations& t)
{
    // The pointer form of dynamic_cast gives null for another type instead of throwing, so other
    // failures fall through to the checks below.
    if (const auto* room = dynamic_cast<const RoomException*>(&failure)) {
        switch (room->kind()) {
        case RoomError::Unreachable: return t.voiceErrorServerUnreachable();
        case RoomError::TokenRefused: return t.voiceErrorTokenRefused();
        case RoomError::IceFailed: return t.voiceErrorIceFailed();
        case RoomError::MicrophoneMissing: return t.voiceMicrophoneMissing();
        case RoomError::CameraMissing: return t.cameraNotFound();
        case RoomError::Other: return t.errorGeneral();
        }
    }
    if (std::optional<QString> refusal = callRefusalText(failure, t))
        return *refusal;
    const QString key = failureMessageKey(failure);
    if (key == QLatin1String("error.notFound"))
        return t.voiceCallNotFound();
    if (key == QLatin1String("error.timeout"))
        return t.errorTimeout();
    if (key == QLatin1String("error.noConnection"))
        return t.errorNoConnection();
    return t.errorGeneral();
}

// Both client exception types are reduced to one HTTP status. A failure without a server response,
// such as a timeout, has none.
std::optional<QString> callRefusalText(const std::exception& failure, const AppLocalizations& t)
{
    std::optional<int> status;
    if (const auto* api = dynamic_cast<const ApiException*>(&failure))
        status = api->statusCode();
    else if (const auto* http = dynamic_cast<const HttpFailure*>(&failure);
             http && http->kind() == HttpFailureKind::BadResponse && http->response())
        status = http->response()->status;
    // An empty optional compares unequal to any number, so no separate check for a missing status
    // is needed.
    if (status == 403)
        return t.voiceNoAccess();
    if (status == 429)
        return t.voiceTooManyTries();
    return std::nullopt;
}

// Looked up once and kept in a static, so the returned reference stays valid after the call.
const AppLocalizations& VoiceCallUi::texts() const
{
    static const std::unique_ptr<AppLocalizations> english = lookupAppLocalizations(u"en");
    return *english;
}

QCoro::Task<std::optional<bool>> VoiceCallUi::showConsentDialog(ConsentDialogRequest) { co_return std::nullopt; }

QCoro::Task<bool> VoiceCallUi::showAiTwinOffer(QString) { co_return false; }

QCoro::Task<std::optional<QString>> VoiceCallUi::showLanguagePicker(QString, bool) { co_return std::nullopt; }

QCoro::Task<std::optional<UserSearchEntity>>
VoiceCallUi::showUserSearch(std::function<QCoro::Task<std::vector<UserSearchEntity>>(QString)>)
{
    co_return std::nullopt;
}

}  // namespace zorva
