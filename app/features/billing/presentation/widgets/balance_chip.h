#pragma once

#include <QAbstractButton>

#include <optional>

namespace zorva {

// The balance of the signed-in user in an app bar: a wallet icon and the balance text on a pill
// tinted with the primary colour; a tap opens the wallet. Until the balance has been loaded it
// shows "—" ("…" while it loads).
class BalanceChip : public QAbstractButton {
    Q_OBJECT
public:
    explicit BalanceChip(QWidget* parent = nullptr);

    // The balance in micro-ZRV as text; none shows "—".
    void setBalanceText(const std::optional<QString>& microZrv);
    void setLoading(bool loading);
    QString shownText() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<QString> balance_;
    bool loading_ = false;
};

}  // namespace zorva
