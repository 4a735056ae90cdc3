#pragma once

#include <QAbstractButton>
#include <QPointer>

#include <optional>

namespace zorva {

class BalanceBloc;

// The balance of the signed-in user in an app bar: a wallet icon and the balance text on a pill
// tinted with the primary colour; a tap opens the wallet. Until the balance has been loaded it
// shows "—" ("…" while it loads). Given a balance state holder (the signed-in frame's shared one)
// it shows each of its states as it comes: the balance in μZRV as the server wrote it, "…" while
// loading, "—" before anything was loaded and after a failure.
class BalanceChip : public QAbstractButton {
    Q_OBJECT
public:
    explicit BalanceChip(QWidget* parent = nullptr);
    explicit BalanceChip(BalanceBloc* balance, QWidget* parent = nullptr);

    // The balance in micro-ZRV as text; none shows "—".
    void setBalanceText(const std::optional<QString>& microZrv);
    void setLoading(bool loading);
    QString shownText() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void showState();

    QPointer<BalanceBloc> bloc_;
    std::optional<QString> balance_;
    bool loading_ = false;
};

}  // namespace zorva
