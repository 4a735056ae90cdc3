#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

namespace zorva {

class Box;
class BoxStore;

// The contacts' mesh keys, kept in the box "mesh_contacts": a user's public key under
// "userId:" followed by the messenger user id (64 hexadecimal digits), and device records.
// Sign-out empties it. UI thread only.
class HiveContactKeyStore {
public:
    static constexpr const char* kBoxName = "mesh_contacts";

    explicit HiveContactKeyStore(Box& box) : box_(box) {}
    // Opens (or finds open) the box in `boxes`; a damaged file is started over empty.
    static std::shared_ptr<HiveContactKeyStore> open(BoxStore& boxes);

    // The 32-byte key stored for the contact, none when absent or not 64 hexadecimal digits.
    std::optional<QByteArray> userPkForContactUserId(const QString& userId) const;
    void clear();

private:
    Box& box_;
};

}  // namespace zorva
