// The camera's layers in a LiveKit room: each remote camera is asked for at the size its tile is
// drawn at (none while no tile shows it; smaller while its decoder cannot keep up), so the server
// forwards the layer that fits; and the local camera encodes only the layers somebody receives.

#include "app/core/media_room/livekit/livekit_room.h"
#include "app/core/media_room/livekit/livekit_signal_client.h"

#include "app/core/utils/clock.h"
#include "app/core/utils/log.h"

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
    // The update names the layers by codec (the camera sends one); an update without it leaves
    // every layer as it is.
    const auto& codecs = update.subscribed_codecs();
    if (codecs.empty())
        return;
    QSet<int> received;
    for (const auto& quality : codecs.Get(0).qualities())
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
            LiveKitMedia::VideoDemand demand = media_->videoDemand(sid);
            // A picture whose decoder cannot keep up is asked for smaller (a smaller layer, at a
            // lower frame rate) before frames have to be let go.
            bool relieved = false;
            if (demand.wanted) {
                const QSize asked = demand.size.isEmpty() ? media_->videoSize(sid) : demand.size;
                const auto [strains, frames] = media_->videoStrains(sid);
                const QSize smaller = strainRelief_[sid].ask(asked, strains, frames, clock_.monotonicMs());
                relieved = smaller != asked;
                if (relieved)
                    demand.size = smaller;
            }
            const auto sent = sentDemand_.constFind(sid);
            if (sent != sentDemand_.constEnd() && *sent == demand)
                continue;
            if (relieved)
                qCDebug(lcMediaRoom).noquote()
                    << "[MediaRoom]" << sid << "is asked for at" << demand.size << "while its decoder lags";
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
