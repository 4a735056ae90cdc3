#pragma once

#include "app/features/voice_enrollment/domain/owner_voice_status.h"

#include <QCoroTask>
#include <QString>

namespace zorva {

class Clock;
class HttpClient;

// The voice gate's calls through the REST client's own HTTP client: the same base URL, headers,
// token refresh and retries as every call, but a failure arrives as HttpFailure, not ApiException.
class VoiceEnrollmentRemote {
public:
    VoiceEnrollmentRemote(HttpClient& http, Clock& clock) : http_(http), clock_(clock) {}

    // GET "/voice-gate/owner-status"; the answer must be a JSON object.
    QCoro::Task<OwnerVoiceStatus> getStatus();
    // POST "/voice-gate/enroll", multipart with the file at `path` as part "audio" named
    // "enroll.wav". Enrolled only when the answer's "ok" is exactly true; "speakerId" must be text
    // or absent; the enrolment time is now.
    QCoro::Task<OwnerVoiceStatus> enroll(QString path);
    // DELETE "/voice-gate/owner"; the answer is not read.
    QCoro::Task<> deleteOwner();

private:
    HttpClient& http_;
    Clock& clock_;
};

}  // namespace zorva
