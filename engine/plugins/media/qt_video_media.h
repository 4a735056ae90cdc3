#pragma once

#include <QObject>

namespace zorva::engine {

class VideoCamera;
class VideoPlayback;

VideoPlayback* createQtVideoPlayback(QObject* parent);
VideoCamera* createQtVideoCamera(QObject* parent);

}  // namespace zorva::engine
