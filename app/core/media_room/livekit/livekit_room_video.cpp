// The camera and the video tracks of a LiveKit room: publishing, muting and restarting the camera,
// and the pictures of every video track for the screens.

#include "app/core/media_room/livekit/livekit_room.h"
#include "app/core/media_room/livekit/livekit_signal_client.h"

#include "app/core/utils/async.h"
#include "app/core/utils/clock.h"
#include "app/core/utils/log.h"

#include <livekit_models.pb.h>
#include <livekit_rtc.pb.h>

#include <algorithm>

namespace zorva {

namespace {

// How long a camera may take to give its first picture before it counts as unusable.
constexpr std::chrono::milliseconds kCameraLimit{8000};

// Goes through UTF-8 with an explicit length, since protobuf string fields must hold UTF-8 and an
// embedded null must not cut the text short.
std::string bytesOf(const QString& value)
{
    const QByteArray bytes = value.toUtf8();
    return std::string(bytes.constData(), std::size_t(bytes.size()));
}

// Gives null before the first publish. The pointer goes into the participant's own list, so it
// must be looked up again after a co_await or anything else that may change that list.
TrackPublication* cameraPublication(LocalParticipant& local)
{
    auto& own = local.publications;
    const auto found =
        std::find_if(own.begin(), own.end(), [](const TrackPublication& p) { return p.source == TrackSource::Camera; });
    return found == own.end() ? nullptr : &*found;
}

}  // namespace

// Takes both outcomes of a camera start. While openCamera() waits, they settle cameraWaiter_; with
// no waiter set, a failure means that a running camera was lost. The room is the context object of
// both connections, so they end when it is destroyed.
void LiveKitRoom::wireCamera(LiveKitMedia* media)
{
    QObject::connect(media, &LiveKitMedia::cameraReady, this, [this] {
        if (cameraWaiter_)
            cameraWaiter_->complete();
    });
    QObject::connect(media, &LiveKitMedia::cameraFailed, this, [this](const QString& reason) {
        qCWarning(lcMediaRoom).noquote() << "[MediaRoom] camera:" << reason;
        if (cameraWaiter_) {
            cameraWaiter_->fail(reason.isEmpty() ? QStringLiteral("the camera cannot be opened") : reason,
                                RoomError::CameraMissing);
            return;
        }
        // A camera lost in the middle of the call (unplugged, taken by another program): its track
        // is muted, so the others and the screen both see the camera off instead of a frozen picture.
        TrackPublication* publication = cameraPublication(local());
        // A track already muted has its camera closed on purpose, so a late failure must not send
        // a second mute or a second event.
        if (!publication || publication->muted || !signal_ || !media_)
            return;
        media_->stopCamera();
        muteCamera(*publication, true);
    });
}

// Tells the server first, then brings the local state in line, then tells the listeners. The
// caller must have checked signal_, which is used here without a test.
void LiveKitRoom::muteCamera(TrackPublication& publication, bool muted)
{
    livekit::SignalRequest request;
    request.mutable_mute()->set_sid(bytesOf(publication.sid));
    request.mutable_mute()->set_muted(muted);
    signal_->send(request);
    publication.muted = muted;
    local().cameraEnabled = !muted;
    // A copy, because listeners run by notifyChanged() may change the publication list and leave
    // the reference dangling before the event is built.
    const TrackPublication changed = publication;
    notifyChanged();
    if (muted)
        emitEvent(TrackMutedEvent{local().identity, changed});
    else
        emitEvent(TrackUnmutedEvent{local().identity, changed});
}

// Starts the camera and returns once it has given a picture; on a failure or after kCameraLimit it
// closes the camera and throws. It announces nothing to the server, which is left to
// setCameraEnabled().
QCoro::Task<> LiveKitRoom::openCamera(const CameraCaptureSettings& settings)
{
    if (!media_)
        throw RoomException(QStringLiteral("room not connected"));
    // There is one waiter for the whole room, so a second opening would take over the result that
    // belongs to the first.
    if (cameraWaiter_)
        throw RoomException(QStringLiteral("the camera is being opened"));
    // With a test pattern the device stays empty and camera_ keeps its value, so a computer
    // without a camera does not fail here.
    QString device;
    if (video_.testPattern.isEmpty()) {
        const std::optional<CameraDevice> chosen = pickCamera(availableCameras(video_), settings.frontCamera, camera_);
        if (!chosen)
            throw RoomException(QStringLiteral("no camera found"), RoomError::CameraMissing);
        device = chosen->id;
        camera_ = chosen;
    }
    // The room may be destroyed during the wait. The local shared pointer keeps the waiter alive,
    // and the guarded pointer must be tested before any member is touched again.
    QPointer<LiveKitRoom> self(this);
    auto ready = std::make_shared<Waiter>();
    cameraWaiter_ = ready;
    media_->startCamera(device, video_.testPattern, settings);
    try {
        co_await waitFor(ready, kCameraLimit, QStringLiteral("the camera gives no picture"), RoomError::CameraMissing);
    } catch (const RoomException&) {
        if (self) {
            // The waiter must go on failure as on success: left behind, it would make the next
            // opening throw, and a camera lost later would be taken for a failed start.
            cameraWaiter_.reset();
            if (media_)
                media_->stopCamera();
        }
        throw;
    }
    if (!self)
        throw RoomException(QStringLiteral("room closed"));
    cameraWaiter_.reset();
}

// Works in two ways: the first switch-on opens the camera and publishes a track, and later calls
// mute or unmute that same track. Switching off before anything was published does nothing.
QCoro::Task<> LiveKitRoom::setCameraEnabled(bool enabled)
{
    if (!signal_ || !media_ || connectionState() != RoomConnectionState::Connected)
        throw RoomException(QStringLiteral("room not connected"));
    QPointer<LiveKitRoom> self(this);
    // Settings left by restartCamera() win over those the room was made with, so a choice made
    // while the camera was off takes effect here.
    const CameraCaptureSettings settings = cameraRestart().value_or(options().camera);
    if (!cameraPublication(local())) {
        if (!enabled)
            co_return;
        // The camera must give pictures before the track is announced: a computer without a usable
        // one publishes nothing.
        co_await openCamera(settings);
        if (!self || !signal_)
            throw RoomException(QStringLiteral("room closed"));

        // The counter makes each cid different, and the cid is the key under which the waiter is
        // stored. The server's sid is read from that waiter after the wait.
        const QString cid = QStringLiteral("TR_local_camera_%1").arg(nextCid_++);
        livekit::AddTrackRequest add;
        add.set_cid(bytesOf(cid));
        add.set_name("camera");
        add.set_type(livekit::VIDEO);
        add.set_source(livekit::CAMERA);
        add.set_width(std::uint32_t(settings.width));
        add.set_height(std::uint32_t(settings.height));
        if (frameKeys_)
            add.set_encryption(livekit::Encryption::GCM);
        for (const VideoLayerPlan& plan : simulcastLayers(settings)) {
            auto* layer = add.add_layers();
            layer->set_quality(livekit::VideoQuality(plan.quality));
            layer->set_width(std::uint32_t(plan.size.width()));
            layer->set_height(std::uint32_t(plan.size.height()));
            layer->set_bitrate(std::uint32_t(plan.bitrate));
            layer->set_rid(plan.rid.toStdString());
        }
        auto published = std::make_shared<Waiter>();
        publishWaiters_.insert(cid, published);
        signal_->sendAddTrack(add);
        try {
            co_await waitFor(published, limitOf(&ConnectOptions::publishTimeout), QStringLiteral("publish timed out"));
        } catch (const RoomException&) {
            // Without a published track nobody can receive the pictures, so the camera is closed
            // again before the error goes on to the caller.
            if (self && media_)
                media_->stopCamera();
            throw;
        }
        if (!self || !media_)
            throw RoomException(QStringLiteral("room closed"));
        // The sid is known only now, so the camera is attached to its track here, before the
        // publication is listed and listeners hear of it.
        media_->attachCamera(published->sid);
        TrackPublication publication;
        publication.sid = published->sid;
        publication.name = QStringLiteral("camera");
        publication.kind = TrackKind::Video;
        publication.source = TrackSource::Camera;
        local().publications.push_back(publication);
        local().cameraEnabled = true;
        notifyChanged();
        emitEvent(LocalTrackPublishedEvent{publication});
        co_return;
    }
    // Already as asked: with enabled true and muted false, both sides are false and nothing is
    // sent.
    if (cameraPublication(local())->muted == !enabled)
        co_return;
    // Switched off, the camera is closed (its light goes out); switched on, it opens again first.
    if (enabled) {
        co_await openCamera(settings);
        if (!self || !signal_)
            throw RoomException(QStringLiteral("room closed"));
    } else {
        media_->stopCamera();
    }
    // Looked up afresh, because the wait in openCamera() may have outlived the earlier entry.
    TrackPublication* publication = cameraPublication(local());
    if (!publication)
        co_return;
    muteCamera(*publication, !enabled);
}

// Changes the camera settings of a published track without publishing it again. The coroutine
// holds `settings` by reference and reads it after the wait, so the caller must keep it alive
// until the task ends.
QCoro::Task<> LiveKitRoom::restartCamera(const CameraCaptureSettings& settings)
{
    const TrackPublication* publication = cameraPublication(local());
    if (!publication)
        throw RoomException(QStringLiteral("no camera track"));
    if (!media_)
        throw RoomException(QStringLiteral("room not connected"));
    QPointer<LiveKitRoom> self(this);
    // A muted track has no running camera to restart; the settings are just stored and the next
    // setCameraEnabled(true) opens with them.
    if (!publication->muted) {
        const CameraCaptureSettings before = cameraRestart().value_or(options().camera);
        const std::optional<CameraDevice> previous = camera_;
        try {
            co_await openCamera(settings);
        } catch (const RoomException&) {
            if (!self)
                throw;
            // The camera asked for does not open: the one before comes back, and the caller hears why.
            camera_ = previous;
            // This start is not awaited. With no opening in progress, a failure here reaches the
            // lost-camera branch of wireCamera(), which mutes the track.
            if (media_)
                media_->startCamera(previous ? previous->id : QString(), video_.testPattern, before);
            throw;
        }
        if (!self)
            co_return;
    }
    // Stored only after the new settings have worked, so a failed restart leaves the earlier ones
    // in force.
    setCameraRestart(settings);
    notifyChanged();
}

// Gives a null image without media or for a track that shownVideoName() turns down. The last
// parameter is not used.
QImage LiveKitRoom::videoFrame(const QString& identity, const QString& trackSid, QSize size, qint64) const
{
    if (!media_ || !shownVideoName(identity, trackSid))
        return {};
    // One's own picture comes straight from the camera, not from a received track. An empty local
    // identity must not match an empty argument, hence the first test.
    if (!localParticipant().identity.isEmpty() && identity == localParticipant().identity)
        return media_->cameraFrame(size);
    return media_->videoFrame(trackSid, size);
}

int LiveKitRoom::videoFramesDecoded(const QString& trackSid) const
{
    return media_ ? media_->videoStrains(trackSid).second : 0;
}

QSize LiveKitRoom::videoSize(const QString& identity, const QString& trackSid) const
{
    // For the local participant this is the size asked of the camera, not one measured from its
    // pictures.
    if (!localParticipant().identity.isEmpty() && identity == localParticipant().identity) {
        const CameraCaptureSettings settings = cameraRestart().value_or(options().camera);
        return QSize(settings.width, settings.height);
    }
    return media_ ? media_->videoSize(trackSid) : QSize();
}

CameraAccess LiveKitRoomClient::cameraAccess() const { return checkCameraAccess(video_); }

VideoDevices videoDevicesFromEnvironment(std::function<QList<CameraDevice>()> listCameras)
{
    VideoDevices video;
    // The variable is read once for each client created, so a later change does not reach a client
    // that already exists. Unset, it gives an empty string, and openCamera() then looks for a real
    // camera.
    video.listCameras = std::move(listCameras);
    // A computer without a camera (a test run, a demonstration) may show a generated picture instead.
    video.testPattern = qEnvironmentVariable("ZORVA_TEST_CAMERA");
    return video;
}

std::unique_ptr<RoomClient> createLiveKitRoomClient(Clock& clock, std::function<QList<CameraDevice>()> listCameras)
{
    return std::make_unique<LiveKitRoomClient>(clock, AudioDevices{},
                                               videoDevicesFromEnvironment(std::move(listCameras)));
}

}  // namespace zorva
