#pragma once

#include "app/core/api/http_client.h"
#include "app/core/api/insufficient_funds_presenter.h"

#include <memory>

namespace zorva {

// Opens the wallet's insufficient-funds sheet when the server refuses a paid action with 402 and
// "insufficient_funds", and lets the failure through only after the sheet has closed. One sheet
// at a time: a 402 that comes while a sheet is open passes at once. The request fails in every case.
class BillingPaywallInterceptor final : public Interceptor {
public:
    BillingPaywallInterceptor() = default;

    void setPresenter(std::shared_ptr<InsufficientFundsPresenter> presenter) { presenter_ = std::move(presenter); }
    bool isSheetShowing() const { return showing_; }

    QCoro::Task<std::optional<HttpResponse>> onError(HttpFailure& failure) override;

    // The sheet's figures from a 402 body; nothing when the body does not qualify.
    static std::optional<InsufficientFundsRequest> requestFrom(const HttpFailure& failure);

private:
    std::shared_ptr<InsufficientFundsPresenter> presenter_;
    bool showing_ = false;
};

}  // namespace zorva
