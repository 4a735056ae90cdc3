#include "app/features/messenger/presentation/messenger_holder_links.h"

#include "app/features/assistant/domain/analyst_feed.h"
#include "app/features/calls/domain/call_invite_bloc.h"
#include "app/features/calls/domain/call_invite_feed.h"
#include "app/features/contacts/domain/contact_requests_bloc.h"
#include "app/features/contacts/domain/contact_requests_feed.h"
#include "app/features/groups/domain/groups_bloc.h"
#include "app/features/groups/domain/groups_feed.h"
#include "app/features/messenger/domain/i_messenger_repository.h"
#include "app/features/messenger/presentation/messenger_bloc.h"

#include <QJsonValue>

#include <utility>

namespace zorva {

void linkAnalystFeed(AnalystFeed& feed, IMessengerRepository& repository, MessengerBloc& messenger)
{
    QObject::connect(&repository, &IMessengerRepository::analystChunkStream, &feed, &AnalystFeed::chunkReceived);
    QObject::connect(&repository, &IMessengerRepository::analystSeamStream, &feed, &AnalystFeed::seamReceived);
    QObject::connect(&messenger, &MessengerBloc::systemMessageArrived, &feed, &AnalystFeed::systemMessageReceived);
    QObject::connect(&messenger, &MessengerBloc::sessionReset, &feed, &AnalystFeed::sessionReset);
}

void linkCallInvites(CallInviteFeed& feed, CallInviteBloc& invites, IMessengerRepository& repository,
                     MessengerBloc& messenger)
{
    QObject::connect(&repository, &IMessengerRepository::callInviteStream, &feed, &CallInviteFeed::inviteReceived);
    QObject::connect(&repository, &IMessengerRepository::callAnsweredStream, &feed, &CallInviteFeed::callAnswered);
    QObject::connect(&repository, &IMessengerRepository::callEndedStream, &feed, &CallInviteFeed::callEnded);
    QObject::connect(&messenger, &MessengerBloc::sessionReset, &feed, &CallInviteFeed::sessionReset);
    QObject::connect(&invites, &CallInviteBloc::dismissed, &messenger,
                     [&messenger] { messenger.add(CallInviteCardsRemoved{}); });
}

void linkGroups(GroupsFeed& feed, GroupsBloc& groups, IMessengerRepository& repository, MessengerBloc& messenger)
{
    using R = IMessengerRepository;
    const std::pair<void (R::*)(const QJsonObject&), const char*> events[] = {
        {&R::groupUpdatedStream, "group_updated"},
        {&R::groupMemberAddedStream, "group_member_added"},
        {&R::groupMemberRemovedStream, "group_member_removed"},
        {&R::groupRoleChangedStream, "group_role_changed"},
        {&R::groupCreatedStream, "group_created"},
        {&R::groupDeletedStream, "group_deleted"},
    };
    for (const auto& [signal, type] : events)
        QObject::connect(&repository, signal, &feed, [&feed, type = QString::fromLatin1(type)](const QJsonObject& p) {
            emit feed.groupEvent(type, p);
        });
    QObject::connect(&repository, &R::groupCallStartedStream, &feed, [&feed](const QJsonObject& p) {
        const QJsonValue conversationId = p.value("conversationId");
        const QJsonValue roomName = p.value("roomName");
        if (conversationId.isString() && roomName.isString())
            emit feed.groupCallStarted(conversationId.toString(), roomName.toString());
    });
    QObject::connect(&repository, &R::groupCallEndedStream, &feed, [&feed](const QJsonObject& p) {
        const QJsonValue conversationId = p.value("conversationId");
        if (conversationId.isString())
            emit feed.groupCallEnded(conversationId.toString());
    });
    QObject::connect(&messenger, &MessengerBloc::activeCallsListed, &feed, &GroupsFeed::activeCallsListed);
    QObject::connect(&messenger, &MessengerBloc::sessionReset, &feed, &GroupsFeed::sessionReset);
    QObject::connect(&groups, &GroupsBloc::conversationsChanged, &messenger,
                     [&messenger] { messenger.add(LoadConversations{}); });
}

void linkContactRequests(ContactRequestsFeed& feed, ContactRequestsBloc& requests, IMessengerRepository& repository,
                         MessengerBloc& messenger)
{
    QObject::connect(&repository, &IMessengerRepository::contactRequestStream, &feed,
                     &ContactRequestsFeed::requestReceived);
    QObject::connect(&repository, &IMessengerRepository::contactAcceptedStream, &feed,
                     &ContactRequestsFeed::requestAccepted);
    QObject::connect(&messenger, &MessengerBloc::connected, &feed, &ContactRequestsFeed::connected);
    QObject::connect(&messenger, &MessengerBloc::sessionReset, &feed, &ContactRequestsFeed::sessionReset);
    QObject::connect(&requests, &ContactRequestsBloc::conversationsChanged, &messenger,
                     [&messenger] { messenger.add(LoadConversations{}); });
    QObject::connect(&requests, &ContactRequestsBloc::conversationWanted, &messenger,
                     [&messenger](const QString& userId) { messenger.add(StartConversationWith{userId}); });
}

}  // namespace zorva
