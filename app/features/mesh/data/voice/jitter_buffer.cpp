/*
 * Packets wait in a map ordered by sequence number, and each pull() takes the number in next_ and
 * moves it on by one. insert() refuses packets below next_, so one that arrives after its slot was
 * concealed is not played late.
 */
#include "app/features/mesh/data/voice/jitter_buffer.h"

namespace zorva {

QString jitterFrameKindText(JitterFrameKind kind)
{
    return kind == JitterFrameKind::payload ? QStringLiteral("JitterFrameKind.payload")
                                            : QStringLiteral("JitterFrameKind.plc");
}

void JitterBuffer::insert(quint64 sequence, QByteArray packet)
{
    if (next_ && sequence < *next_)
        return;
    if (!packets_.try_emplace(sequence, std::move(packet)).second)
        return;
    // With next_ at 10 and 11 to 61 held, the 51st packet drops 11 and next_ jumps to 12.
    while (packets_.size() > kMaxBacklog) {
        // Skip what is dropped, so the next pull does not conceal frames that are gone for good.
        packets_.erase(packets_.begin());
        if (next_)
            next_ = packets_.begin()->first;
    }
}

std::optional<JitterFrame> JitterBuffer::pull()
{
    if (packets_.empty() && !next_)
        return std::nullopt;
    if (!next_)
        next_ = packets_.begin()->first;
    const quint64 sequence = *next_;
    ++*next_;
    const auto found = packets_.find(sequence);
    if (found == packets_.end())
        return JitterFrame{JitterFrameKind::plc, std::nullopt};
    JitterFrame frame{JitterFrameKind::payload, std::move(found->second)};
    packets_.erase(found);
    return frame;
}

}  // namespace zorva
