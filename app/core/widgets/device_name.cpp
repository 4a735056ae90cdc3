/*
 * Turns a user agent or a typed device name into a short display name, a kind of machine and an
 * icon glyph. Parsing looks for known tokens in two ordered tables, one for programs and one for
 * systems, and the first hit in each table decides. The display name is then built from what was
 * found, except that a typed name is shown as it was written.
 */
#include "app/core/widgets/device_name.h"

#include "app/l10n/app_localizations.h"

#include <QRegularExpression>

#include <initializer_list>
#include <utility>

namespace zorva {

namespace {

using Kind = DeviceDescription::Kind;

// First match wins: several browsers carry the tokens of the ones they grew from ("Chrome" in
// Edge's agent, "Safari" in Chrome's), so the specific names come first.
const std::initializer_list<std::pair<const char*, const char*>> kPrograms = {
    {"ZorvaDesk/", "Zorva Desk"},
    {"ZorvaID/", "Zorva ID"},
    {"Dart/", "Zorva ID"},
    {"Edg/", "Edge"},
    {"EdgA/", "Edge"},
    {"OPR/", "Opera"},
    {"Opera", "Opera"},
    {"YaBrowser/", "Yandex Browser"},
    {"SamsungBrowser/", "Samsung Internet"},
    {"Firefox/", "Firefox"},
    {"FxiOS/", "Firefox"},
    {"CriOS/", "Chrome"},
    {"Chrome/", "Chrome"},
    {"Chromium/", "Chromium"},
    {"Version/", "Safari"},
};

struct SystemToken {
    const char* token;
    const char* name;
    Kind kind;
};

// Order matters here as well: Android agents also contain "Linux", and iPhone agents contain "like
// Mac OS X", so the narrower tokens must stay ahead of the general ones.
const std::initializer_list<SystemToken> kSystems = {
    {"iPad", "iPadOS", Kind::Tablet},    {"iPhone", "iOS", Kind::Phone},        {"iPod", "iOS", Kind::Phone},
    {"Android", "Android", Kind::Phone}, {"Windows", "Windows", Kind::Desktop}, {"CrOS", "ChromeOS", Kind::Laptop},
    {"Mac OS X", "macOS", Kind::Laptop}, {"Macintosh", "macOS", Kind::Laptop},  {"Linux", "Linux", Kind::Desktop},
};

}  // namespace

DeviceDescription DeviceDescription::of(const QString& text)
{
    DeviceDescription d;
    // An agent starts with a name, a slash and a digit, as in "Mozilla/5.0". "Pixel 7" has no
    // slash and counts as typed.
    static const QRegularExpression agent(QStringLiteral("^\\s*[A-Za-z][A-Za-z0-9._-]*/\\d"));
    d.userAgent = agent.match(text).hasMatch();
    for (const auto& [token, name] : kPrograms) {
        if (text.contains(QLatin1String(token))) {
            d.program = QLatin1String(name);
            break;
        }
    }
    // Safari is only Safari when nothing else claimed the agent and it says so itself.
    if (d.program == QLatin1String("Safari") && !text.contains(QLatin1String("Safari/")))
        d.program.clear();
    // The search is case-sensitive and covers the whole text, so a typed name that contains
    // "Windows" gets a system and a kind too.
    for (const SystemToken& system : kSystems) {
        if (text.contains(QLatin1String(system.token))) {
            d.system = QLatin1String(system.name);
            d.kind = system.kind;
            break;
        }
    }
    // Android tablets leave "Mobile" out of their agents.
    if (d.system == QLatin1String("Android") && !text.contains(QLatin1String("Mobile")))
        d.kind = Kind::Tablet;
    // Only typed names without a system token are guessed from everyday words, in any case. The
    // space in " pc" keeps it from matching inside a word, so "Work PC" is a desktop but "PC"
    // alone stays unknown.
    if (!d.userAgent && d.kind == Kind::Unknown) {
        const QString lower = text.toLower();
        if (lower.contains(QLatin1String("phone")) || lower.contains(QLatin1String("pixel")))
            d.kind = Kind::Phone;
        else if (lower.contains(QLatin1String("tablet")))
            d.kind = Kind::Tablet;
        else if (lower.contains(QLatin1String("laptop")) || lower.contains(QLatin1String("macbook")))
            d.kind = Kind::Laptop;
        else if (lower.contains(QLatin1String("desktop")) || lower.contains(QLatin1String(" pc")))
            d.kind = Kind::Desktop;
    }
    return d;
}

QString deviceDisplayName(const std::optional<QString>& description, const AppLocalizations& texts)
{
    // No description and one of only spaces both end up as an empty text here.
    const QString text = description.value_or(QString()).trimmed();
    if (text.isEmpty())
        return texts.unknownDevice();
    const DeviceDescription d = DeviceDescription::of(text);
    // A typed name is returned trimmed but otherwise unchanged, even if a system was recognised in
    // it.
    if (!d.userAgent)
        return text;
    if (!d.program.isEmpty() && !d.system.isEmpty())
        return texts.deviceOnPlatform(d.program, d.system);
    if (!d.program.isEmpty())
        return d.program;
    if (!d.system.isEmpty())
        return d.system;
    // Reached by an agent without a known token, such as a bare "Mozilla/5.0".
    return texts.unknownDevice();
}

char32_t deviceKindGlyph(DeviceDescription::Kind kind)
{
    // Without a default label, a compiler that checks switches can point out a kind added later;
    // Unknown falls through to the general glyph.
    switch (kind) {
    case Kind::Phone: return 0xE32C;    // smartphone
    case Kind::Tablet: return 0xE32F;   // tablet
    case Kind::Laptop: return 0xE31E;   // laptop
    case Kind::Desktop: return 0xE30C;  // desktop_windows
    case Kind::Unknown: break;
    }
    return 0xE1B1;  // devices
}

}  // namespace zorva
