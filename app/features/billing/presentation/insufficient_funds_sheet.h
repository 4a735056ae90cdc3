#pragma once

#include "app/core/api/insufficient_funds_presenter.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QAbstractButton;

namespace zorva {

class LoadingButton;
class Navigator;
class TextBlock;

// What a refused paid request tells the user: how much it needs and how much the wallet holds (both
// in μZRV, a negative amount keeping its sign), with a way to top up. The content of a bottom sheet;
// its buttons close the sheet with kTopUp or without a result.
class InsufficientFundsSheet : public QWidget {
    Q_OBJECT
public:
    static inline const QString kTopUp = QStringLiteral("topUp");

    explicit InsufficientFundsSheet(InsufficientFundsRequest request, QWidget* parent = nullptr);

    QString requiredText() const;
    QString availableText() const;
    LoadingButton* topUpButton() const { return topUp_; }
    QAbstractButton* cancelButton() const { return cancel_; }

    // The wallet's location with `suggestedPackage` (or "starter") as the recommended package. The id
    // is escaped, so whatever the server sent stays one query value.
    static QString walletLocation(const std::optional<QString>& suggestedPackage);

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslate();

    InsufficientFundsRequest request_;
    TextBlock* title_;
    TextBlock* subtitle_;
    TextBlock* required_;
    TextBlock* available_;
    LoadingButton* topUp_;
    QAbstractButton* cancel_;
};

// The application's insufficient-funds sheet, as the REST client opens it: a modal bottom sheet over
// the main window (the root navigator's view), which can show while that window exists. `show`
// completes when the sheet closes, by either button or by dismissing it; after a top-up it pushes
// the wallet onto the root navigator.
class InsufficientFundsSheetPresenter final : public InsufficientFundsPresenter {
public:
    // `anchor` is a widget of the main window; `navigator` outlives the presenter.
    InsufficientFundsSheetPresenter(QWidget* anchor, Navigator& navigator);

    bool canShow() const override;
    QCoro::Task<> show(InsufficientFundsRequest request) override;

private:
    QPointer<QWidget> anchor_;
    Navigator& navigator_;
};

}  // namespace zorva
