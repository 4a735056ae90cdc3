#include "app/core/utils/error_keys.h"

#include <array>
#include <utility>

namespace zorva {

namespace {

constexpr std::array<std::pair<const char*, const char16_t*>, 25> kKeys = {{
    {"error.general", u"errorGeneral"},
    {"error.timeout", u"errorTimeout"},
    {"error.noConnection", u"errorNoConnection"},
    {"error.forbidden", u"errorForbidden"},
    {"error.notFound", u"errorNotFound"},
    {"error.invalidCode", u"authInvalidCode"},
    {"error.failedToLoadProfile", u"failedToLoadProfile"},
    {"error.failedToUpdateProfile", u"failedToUpdateProfile"},
    {"error.failedToLoadKycStatus", u"failedToLoadKyc"},
    {"error.failedToLoadKycData", u"failedToLoadSumsubData"},
    {"error.failedToStartKyc", u"failedToStartKyc"},
    {"error.failedToLoadOrgs", u"failedToLoadOrgs"},
    {"error.failedToLoadOrg", u"failedToLoadOrg"},
    {"error.failedToCreateOrg", u"failedToCreateOrg"},
    {"success.orgUpdated", u"orgUpdated"},
    {"error.failedToUpdateOrg", u"failedToUpdateOrg"},
    {"error.failedToInvite", u"failedToInvite"},
    {"success.roleChanged", u"roleChanged"},
    {"error.failedToChangeRole", u"failedToChangeRole"},
    {"success.memberRemoved", u"memberRemoved"},
    {"error.failedToRemoveMember", u"failedToRemoveMember"},
    {"error.failedToAcceptInvite", u"failedToAcceptInvite"},
    {"error.failedToStartKyb", u"failedToStartKyb"},
    {"error.failedToLoadSessions", u"failedToLoadSessions"},
    {"error.failedToDeleteSession", u"failedToDeleteSession"},
}};

// Sentences the services answer in English whatever the reader's language, with the text that
// says the same in it: localizationKeyForMessage() knows them beside the message keys.
constexpr std::array<std::pair<const char*, const char16_t*>, 1> kServerSentences = {{
    {"Only admins can post in this group", u"messengerAdminOnlyRefused"},
}};

// English texts of the general keys, for code that shows a message with no table at hand.
QString builtInText(QStringView key, const QString&)
{
    if (key == u"errorGeneral")
        return QStringLiteral("An error occurred. Please try again.");
    if (key == u"errorTimeout")
        return QStringLiteral("Connection timed out. Check your internet connection.");
    if (key == u"errorNoConnection")
        return QStringLiteral("No internet connection.");
    if (key == u"errorForbidden")
        return QStringLiteral("You don't have permission to do this.");
    if (key == u"errorNotFound")
        return QStringLiteral("Not found. It may have been deleted.");
    if (key == u"roleChanged")
        return QStringLiteral("Role changed");
    if (key == u"memberRemoved")
        return QStringLiteral("Member removed");
    return {};
}

}  // namespace

std::optional<QStringView> localizationKeyForMessage(const QString& message)
{
    for (const auto& [messageKey, l10nKey] : kKeys)
        if (message == QLatin1String(messageKey))
            return QStringView(l10nKey);
    for (const auto& [sentence, l10nKey] : kServerSentences)
        if (message == QLatin1String(sentence))
            return QStringView(l10nKey);
    return std::nullopt;
}

QString resolveErrorMessage(const LocalizedTextLookup& texts, const QString& message)
{
    auto textOr = [&](QStringView key, const QString& argument) {
        const QString text = texts ? texts(key, argument) : QString();
        return text.isEmpty() ? message : text;
    };
    static const QString invite = QStringLiteral("inviteSent:");
    static const QString verification = QStringLiteral("verificationError:");
    if (message.startsWith(invite))
        return textOr(u"inviteSent", message.mid(invite.size()));
    if (message.startsWith(verification))
        return textOr(u"verificationError", message.mid(verification.size()));
    if (const auto key = localizationKeyForMessage(message))
        return textOr(*key, QString());
    return message;
}

QString resolveErrorMessage(const QString& message) { return resolveErrorMessage(builtInText, message); }

}  // namespace zorva
