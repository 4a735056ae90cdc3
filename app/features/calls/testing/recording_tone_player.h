#pragma once

#include "app/core/utils/clock.h"
#include "app/features/calls/presentation/voice_call/call_tone_player.h"

#include <QString>

#include <memory>
#include <vector>

namespace zorva {

// A sound player for tests: keeps what it was asked to play and stop, with the clock's time.
class RecordingTonePlayer final : public CallTonePlayer {
public:
    struct Entry {
        std::int64_t atMs = 0;  // since the record started
        bool play = false;      // false: a stop
        double volume = 0;
        QString source;
    };
    struct Record {
        std::vector<Entry> entries;
        std::vector<Entry> plays() const
        {
            std::vector<Entry> out;
            for (const Entry& e : entries)
                if (e.play)
                    out.push_back(e);
            return out;
        }
    };

    RecordingTonePlayer(Clock& clock, std::shared_ptr<Record> record, std::int64_t startMs)
        : clock_(clock), record_(std::move(record)), startMs_(startMs)
    {
    }

    void play(const QUrl& source, double volume) override
    {
        record_->entries.push_back({clock_.monotonicMs() - startMs_, true, volume, source.toString()});
    }
    void stop() override { record_->entries.push_back({clock_.monotonicMs() - startMs_, false, 0, {}}); }

private:
    Clock& clock_;
    std::shared_ptr<Record> record_;
    std::int64_t startMs_;
};

}  // namespace zorva
