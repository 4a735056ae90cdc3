#include "app/features/calls/data/call_state_service.h"

#include <algorithm>

namespace zorva {

std::optional<CallLine> CallStateService::line(const QString& roomName) const
{
    const auto it =
        std::find_if(lines_.begin(), lines_.end(), [&](const CallLine& l) { return l.roomName == roomName; });
    return it == lines_.end() ? std::nullopt : std::optional<CallLine>(*it);
}

std::optional<CallLine> CallStateService::activeLine() const { return roomName_ ? line(*roomName_) : std::nullopt; }

void CallStateService::setRoom(const QString& roomName, std::optional<QString> conversationId,
                               std::optional<QString> e2eeKey, std::optional<QString> calleeName)
{
    CallLine fresh{roomName, std::move(conversationId), std::move(e2eeKey), std::move(calleeName)};
    const auto it =
        std::find_if(lines_.begin(), lines_.end(), [&](const CallLine& l) { return l.roomName == roomName; });
    if (it != lines_.end())
        *it = std::move(fresh);
    else
        lines_.push_back(std::move(fresh));
    roomName_ = roomName;
    emit linesChanged();
    emit activeRoomChanged(roomName_);
}

void CallStateService::endLine(const QString& roomName)
{
    const auto before = lines_.size();
    lines_.erase(
        std::remove_if(lines_.begin(), lines_.end(), [&](const CallLine& l) { return l.roomName == roomName; }),
        lines_.end());
    if (lines_.size() == before)
        return;
    emit linesChanged();
    if (roomName_ == roomName) {
        roomName_.reset();
        emit activeRoomChanged(roomName_);
    }
}

}  // namespace zorva
