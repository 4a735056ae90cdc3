/*
 * Turns a message key or a known English server sentence into text for the reader. Two constant
 * tables map each recognised message to a localization key, and a lookup supplied by the caller
 * turns that key into text. Resolving tries the two prefixes that carry an argument first, then
 * the message keys, then the server sentences. Whenever a step yields no text, the message itself
 * is the answer. The resolver without a lookup runs the same path over a few built-in English
 * texts.
 */
#include "app/core/utils/error_keys.h"

#include <array>
#include <utility>

namespace zorva {

namespace {

// The right-hand name can't be derived from the left one: "error.invalidCode" maps to
// authInvalidCode and "error.failedToLoadKycStatus" to failedToLoadKyc. The size is written out,
// so it must change with the rows: too many rows don't compile, while too few do and leave null
// pointers at the end.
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
// says the same in it. Only sentences the services are known to send belong here: any other one
// is shown as it came, since it may be the only word on why something was refused.
constexpr std::array<std::pair<const char*, const char16_t*>, 25> kServerSentences = {{
    {"Only admins can post in this group", u"messengerAdminOnlyRefused"},
    {"This username is already taken", u"convNicknameTaken"},
    {"Username already taken", u"convNicknameTaken"},
    {"An account with this email already exists", u"authEmailTaken"},
    {"Invalid email or password", u"authInvalidCredentials"},
    {"Invalid email", u"emailInvalid"},
    {"Invalid verification code", u"authInvalidCode"},
    {"Invalid or expired code", u"authInvalidCode"},
    {"Sign-in session expired. Sign in again.", u"authSignInExpired"},
    {"Reset session expired. Request a new code.", u"authResetExpired"},
    {"Current password is incorrect", u"wrongCurrentPassword"},
    {"Password must be at least 8 characters", u"passwordMinLength"},
    {"Too many tries, try again later", u"voiceTooManyTries"},
    {"Not a member of this conversation", u"serverNotAMember"},
    {"Only the owner can do this", u"serverOwnerOnly"},
    {"Only the owner may delete the group", u"serverOwnerOnly"},
    {"Only the owner may delete the channel", u"serverOwnerOnly"},
    {"Only the owner makes an admin", u"serverOwnerOnly"},
    {"Only the owner may change this event", u"serverOwnerOnly"},
    {"Only an owner or admin may do this", u"serverOwnerOrAdminOnly"},
    {"Only an owner or admin may change the channel", u"serverOwnerOrAdminOnly"},
    {"Only owners and admins can manage this organization", u"serverOwnerOrAdminOnly"},
    {"The owner cannot be changed", u"serverOwnerRoleFixed"},
    {"The owner's membership cannot be changed", u"serverOwnerRoleFixed"},
    {"The owner cannot unsubscribe", u"serverOwnerCannotLeave"},
}};

// English texts of the general keys, for code that shows a message with no table at hand.
QString builtInText(QStringView key, const QString&)
{
    // The comparisons are with localization keys, not message keys: "error.timeout" has already
    // become errorTimeout by the time it gets here.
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
    // An empty text tells the resolver there is nothing to show, so "error.failedToInvite" comes
    // back as that same dotted key.
    return {};
}

}  // namespace

// The view returned points into a string literal of the tables, so it stays valid for the whole
// run and needs no copy.
std::optional<QStringView> localizationKeyForMessage(const QString& message)
{
    for (const auto& [messageKey, l10nKey] : kKeys)
        if (message == QLatin1String(messageKey))
            return QStringView(l10nKey);
    // A miss goes on to the sentences, so one call covers both tables.
    return localizationKeyForServerSentence(message);
}

std::optional<QStringView> localizationKeyForServerSentence(const QString& sentence)
{
    // The whole sentence must match, with case and punctuation: "Invalid email" and "Invalid email
    // or password" are separate rows, and a missing full stop is a miss.
    for (const auto& [known, l10nKey] : kServerSentences)
        if (sentence == QLatin1String(known))
            return QStringView(l10nKey);
    return std::nullopt;
}

QString resolveErrorMessage(const LocalizedTextLookup& texts, const QString& message)
{
    auto textOr = [&](QStringView key, const QString& argument) {
        // Calling an empty std::function throws, so an unset lookup is treated as one that knows
        // no key.
        const QString text = texts ? texts(key, argument) : QString();
        return text.isEmpty() ? message : text;
    };
    static const QString invite = QStringLiteral("inviteSent:");
    static const QString verification = QStringLiteral("verificationError:");
    // Everything after the first colon is the argument, so "inviteSent:a:b" passes "a:b". If the
    // lookup has no such text, the message is shown whole, prefix included.
    if (message.startsWith(invite))
        return textOr(u"inviteSent", message.mid(invite.size()));
    if (message.startsWith(verification))
        return textOr(u"verificationError", message.mid(verification.size()));
    if (const auto key = localizationKeyForMessage(message))
        return textOr(*key, QString());
    return message;
}

// Passing builtInText as first argument selects the overload with two parameters, so this is no
// recursion.
QString resolveErrorMessage(const QString& message) { return resolveErrorMessage(builtInText, message); }

}  // namespace zorva
