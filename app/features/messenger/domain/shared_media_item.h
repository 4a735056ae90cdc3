#pragma once

#include "app/core/utils/instant.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>
#include <vector>

namespace zorva {

struct ByteSizeUnits;

// What one conversation shared, as the shared-media endpoint answers it: one message that
// carries a picture, a video, a document or a link.
struct SharedMediaItem {
    QString id;
    std::optional<QString> content;
    std::optional<Instant> sentAt;
    std::optional<QString> fileUrl;
    std::optional<QString> fileName;
    std::optional<qint64> fileSize;
    std::optional<QString> fileType;
    std::optional<QString> thumbnailSmallUrl;
    std::optional<QString> thumbnailMediumUrl;
    std::optional<QString> thumbnailLargeUrl;

    bool operator==(const SharedMediaItem&) const = default;

    bool isVideo() const { return fileType == QLatin1String("video"); }
    // The picture a grid cell shows: the medium thumbnail, else the small one, else the file.
    std::optional<QString> gridPicture() const;
    // The picture a full-screen view shows: the large thumbnail, else the file.
    std::optional<QString> fullPicture() const;

    // Strict: a missing or non-text "id", a non-integer "fileSize" or a value of another type than
    // the field's throws JsonDecodeError. An unparsable "sentAt" text gives none.
    static SharedMediaItem fromJson(const QJsonValue& value);
};

// One page of one kind: its items in the server's order and the cursor of the next page (none on
// the last one).
struct SharedMediaPage {
    std::vector<SharedMediaItem> items;
    std::optional<QString> nextCursor;

    // "items" is required; one bad item fails the whole page.
    static SharedMediaPage fromJson(const QJsonValue& value);
};

enum class SharedMediaKind { Media, Documents, Links };

// "media", "documents" or "links", as the endpoint's "type" names the kind.
QString sharedMediaTypeName(SharedMediaKind kind);

namespace shared_media {

// The extension badge of a document: the part after the last "." of the name without its
// direction controls, upper-cased (the whole name without a "."), "FILE" without a name, at most four units and never
// half a character.
QString extensionBadge(const std::optional<QString>& fileName);
// "0 B", "1.5 KB", "1.0 MB": below 1024 bytes, below 1024 KB, else MB, one decimal, a point.
QString formatSize(qint64 bytes, const ByteSizeUnits& units);
// The first "http://" or "https://" address in the text (lower-case scheme only), up to the next
// white space or character that cannot stand in an address (quotes, angle brackets, braces);
// sentence punctuation and unpaired closing brackets right after it are left out.
std::optional<QString> extractUrl(const QString& text);
// The link an item of the links kind shows and opens; none for a shared contact or poll, whose
// body holds addresses nobody sent as a link, and for a text without an address.
std::optional<QString> linkOf(const SharedMediaItem& item);
// Drops the items without a link (see linkOf); the cursor stays.
void keepLinks(SharedMediaPage& page);
// "dd.MM.yy" of the instant as it was sent, without turning it into local time.
QString shortDate(const std::optional<Instant>& at);
// "dd.MM.yy HH:mm" in local time of an ISO-8601 text; empty when missing or unparsable.
QString localDateTime(const QJsonValue& iso);
// The first `units` UTF-16 units of the text, one fewer when the cut would split a surrogate pair.
QString cutUnits(const QString& text, int units);
// A summary's row title: whole up to 60 units, else its first 60 and "...".
QString summaryTitle(const QString& summary);
// "mm:ss" of a play time: minutes and seconds each modulo 60, so hours are not shown.
QString playTime(qint64 milliseconds);

// The recordings and meeting summaries of one conversation, picked out of the call history:
// each entry is the whole call-history item with "recordingUrl" or "summaryText" added.
struct CallMedia {
    QList<QJsonObject> recordings;
    QList<QJsonObject> summaries;
};
// A null history counts as empty; anything but a list of objects, or a "meetingSummary" that is
// neither an object nor null, throws JsonDecodeError.
CallMedia callMediaOf(const QJsonValue& history, const QString& conversationId);

}  // namespace shared_media

}  // namespace zorva
