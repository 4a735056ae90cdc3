/*
 * Builds the one-line text of an action from its kind and its stored detail. The overload that
 * takes a language code loads that language's table and passes it to the one that does the work.
 */
#include "app/features/assistant/presentation/chat/assistant_action_title.h"

#include "app/l10n/app_localizations.h"
#include "app/l10n/locale_lookup.h"

namespace zorva {

QString assistantActionTitle(const AssistantAction& action, const AppLocalizations& t)
{
    const QString& detail = action.title;
    switch (action.type) {
    case AssistantActionType::messageSent: return t.assistantActionMessageTitle(detail);
    case AssistantActionType::webLink: return t.assistantActionFoundTitle(detail);
    case AssistantActionType::callMade:
        // The plain wording avoids a sentence with a gap where the name would be.
        return detail.isEmpty() ? t.assistantActionCallPlain() : t.assistantActionCallTitle(detail);
    case AssistantActionType::contactAdded: return detail.isEmpty() ? t.assistantActionContactPlain() : detail;
    case AssistantActionType::eventCreated: return detail.isEmpty() ? t.assistantActionEventPlain() : detail;
    case AssistantActionType::analystReply:
    case AssistantActionType::channelPost: return detail;
    }
    return detail;
}

QString assistantActionTitle(const AssistantAction& action, const QString& languageCode)
{
    // The temporary table lives until the full expression ends, so it outlasts the call, and the
    // result is returned by value.
    return assistantActionTitle(action, *assistantTextsOf(languageCode));
}

std::unique_ptr<AppLocalizations> assistantTextsOf(const QString& languageCode)
{
    // Checked before the lookup, so an unknown code gets English.
    if (isSupportedAppLocale(languageCode))
        return lookupAppLocalizations(QStringView(languageCode));
    return lookupAppLocalizations(u"en");
}

}  // namespace zorva
