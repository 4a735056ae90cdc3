#pragma once

#include "app/features/voice_enrollment/domain/owner_voice_status.h"

#include <QCoroTask>
#include <QString>

namespace zorva {

// The owner-voice enrolment on the server. Every call throws on failure (the HTTP client's
// HttpFailure, a JsonDecodeError for an answer of the wrong shape).
class VoiceEnrollmentRepository {
public:
    virtual ~VoiceEnrollmentRepository() = default;
    virtual QCoro::Task<OwnerVoiceStatus> getStatus() = 0;
    // Uploads the WAV sample at `path`. The sample is a voice credential: the file is gone once the
    // call has ended, whether it succeeded or failed.
    virtual QCoro::Task<OwnerVoiceStatus> enroll(QString path) = 0;
    virtual QCoro::Task<> deleteOwner() = 0;
};

}  // namespace zorva
