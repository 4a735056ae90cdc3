/*
 * Turns verification events into the states the screen shows. The handlers that call the
 * repository emit a loading state, await the answer, then emit either a result or an error through
 * one shared helper. A verified status queues a second event that loads the applicant record, and
 * that handler takes the status and date over from the state the first one left.
 */
#include "app/features/kyc/presentation/kyc_bloc.h"

#include "app/core/api/api_exception.h"
#include "app/core/utils/json_reader.h"

namespace zorva {

KycBloc::KycBloc(std::shared_ptr<IKycRepository> repository, QObject* parent)
    : Bloc(KycInitial{}, QStringLiteral("[KycBloc]"), parent), repository_(std::move(repository))
{
    on<KycStatusRequested>(&KycBloc::onStatus);
    on<KycStartRequested>(&KycBloc::onStart);
    on<KycSdkCompleted>(&KycBloc::onSdkCompleted);
    on<KycSdkFailed>(&KycBloc::onSdkFailed);
    on<KycApplicantDataRequested>(&KycBloc::onApplicantData);
}

// The cast looks at the exception's dynamic type, so it works although the handlers catch
// std::exception. `fixedKey` is a message key in Latin-1, not display text.
void KycBloc::fail(const std::exception& error, const char* fixedKey)
{
    if (const auto* api = dynamic_cast<const ApiException*>(&error))
        emitState(KycError{api->message()});
    else
        emitState(KycError{QString::fromLatin1(fixedKey)});
}

QCoro::Task<> KycBloc::onStatus(const KycStatusRequested&)
{
    emitState(KycLoading{});
    try {
        const QJsonObject answer = co_await guarded(repository_->getKycStatus());
        const JsonReader r(answer, QStringLiteral("kyc status"));
        // The fields are read before anything is emitted, so an answer without a status ends in
        // the catch block and never shows as partly loaded.
        KycStatusLoaded loaded;
        loaded.status = r.requiredString(QStringLiteral("status"));
        loaded.rejectionReason = r.optionalString(QStringLiteral("rejectionReason"));
        loaded.verifiedAt = r.optionalString(QStringLiteral("verifiedAt"));
        // Only the JSON value true: a text or a number is no progress.
        loaded.inProgress = answer.value(QStringLiteral("inProgress")) == QJsonValue(true);
        // Worked out before the move below, which may leave loaded.status empty.
        const bool verified = loaded.status == QLatin1String("VERIFIED");
        emitState(std::move(loaded));
        // Queued after the loaded state is emitted, so that onApplicantData can find the status
        // and date in state().
        if (verified)
            add(KycApplicantDataRequested{});
    } catch (const std::exception& error) {
        fail(error, "error.failedToLoadKycStatus");
    }
}

QCoro::Task<> KycBloc::onStart(const KycStartRequested&)
{
    emitState(KycLoading{});
    try {
        const KycStartResponse answer = co_await guarded(repository_->startKyc());
        emitState(KycSdkReady{answer.webSdkUrl});
    } catch (const std::exception& error) {
        fail(error, "error.failedToStartKyc");
    }
}

QCoro::Task<> KycBloc::onSdkCompleted(const KycSdkCompleted&)
{
    emitState(KycSdkDone{});
    co_return;
}

QCoro::Task<> KycBloc::onSdkFailed(const KycSdkFailed& event)
{
    // The message "timeout" becomes "verificationError:timeout".
    emitState(KycError{QStringLiteral("verificationError:") + event.message});
    co_return;
}

QCoro::Task<> KycBloc::onApplicantData(const KycApplicantDataRequested&)
{
    QString status = QStringLiteral("VERIFIED");
    std::optional<QString> verifiedAt;
    // Both values are copied out before the next emit replaces the state that `loaded` points
    // into. From any other state the defaults above apply.
    if (const auto* loaded = std::get_if<KycStatusLoaded>(&state())) {
        status = loaded->status;
        verifiedAt = loaded->verifiedAt;
    }
    emitState(KycApplicantDataLoading{status, verifiedAt});
    try {
        SumsubApplicantEntity data = co_await guarded(repository_->getApplicantData());
        // Emitted directly, not by requesting the status again, so the applicant record is not
        // loaded in a loop. The rejection reason is cleared and inProgress is false.
        emitState(KycStatusLoaded{status, std::nullopt, verifiedAt, std::move(data), false});
    } catch (const std::exception& error) {
        fail(error, "error.failedToLoadKycData");
    }
}

}  // namespace zorva
