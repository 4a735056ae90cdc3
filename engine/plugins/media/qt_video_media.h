#pragma once

#include <QObject>

namespace zorva::engine {

class VideoCamera;
class VideoPlayback;

VideoPlayback* createQtVideoPlayback(QObject* parent);
// Whether the media framework can decode any format at all (its decoder plugins are installed).
bool canDecodeMedia();
// Runs the first canDecodeMedia() on a worker thread, once: the media framework's plug-in scan
// behind it takes a second or more on a cold machine. Returns at once; a canDecodeMedia() that
// comes while the scan runs waits for it.
void prepareMediaDecoders();
VideoCamera* createQtVideoCamera(QObject* parent);

}  // namespace zorva::engine
