#pragma once

#include "app/core/bloc/bloc.h"
#include "app/features/billing/domain/feature_toggle_entity.h"

#include <QList>
#include <QString>

#include <memory>
#include <variant>

namespace zorva {

class BillingRepository;

struct LoadToggles {};
struct ToggleFeature {
    QString featureKey;
    bool enabled = false;
};
using TogglesEvent = std::variant<LoadToggles, ToggleFeature>;

// No value equality: every emission reaches the views (a refusal emits the list, the error and the
// list again).
struct TogglesInitial {};
struct TogglesLoading {};
struct TogglesLoaded {
    QList<FeatureToggleEntity> toggles;  // the server's order
};
struct TogglesError {
    QString message;  // the ApiException's message, kLoadFailed or kSaveFailed
};
using TogglesState = std::variant<TogglesInitial, TogglesLoading, TogglesLoaded, TogglesError>;

// The AI feature switches. A change shows at once while the server is told, and does not wait for
// an earlier change to be confirmed. A refused change puts back only the switch it changed, to the
// value it had when that change began, so a second change made meanwhile (and accepted) stays on
// screen; it emits the list, the error, and the list again. UI thread only.
class TogglesBloc : public Bloc<TogglesEvent, TogglesState> {
    Q_OBJECT
public:
    static inline const QString kLoadFailed = QStringLiteral("error.failedToLoadToggles");
    static inline const QString kSaveFailed = QStringLiteral("error.failedToSaveToggle");

    explicit TogglesBloc(std::shared_ptr<BillingRepository> repository, QObject* parent = nullptr);

private:
    QCoro::Task<> onLoad(const LoadToggles& event);
    QCoro::Task<> onToggle(const ToggleFeature& event);

    std::shared_ptr<BillingRepository> repository_;
};

}  // namespace zorva
