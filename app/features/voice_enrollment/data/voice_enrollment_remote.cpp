/*
 * Turns the three owner-voice operations into HTTP requests and their answers into
 * OwnerVoiceStatus values. Nothing is caught here, so a failed request or an answer of the wrong
 * shape reaches the awaiting caller as an exception.
 */
#include "app/features/voice_enrollment/data/voice_enrollment_remote.h"

#include "app/core/api/http_client.h"
#include "app/core/utils/clock.h"
#include "app/core/utils/json_reader.h"

namespace zorva {

QCoro::Task<OwnerVoiceStatus> VoiceEnrollmentRemote::getStatus()
{
    const HttpResponse response = co_await http_.request("GET", QStringLiteral("/voice-gate/owner-status"));
    co_return OwnerVoiceStatus::fromJson(jsonObject(response.data, QStringLiteral("owner voice status")));
}

QCoro::Task<OwnerVoiceStatus> VoiceEnrollmentRemote::enroll(QString path)
{
    MultipartForm form;
    // The part carries the path and an empty last field, so the file must stay on disk until the
    // request has ended.
    form.files.append(MultipartForm::File{
        QStringLiteral("audio"), QStringLiteral("enroll.wav"), QStringLiteral("audio/wav"), path, {}});
    const HttpResponse response =
        co_await http_.request("POST", QStringLiteral("/voice-gate/enroll"), RequestBody(std::move(form)));
    const QJsonObject answer = jsonObject(response.data, QStringLiteral("enrolment answer"));
    const JsonReader r(answer, QStringLiteral("OwnerVoiceEnrollment"));
    OwnerVoiceStatus status;
    const QJsonValue ok = answer.value(QStringLiteral("ok"));
    // An "ok" of 1 or "true" is not a JSON boolean and gives false instead of an error.
    status.enrolled = ok.isBool() && ok.toBool();
    status.speakerId = r.optionalString(QStringLiteral("speakerId"));
    status.enrolledAt = clock_.now();
    co_return status;
}

QCoro::Task<> VoiceEnrollmentRemote::deleteOwner()
{
    co_await http_.request("DELETE", QStringLiteral("/voice-gate/owner"));
}

}  // namespace zorva
