#pragma once

class QObject;

namespace zorva::engine {

class CameraPhoto;

// The media library's camera photo (qt_camera_photo.cpp).
CameraPhoto* createQtCameraPhoto(QObject* parent);

}  // namespace zorva::engine
