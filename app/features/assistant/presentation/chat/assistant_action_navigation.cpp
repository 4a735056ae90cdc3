/*
 * Opens what a tapped action points to and reports whether it did. A web link goes through the
 * launch callback after its address is checked; the other types become a route pushed on the
 * navigator, with ids escaped into it. The two ways are independent, so a link needs no navigator.
 */
#include "app/features/assistant/presentation/chat/assistant_action_navigation.h"

#include "app/core/router/navigator.h"
#include "app/core/router/route_paths.h"
#include "app/core/utils/url_escape.h"

#include <QVariantMap>

namespace zorva {

namespace {

QString chatOf(const QString& conversationId)
{
    return QString::fromLatin1(routes::kMessenger) + QLatin1Char('/') + escapePathSegment(conversationId);
}

}  // namespace

bool navigateToAssistantAction(Navigator* navigator, const std::function<bool(const QUrl&)>& launch,
                               const AssistantAction& action)
{
    if (action.type == AssistantActionType::webLink) {
        // A web link keeps its address in entityId. Strict parsing rejects a malformed address
        // instead of repairing it.
        const QUrl url(action.entityId, QUrl::StrictMode);
        const QString scheme = url.scheme().toLower();
        // An http address without a host, such as "http:page", is turned down too.
        if (!url.isValid() || url.host().isEmpty()
            || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
            return false;
        return launch ? launch(url) : false;
    }
    if (!navigator)
        return false;
    switch (action.type) {
    case AssistantActionType::messageSent: {
        if (!action.conversationId || action.conversationId->isEmpty())
            return false;
        QVariantMap extra;
        // Here entityId is the message and conversationId the chat.
        extra.insert(QStringLiteral("highlightMessageId"), action.entityId);
        navigator->push(chatOf(*action.conversationId), extra);
        return true;
    }
    case AssistantActionType::eventCreated:
        navigator->push(QString::fromLatin1(routes::kCalendar) + QStringLiteral("?eventId=")
                        + escapeQueryValue(action.entityId));
        return true;
    case AssistantActionType::analystReply:
    // For these two types entityId is itself the conversation.
    case AssistantActionType::channelPost: navigator->push(chatOf(action.entityId)); return true;
    case AssistantActionType::callMade: navigator->push(QString::fromLatin1(routes::kCallHistory)); return true;
    case AssistantActionType::contactAdded:
        navigator->push(QStringLiteral("/dashboard/user/") + escapePathSegment(action.entityId));
        return true;
    case AssistantActionType::webLink: break;
    }
    return false;
}

}  // namespace zorva
