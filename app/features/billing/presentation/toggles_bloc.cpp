#include "app/features/billing/presentation/toggles_bloc.h"

#include "app/core/api/api_exception.h"
#include "app/features/billing/domain/billing_repository.h"

#include <optional>

namespace zorva {

namespace {

QCoro::Task<std::variant<QList<FeatureToggleEntity>, TogglesError>>
loadToggles(std::shared_ptr<BillingRepository> repository)
{
    try {
        co_return co_await repository->getToggles();
    } catch (const ApiException& error) {
        co_return TogglesError{error.message()};
    } catch (const std::exception&) {
        co_return TogglesError{TogglesBloc::kLoadFailed};
    }
}

// The refusal's message, or none when the server accepted the change.
QCoro::Task<std::optional<QString>> saveToggle(std::shared_ptr<BillingRepository> repository, QString key, bool enabled)
{
    try {
        co_await repository->setToggle(std::move(key), enabled);
        co_return std::nullopt;
    } catch (const ApiException& error) {
        co_return error.message();
    } catch (const std::exception&) {
        co_return TogglesBloc::kSaveFailed;
    }
}

QList<FeatureToggleEntity> withValue(QList<FeatureToggleEntity> toggles, const QString& key, bool enabled)
{
    for (FeatureToggleEntity& toggle : toggles)
        if (toggle.featureKey == key)
            toggle.enabled = enabled;
    return toggles;
}

// `current` with the entries of `key` as they were in `before`: the n-th entry of the key takes the
// n-th one's value (the last one's when `before` had fewer); every other entry stays as it is now.
QList<FeatureToggleEntity> restoreKey(QList<FeatureToggleEntity> current, const QList<FeatureToggleEntity>& before,
                                      const QString& key)
{
    QList<bool> values;
    for (const FeatureToggleEntity& toggle : before)
        if (toggle.featureKey == key)
            values << toggle.enabled;
    if (values.isEmpty())
        return current;
    qsizetype n = 0;
    for (FeatureToggleEntity& toggle : current)
        if (toggle.featureKey == key)
            toggle.enabled = values.at(std::min(n++, values.size() - 1));
    return current;
}

}  // namespace

TogglesBloc::TogglesBloc(std::shared_ptr<BillingRepository> repository, QObject* parent)
    : Bloc(TogglesInitial{}, QStringLiteral("[TogglesBloc]"), parent), repository_(std::move(repository))
{
    emitEqualStates();
    onLatest<LoadToggles>(&TogglesBloc::onLoad);
    on<ToggleFeature>(&TogglesBloc::onToggle);
}

QCoro::Task<> TogglesBloc::onLoad(const LoadToggles&)
{
    emitState(TogglesLoading{});
    auto outcome = co_await guarded(loadToggles(repository_));
    if (auto* toggles = std::get_if<QList<FeatureToggleEntity>>(&outcome))
        emitState(TogglesLoaded{std::move(*toggles)});
    else
        emitState(std::get<TogglesError>(std::move(outcome)));
}

QCoro::Task<> TogglesBloc::onToggle(const ToggleFeature& event)
{
    const auto* loaded = std::get_if<TogglesLoaded>(&state());
    if (!loaded)
        co_return;
    const QList<FeatureToggleEntity> previous = loaded->toggles;
    emitState(TogglesLoaded{withValue(previous, event.featureKey, event.enabled)});

    const std::optional<QString> refusal = co_await guarded(saveToggle(repository_, event.featureKey, event.enabled));
    if (!refusal)
        co_return;
    // Only this change is taken back: another one made while the server answered stays.
    const auto* now = std::get_if<TogglesLoaded>(&state());
    const QList<FeatureToggleEntity> restored = restoreKey(now ? now->toggles : previous, previous, event.featureKey);
    emitState(TogglesLoaded{restored});
    emitState(TogglesError{*refusal});
    emitState(TogglesLoaded{restored});
}

}  // namespace zorva
