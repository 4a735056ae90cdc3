#pragma once

#include "app/features/voice_enrollment/domain/voice_enrollment_repository.h"

#include <memory>

namespace zorva {

class VoiceEnrollmentRemote;

// Passes each call to the remote; after an upload it deletes the sample file.
class VoiceEnrollmentRepositoryImpl final : public VoiceEnrollmentRepository {
public:
    explicit VoiceEnrollmentRepositoryImpl(std::shared_ptr<VoiceEnrollmentRemote> remote) : remote_(std::move(remote))
    {
    }

    QCoro::Task<OwnerVoiceStatus> getStatus() override;
    QCoro::Task<OwnerVoiceStatus> enroll(QString path) override;
    QCoro::Task<> deleteOwner() override;

private:
    std::shared_ptr<VoiceEnrollmentRemote> remote_;
};

}  // namespace zorva
