#pragma once

#include <QProcessEnvironment>
#include <QString>

#include <optional>

namespace zorva {

class Instant;

// The file ".zorvaid_first_frame" in the home directory ("HOME", else "USERPROFILE") holds the local
// time of the last start's first frame, ISO 8601 without zone, milliseconds and, when not zero,
// microseconds. Nothing reads it; it tells outside tools that the program came up.
struct FirstFrameMarker {
    static constexpr const char* kFileName = ".zorvaid_first_frame";

    // The marker's path, or none when neither variable is set.
    static std::optional<QString> path(const QProcessEnvironment& environment);
    static QString text(const Instant& now);
    // Writes the marker; false when there is no home directory or the write failed.
    static bool write(const Instant& now, const QProcessEnvironment& environment);
};

}  // namespace zorva
