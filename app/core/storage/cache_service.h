#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>

#include <cstdint>
#include <optional>

#include "app/core/storage/box/box.h"

namespace zorva {

class BoxStore;
class Clock;

// Last known server answers kept for when the server cannot be reached: the profile and the
// organisation list (used at any age), the verification status (at most 5 minutes old) and the
// verification vendor's data (at most 10 minutes). Each lives in its own box with the value under
// "data" ("list" for the organisations) and the saving time under "timestamp" (milliseconds since
// the epoch, UTC). Readers are synchronous and never fail: missing or unreadable data is none.
//
// The profile and the verification boxes hold personal data (document numbers, birth date,
// addresses): given a key, they are sealed with it (AES-256-GCM); a box of the same name that
// does not open under the key (written in the clear by an earlier version, or under a lost key)
// is dropped and refilled from the server, as a cache may be.
class CacheService {
public:
    static constexpr const char* kProfileBox = "profile_cache";
    static constexpr const char* kKycBox = "kyc_cache";
    static constexpr const char* kTenantBox = "tenant_cache";
    static constexpr const char* kSumsubBox = "sumsub_cache";
    static constexpr std::int64_t kKycMaxAgeMs = 300000;
    static constexpr std::int64_t kSumsubMaxAgeMs = 600000;

    // `personalKey`: 32 bytes for the personal boxes; without one they are kept in the clear.
    CacheService(BoxStore& boxes, Clock& clock, std::optional<QByteArray> personalKey = std::nullopt);

    // Whether a box holds personal data (sealed when a key is given).
    static bool isPersonal(const char* box);

    // Opens the four boxes; when any of them cannot be opened, deletes all four and opens them
    // again empty. A second failure reaches the caller.
    QCoro::Task<> init();

    QCoro::Task<> saveProfile(QJsonObject profile);
    QCoro::Task<> saveTenants(QJsonArray tenants);
    QCoro::Task<> saveKycStatus(QJsonObject status);
    QCoro::Task<> saveSumsubData(QJsonObject data);

    std::optional<QJsonObject> getProfile() const;
    std::optional<QList<QJsonObject>> getTenants() const;
    std::optional<QJsonObject> getKycStatus() const;
    std::optional<QJsonObject> getSumsubData() const;

    // Empties the four boxes.
    QCoro::Task<> clearAll();

private:
    void save(const char* box, const char* key, const QJsonValue& value);
    std::optional<QJsonObject> young(const char* box, std::int64_t maxAgeMs) const;

    std::optional<QJsonValue> readValue(const char* box, const char* key) const;
    void openAll();
    BoxOptions optionsOf(const char* box) const;

    BoxStore& boxes_;
    Clock& clock_;
    std::optional<QByteArray> personalKey_;
};

}  // namespace zorva
