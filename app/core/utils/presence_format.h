#pragma once

#include "app/core/utils/reader_numbers.h"

#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <optional>

namespace zorva {

// What the presence label needs of a user's presence record.
struct LastSeenInput {
    std::optional<bool> isOnline;
    std::optional<QDateTime> lastSeenAt;  // an instant; its zone does not matter
    bool hidden = false;
};

// The status line of a presence label, before it is put into words.
struct LastSeenLabel {
    enum class Kind { Online, JustNow, MinutesAgo, Today, Yesterday, OnDate, Recently };
    Kind kind = Kind::Recently;
    int minutes = 0;  // MinutesAgo: 1..59
    QString text;     // Today, Yesterday: "HH:MM"; OnDate: "DD.MM.YYYY"
    bool operator==(const LastSeenLabel&) const = default;
};

// Decides the status line for `input` at the instant `now`, with days and clock times taken in
// `zone` (the user's local time zone unless a test fixes one).
LastSeenLabel describeLastSeen(const LastSeenInput& input, const QDateTime& now,
                               const QTimeZone& zone = QTimeZone::systemTimeZone());

// The status line in the words of a text table `texts` (the localization table, whose presence
// keys it calls), its clock time or date in the digits of the table's language where the table
// names one.
template <typename Texts>
QString formatLastSeen(const LastSeenInput& input, const Texts& texts, const QDateTime& now,
                       const QTimeZone& zone = QTimeZone::systemTimeZone())
{
    LastSeenLabel label = describeLastSeen(input, now, zone);
    if constexpr (requires { texts.localeName(); })
        label.text = readerDigits(label.text, texts.localeName());
    switch (label.kind) {
    case LastSeenLabel::Kind::Online: return texts.presenceOnline();
    case LastSeenLabel::Kind::JustNow: return texts.presenceLastSeenJustNow();
    case LastSeenLabel::Kind::MinutesAgo: return texts.presenceLastSeenMinutesAgo(label.minutes);
    case LastSeenLabel::Kind::Today: return texts.presenceLastSeenToday(label.text);
    case LastSeenLabel::Kind::Yesterday: return texts.presenceLastSeenYesterday(label.text);
    case LastSeenLabel::Kind::OnDate: return texts.presenceLastSeenOnDate(label.text);
    case LastSeenLabel::Kind::Recently: break;
    }
    return texts.presenceLastSeenRecently();
}

}  // namespace zorva
