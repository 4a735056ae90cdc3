#pragma once

#include "app/core/media_room/room_options.h"
#include "app/core/media_room/room_types.h"

#include <QImage>
#include <QList>
#include <QSet>
#include <QSize>
#include <QString>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

typedef struct _GstElement GstElement;
typedef struct _GstPad GstPad;
typedef struct _GstStructure GstStructure;

namespace zorva {

// Where a room's camera pictures come from.
struct VideoDevices {
    // The system's cameras as its multimedia layer lists them; unset: the V4L2 device nodes.
    std::function<QList<CameraDevice>()> listCameras;
    // A generated picture in place of any camera (tests, demonstrations on a computer without one):
    // one of GStreamer's video test patterns by its name ("smpte", "ball", ...), optionally followed
    // by settings of its test source ("smpte horizontal-speed=4" scrolls the bars). With "frames=N"
    // among them its first N pictures are drawn once and played forward and back from memory, so
    // the picture costs what a camera's does (what a benchmark measures); without, each picture is
    // drawn as it is sent. Empty: the cameras.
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
    // `size` (never above the source's: a smaller layer on its way up comes as it is). Marks the
    // stream wanted at that size.
    QImage frame(QSize size);
    // The size it was last asked for.
    QSize askedSize() const;
    // The size the stream's pictures have at the source; empty before the first.
    QSize sourceSize() const;
    int framesShown() const { return frames_; }
    // Frames let go because the decoder fell behind the stream.
    int strains() const { return strains_; }
    void noteStrain() { ++strains_; }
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
    std::atomic<int> strains_{0};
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

// The qualities of simulcast layers, as LiveKit numbers them.
constexpr int kVideoQualityLow = 0;
constexpr int kVideoQualityMedium = 1;
constexpr int kVideoQualityHigh = 2;

// One layer of the camera's simulcast: its RID in the offer, size, bitrate and frame rate.
struct VideoLayerPlan {
    int quality = kVideoQualityHigh;
    QString rid;
    QSize size;
    int bitrate = 0;
    int framerate = 0;
};
// The layers a camera of these capture settings is sent in, smallest first; the last is the capture.
QList<VideoLayerPlan> simulcastLayers(const CameraCaptureSettings& settings);

struct VideoSendLayer {
    int quality = kVideoQualityHigh;
    GstElement* valve = nullptr;
    GstElement* encoder = nullptr;
    quint32 ssrc = 0;
    GstElement* size = nullptr;  // the caps filter of the layer's picture size
};

// How much smaller than its tile a remote stream is asked for while its decoder cannot keep up:
// when over kWindowMs a quarter of its frames had to be let go, the size asked for is halved (the
// server then sends the next smaller layer, which comes at a lower frame rate too), down to a
// quarter; after kCalmForMs without a frame let go it steps back up.
class VideoStrainRelief {
public:
    static constexpr qint64 kWindowMs = 2'000;
    static constexpr qint64 kCalmForMs = 10'000;
    static constexpr int kMostSteps = 2;

    // `size`: what the tile asks for; `strains` and `frames`: the stream's frames let go and
    // decoded so far (VideoFrameSlot).
    QSize ask(QSize size, int strains, int frames, qint64 nowMs);

private:
    struct Look {
        qint64 atMs = 0;
        int strains = 0;
        int frames = 0;
    };
    std::deque<Look> looks_;
    int steps_ = 0;
    qint64 since_ = 0;
};

// The camera's part of the media pipeline: a source of raw pictures, one VP8 encoder and RTP
// payloader for each simulcast layer (each stream named by its RID), and a new track of `publisher`.
// Returns the source to push pictures into, or null; `encoder` is the full-size layer's.
struct VideoSendBranch {
    GstElement* source = nullptr;
    GstElement* encoder = nullptr;
    std::vector<VideoSendLayer> layers;
};
VideoSendBranch addVideoSendBranch(GstElement* pipeline, GstElement* publisher, const CameraCaptureSettings& settings,
                                   const QString& trackSid, const EncodedFrameHook& hook);
// New capture settings for a running branch: picture size and bitrate.
void updateVideoSendBranch(const VideoSendBranch& branch, const CameraCaptureSettings& settings);
// Asks the encoders for a key frame (a picture the receivers can start from).
void requestKeyFrame(const VideoSendBranch& branch);
// Asks the encoder of the layer sent under `ssrc` for a key frame.
void requestLayerKeyFrame(const VideoSendBranch& branch, quint32 ssrc);
// The key-frame requests (PLI and FIR) each sent stream received so far, by SSRC, from webrtcbin's
// statistics. webrtcbin (1.22) hands a request on only for the one SSRC its pad's caps name, so the
// requests for the layers of one track are read here instead.
std::vector<std::pair<quint32, quint32>> keyFrameRequestsOf(const GstStructure* stats);
// Encodes only the layers of these qualities (the ones somebody receives); the others wait.
void setVideoLayersReceived(const VideoSendBranch& branch, const QSet<int>& qualities);

// A remote video track's part of the media pipeline, from the subscriber's pad: depayloader,
// decoder (in a thread of its own), scaling to the size `slot` is asked for, conversion, and `slot`. Pictures are
// decoded only while the slot is wanted; when it is wanted again the sender is asked for a key frame.
bool addVideoReceiveBranch(GstElement* pipeline, GstPad* pad, std::shared_ptr<VideoFrameSlot> slot,
                           const QString& trackSid, const EncodedFrameHook& hook);

}  // namespace zorva
