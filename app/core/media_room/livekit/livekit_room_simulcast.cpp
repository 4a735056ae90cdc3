// The camera's layers in a LiveKit room: each remote camera is asked for at the size its tile is
// drawn at (none while no tile shows it), so the server forwards the layer that fits; and the local
// camera encodes only the layers somebody receives.

#include "app/core/media_room/livekit/livekit_room.h"
#include "app/core/media_room/livekit/livekit_signal_client.h"

#include "app/core/utils/clock.h"

#include <livekit_rtc.pb.h>

namespace zorva {

namespace {

// How often the tiles' sizes are compared with what the server was last told.
constexpr std::chrono::milliseconds kVideoDemandInterval{500};
// How soon a receiver's request for a key frame of the camera is answered.
constexpr std::chrono::milliseconds kKeyFrameRequestPoll{200};

}  // namespace

void LiveKitRoom::wireSimulcast(LiveKitSignalClient* signal)
{
    // A new signal connection may be a new session: the server is told every track's demand again.
    sentDemand_.clear();
    QObject::connect(signal, &LiveKitSignalClient::responseReceived, this,
                     [this](const livekit::SignalResponse& response) {
                         if (response.message_case() == livekit::SignalResponse::kSubscribedQualityUpdate)
                             onSubscribedQualities(response.subscribed_quality_update());
                     });
}

void LiveKitRoom::startVideoDemand()
{
    demandTimer_ = clock_.startTimer(kVideoDemandInterval, true, [this] { refreshVideoDemand(); });
    keyFrameTimer_ = clock_.startTimer(kKeyFrameRequestPoll, true, [this] {
        if (media_)
            media_->pollKeyFrameRequests();
    });
}

void LiveKitRoom::onSubscribedQualities(const livekit::SubscribedQualityUpdate& update)
{
    if (!media_)
        return;
    const QString sid = QString::fromStdString(update.track_sid());
    const auto& own = local().publications;
    const bool camera = std::any_of(own.begin(), own.end(), [&](const TrackPublication& p) {
        return p.sid == sid && p.source == TrackSource::Camera;
    });
    if (!camera)
        return;
    // The codec's list is the current form; the plain list is what older servers send.
    const auto& codecs = update.subscribed_codecs();
    const auto& qualities = codecs.empty() ? update.subscribed_qualities() : codecs.Get(0).qualities();
    QSet<int> received;
    for (const auto& quality : qualities)
        if (quality.enabled())
            received.insert(int(quality.quality()));
    media_->setCameraLayersReceived(received);
}

void LiveKitRoom::refreshVideoDemand()
{
    if (!media_ || !signal_)
        return;
    for (const RemoteParticipant& participant : remotes()) {
        for (const RemoteTrackPublication& publication : participant.publications) {
            if (publication.info.kind != TrackKind::Video || !publication.subscribed || !publication.hasTrack)
                continue;
            const QString& sid = publication.info.sid;
            const LiveKitMedia::VideoDemand demand = media_->videoDemand(sid);
            const auto sent = sentDemand_.constFind(sid);
            if (sent != sentDemand_.constEnd() && *sent == demand)
                continue;
            sentDemand_.insert(sid, demand);
            livekit::SignalRequest request;
            auto* settings = request.mutable_track_setting();
            settings->add_track_sids(sid.toStdString());
            settings->set_disabled(!demand.wanted);
            if (demand.wanted && !demand.size.isEmpty()) {
                settings->set_width(std::uint32_t(demand.size.width()));
                settings->set_height(std::uint32_t(demand.size.height()));
            }
            signal_->send(request);
        }
    }
}

}  // namespace zorva
