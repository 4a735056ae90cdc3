/*
 * Holds the navigation table of the frame and answers questions about a location path by prefix:
 * which title it gets and whether a given section is selected. Titles come from a separate table
 * with its own prefixes, so title and selection can differ for one path. Names are stored as
 * pointers to text getters and looked up on each call, so the tables need no rebuilding when the
 * language changes.
 */
#include "app/core/desktop/shell/shell_sections.h"

#include "app/l10n/app_localizations.h"

#include <utility>

namespace zorva {

namespace {
// Both routes serve the two tables and isSectionActive(), whose special case relies on exact
// equality with the section's route.
const QString kSettingsRoute = QStringLiteral("/dashboard/settings");
const QString kAiSettingsRoute = QStringLiteral("/dashboard/settings/ai-toggles");
}  // namespace

const QList<ShellSection>& shellSections()
{
    using T = AppLocalizations;
    // Built on the first call and kept, so the returned reference stays valid while the program
    // runs.
    static const QList<ShellSection> sections{
        {QStringLiteral("Messenger"), QStringLiteral("/dashboard/messenger"), ShellIcon::ChatBubble, &T::tabMessenger},
        {QStringLiteral("Calls"), QStringLiteral("/dashboard/call-history"), ShellIcon::Phone, &T::callHistoryTitle},
        {QStringLiteral("Assistant"), QStringLiteral("/dashboard/assistant"), ShellIcon::Robot,
         &T::voiceAssistantLabel},
        {QStringLiteral("Calendar"), QStringLiteral("/dashboard/calendar"), ShellIcon::Calendar, &T::calendarTitle},
        {QStringLiteral("Wallet"), QStringLiteral("/dashboard/billing/wallet"), ShellIcon::Wallet,
         &T::billingWalletTitle},
        {QStringLiteral("Notes"), QStringLiteral("/dashboard/notes"), ShellIcon::StickyNote, &T::notesTitle},
        {QStringLiteral("Mail"), QStringLiteral("/mail"), ShellIcon::Envelope, &T::mailTitle},
        {QStringLiteral("Contacts"), QStringLiteral("/dashboard/contacts"), ShellIcon::People, &T::contactsTitle},
        {QStringLiteral("Profile"), QStringLiteral("/dashboard/profile"), ShellIcon::Person, &T::profile},
        {QStringLiteral("AI settings"), kAiSettingsRoute, ShellIcon::Sliders, &T::billingAiFeaturesTitle},
        {QStringLiteral("Settings"), kSettingsRoute, ShellIcon::Gear, &T::settings},
    };
    return sections;
}

QString shownLabel(const ShellSection& section, const AppLocalizations* texts)
{
    // Calls the stored getter on the table; with either of them null, the English label is used.
    return texts && section.text ? (texts->*section.text)() : section.label;
}

QString sectionNameFor(const QString& path, const AppLocalizations* texts)
{
    using T = AppLocalizations;
    struct Title {
        QString prefix;
        QString english;
        QString (T::*text)() const;
    };
    // Order matters, as the first match wins: the AI settings route also begins with the settings
    // route, so it must stand before it. The billing prefix is wider than the wallet section's
    // route, so "/dashboard/billing/plans" gets a title while no section is selected.
    static const QList<Title> titles{
        {QStringLiteral("/dashboard/messenger"), QStringLiteral("Messenger"), &T::tabMessenger},
        {QStringLiteral("/dashboard/call-history"), QStringLiteral("Calls"), &T::callHistoryTitle},
        {QStringLiteral("/dashboard/assistant"), QStringLiteral("Assistant"), &T::voiceAssistantLabel},
        {QStringLiteral("/dashboard/calendar"), QStringLiteral("Calendar"), &T::calendarTitle},
        {QStringLiteral("/dashboard/billing"), QStringLiteral("Billing"), &T::billingWalletTitle},
        {kAiSettingsRoute, QStringLiteral("AI settings"), &T::billingAiFeaturesTitle},
        {kSettingsRoute, QStringLiteral("Settings"), &T::settings},
    };
    for (const Title& title : titles) {
        if (path.startsWith(title.prefix))
            return texts ? (texts->*title.text)() : title.english;
    }
    return QStringLiteral("Zorva ID");
}

bool isSectionActive(const ShellSection& section, const QString& path)
{
    // For the AI settings path this returns false and the plain test below returns true for the AI
    // section, so just one of the two is selected.
    if (section.route == kSettingsRoute)
        return path.startsWith(kSettingsRoute) && !path.startsWith(kAiSettingsRoute);
    return path.startsWith(section.route);
}

}  // namespace zorva
