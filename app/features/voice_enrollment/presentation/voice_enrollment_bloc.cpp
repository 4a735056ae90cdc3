/*
 * Turns the enrolment events into repository calls and their outcomes into states. A handler that
 * calls the repository emits a waiting state, awaits the call through settle and guarded, then
 * emits the state its outcome gives. A throw while the call is awaited comes back as text in the
 * outcome and ends as EnrollmentFailed, so success and failure share one path through the handler.
 */
#include "app/features/voice_enrollment/presentation/voice_enrollment_bloc.h"

#include "app/features/voice_enrollment/domain/voice_enrollment_repository.h"

#include <exception>

namespace zorva {

namespace {

// A call's outcome as a value, so that the holder's guarded wait is never inside a catch-all.
template <typename T> struct Outcome {
    std::optional<T> value;
    QString error;
};

template <typename T> QCoro::Task<Outcome<T>> settle(QCoro::Task<T> call)
{
    Outcome<T> outcome;
    try {
        outcome.value = co_await std::move(call);
    } catch (const std::exception& e) {
        outcome.error = QString::fromUtf8(e.what());
    } catch (...) {
        outcome.error = QStringLiteral("unknown error");
    }
    co_return outcome;
}

// Gives a task without a result a value of its own, since std::optional<void> is not a type
// Outcome could hold.
QCoro::Task<bool> asDone(QCoro::Task<> call)
{
    co_await std::move(call);
    co_return true;
}

// The enrolled flag alone decides: an enrolled status without a speaker id still gives
// EnrollmentEnrolled, with the id left empty.
VoiceEnrollmentState stateOf(const OwnerVoiceStatus& status)
{
    if (status.enrolled)
        return EnrollmentEnrolled{status.speakerId};
    return EnrollmentNotEnrolled{};
}

}  // namespace

VoiceEnrollmentBloc::VoiceEnrollmentBloc(std::shared_ptr<VoiceEnrollmentRepository> repository, QObject* parent)
    : Bloc(EnrollmentIdle{}, QStringLiteral("[VoiceEnrollment]"), parent), repository_(std::move(repository))
{
    on<EnrollmentCheck>(&VoiceEnrollmentBloc::onCheck);
    on<EnrollmentStartRecording>(&VoiceEnrollmentBloc::onStartRecording);
    on<EnrollmentSubmit>(&VoiceEnrollmentBloc::onSubmit);
    on<EnrollmentReset>(&VoiceEnrollmentBloc::onReset);
    on<EnrollmentDelete>(&VoiceEnrollmentBloc::onDelete);
}

QCoro::Task<> VoiceEnrollmentBloc::onCheck(const EnrollmentCheck&)
{
    emitState(EnrollmentIdle{true});
    const Outcome<OwnerVoiceStatus> outcome = co_await guarded(settle(repository_->getStatus()));
    emitState(outcome.value ? stateOf(*outcome.value) : VoiceEnrollmentState(EnrollmentFailed{outcome.error}));
}

QCoro::Task<> VoiceEnrollmentBloc::onStartRecording(const EnrollmentStartRecording&)
{
    emitState(EnrollmentRecording{});
    co_return;
}

QCoro::Task<> VoiceEnrollmentBloc::onSubmit(const EnrollmentSubmit& event)
{
    emitState(EnrollmentSubmitting{});
    const Outcome<OwnerVoiceStatus> outcome = co_await guarded(settle(repository_->enroll(event.path)));
    emitState(outcome.value ? stateOf(*outcome.value) : VoiceEnrollmentState(EnrollmentFailed{outcome.error}));
}

QCoro::Task<> VoiceEnrollmentBloc::onReset(const EnrollmentReset&)
{
    emitState(EnrollmentIdle{false});
    co_return;
}

QCoro::Task<> VoiceEnrollmentBloc::onDelete(const EnrollmentDelete&)
{
    emitState(EnrollmentIdle{true});
    const Outcome<bool> outcome = co_await guarded(settle(asDone(repository_->deleteOwner())));
    // Success alone means not enrolled, with no status call after it. Both arms are wrapped
    // because the two state structs share no common type for the conditional.
    emitState(outcome.value ? VoiceEnrollmentState(EnrollmentNotEnrolled{})
                            : VoiceEnrollmentState(EnrollmentFailed{outcome.error}));
}

}  // namespace zorva
