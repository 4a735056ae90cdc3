#include "app/features/voice_enrollment/data/voice_enrollment_repository_impl.h"

#include "app/features/voice_enrollment/data/voice_enrollment_remote.h"

#include <QFile>

#include <exception>

namespace zorva {

QCoro::Task<OwnerVoiceStatus> VoiceEnrollmentRepositoryImpl::getStatus() { co_return co_await remote_->getStatus(); }

QCoro::Task<OwnerVoiceStatus> VoiceEnrollmentRepositoryImpl::enroll(QString path)
{
    // The repository lives for the process, so the file goes even when the state holder that asked
    // for the upload is gone by the time it ends.
    std::exception_ptr failure;
    OwnerVoiceStatus status;
    try {
        status = co_await remote_->enroll(path);
    } catch (...) {
        failure = std::current_exception();
    }
    QFile::remove(path);
    if (failure)
        std::rethrow_exception(failure);
    co_return status;
}

QCoro::Task<> VoiceEnrollmentRepositoryImpl::deleteOwner() { co_await remote_->deleteOwner(); }

}  // namespace zorva
