#pragma once

#include <QDateTime>
#include <QString>

#include <compare>
#include <cstdint>
#include <optional>

namespace zorva {

// A point in time with microsecond precision and a flag telling whether it is read as UTC or as
// local time. The server's timestamps carry microseconds, which QDateTime would drop; anything that
// is compared with or echoed back to the server goes through this type.
//
// Equality compares the point in time and the flag, so a UTC instant and the same moment in local
// time are different values (they print differently). Ordering compares the point in time only.
class Instant {
public:
    Instant() = default;

    static Instant fromMicrosecondsSinceEpoch(std::int64_t us, bool utc = true);
    static Instant fromMillisecondsSinceEpoch(std::int64_t ms, bool utc = true);
    static Instant fromDateTime(const QDateTime& dateTime);
    static Instant fromUtc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                           int microsecond = 0);

    // Reads the ISO-8601 forms the server and the stores use: a date ("2024-05-01"), optionally a
    // time after "T" or a blank, with optional seconds and fraction (any number of digits, rounded
    // to microseconds), optionally "Z" or an offset ("+03:00", "+0300", "+03"). The compact forms
    // without "-" and ":" are accepted too. A text with a zone gives a UTC instant; one without
    // gives local time. Answers nothing for any other text, and for a year beyond ±200000.
    static std::optional<Instant> parse(const QString& text);

    bool isValid() const { return valid_; }
    bool isUtc() const { return utc_; }
    std::int64_t microsecondsSinceEpoch() const { return us_; }
    std::int64_t millisecondsSinceEpoch() const;

    Instant toUtc() const { return fromMicrosecondsSinceEpoch(us_, true); }
    Instant toLocal() const { return fromMicrosecondsSinceEpoch(us_, false); }
    QDateTime toDateTime() const;

    Instant addMicroseconds(std::int64_t us) const { return fromMicrosecondsSinceEpoch(us_ + us, utc_); }
    Instant addMilliseconds(std::int64_t ms) const { return addMicroseconds(ms * 1000); }
    Instant addSeconds(std::int64_t s) const { return addMicroseconds(s * 1000000); }
    std::int64_t microsecondsTo(const Instant& other) const { return other.us_ - us_; }

    // "2024-05-01T10:20:30.123Z", with three more digits when the microseconds are not zero; local
    // instants are written in local wall-clock time without a zone.
    QString toIsoString() const;

    bool isBefore(const Instant& other) const { return us_ < other.us_; }
    bool isAfter(const Instant& other) const { return us_ > other.us_; }
    bool isAtSameMomentAs(const Instant& other) const { return us_ == other.us_; }

    bool operator==(const Instant& other) const = default;

private:
    std::int64_t us_ = 0;
    bool utc_ = true;
    bool valid_ = false;
};

}  // namespace zorva
