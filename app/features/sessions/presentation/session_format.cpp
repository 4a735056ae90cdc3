/*
 * Turns raw session and device values into what the screens show: a device text becomes a kind and
 * then a glyph, and a time becomes a short text. No state is kept here; the present moment and the
 * localized texts are passed in by the caller. The local time zone is the one outside influence,
 * used where a calendar date is written.
 */
#include "app/features/sessions/presentation/session_format.h"

#include "app/core/utils/reader_numbers.h"
#include "app/l10n/app_localizations.h"

#include <QDateTime>

namespace zorva {

namespace {
// The units are microseconds, to match microsecondsTo. The arithmetic has to be 64-bit: a day is
// 86,400,000,000, which does not fit in 32 bits.
constexpr std::int64_t kMinute = 60LL * 1000 * 1000;
constexpr std::int64_t kHour = 60 * kMinute;
constexpr std::int64_t kDay = 24 * kHour;

bool containsAny(const QString& text, std::initializer_list<const char*> words)
{
    for (const char* word : words)
        if (text.contains(QLatin1String(word)))
            return true;
    return false;
}
}  // namespace

SessionDeviceKind sessionDeviceKind(const std::optional<QString>& device)
{
    // A missing text gives Unknown, while a text that matches nothing gives Other; the two have
    // different glyphs.
    if (!device)
        return SessionDeviceKind::Unknown;
    const QString text = device->toLower();
    // The words are lower case because the text was lowered first. Phones are tested before the
    // systems, so "iPhone, like Mac OS X" is a Smartphone and not a Laptop, and "Linux; Android"
    // is not a Computer.
    if (containsAny(text, {"iphone", "android", "mobile", "pixel", "samsung", "xiaomi"}))
        return SessionDeviceKind::Smartphone;
    if (containsAny(text, {"ipad", "tablet"}))
        return SessionDeviceKind::Tablet;
    if (text.contains(QLatin1String("mac")))
        return SessionDeviceKind::Laptop;
    if (text.contains(QLatin1String("windows")))
        return SessionDeviceKind::Desktop;
    if (text.contains(QLatin1String("linux")))
        return SessionDeviceKind::Computer;
    return SessionDeviceKind::Other;
}

char32_t sessionDeviceGlyph(SessionDeviceKind kind)
{
    switch (kind) {
    case SessionDeviceKind::Unknown: return 0xE337;     // devices_other
    case SessionDeviceKind::Smartphone: return 0xE32C;  // smartphone
    case SessionDeviceKind::Tablet: return 0xE32F;      // tablet
    case SessionDeviceKind::Laptop: return 0xE31E;      // laptop
    case SessionDeviceKind::Desktop: return 0xE30C;     // desktop_windows
    case SessionDeviceKind::Computer: return 0xE30A;    // computer
    // Other leaves the switch for the shared return below, which also catches a value outside the
    // enum.
    case SessionDeviceKind::Other: break;
    }
    return 0xE1B1;  // devices
}

QString formatSessionDate(const Instant& createdAt, const Instant& now, const AppLocalizations& texts)
{
    const std::int64_t elapsed = createdAt.microsecondsTo(now);
    // Integer division truncates toward zero, so a time in the future counts as under a minute.
    if (elapsed / kMinute < 1)
        return texts.justNow();
    // Each step is reached only when the smaller unit has overflowed. At 59 minutes 59 seconds the
    // hour count is 0 and the text says 59 minutes; at 90 minutes it is 1, so the next step says 1
    // hour.
    if (elapsed / kHour < 1)
        return texts.minutesAgo(elapsed / kMinute);
    if (elapsed / kDay < 1)
        return texts.hoursAgo(elapsed / kHour);
    // 6 days and 23 hours still reads as 6 days; exactly 7 days goes on to the date.
    if (elapsed / kDay < 7)
        return texts.daysAgo(elapsed / kDay);
    // The calendar date where the user is, as the trusted devices show theirs; the server writes
    // UTC, so near midnight the two dates differ.
    return readerDateTime(createdAt.toLocal().toDateTime(), u"dd.MM.yyyy", texts.localeName());
}

QString formatDeviceSeenAt(const std::optional<QString>& isoText)
{
    if (!isoText)
        return {};
    const std::optional<Instant> seen = Instant::parse(*isoText);
    if (!seen)
        return {};
    return seen->toLocal().toDateTime().toString(QStringLiteral("dd.MM.yyyy HH:mm"));
}

}  // namespace zorva
