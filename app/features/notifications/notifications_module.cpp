/*
 * Registers the notification bridge, the store and the access check with the service locator as
 * lazy singletons. Nothing is built here: the factories run on first request, and the store and
 * the access check then fetch the same platform from the locator.
 */
#include "app/features/notifications/notifications_module.h"

#include "app/core/di/service_locator.h"
#include "app/core/platform/channels/app_channel.h"
#include "app/features/notifications/notification_platform.h"
#include "app/features/notifications/notification_store.h"

namespace zorva {

QCoro::Task<> NotificationsModule::registerServices(ModuleContext& context)
{
    ServiceLocator& locator = context.locator;
    locator.registerLazySingleton<NotificationPlatform>([]() -> std::shared_ptr<NotificationPlatform> {
        // The channels used here are the unimplemented ones, given the real channel names.
        return std::make_shared<MethodChannelNotificationPlatform>(
            std::make_unique<UnimplementedMethodChannel>(MethodChannelNotificationPlatform::kMethodChannel),
            std::make_unique<UnimplementedEventChannel>(MethodChannelNotificationPlatform::kEventChannel));
    });
    // The factory runs after this coroutine has ended, so it captures the locator itself and not
    // the context; the locator must still exist then.
    locator.registerLazySingleton<NotificationStore>(
        [&locator] { return std::make_shared<NotificationStore>(locator.ref<NotificationPlatform>()); });
    locator.registerLazySingleton<NotificationPermissionService>(
        [&locator] { return std::make_shared<NotificationPermissionService>(locator.ref<NotificationPlatform>()); });
    co_return;
}

ZORVA_FEATURE_MODULE(NotificationsModule)

}  // namespace zorva
