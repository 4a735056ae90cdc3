/*
 * Registers the remote, the repository and the state holder with the locator, and gathers what the
 * settings row needs. Lookups run inside the factories, so a dependency is resolved when its user
 * is made rather than at registration. The closures hold the locator and the clock by reference or
 * pointer, so both must outlive them.
 */
#include "app/features/voice_enrollment/voice_enrollment_module.h"

#include "app/core/api/dio_client.h"
#include "app/core/di/service_locator.h"
#include "app/features/voice_enrollment/data/voice_enrollment_remote.h"
#include "app/features/voice_enrollment/data/voice_enrollment_repository_impl.h"
#include "app/features/voice_enrollment/presentation/voice_enrollment_bloc.h"
#include "engine/plugin_registry.h"
#include "engine/plugins/audio_recorder/audio_recorder_plugin.h"

namespace zorva {

QCoro::Task<> VoiceEnrollmentModule::registerServices(ModuleContext& context)
{
    ServiceLocator& locator = context.locator;
    Clock& clock = context.clock;
    locator.registerLazySingleton<VoiceEnrollmentRemote>([&locator, &clock] {
        return std::make_shared<VoiceEnrollmentRemote>(locator.ref<DioClient>().rawClient(), clock);
    });
    locator.registerLazySingleton<VoiceEnrollmentRepository>(
        [&locator] { return std::make_shared<VoiceEnrollmentRepositoryImpl>(locator.get<VoiceEnrollmentRemote>()); });
    // Each lookup makes a new holder, while the lazy singleton above gives them one shared
    // repository.
    locator.registerFactory<VoiceEnrollmentBloc>(
        [&locator] { return std::make_shared<VoiceEnrollmentBloc>(locator.get<VoiceEnrollmentRepository>()); });
    co_return;
}

OwnerVoiceTile::Services ownerVoiceTileServices(const RouteContext& context)
{
    ServiceLocator* locator = &context.locator;
    OwnerVoiceTile::Services services;
    services.makeBloc = [locator] { return locator->get<VoiceEnrollmentBloc>(); };
    // Null when the context has no plugin registry.
    services.sheet.recorder = context.plugins ? context.plugins->get<engine::AudioRecorderPlugin>() : nullptr;
    services.sheet.clock = &context.clock;
    return services;
}

ZORVA_FEATURE_MODULE(VoiceEnrollmentModule)

}  // namespace zorva
