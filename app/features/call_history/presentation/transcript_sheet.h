#pragma once

#include "app/core/utils/instant.h"
#include "app/features/call_history/domain/call_entry.h"

class QWidget;

namespace zorva::engine {
class UrlLauncherPlugin;
}

namespace zorva {

class DraggableSheet;

// The AI twin's side of a call: who called, the summary and the conversation turn by turn, in a
// sheet that opens at three quarters of the window and is dragged between 45 % and 95 %.
namespace transcript_sheet {
inline constexpr double kMinFraction = 0.45;
inline constexpr double kMaxFraction = 0.95;
inline constexpr double kInitialFraction = 0.75;
}  // namespace transcript_sheet

DraggableSheet* showAiTwinTranscript(QWidget* anchor, const CallEntry& row, const Instant& now,
                                     engine::UrlLauncherPlugin* launcher);

}  // namespace zorva
