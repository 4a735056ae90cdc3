#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class QScrollArea;
class QVBoxLayout;

namespace zorva {

class BalanceBloc;
class BillingAppBar;
class BillingCard;
class PackageRow;
class PackagesBloc;
class ProgressSpinner;
class PullToRefresh;
class SectionHeader;
class TextBlock;
class TransactionLine;
class UnderlinedLink;

// "Wallet": the balance, the top-up packages with their buy buttons, and the five latest
// operations. The screen has a balance holder and a packages holder of its own, both loading at
// once and closed with the screen (the signed-in frame's shared balance is not used here). A buy
// button starts the purchase at once; while it runs every other buy button is disabled. A booked
// purchase tells the screen's balance to fetch again and shows the new balance in a bar; a failed
// one shows the failure in an error bar. Pulling the list down (or F5) loads both again and ends at
// once.
class WalletScreen : public QWidget {
    Q_OBJECT
public:
    // `preferred` is the id of the package to mark as recommended.
    WalletScreen(std::shared_ptr<BalanceBloc> balance, std::shared_ptr<PackagesBloc> packages,
                 std::optional<QString> preferred, QWidget* parent = nullptr);
    ~WalletScreen() override;

    // What the page shows, for tests and screenshots.
    QString balanceText() const;
    QString balanceErrorText() const;  // empty when the error line is hidden
    QList<PackageRow*> packageRows() const;
    QString packagesMessage() const;  // the error or the "no packages" text; empty otherwise
    bool packagesLoading() const;
    QList<TransactionLine*> recentLines() const;
    QString recentMessage() const;  // "—" or the "no operations" text; empty while lines show
    UnderlinedLink* allOperationsButton() const { return allOperations_; }
    PullToRefresh* pull() const { return pull_; }
    BalanceBloc* balanceBloc() const { return balance_.get(); }
    PackagesBloc* packagesBloc() const { return packages_.get(); }

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void retranslate();
    void renderBalance();
    void renderPackages();
    void renderRecent();
    void onPackagesState();
    void refresh();

    std::shared_ptr<BalanceBloc> balance_;
    std::shared_ptr<PackagesBloc> packages_;
    std::optional<QString> preferred_;

    BillingAppBar* bar_;
    PullToRefresh* pull_;
    QScrollArea* scroll_;
    SectionHeader* balanceHeader_;
    SectionHeader* packagesHeader_;
    SectionHeader* recentHeader_;
    UnderlinedLink* allOperations_;
    TextBlock* balanceText_;
    TextBlock* balanceError_;
    BillingCard* packagesCard_;
    BillingCard* recentCard_;
};

}  // namespace zorva
