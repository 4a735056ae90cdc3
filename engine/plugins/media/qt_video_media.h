#pragma once

#include <QObject>

namespace zorva::engine {

class VideoCamera;
class VideoPlayback;

VideoPlayback* createQtVideoPlayback(QObject* parent);
// Whether the media framework can decode any format at all (its decoder plugins are installed).
bool canDecodeMedia();
VideoCamera* createQtVideoCamera(QObject* parent);

}  // namespace zorva::engine
