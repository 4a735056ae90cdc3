#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

namespace zorva {

class DioClient;

// Posts a group's new picture to the messenger's file endpoint as the one part "file", named
// "group_avatar.jpg", and answers the address the server stores it at ("fileUrl"). An answer
// without that text fails like a server error would.
QCoro::Task<QString> uploadGroupAvatar(DioClient& dio, QByteArray jpeg);

}  // namespace zorva
