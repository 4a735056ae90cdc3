#pragma once

#include "app/core/media_room/room_options.h"
#include "app/core/media_room/room_types.h"

#include <QImage>
#include <QList>
#include <QSize>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

typedef struct _GstElement GstElement;
typedef struct _GstPad GstPad;

namespace zorva {

// Where a room's camera pictures come from.
struct VideoDevices {
    // The system's cameras as its multimedia layer lists them; unset: the V4L2 device nodes.
    std::function<QList<CameraDevice>()> listCameras;
    // A generated picture in place of any camera (tests, demonstrations on a computer without one):
    // one of GStreamer's video test patterns by its name ("smpte", "ball", ...), optionally followed
    // by settings of its test source ("smpte horizontal-speed=4" scrolls the bars). Empty: the
    // cameras.
    QString testPattern;
};

// Whether the camera can be used: there is one, and this user may open it.
QList<CameraDevice> availableCameras(const VideoDevices& devices);
CameraAccess checkCameraAccess(const VideoDevices& devices);
// The camera for `front` (the front or back one where the system tells, else the first), or the
// one after `current` when asked to change and the system names no sides. None without a camera.
std::optional<CameraDevice> pickCamera(const QList<CameraDevice>& cameras, bool front,
                                       const std::optional<CameraDevice>& current);

// Where an encoded-frame transform (end-to-end encryption) attaches: called once for each video
// stream with the pad that carries its whole encoded VP8 frames, the pad between the encoder and
// the RTP payloader (the pad's parent) when `outgoing`, between the depayloader and the decoder
// otherwise. A buffer probe on that pad sees every frame and may replace it. Called before the
// branch starts; may be called on a streaming thread.
using EncodedFrameHook = std::function<void(GstPad* pad, const QString& trackSid, bool outgoing)>;

// The latest picture of one video stream, shared by the streaming thread that decodes it and the
// UI thread that draws it. The stream is wanted while somebody asked for a picture within the last
// second; a stream nobody wants is not decoded. The pipeline makes its pictures at the size last
// asked for (see `madeSize`), so the UI thread takes them as they are, neither copied nor scaled.
class VideoFrameSlot {
public:
    static constexpr qint64 kWantedForMs = 1000;

    // UI thread: the latest picture, null before the first; from the next ones on, pictures come at
    // `size`. Marks the stream wanted.
    QImage frame(QSize size);
    QSize askedSize() const;
    // The size the stream's pictures have at the source; empty before the first.
    QSize sourceSize() const;
    int framesShown() const { return frames_; }
    bool wanted() const;
    void clear();

    // Streaming thread: the source's picture size, and a new picture at the size made.
    void setSourceSize(QSize size);
    void put(QImage picture);

    // The size pictures are made at: the one asked for, unless that is above the source's (or,
    // with a `limit`, above the source scaled into it), then that one. Empty while the source is.
    static QSize madeSize(QSize asked, QSize source, QSize limit);

private:
    mutable std::mutex mutex_;
    QImage latest_;
    QSize source_;
    QSize asked_;
    std::atomic<qint64> askedAt_{-1'000'000};
    std::atomic<int> frames_{0};
};

// The capture pipeline of the camera: a device (or a test pattern) brought to the capture settings'
// size and rate, its raw pictures pushed into the media pipeline's video source, and a smaller copy
// for the local preview while it is wanted. A pipeline of its own, so a missing or busy camera stops
// only itself. The events are called on GStreamer's threads.
class CameraCapture {
public:
    struct Events {
        std::function<void()> firstFrame;
        std::function<void(const QString& reason)> failed;
    };

    CameraCapture();
    ~CameraCapture();
    CameraCapture(const CameraCapture&) = delete;
    CameraCapture& operator=(const CameraCapture&) = delete;

    // `device` empty with `testPattern` set: the test pattern. False when GStreamer lacks a part.
    bool start(const QString& device, const QString& testPattern, const CameraCaptureSettings& settings, Events events,
               QString* error);
    void stop();
    bool running() const;
    // The media pipeline's source the pictures go to (none: they are dropped).
    void setTarget(GstElement* appsrc);
    const std::shared_ptr<VideoFrameSlot>& preview() const { return preview_; }

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
    std::shared_ptr<VideoFrameSlot> preview_;
};

// The camera's part of the media pipeline: a source of raw pictures, the VP8 encoder, the RTP
// payloader and a new track of `publisher`. Returns the source to push pictures into, or null.
struct VideoSendBranch {
    GstElement* source = nullptr;
    GstElement* encoder = nullptr;
};
VideoSendBranch addVideoSendBranch(GstElement* pipeline, GstElement* publisher, const CameraCaptureSettings& settings,
                                   const QString& trackSid, const EncodedFrameHook& hook);
// New capture settings for a running branch: picture size and bitrate.
void updateVideoSendBranch(const VideoSendBranch& branch, const CameraCaptureSettings& settings);
// Asks the encoder for a key frame (a picture the receivers can start from).
void requestKeyFrame(const VideoSendBranch& branch);

// A remote video track's part of the media pipeline, from the subscriber's pad: depayloader,
// decoder (in a thread of its own), scaling to the size `slot` is asked for, conversion, and `slot`. Pictures are
// decoded only while the slot is wanted; when it is wanted again the sender is asked for a key frame.
bool addVideoReceiveBranch(GstElement* pipeline, GstPad* pad, std::shared_ptr<VideoFrameSlot> slot,
                           const QString& trackSid, const EncodedFrameHook& hook);

}  // namespace zorva
