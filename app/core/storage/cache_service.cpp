/*
 * Stores JSON answers in four named boxes and reads them back without letting a BoxError out.
 * Saves share one helper, which writes the value and then the clock's time; the getters share
 * another, which turns a closed box or a read error into none, and two of them check the age
 * before they read the value. init() has to come before a save or clearAll(), because those ask
 * the store for a box that is already open.
 */
#include "app/core/storage/cache_service.h"

#include "app/core/storage/box/box_error.h"
#include "app/core/storage/box/box_store.h"
#include "app/core/utils/clock.h"
#include "app/core/utils/log.h"

#include <QDebug>

namespace zorva {

namespace {

const char* const kBoxes[] = {CacheService::kProfileBox, CacheService::kKycBox, CacheService::kTenantBox,
                              CacheService::kSumsubBox};

}  // namespace

CacheService::CacheService(BoxStore& boxes, Clock& clock, std::optional<QByteArray> personalKey)
    : boxes_(boxes), clock_(clock), personalKey_(std::move(personalKey))
{
}

// Compares the text, not the pointer. Whatever name is not the tenant box counts as personal, so a
// box added later is sealed by default when there is a key.
bool CacheService::isPersonal(const char* box) { return qstrcmp(box, kTenantBox) != 0; }

BoxOptions CacheService::optionsOf(const char* box) const
{
    BoxOptions options;
    if (personalKey_ && isPersonal(box))
        options.encryptionKey = personalKey_;
    return options;
}

std::optional<QJsonValue> CacheService::readValue(const char* box, const char* key) const
{
    try {
        Box* open = boxes_.box(QString::fromLatin1(box));
        return open ? open->get(QString::fromLatin1(key)) : std::nullopt;
    } catch (const BoxError& caught) {
        logHandled(lcStorage, QStringLiteral("[storage] cached value unreadable"), caught);
        return std::nullopt;
    }
}

void CacheService::openAll()
{
    for (const char* name : kBoxes) {
        const QString boxName = QString::fromLatin1(name);
        const BoxOptions options = optionsOf(name);
        // A box some earlier opener holds without the key (or with one) is opened again as it must be.
        if (Box* open = boxes_.box(boxName); open && open->isEncrypted() != options.encryptionKey.has_value())
            boxes_.closeBox(boxName);
        Box& box = boxes_.openBox(boxName, options);
        // A sealed box passes when entries() yields as many items as length() counts. If 2 are
        // counted and 1 comes back, the whole box is deleted; an empty box passes with 0 and 0.
        if (box.isEncrypted() && box.entries().size() != box.length()) {
            qCWarning(lcStorage).noquote()
                << "[storage] cache box" << boxName << "does not open under its key, starting it empty";
            boxes_.deleteBoxFromDisk(boxName);
            boxes_.openBox(boxName, options);
        }
    }
}

QCoro::Task<> CacheService::init()
{
    BoxStore& store = boxes_;
    try {
        openAll();
    } catch (const BoxError& error) {
        qCWarning(lcStorage).noquote() << "[storage] cache boxes unreadable, starting them empty:" << error.message();
        for (const char* name : kBoxes)
            store.deleteBoxFromDisk(QString::fromLatin1(name));
        openAll();
    }
    co_return;
}

// One timestamp serves the whole box, so a second kind of value in it would share its age. The
// value goes in first: if a first save stops between the two puts, young() finds no time and gives
// none.
void CacheService::save(const char* box, const char* key, const QJsonValue& value)
{
    Box& open = boxes_.openedBox(QString::fromLatin1(box));
    open.put(QString::fromLatin1(key), value);
    open.put(QStringLiteral("timestamp"), QJsonValue(static_cast<qint64>(clock_.now().millisecondsSinceEpoch())));
}

QCoro::Task<> CacheService::saveProfile(QJsonObject profile)
{
    save(kProfileBox, "data", profile);
    co_return;
}

QCoro::Task<> CacheService::saveTenants(QJsonArray tenants)
{
    save(kTenantBox, "list", tenants);
    co_return;
}

QCoro::Task<> CacheService::saveKycStatus(QJsonObject status)
{
    save(kKycBox, "data", status);
    co_return;
}

QCoro::Task<> CacheService::saveSumsubData(QJsonObject data)
{
    save(kSumsubBox, "data", data);
    co_return;
}

std::optional<QJsonObject> CacheService::getProfile() const
{
    const auto value = readValue(kProfileBox, "data");
    if (!value || !value->isObject())
        return std::nullopt;
    return value->toObject();
}

std::optional<QList<QJsonObject>> CacheService::getTenants() const
{
    const auto value = readValue(kTenantBox, "list");
    if (!value || !value->isArray())
        return std::nullopt;
    QList<QJsonObject> out;
    // Elements that are not objects are left out, so a stored [{}, 5] gives one entry. An empty
    // array gives an empty list, not none.
    for (const QJsonValue& element : value->toArray()) {
        if (element.isObject())
            out.append(element.toObject());
    }
    return out;
}

std::optional<QJsonObject> CacheService::young(const char* box, std::int64_t maxAgeMs) const
{
    const auto stamp = readValue(box, "timestamp");
    if (!stamp || !stamp->isDouble())
        return std::nullopt;
    // A clock set back gives a negative age, which counts as young.
    const std::int64_t age = clock_.now().millisecondsSinceEpoch() - stamp->toInteger();
    // The limit itself still passes: with 300000 allowed, an age of 300000 is served and 300001 is
    // not.
    if (age > maxAgeMs)
        return std::nullopt;
    const auto value = readValue(box, "data");
    if (!value || !value->isObject())
        return std::nullopt;
    return value->toObject();
}

std::optional<QJsonObject> CacheService::getKycStatus() const { return young(kKycBox, kKycMaxAgeMs); }

std::optional<QJsonObject> CacheService::getSumsubData() const { return young(kSumsubBox, kSumsubMaxAgeMs); }

QCoro::Task<> CacheService::clearAll()
{
    for (const char* name : kBoxes)
        boxes_.openedBox(QString::fromLatin1(name)).clear();
    co_return;
}

}  // namespace zorva
