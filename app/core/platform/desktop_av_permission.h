#pragma once

#include <QCoroTask>

namespace zorva {

// Camera and microphone access on the desktop: always granted, at once, without asking.
struct DesktopAvPermission {
    // The status code of a granted permission; callers treat every other value as not granted.
    static constexpr int kGranted = 3;

    static QCoro::Task<int> checkCamera() { co_return kGranted; }
    static QCoro::Task<int> checkMicrophone() { co_return kGranted; }
    static QCoro::Task<bool> requestCamera() { co_return true; }
    static QCoro::Task<bool> requestMicrophone() { co_return true; }
};

}  // namespace zorva
