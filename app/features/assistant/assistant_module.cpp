#include "app/features/assistant/assistant_module.h"

#include "app/core/api/dio_client.h"
#include "app/core/di/service_locator.h"
#include "app/core/realtime/realtime_session.h"
#include "app/core/router/app_router.h"
#include "app/core/router/route_paths.h"
#include "app/core/services/update_check_service.h"
#include "app/core/storage/box/box_store.h"
#include "app/core/storage/secure/secure_storage_service.h"
#include "app/features/assistant/data/agent_client.h"
#include "app/features/assistant/data/analyst_events.h"
#include "app/features/assistant/data/assistant_chat_api.h"
#include "app/features/assistant/data/assistant_instructions_repository.h"
#include "app/features/assistant/data/wake_word_service.h"
#include "app/features/assistant/domain/assistant_message_feed.h"
#include "app/features/assistant/presentation/agent_shell/agent_shell_home_screen.h"
#include "app/features/billing/domain/billing_repository.h"
#include "app/features/messenger/data/messenger_remote_data_source.h"
#include "app/features/messenger/presentation/messenger_bloc.h"
#include "app/features/notifications/notification_store.h"

#include <stdexcept>

namespace zorva {

namespace {

template <typename T> std::shared_ptr<T> optionalService(ServiceLocator& locator)
{
    return locator.isRegistered<T>() ? locator.get<T>() : nullptr;
}

template <typename T> T& requiredService(ServiceLocator& locator, const char* name)
{
    if (!locator.isRegistered<T>())
        throw std::runtime_error(std::string(name) + " is not registered");
    return locator.ref<T>();
}

// The messenger as the tools reach it: the account's realtime data source and state holder.
class MessengerToolsLink final : public AssistantMessengerPort {
public:
    explicit MessengerToolsLink(ServiceLocator& locator) : locator_(locator) {}

    bool isConnected() const override
    {
        return locator_.isRegistered<MessengerRemoteDataSource>()
            && locator_.ref<MessengerRemoteDataSource>().isSocketConnected();
    }
    void sendMessage(const QString& conversationId, const QString& content,
                     const std::optional<QString>& origin) override
    {
        SendMessageFields fields;
        fields.origin = origin;
        remote().sendMessage(conversationId, content, fields);
    }
    void reactToMessage(const QString& conversationId, const QString& messageId, const QString& emoji) override
    {
        remote().reactToMessage(conversationId, messageId, emoji);
    }
    std::optional<QString> currentUserId() const override { return bloc().state().currentUserId; }
    std::vector<MessageEntity> messages(const QString& conversationId) const override
    {
        return bloc().store().messages(conversationId);
    }
    void deleteMessage(const QString& conversationId, const QString& messageId, bool forAll) override
    {
        bloc().add(DeleteMessage{conversationId, messageId, forAll});
    }

private:
    MessengerRemoteDataSource& remote() const
    {
        return requiredService<MessengerRemoteDataSource>(locator_, "MessengerRemoteDataSource");
    }
    MessengerBloc& bloc() const { return requiredService<MessengerBloc>(locator_, "MessengerBloc"); }

    ServiceLocator& locator_;
};

// Other applications' notifications as the tools reach them.
class DeviceNotificationsLink final : public AssistantDeviceNotificationsPort {
public:
    explicit DeviceNotificationsLink(ServiceLocator& locator) : locator_(locator) {}

    QCoro::Task<bool> isGranted() override
    {
        auto service = locator_.get<NotificationPermissionService>();
        const bool granted = co_await service->isGranted();
        co_return granted;
    }
    QCoro::Task<QList<OrderedJson>> recent(std::optional<QString> app, std::optional<QString> sender, int sinceMinutes,
                                           int limit) override
    {
        auto store = locator_.get<NotificationStore>();
        NotificationFilter filter{std::move(app), std::move(sender), sinceMinutes, limit};
        const QList<CapturedNotification> found = co_await store->recent(filter);
        QList<OrderedJson> items;
        for (const CapturedNotification& n : found)
            items.append(n.toToolJson());
        co_return items;
    }
    QCoro::Task<> reply(QString key, QString text) override
    {
        auto store = locator_.get<NotificationStore>();
        co_await store->replyOnKey(key, text);
    }

private:
    ServiceLocator& locator_;
};

}  // namespace

AssistantToolServices assistantToolServices(ServiceLocator& locator, Clock& clock)
{
    AssistantToolServices services;
    services.dio = optionalService<DioClient>(locator);
    services.secure = optionalService<SecureStorageService>(locator);
    services.billing = optionalService<BillingRepository>(locator);
    services.updates = optionalService<UpdateCheckService>(locator);
    services.agent = optionalService<AgentClient>(locator);
    services.messenger = std::make_shared<MessengerToolsLink>(locator);
    if (locator.isRegistered<NotificationStore>() && locator.isRegistered<NotificationPermissionService>())
        services.notifications = std::make_shared<DeviceNotificationsLink>(locator);
    services.clock = &clock;
    return services;
}

QList<FeatureModule::DeclaredBox> AssistantModule::boxes() const
{
    BoxOptions texts;
    texts.values = BoxValues::Text;
    // The wake-phrase box holds values of any type; its service opens it itself.
    return {{QStringLiteral("assistant_draft"), texts, true},
            {QLatin1String(AssistantInstructionsRepository::kBoxName), texts, true},
            {QLatin1String(WakeWordService::kBoxName), BoxOptions{}}};
}

QCoro::Task<> AssistantModule::registerServices(ModuleContext& context)
{
    ServiceLocator& locator = context.locator;
    Clock& clock = context.clock;
    BoxStore& boxes = locator.ref<BoxStore>();
    co_await WakeWordService::initBox(boxes);
    locator.registerSingleton<WakeWordService>(std::make_shared<WakeWordService>(boxes, clock));
    locator.registerLazySingleton<AssistantChatApi>(
        [&locator] { return std::make_shared<AssistantChatApi>(locator.ref<DioClient>()); });
    // The templates are per language, not per account: one repository for the run.
    locator.registerLazySingleton<AssistantInstructionsRepository>([&locator, &clock] {
        return std::make_shared<AssistantInstructionsRepository>(
            locator.ref<DioClient>(),
            locator.ref<BoxStore>().openedBox(QLatin1String(AssistantInstructionsRepository::kBoxName)), clock);
    });
    // The agent sees the transport's own failures, so it goes through the underlying client.
    locator.registerLazySingleton<AgentClient>(
        [&locator] { return std::make_shared<AgentClient>(locator.ref<DioClient>().rawClient()); });
}

void AssistantModule::registerAccountServices(ModuleContext& context)
{
    ServiceLocator& locator = context.locator;
    locator.registerLazySingleton<AnalystEvents>(
        [&locator] { return std::make_shared<AnalystEvents>(locator.ref<RealtimeSession>()); });
    locator.registerLazySingleton<AssistantMessageFeed>([&locator] {
        auto feed = std::make_shared<AssistantMessageFeed>();
        QObject::connect(&locator.ref<MessengerRemoteDataSource>(), &MessengerRemoteDataSource::messageStream,
                         feed.get(), &AssistantMessageFeed::messageReceived);
        return feed;
    });
}

void AssistantModule::registerRoutes(AppRouter& router, RouteContext& context)
{
    router.setPageFactory(
        QString::fromLatin1(routes::kAgentShell),
        [locator = &context.locator, clock = &context.clock](const RouteState&, AppRouter&) {
            AgentShellServices services;
            services.agent = locator->get<AgentClient>();
            services.clock = clock;
            if (locator->isRegistered<NotificationPermissionService>()) {
                auto permission = locator->get<NotificationPermissionService>();
                services.isNotificationAccessGranted = [permission] { return permission->isGranted(); };
                services.openNotificationAccessSettings = [permission] { return permission->openSettings(); };
            }
            return new AgentShellHomeScreen(std::move(services));
        });
}

ZORVA_FEATURE_MODULE(AssistantModule)

}  // namespace zorva
