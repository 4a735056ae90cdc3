#include "app/features/mesh/data/hive_contact_key_store.h"

#include "app/core/storage/box/box_store.h"

#include <QRegularExpression>

namespace zorva {

std::shared_ptr<HiveContactKeyStore> HiveContactKeyStore::open(BoxStore& boxes)
{
    BoxOptions options;
    options.values = BoxValues::Text;
    return std::make_shared<HiveContactKeyStore>(boxes.openBoxOrRecreate(QString::fromLatin1(kBoxName), options));
}

std::optional<QByteArray> HiveContactKeyStore::userPkForContactUserId(const QString& userId) const
{
    static const QRegularExpression hex64(QStringLiteral("^[0-9a-fA-F]{64}$"));
    const std::optional<QString> stored = box_.getText(QStringLiteral("userId:") + userId);
    if (!stored || !hex64.match(*stored).hasMatch())
        return std::nullopt;
    return QByteArray::fromHex(stored->toLatin1());
}

void HiveContactKeyStore::clear() { box_.clear(); }

}  // namespace zorva
