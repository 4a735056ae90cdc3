#pragma once

#include "app/core/utils/ordered_json.h"

#include <QJsonValue>
#include <QMap>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace zorva {

// One top-up package of the wallet. Texts are keyed by language code; which one is shown is the
// display rules' choice (packageName, packageHighlights), not the interface language's.
struct BillingPackageEntity {
    QString id;
    QString amountPlanck;  // decimal planck text
    std::int64_t priceEurCents = 0;
    QMap<QString, QString> label;
    QMap<QString, QStringList> highlights;

    // Strict: every key required; "priceEurCents" is any JSON number cut toward zero (out of the
    // 64-bit range fails); every label value must be text and every highlights value a list of
    // texts. Fails with JsonDecodeError.
    static BillingPackageEntity fromJson(const QJsonValue& json);
    OrderedJson toJson() const;
    QString toString() const;

    bool operator==(const BillingPackageEntity&) const = default;
};

size_t qHash(const BillingPackageEntity& value, size_t seed = 0);

}  // namespace zorva
