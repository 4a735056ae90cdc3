/*
 * Wires a real messenger stack for tests: REST client, realtime session, repository and boxes at
 * the bottom, the state holders on top. Events from the one session pass through typed event
 * objects into feeds, and the links tie the call, group and contact-request holders to the
 * messenger's. Construction order matters throughout, since later members take references to
 * earlier ones. Tokens are written by signIn() after construction, into stores the chain already
 * holds.
 */
#include "app/features/messenger/testing/messenger_rig.h"

#include "app/core/di/secure_auth_token_store.h"
#include "app/core/storage/box/box.h"
#include "app/features/calls/domain/call_invite_messenger_link.h"
#include "app/features/contacts/domain/contact_requests_messenger_link.h"
#include "app/features/groups/domain/groups_messenger_link.h"

namespace zorva::testing {

QCoro::Task<> RecordingDesktop::showMessage(QString title, QString body, QString payload)
{
    if (showing)
        co_await showing();
    // No suspension lies between these three appends, so the same index in each list describes the
    // same notification.
    titles << title;
    bodies << body;
    payloads << payload;
}

// The REST client retries on the system clock: tests drive the session and the holders with their
// clock, while a request cut by a closed gate is retried in real time as in the app.
MessengerRig::MessengerRig(const QString& baseUrl, Clock& clock, BoxStore& boxes, TokenHome home, CatchUp catchUp,
                           DioClient::Options http)
    : secure(secureStore), endpoints(EndpointService::Settings{baseUrl, {}, {baseUrl}}, EndpointCacheOpener{}, clock),
      dio(DioClient::create(makeAuth(home), std::make_shared<FixedDeviceId>("device-1"), endpoints, Clock::system(),
                            http)),
      session(endpoints, refresher->tokens(), clock), source(*dio, session, messengerEvents, clock),
      cache(boxes, clock), pending(boxes), actions(boxes),
      adapter(MeshMessengerAdapter::Wiring{
          [](Envelope, PeerId) -> QCoro::Task<> { co_return; }, [](const PeerId&) { return std::optional<PeerId>{}; },
          [](const PeerId&) { return std::optional<QString>{}; }, [] { return std::optional<QString>{}; },
          [](const OrderedJson&) {}, [](const QString&) { return QStringList{}; }}),
      repo(
          source, adapter, cache, {}, [](const QString&) { return false; },
          [this] { return bloc ? bloc->state().currentUserId : std::nullopt; }, queue, clock),
      owner(secure), cursors(openCursorBox(boxes), owner)
{
    // Both queues are initialised before the data source and the state holder get hold of them.
    pending.init();
    actions.init();
    source.attachActionQueue(actions);
    MessengerBloc::Services services;
    services.countMissedCalls = [this] { return calls.countMissedCalls(); };
    services.countPendingInvites = [this] { return calendar.countPendingInvites(); };
    services.secure = &secure;
    if (catchUp == CatchUp::On)
        services.syncCursor = &cursors;
    // Counts the calls and does nothing else, so a test can read `reconciles` to see that the
    // holder asked.
    services.reconcileNotifications = [this]() -> QCoro::Task<> {
        ++reconciles;
        co_return;
    };
    // Built before the links below, which dereference it; each of the other holders likewise
    // exists before its own link.
    bloc = std::make_unique<MessengerBloc>(repo, cache, pending, queue, desktop, clock, services);
    invites = std::make_unique<CallInviteBloc>(inviteFeed);
    feedCallInvites(callEvents, inviteFeed);
    linkCallInvites(inviteFeed, *invites, *bloc);
    groups = std::make_unique<GroupsBloc>(groupsRepo, groupsFeed);
    feedGroupCalls(callEvents, groupsFeed);
    feedGroupChanges(messengerEvents, groupsFeed);
    linkGroups(groupsFeed, *groups, *bloc);
    requests = std::make_unique<ContactRequestsBloc>(requestsRepo, requestsFeed, &contacts);
    feedContactRequests(contactEvents, requestsFeed);
    linkContactRequests(requestsFeed, *requests, *bloc);
}

// Runs while `dio` is being initialised, so it may touch only members declared before it:
// `secure`, `tokens`, `endpoints` and `refresher`.
std::unique_ptr<AuthInterceptor> MessengerRig::makeAuth(TokenHome home)
{
    std::shared_ptr<AuthTokenStore> store = tokens;
    if (home == TokenHome::SecureStore)
        store = std::make_shared<SecureAuthTokenStore>(secure);
    auto auth = std::make_unique<AuthInterceptor>(DioClient::createRefreshClient(endpoints), std::move(store));
    // Ownership leaves with the return value, so the raw pointer is kept here. The session's
    // initialiser reads tokens through it next; `refresher` must stay declared before `dio`, or
    // its null default would overwrite this.
    refresher = auth.get();
    return auth;
}

// Returns the store it was given, so the box can be opened inside the initialiser list, before
// `cursors` is constructed on it.
BoxStore& MessengerRig::openCursorBox(BoxStore& boxes)
{
    BoxOptions text;
    text.values = BoxValues::Text;
    boxes.openBox(QString::fromLatin1(SyncCursorStorage::kBoxName), text);
    return boxes;
}

// Fills both token homes, so the call works whichever one the rig was built with.
void MessengerRig::signIn(const QString& accessToken, const QString& refreshToken)
{
    tokens->access = accessToken;
    tokens->refresh = refreshToken;
    secureStore.entries.insert(QStringLiteral("access_token"), accessToken);
    if (!refreshToken.isEmpty())
        secureStore.entries.insert(QStringLiteral("refresh_token"), refreshToken);
}

}  // namespace zorva::testing
