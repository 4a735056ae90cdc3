#pragma once

#include <QString>

#include <optional>

namespace zorva {

class AppLocalizations;

// What a device description (a browser's or a client's user agent, or a name someone typed) says
// of the device: the program and the system as people call them, and the kind of machine.
struct DeviceDescription {
    enum class Kind { Unknown, Phone, Tablet, Laptop, Desktop };

    QString program;  // "Chrome", "Firefox", "Zorva Desk"; empty when unknown
    QString system;   // "Windows", "macOS", "Android"; empty when unknown
    Kind kind = Kind::Unknown;
    // A user agent ("Name/1.2 (...)") rather than a name to show as it stands.
    bool userAgent = false;

    static DeviceDescription of(const QString& text);
    bool operator==(const DeviceDescription&) const = default;
};

// The device's name as a list of sessions or a sign-in question shows it: "Chrome on Windows",
// the program or the system alone when only one is known, a typed name as it stands, and
// "Unknown device" for none, an empty text or a user agent that names nothing known.
QString deviceDisplayName(const std::optional<QString>& description, const AppLocalizations& texts);

// The icon font glyph for a device's kind.
char32_t deviceKindGlyph(DeviceDescription::Kind kind);

}  // namespace zorva
