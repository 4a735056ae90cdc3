#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace zorva {

class JsonReader;
class OrderedJson;

// The file a message carries: where it is stored and what it is, with the server's thumbnails and
// file record. Every field is optional; a message without `fileUrl` carries no file.
struct MessageAttachment {
    std::optional<QString> fileUrl{};
    std::optional<QString> fileName{};
    std::optional<std::int64_t> fileSize{};
    std::optional<QString> fileType{};
    std::optional<QString> s3Key{};
    std::optional<QString> thumbnailSmallUrl{};
    std::optional<QString> thumbnailMediumUrl{};
    std::optional<QString> thumbnailLargeUrl{};
    std::optional<QString> fileRecordId{};

    bool operator==(const MessageAttachment&) const = default;

    // The nine keys of a stored or received object, each optional; a key of another type throws
    // JsonDecodeError.
    static MessageAttachment read(const JsonReader& reader);
    // Sets the nine keys on `object` in the order above, an absent one as null.
    void writeTo(OrderedJson& object) const;
};

}  // namespace zorva
