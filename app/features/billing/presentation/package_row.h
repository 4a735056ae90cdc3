#pragma once

#include "app/features/billing/domain/billing_package_entity.h"

#include <QWidget>

#include <functional>

namespace zorva {

class LoadingButton;
class RecommendedBadge;
class TextBlock;

// One top-up package on the wallet page: its name in bold (and the recommended badge when it is the
// preferred one), the price on the far side, its highlights after bullets, and a full-width buy
// button. Every text from the server is shown as plain text.
class PackageRow : public QWidget {
    Q_OBJECT
public:
    // The server's texts of the package in `languageCode`, else in English.
    PackageRow(BillingPackageEntity package, bool recommended, const QString& languageCode, QWidget* parent = nullptr);

    const BillingPackageEntity& package() const { return package_; }
    QString nameText() const;
    QString priceText() const;
    QStringList highlightTexts() const;
    bool isRecommended() const { return badge_ != nullptr; }
    LoadingButton* buyButton() const { return buy_; }

    // Texts in the language of the row's tree.
    void retranslate(const QString& badge, const QString& buyLabel);

private:
    BillingPackageEntity package_;
    TextBlock* name_;
    TextBlock* price_;
    QList<TextBlock*> highlights_;
    RecommendedBadge* badge_ = nullptr;
    LoadingButton* buy_;
};

}  // namespace zorva
