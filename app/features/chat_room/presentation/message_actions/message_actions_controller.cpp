/*
 * Builds the sheets that act on one chat message and carries out what their rows ask for. A
 * BubbleContext comes in, the model turns it into the rows to show, and a tapped row either calls
 * back into the bubble, opens a further sheet or ends in an event for the sink. Deleting and
 * forwarding change nothing here: they only emit DeleteMessage or ForwardMessage. Apart from
 * `sink`, which must be set, the hooks in `setup_` are tested before use, so a caller may leave
 * them empty.
 */
#include "app/features/chat_room/presentation/message_actions/message_actions_controller.h"

#include "app/core/utils/async.h"
#include "app/core/utils/log.h"
#include "app/core/utils/url_escape.h"
#include "app/features/chat_room/presentation/message_actions/delete_message_sheet.h"
#include "app/features/chat_room/presentation/message_actions/forward_picker_sheet.h"
#include "app/features/chat_room/presentation/message_actions/message_actions_model.h"
#include "app/features/chat_room/presentation/message_actions/message_actions_sheet.h"
#include "app/features/chat_room/presentation/message_actions/message_file_saver.h"
#include "app/features/chat_room/presentation/message_actions/message_info_sheet.h"
#include "app/l10n/app_localizations.h"

#include <QPointer>

namespace zorva {

using namespace std::chrono_literals;

namespace {

// The id is escaped so that it stays one path segment: "saved/1" gives
// "/dashboard/messenger/saved%2F1", where a raw slash would split the route.
QString chatLocation(const QString& conversationId)
{
    return QStringLiteral("/dashboard/messenger/") + escapePathSegment(conversationId);
}

}  // namespace

MessageActionsController::MessageActionsController(Setup setup, QObject* parent)
    : QObject(parent), setup_(std::move(setup))
{
}

void MessageActionsController::showMessageActions(const BubbleContext& context)
{
    // Whether an action is offered follows from whether the bubble supplied its callback, so an
    // empty `onEdit` means no Edit row even on an own message.
    MessageActionsInput input;
    input.isMe = context.isMe;
    input.canReact = bool(context.onReact);
    input.canReply = bool(context.onReply);
    input.canEdit = bool(context.onEdit);
    input.failed = context.failed;
    input.currentUserId = context.currentUserId;
    const MessageActionsSpec spec = messageActionsFor(context.message, input);
    // The sheet is known only once made; its rows reach it through the holder.
    auto* holder = new QPointer<QWidget>;
    // Closing comes before the action so that a follow-up sheet, such as the delete confirmation,
    // does not open on top of this one.
    const auto closeFirst = [this, holder] {
        if (*holder && setup_.presenter.close)
            setup_.presenter.close(*holder);
    };
    auto* sheet = new MessageActionsSheet(
        spec,
        [closeFirst, onReact = context.onReact](const QString& emoji) {
            closeFirst();
            if (onReact)
                onReact(emoji);
        },
        [this, closeFirst, context](MessageAction action) {
            // `context` is captured by copy, because the row is tapped long after
            // showMessageActions has returned and the caller's reference may be gone.
            closeFirst();
            switch (action) {
            case MessageAction::Retry:
                if (context.onRetry)
                    context.onRetry();
                break;
            case MessageAction::Reply:
                if (context.onReply)
                    context.onReply();
                break;
            case MessageAction::Info: showMessageInfo(context); break;
            case MessageAction::Edit:
                if (context.onEdit)
                    context.onEdit();
                break;
            case MessageAction::Copy: copy(context); break;
            case MessageAction::Save: saveFile(context); break;
            case MessageAction::Forward: showForwardPicker(context); break;
            case MessageAction::Delete: showDeleteConfirm(context); break;
            }
        },
        setup_.anchor);
    *holder = sheet;
    // The holder is a plain heap object without a parent, so it is tied to the sheet's end here.
    connect(sheet, &QObject::destroyed, sheet, [holder] { delete holder; });
    if (setup_.presenter.showSheet)
        setup_.presenter.showSheet(sheet);
}

void MessageActionsController::showDeleteConfirm(const BubbleContext& context)
{
    auto* holder = new QPointer<QWidget>;
    auto* sheet = new DeleteMessageSheet(
        context.isMe,
        [this, holder, message = context.message](bool forAll) {
            if (*holder && setup_.presenter.close)
                setup_.presenter.close(*holder);
            deleteMessage(message, forAll);
        },
        setup_.anchor);
    *holder = sheet;
    connect(sheet, &QObject::destroyed, sheet, [holder] { delete holder; });
    if (setup_.presenter.showSheet)
        setup_.presenter.showSheet(sheet);
}

// An unset `isConnected` counts as connected, so the event then goes straight to the sink.
void MessageActionsController::deleteMessage(const MessageEntity& message, bool forAll)
{
    // Without a connection the server would never hear of the delete, and the message would come
    // back with the next load: keep it and say why.
    if (setup_.isConnected && !setup_.isConnected()) {
        const AppLocalizations* t = AppLocalizations::of(setup_.anchor);
        if (t && setup_.showBar)
            setup_.showBar(t->errorNoConnection(), 3000ms, true);
        return;
    }
    setup_.sink(DeleteMessage{message.conversationId, message.id, forAll});
}

void MessageActionsController::showForwardPicker(const BubbleContext& context)
{
    auto* holder = new QPointer<QWidget>;
    ForwardPickerSheet::Hooks hooks;
    hooks.ringColor = setup_.ringColor;
    // Both hooks copy the message, since the picker outlives this call.
    hooks.onPick = [this, holder, message = context.message](const QString& id) {
        if (*holder && setup_.presenter.close)
            setup_.presenter.close(*holder);
        forwardTo(message, id);
    };
    hooks.onSaved = [this, holder, message = context.message] {
        if (*holder && setup_.presenter.close)
            setup_.presenter.close(*holder);
        startDetached(forwardToSaved(message), QStringLiteral("[ChatRoom]"));
    };
    // Without a `recipients` hook the picker still opens, with an empty list of conversations.
    auto* sheet = new ForwardPickerSheet(setup_.recipients ? setup_.recipients() : std::vector<ConversationEntity>{},
                                         std::move(hooks), setup_.anchor);
    *holder = sheet;
    connect(sheet, &QObject::destroyed, sheet, [holder] { delete holder; });
    if (setup_.presenter.showDraggableSheet)
        setup_.presenter.showDraggableSheet(sheet);
}

void MessageActionsController::forwardTo(const MessageEntity& message, const QString& conversationId)
{
    // The forward is sent before the navigation, so the event is already under way when the target
    // chat opens.
    setup_.sink(ForwardMessage{message, conversationId});
    if (setup_.push)
        setup_.push(chatLocation(conversationId));
}

// The message is taken by value: the coroutine can be suspended after the caller's object has
// gone, and a reference would then dangle.
QCoro::Task<> MessageActionsController::forwardToSaved(MessageEntity message)
{
    if (!setup_.savedConversation)
        co_return;
    // The controller may be destroyed during the wait below. The pointer is checked after it,
    // before any member is touched again.
    QPointer<MessageActionsController> self(this);
    std::optional<QString> id;
    try {
        id = co_await setup_.savedConversation();
    } catch (...) {
        logHandled(lcMessenger, QStringLiteral("[MessageActions] saved messages not reached"));
        // Forwarding to saved messages fails silently.
        co_return;
    }
    // A missing or empty id ends here, as an empty one would forward to no conversation and open a
    // route without an id.
    if (!self || !id || id->isEmpty())
        co_return;
    forwardTo(message, *id);
}

void MessageActionsController::showMessageInfo(const BubbleContext& context)
{
    // Names come from the loaded messages only, so a reader who wrote none of them appears under
    // the user id.
    const MessageInfoData info =
        messageInfoFor(context.message, context.readCursors, context.currentUserId, userNamesFrom(context.allMessages));
    auto* sheet = new MessageInfoSheet(info, setup_.anchor);
    if (setup_.presenter.showSheet)
        setup_.presenter.showSheet(sheet);
}

void MessageActionsController::copy(const BubbleContext& context)
{
    if (setup_.copyToClipboard)
        setup_.copyToClipboard(context.message.content);
    const AppLocalizations* t = AppLocalizations::of(setup_.anchor);
    if (t && setup_.showBar)
        setup_.showBar(t->chatCopied(), 2000ms, false);
}

void MessageActionsController::saveFile(const BubbleContext& context)
{
    // The save runs on its own and nothing here waits for it; without a saver the row has no
    // effect.
    if (setup_.saver)
        startDetached(setup_.saver->save(context.message), QStringLiteral("[ChatRoom]"));
}

}  // namespace zorva
