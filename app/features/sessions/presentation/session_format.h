#pragma once

#include "app/core/utils/instant.h"

#include <QString>

#include <optional>

namespace zorva {

class AppLocalizations;

// What a session's device text says it is, for its icon; the first match wins.
enum class SessionDeviceKind { Unknown, Smartphone, Tablet, Laptop, Desktop, Computer, Other };

SessionDeviceKind sessionDeviceKind(const std::optional<QString>& device);
// The icon font glyph of a kind.
char32_t sessionDeviceGlyph(SessionDeviceKind kind);

// When a session began, relative to `now` in whole units truncated toward zero: "Just now" under a
// minute (also for a time in the future), then minutes, hours, days; from seven days on the local
// calendar date as dd.MM.yyyy.
QString formatSessionDate(const Instant& createdAt, const Instant& now, const AppLocalizations& texts);

// A device's last sign-in in local time as "dd.MM.yyyy HH:mm"; empty for none or a text that does
// not parse. A time without a zone is already local.
QString formatDeviceSeenAt(const std::optional<QString>& isoText);

}  // namespace zorva
