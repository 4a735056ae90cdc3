#pragma once

#include "app/core/di/feature_module.h"
#include "app/features/voice_enrollment/presentation/owner_voice_tile.h"

namespace zorva {

// The owner-voice enrolment: the voice gate's calls, their repository and the state holder (a new
// one per lookup).
class VoiceEnrollmentModule final : public FeatureModule {
public:
    QCoro::Task<> registerServices(ModuleContext& context) override;
};

// What the settings hub builds its owner-voice row with: state holders from the locator, the
// engine's recorder, the clock and the private temporary directory.
OwnerVoiceTile::Services ownerVoiceTileServices(const RouteContext& context);

}  // namespace zorva
