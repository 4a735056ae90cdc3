/*
 * Finds a participant's tracks by id or by audio kind. The pointers returned lead into
 * `publications` and must not outlive a change to that list.
 */
#include "app/core/media_room/room_types.h"

namespace zorva {

const RemoteTrackPublication* RemoteParticipant::publication(const QString& sid) const
{
    for (const auto& publication : publications)
        if (publication.info.sid == sid)
            return &publication;
    // An unknown id gives null.
    return nullptr;
}

std::vector<const RemoteTrackPublication*> RemoteParticipant::audioPublications() const
{
    std::vector<const RemoteTrackPublication*> audio;
    for (const auto& publication : publications)
        if (publication.info.kind == TrackKind::Audio)
            audio.push_back(&publication);
    return audio;
}

}  // namespace zorva
