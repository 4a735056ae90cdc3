#pragma once

#include "app/core/bloc/bloc.h"

#include <QString>

#include <memory>
#include <optional>
#include <variant>

namespace zorva {

class VoiceEnrollmentRepository;

// Asks the server whether an owner voice is enrolled.
struct EnrollmentCheck {};
// The sheet has started recording a sample.
struct EnrollmentStartRecording {};
// Uploads the recorded WAV at `path`.
struct EnrollmentSubmit {
    QString path;
};
struct EnrollmentReset {};
// Forgets the enrolled voice on the server.
struct EnrollmentDelete {};

using VoiceEnrollmentEvent =
    std::variant<EnrollmentCheck, EnrollmentStartRecording, EnrollmentSubmit, EnrollmentReset, EnrollmentDelete>;

// Nothing under way (`loading` false, the initial state), or a check or a deletion under way.
struct EnrollmentIdle {
    bool loading = false;
    bool operator==(const EnrollmentIdle&) const = default;
};
struct EnrollmentRecording {
    bool operator==(const EnrollmentRecording&) const = default;
};
struct EnrollmentSubmitting {
    bool operator==(const EnrollmentSubmitting&) const = default;
};
struct EnrollmentEnrolled {
    std::optional<QString> speakerId;
    bool operator==(const EnrollmentEnrolled&) const = default;
};
struct EnrollmentNotEnrolled {
    bool operator==(const EnrollmentNotEnrolled&) const = default;
};
// The last call failed; `message` is the error's own text, shown as it is.
struct EnrollmentFailed {
    QString message;
    bool operator==(const EnrollmentFailed&) const = default;
};

using VoiceEnrollmentState = std::variant<EnrollmentIdle, EnrollmentRecording, EnrollmentSubmitting, EnrollmentEnrolled,
                                          EnrollmentNotEnrolled, EnrollmentFailed>;

// The owner-voice enrolment as the settings row, the recording sheet and the assistant see it.
// One per owner (a factory registration): each learns the enrolment by a check. Handlers overlap,
// so the states of overlapping calls follow the order in which the calls finish; a failure becomes
// EnrollmentFailed and a later event starts afresh. UI thread.
class VoiceEnrollmentBloc : public Bloc<VoiceEnrollmentEvent, VoiceEnrollmentState> {
    Q_OBJECT
public:
    explicit VoiceEnrollmentBloc(std::shared_ptr<VoiceEnrollmentRepository> repository, QObject* parent = nullptr);

private:
    QCoro::Task<> onCheck(const EnrollmentCheck& event);
    QCoro::Task<> onStartRecording(const EnrollmentStartRecording& event);
    QCoro::Task<> onSubmit(const EnrollmentSubmit& event);
    QCoro::Task<> onReset(const EnrollmentReset& event);
    QCoro::Task<> onDelete(const EnrollmentDelete& event);

    std::shared_ptr<VoiceEnrollmentRepository> repository_;
};

}  // namespace zorva
