#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace zorva {

// The link a user's QR code carries: "zorvaid://user/" followed by the user's id.
QString profileCodeLink(const QString& userId);

// The first acceptable code among one camera frame's detections, in their order, as the app
// location of that user's profile ("/dashboard/user/" + the escaped id). A code is acceptable when
// its text parses as a URI of the scheme "zorvaid" and the host "user" with a non-empty path
// segment; the first such segment is the id. None when no code is acceptable. Pure.
std::optional<QString> acceptScannedCodes(const QStringList& texts);

}  // namespace zorva
