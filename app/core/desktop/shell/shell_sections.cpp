#include "app/core/desktop/shell/shell_sections.h"

#include <utility>

namespace zorva {

namespace {
const QString kSettingsRoute = QStringLiteral("/dashboard/settings");
const QString kAiSettingsRoute = QStringLiteral("/dashboard/settings/ai-toggles");
}  // namespace

const QList<ShellSection>& shellSections()
{
    static const QList<ShellSection> sections{
        {QStringLiteral("Messenger"), QStringLiteral("/dashboard/messenger"), ShellIcon::ChatBubble},
        {QStringLiteral("Calls"), QStringLiteral("/dashboard/call-history"), ShellIcon::Phone},
        {QStringLiteral("Assistant"), QStringLiteral("/dashboard/assistant"), ShellIcon::Robot},
        {QStringLiteral("Calendar"), QStringLiteral("/dashboard/calendar"), ShellIcon::Calendar},
        {QStringLiteral("Wallet"), QStringLiteral("/dashboard/billing/wallet"), ShellIcon::Wallet},
        {QStringLiteral("Notes"), QStringLiteral("/dashboard/notes"), ShellIcon::StickyNote},
        {QStringLiteral("Mail"), QStringLiteral("/mail"), ShellIcon::Envelope},
        {QStringLiteral("Contacts"), QStringLiteral("/dashboard/contacts"), ShellIcon::People},
        {QStringLiteral("Profile"), QStringLiteral("/dashboard/profile"), ShellIcon::Person},
        {QStringLiteral("AI settings"), kAiSettingsRoute, ShellIcon::Sliders},
        {QStringLiteral("Settings"), kSettingsRoute, ShellIcon::Gear},
    };
    return sections;
}

QString sectionNameFor(const QString& path)
{
    static const QList<std::pair<QString, QString>> titles{
        {QStringLiteral("/dashboard/messenger"), QStringLiteral("Messenger")},
        {QStringLiteral("/dashboard/call-history"), QStringLiteral("Calls")},
        {QStringLiteral("/dashboard/assistant"), QStringLiteral("Assistant")},
        {QStringLiteral("/dashboard/calendar"), QStringLiteral("Calendar")},
        {QStringLiteral("/dashboard/billing"), QStringLiteral("Billing")},
        {kAiSettingsRoute, QStringLiteral("AI settings")},
        {kSettingsRoute, QStringLiteral("Settings")},
    };
    for (const auto& [prefix, title] : titles) {
        if (path.startsWith(prefix))
            return title;
    }
    return QStringLiteral("Zorva ID");
}

bool isSectionActive(const ShellSection& section, const QString& path)
{
    if (section.route == kSettingsRoute)
        return path.startsWith(kSettingsRoute) && !path.startsWith(kAiSettingsRoute);
    return path.startsWith(section.route);
}

}  // namespace zorva
