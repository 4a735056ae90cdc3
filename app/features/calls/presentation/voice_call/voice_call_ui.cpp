#include "app/features/calls/presentation/voice_call/voice_call_ui.h"

#include "app/l10n/app_localizations.h"
#include "app/l10n/locale_lookup.h"

namespace zorva {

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
