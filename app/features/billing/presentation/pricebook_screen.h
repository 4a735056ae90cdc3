#pragma once

#include "app/features/billing/domain/pricebook_item_entity.h"

#include <QList>
#include <QWidget>

#include <memory>

class QScrollArea;
class QStackedLayout;

namespace zorva {

class BillingAppBar;
class BillingRepository;
class MessageView;
class ProgressSpinner;
class TextBlock;

// "Price book": what each AI feature costs per unit. It has no state holder: the first time it is
// shown it asks the repository itself, and only the retry button of a failed fetch asks again (no
// pull to refresh). A fetch that ends after the screen has gone touches nothing.
class PricebookScreen : public QWidget {
    Q_OBJECT
public:
    explicit PricebookScreen(std::shared_ptr<BillingRepository> repository, QWidget* parent = nullptr);
    ~PricebookScreen() override;

    enum class Body { Loading, Error, Empty, List };
    Body body() const;
    MessageView* errorView() const { return error_; }
    // The rows shown, in order: the items as the list orders them.
    const QList<PricebookItemEntity>& shownItems() const { return shown_; }
    // The texts of the row widgets on screen, in order (title, subtitle, price).
    QList<QStringList> rowTexts() const;

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void fetch();
    void retranslate();
    void showItems(const QList<PricebookItemEntity>& items);
    void rebuildRows();

    std::shared_ptr<BillingRepository> repository_;
    bool fetched_ = false;
    quint64 fetchNumber_ = 0;
    QList<PricebookItemEntity> shown_;

    BillingAppBar* bar_;
    QStackedLayout* pages_;
    ProgressSpinner* spinner_;
    MessageView* error_;
    TextBlock* unavailable_;
    QScrollArea* scroll_;
};

}  // namespace zorva
