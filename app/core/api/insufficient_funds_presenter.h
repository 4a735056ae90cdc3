#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

namespace zorva {

// What a refused paid action asks the wallet to show.
struct InsufficientFundsRequest {
    QString availablePlanck;  // "0" when the server gave none
    QString requiredPlanck;   // "0" when the server gave none
    std::optional<QString> suggestedPackage;
    bool operator==(const InsufficientFundsRequest&) const = default;
};

// The wallet's insufficient-funds sheet, as the REST client opens it.
class InsufficientFundsPresenter {
public:
    virtual ~InsufficientFundsPresenter() = default;
    // Whether there is a window to show the sheet in.
    virtual bool canShow() const = 0;
    // Shows the sheet; completes when the user has closed it.
    virtual QCoro::Task<> show(InsufficientFundsRequest request) = 0;
};

}  // namespace zorva
