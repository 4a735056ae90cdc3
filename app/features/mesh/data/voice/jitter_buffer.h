#pragma once

#include <QByteArray>
#include <QString>

#include <map>
#include <optional>

namespace zorva {

enum class JitterFrameKind {
    payload,  // a received Opus packet to decode
    plc,      // a missing packet: conceal it
};

struct JitterFrame {
    JitterFrameKind kind = JitterFrameKind::plc;
    std::optional<QByteArray> bytes;
    bool operator==(const JitterFrame&) const = default;
};

// "JitterFrameKind.payload", "JitterFrameKind.plc".
QString jitterFrameKindText(JitterFrameKind kind);

// Turns received packets into one frame per playout tick, in sequence order, with a concealment
// frame for every gap. No target delay: playout starts at the first tick after a packet arrived.
class JitterBuffer {
public:
    // Packets held waiting; a burst beyond it drops the oldest so playout never falls behind for good.
    static constexpr std::size_t kMaxBacklog = 50;

    // Keeps the packet unless it is a duplicate or older than the one to play next.
    void insert(quint64 sequence, QByteArray packet);
    // None until anything arrived; afterwards a frame on every call.
    std::optional<JitterFrame> pull();

    std::size_t size() const { return packets_.size(); }
    std::optional<quint64> next() const { return next_; }

private:
    std::map<quint64, QByteArray> packets_;
    std::optional<quint64> next_;
};

}  // namespace zorva
