#pragma once

#include <QString>

#include <memory>

class QLockFile;

namespace zorva::host {

// Makes one user profile (the application's data folder) the property of one running program.
// Two programs on one profile would open the same stores, keep two connections and send the same
// queued work twice.
//
// The lock is an exclusive advisory lock (flock) on the file "instance.lock" in the profile folder,
// held through an open descriptor for as long as the object lives: the system drops it when the
// process ends, however it ends, so no crash leaves a profile locked. The descriptor is not
// inherited by programs this one starts. The folder is made when missing and kept to its owner
// (0700); a folder or lock file of another user, or a lock file that is a symbolic link, is never
// used. Where flock does not exist, a lock file that names the running process stands in.
class ProfileLock {
public:
    static constexpr char kFileName[] = "instance.lock";

    enum class Result {
        Acquired,       // this program owns the profile until the object goes
        HeldByAnother,  // another running program owns it
        Failed,         // the lock could not be taken; errorString() says why
    };

    explicit ProfileLock(QString profileDirectory);
    ~ProfileLock();
    ProfileLock(const ProfileLock&) = delete;
    ProfileLock& operator=(const ProfileLock&) = delete;

    // Takes the lock without waiting.
    Result acquire();

    const QString& profileDirectory() const { return directory_; }
    const QString& errorString() const { return error_; }

private:
    bool makeDirectory();

    QString directory_;
    QString error_;
    int fd_ = -1;
    std::unique_ptr<QLockFile> fallback_;
};

}  // namespace zorva::host
