#pragma once

#include <QUrl>
#include <QtGlobal>

#include <optional>

namespace zorva {

// Pages of the operating system's settings the app may send a user to.
enum class SystemSettingsPage { Notifications, MicrophonePrivacy };

enum class HostSystem { Windows, Linux };

inline constexpr HostSystem currentHostSystem()
{
#ifdef Q_OS_WIN
    return HostSystem::Windows;
#else
    return HostSystem::Linux;
#endif
}

// The link that opens `page` on `system`, or none where the system has no such link (Linux: the
// desktops differ, so the user is only told where to look).
inline std::optional<QUrl> systemSettingsLink(SystemSettingsPage page, HostSystem system = currentHostSystem())
{
    if (system != HostSystem::Windows)
        return std::nullopt;
    switch (page) {
    case SystemSettingsPage::Notifications: return QUrl(QStringLiteral("ms-settings:notifications"));
    case SystemSettingsPage::MicrophonePrivacy: return QUrl(QStringLiteral("ms-settings:privacy-microphone"));
    }
    return std::nullopt;
}

}  // namespace zorva
