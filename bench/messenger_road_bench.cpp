// The message road's own cost: SendMessage up to the hand-over to the socket (optimistic copy,
// cache append, pending record, repository), and one 200-message sync page applied through
// MessageReceived (state, store, cache). Prints milliseconds; no pass/fail.
#include "app/core/api/auth_interceptor.h"
#include "app/core/api/dio_client.h"
#include "app/core/api/endpoint_service.h"
#include "app/core/storage/box/box_store.h"
#include "app/core/testing/fake_api.h"
#include "app/core/testing/wait.h"
#include "app/core/utils/clock.h"
#include "app/features/messenger/data/mesh_messenger_adapter.h"
#include "app/features/messenger/data/messenger_cache_service.h"
#include "app/features/messenger/data/messenger_repository_impl.h"
#include "app/features/messenger/data/pending_mesh_send_queue.h"
#include "app/features/messenger/data/pending_message_service.h"
#include "app/features/messenger/presentation/messenger_bloc.h"
#include "app/features/messenger/presentation/messenger_desktop_hooks.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>

using namespace zorva;
using namespace zorva::testing;

namespace {
struct NoDesktop final : MessengerDesktopHooks {
    bool windowHasFocus() const override { return true; }
    QCoro::Task<> showMessage(QString, QString, QString) override { co_return; }
    void showAndFocusWindow() override {}
};
}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    BoxStore boxes(dir.path());
    MessengerCacheService::init(boxes);
    FakeClock clock;
    EndpointService endpoints(EndpointService::Settings{"http://127.0.0.1:9", {}, {"http://127.0.0.1:9"}},
                              EndpointCacheOpener{}, clock);
    auto dio = DioClient::create(std::make_unique<AuthInterceptor>(DioClient::createRefreshClient(endpoints),
                                                                   std::make_shared<MemoryTokenStore>()),
                                 std::make_shared<FixedDeviceId>("bench"), endpoints);
    MessengerRemoteDataSource source(*dio, endpoints, clock);
    MessengerCacheService cache(boxes, clock);
    PendingMessageService pending(boxes);
    pending.init();
    PendingMeshSendQueue queue;
    MeshMessengerAdapter adapter({});
    MessengerRepositoryImpl repo(
        source, adapter, cache, {}, [](const QString&) { return false; }, [] { return std::optional<QString>("u1"); },
        queue, clock);
    NoDesktop desktop;
    MessengerBloc bloc(repo, cache, pending, queue, desktop, clock);

    QElapsedTimer timer;
    constexpr int kSends = 200;
    timer.start();
    for (int i = 0; i < kSends; ++i)
        bloc.add(SendMessage{.conversationId = "c1", .content = QString("message %1").arg(i)});
    std::printf("SendMessage to socket hand-over: %.3f ms each (target < 5 ms)\n",
                double(timer.nsecsElapsed()) / 1e6 / kSends);

    timer.restart();
    for (int i = 0; i < 200; ++i) {
        MessageEntity m;
        m.id = QString("s%1").arg(i);
        m.conversationId = "c2";
        m.senderId = "u2";
        m.content = QString("incoming %1").arg(i);
        m.sentAt = clock.now();
        bloc.add(MessageReceived{m});
    }
    std::printf("200-message page through MessageReceived: %.1f ms (target < 200 ms)\n",
                double(timer.nsecsElapsed()) / 1e6);
    return 0;
}
