/*
 * Reads and writes the file fields as part of a larger object. The caller supplies the reader or
 * the object being filled, so the keys sit beside the owner's own keys and not in a nested object.
 */
#include "app/features/messenger/domain/message_attachment.h"

#include "app/core/utils/json_reader.h"
#include "app/core/utils/ordered_json.h"

namespace zorva {

MessageAttachment MessageAttachment::read(const JsonReader& r)
{
    MessageAttachment a;
    a.fileUrl = r.optionalString(QStringLiteral("fileUrl"));
    a.fileName = r.optionalString(QStringLiteral("fileName"));
    // Kept at 64 bits, so a size above 2147483647 is not cut; unset means no size was sent.
    a.fileSize = r.optionalInt(QStringLiteral("fileSize"));
    a.fileType = r.optionalString(QStringLiteral("fileType"));
    a.s3Key = r.optionalString(QStringLiteral("s3Key"));
    a.thumbnailSmallUrl = r.optionalString(QStringLiteral("thumbnailSmallUrl"));
    a.thumbnailMediumUrl = r.optionalString(QStringLiteral("thumbnailMediumUrl"));
    a.thumbnailLargeUrl = r.optionalString(QStringLiteral("thumbnailLargeUrl"));
    a.fileRecordId = r.optionalString(QStringLiteral("fileRecordId"));
    return a;
}

// Adds to the caller's object in place, so the owner's keys must not reuse any of these names.
void MessageAttachment::writeTo(OrderedJson& o) const
{
    o.set(QStringLiteral("fileUrl"), fileUrl)
        .set(QStringLiteral("fileName"), fileName)
        .set(QStringLiteral("fileSize"), fileSize)
        .set(QStringLiteral("fileType"), fileType)
        .set(QStringLiteral("s3Key"), s3Key)
        .set(QStringLiteral("thumbnailSmallUrl"), thumbnailSmallUrl)
        .set(QStringLiteral("thumbnailMediumUrl"), thumbnailMediumUrl)
        .set(QStringLiteral("thumbnailLargeUrl"), thumbnailLargeUrl)
        .set(QStringLiteral("fileRecordId"), fileRecordId);
}

}  // namespace zorva
