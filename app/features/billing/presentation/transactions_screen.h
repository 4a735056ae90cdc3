#pragma once

#include <QWidget>

#include <memory>

class QListView;
class QStackedLayout;

namespace zorva {

class BillingAppBar;
class MessageView;
class ProgressSpinner;
class PullToRefresh;
class TransactionsBloc;

// "Operations": every wallet operation the server returns, as one long list that scrolls smoothly at
// any length (a list view over the holder's model). The screen owns its state holder, loads at once
// and closes the holder when it goes. Every body (loading, error, empty, list) can be pulled down, or
// refreshed with F5, which loads again; the gesture ends at once.
class TransactionsScreen : public QWidget {
    Q_OBJECT
public:
    explicit TransactionsScreen(std::shared_ptr<TransactionsBloc> bloc, QWidget* parent = nullptr);
    ~TransactionsScreen() override;

    enum class Body { Loading, Error, Empty, List };
    Body body() const;
    QListView* list() const { return list_; }
    MessageView* errorView() const { return error_; }
    MessageView* emptyView() const { return empty_; }
    PullToRefresh* pull() const { return pull_; }
    TransactionsBloc* bloc() const { return bloc_.get(); }

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void retranslate();
    void render();
    void reload();

    std::shared_ptr<TransactionsBloc> bloc_;
    BillingAppBar* bar_;
    QStackedLayout* pages_;
    QWidget* loadingPage_;
    ProgressSpinner* spinner_;
    MessageView* error_;
    MessageView* empty_;
    QListView* list_;
    PullToRefresh* pull_;
};

}  // namespace zorva
