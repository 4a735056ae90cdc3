/*
 * Turns chat events into changes of a message list and new states for the views. The list sits
 * outside the state, so each change to it is followed by a state with a higher revision. A load
 * must first supply the conversation id: until then, messages from the feed and requests for older
 * rows are dropped. Handlers are coroutines, so what may change during a history read is copied
 * before the await and compared after it. A typed text runs as request, tool calls, follow-up
 * request, until the model is done or the limit is reached.
 */
#include "app/features/assistant/presentation/assistant_chat_bloc.h"

#include "app/core/utils/json_reader.h"
#include "app/features/assistant/data/assistant_chat_api.h"
#include "app/features/assistant/data/assistant_tools_executor.h"
#include "app/features/assistant/domain/assistant_message_feed.h"
#include "app/features/assistant/domain/assistant_tool_catalogue.h"
#include "app/features/assistant/domain/tool_arguments.h"

#include <QJsonArray>

namespace zorva {

// ---- the thread ---------------------------------------------------------------------------------

void AssistantThread::reset(std::vector<MessageEntity> messages)
{
    messages_ = std::move(messages);
    // The ids are rebuilt from the stored list because the parameter has been moved from. Ids of
    // the former list must go, or their messages would later be taken for held ones.
    ids_.clear();
    for (const MessageEntity& m : messages_)
        ids_.insert(m.id);
    emit messagesReset();
}

// Does not look for duplicates: the caller asks contains() first.
void AssistantThread::append(MessageEntity message)
{
    // The id is read before the move, which would leave the message's own id unspecified.
    ids_.insert(message.id);
    messages_.push_back(std::move(message));
    emit messageAppended(static_cast<int>(messages_.size()) - 1);
}

int AssistantThread::prepend(std::vector<MessageEntity> older)
{
    std::vector<MessageEntity> added;
    added.reserve(older.size());
    // With 50 rows held and a page of 50 that repeats one of them, 49 are added and the list grows
    // to 99.
    for (MessageEntity& m : older) {
        if (ids_.contains(m.id))
            continue;
        // Entering the id at once also drops a message that occurs twice within the same page.
        ids_.insert(m.id);
        added.push_back(std::move(m));
    }
    if (added.empty())
        return 0;
    // Counted before the held rows are joined on, as the signal reports only the new ones.
    const int count = int(added.size());
    added.insert(added.end(), std::make_move_iterator(messages_.begin()), std::make_move_iterator(messages_.end()));
    messages_ = std::move(added);
    emit messagesPrepended(count);
    return count;
}

// ---- state --------------------------------------------------------------------------------------

QString toString(AssistantChatStatus status)
{
    // Indexed by the enum's value, so the names must stay in the order of the enumerators and a
    // new status needs its name here.
    static const char* const kNames[] = {"initial", "loading", "ready", "sending", "error"};
    return QStringLiteral("AssistantChatStatus.") + QLatin1String(kNames[static_cast<int>(status)]);
}

AssistantChatState AssistantChatState::copyWith(Change change) const
{
    AssistantChatState next = *this;
    if (change.status)
        next.status = *change.status;
    // A change can replace the id but not take it away, since an empty optional means "keep".
    if (change.conversationId)
        next.conversationId = change.conversationId;
    if (change.messagesRevision)
        next.messagesRevision = *change.messagesRevision;
    next.error = std::move(change.error);
    return next;
}

// ---- the holder ---------------------------------------------------------------------------------

namespace {

QString failureText(const std::exception& failure)
{
    if (const auto* decode = dynamic_cast<const JsonDecodeError*>(&failure))
        return decode->message();
    return QString::fromUtf8(failure.what());
}

// The model's arguments: an object as it is, JSON text that holds an object, else nothing.
ToolArguments argumentsOf(const QJsonValue& raw)
{
    if (raw.isObject())
        return ToolArguments(raw.toObject());
    if (raw.isString())
        return ToolArguments::fromJsonText(raw.toString().toUtf8());
    // A number, a list or an absent value ends here; the tool then runs with empty arguments and
    // answers for what it lacks.
    return {};
}

}  // namespace

AssistantChatBloc::AssistantChatBloc(AssistantChatApi& api, AssistantToolsExecutor& executor, Instructions instructions,
                                     HistoryLoader history, AssistantMessageFeed& feed, QObject* parent)
    : Bloc(AssistantChatState{}, QStringLiteral("[AssistantChat]"), parent), api_(api), executor_(executor),
      instructions_(std::move(instructions)), history_(std::move(history))
{
    on<AssistantChatStarted>(&AssistantChatBloc::onStarted);
    on<AssistantChatTextSent>(&AssistantChatBloc::onTextSent);
    on<AssistantChatSocketMessage>(&AssistantChatBloc::onSocketMessage);
    on<AssistantChatOlderRequested>(&AssistantChatBloc::onOlderRequested);
    // Feed messages go through the event queue's own handler, which filters them. With this as
    // context, Qt drops the connection when the holder is destroyed.
    connect(&feed, &AssistantMessageFeed::messageReceived, this,
            [this](const MessageEntity& message) { add(AssistantChatSocketMessage{message}); });
}

QCoro::Task<> AssistantChatBloc::onStarted(const AssistantChatStarted&)
{
    emitState(state().copyWith({.status = AssistantChatStatus::loading}));
    try {
        const QString conversationId = co_await guarded(api_.getThread());
        // From here on, an older page still under way fails the loads_ comparison in
        // onOlderRequested. The emptied cursor turns away new requests for older rows until a page
        // sets it again.
        const int load = ++loads_;
        olderCursor_.reset();
        const std::optional<QString> newest;
        AssistantHistoryPage page = co_await guarded(history_(conversationId, newest));
        if (load == loads_)
            olderCursor_ = page.nextCursor;
        // The rows are in place before the state is emitted, so a view that reacts to the new
        // revision reads the new list.
        thread_.reset(std::move(page.messages));
        emitState(state().copyWith(
            {.status = AssistantChatStatus::ready, .conversationId = conversationId, .messagesRevision = ++revision_}));
    } catch (const std::exception& failure) {
        emitState(state().copyWith({.status = AssistantChatStatus::error, .error = failureText(failure)}));
    }
}

QCoro::Task<> AssistantChatBloc::onSocketMessage(const AssistantChatSocketMessage& e)
{
    if (!state().conversationId || e.message.conversationId != *state().conversationId)
        co_return;
    // The same message can come with a history page and over the feed; the id decides, not the
    // content.
    if (thread_.contains(e.message.id))
        co_return;
    thread_.append(e.message);
    emitState(state().copyWith({.messagesRevision = ++revision_}));
}

QCoro::Task<> AssistantChatBloc::onOlderRequested(const AssistantChatOlderRequested&)
{
    if (loadingOlder_ || !olderCursor_ || !state().conversationId)
        co_return;
    loadingOlder_ = true;
    // Snapshot for the check after the await: a reload meanwhile makes this page belong to a list
    // that is gone.
    const int load = loads_;
    const QString conversationId = *state().conversationId;
    const std::optional<QString> cursor = olderCursor_;
    std::optional<AssistantHistoryPage> page;
    try {
        AssistantHistoryPage read = co_await guarded(history_(conversationId, cursor));
        page = std::move(read);
    } catch (const std::exception&) {
        // The rows shown stay; the next request tries the same page again.
    }
    // Cleared ahead of the checks, so a failed or dropped page does not block the next request.
    loadingOlder_ = false;
    if (!page || load != loads_ || state().conversationId != conversationId)
        co_return;
    // Moves on even if the page brought no new row, so that the next request reaches further back.
    olderCursor_ = page->nextCursor;
    if (thread_.prepend(std::move(page->messages)) > 0)
        emitState(state().copyWith({.messagesRevision = ++revision_}));
}

QCoro::Task<> AssistantChatBloc::onTextSent(const AssistantChatTextSent& e)
{
    if (state().status == AssistantChatStatus::sending)
        co_return;
    emitState(state().copyWith({.status = AssistantChatStatus::sending}));
    try {
        // The request is a named task: GCC 12 mishandles temporaries built inside a co_await.
        QCoro::Task<AssistantTurnResult> first =
            api_.textTurn(instructions_(), assistantToolSchemasForCompletions(), e.text);
        AssistantTurnResult result = co_await guarded(std::move(first));
        // One first request and up to six follow-ups make seven at most.
        for (int followUp = 0; followUp < kMaxFollowUps && result.status == AssistantTurnStatus::toolCalls;
             ++followUp) {
            std::vector<OrderedJson> results;
            for (const QJsonObject& call : result.toolCalls.value_or(QList<QJsonObject>{})) {
                const QJsonValue function = call.value(QStringLiteral("function"));
                // A call without a function object ends the whole turn through the outer catch,
                // while a bad name or a failing tool only becomes an output the model can read.
                if (!function.isObject())
                    throw JsonDecodeError(QStringLiteral("tool call: \"function\" is not an object"));
                const ToolArguments args = argumentsOf(function.toObject().value(QStringLiteral("arguments")));
                const QJsonValue name = function.toObject().value(QStringLiteral("name"));
                QString output;
                if (!name.isString()) {
                    output = QStringLiteral("Tool error: tool call name is not a text");
                } else {
                    try {
                        output = co_await guarded(executor_.execute(name.toString(), args));
                    } catch (const std::exception& failure) {
                        output = QStringLiteral("Tool error: ") + failureText(failure);
                    }
                }
                OrderedJson toolResult = OrderedJson::object();
                // The id is copied as a JSON value, so a number goes back as a number and a text
                // as a text.
                toolResult.set(QStringLiteral("tool_call_id"), call.value(QStringLiteral("id")))
                    .set(QStringLiteral("output"), output);
                results.push_back(std::move(toolResult));
            }
            const std::optional<QJsonObject> pending = result.assistantMessage;
            // A follow-up carries no text; the instructions are asked for anew with each request.
            QCoro::Task<AssistantTurnResult> next = api_.textTurn(instructions_(), assistantToolSchemasForCompletions(),
                                                                  std::nullopt, pending, std::move(results));
            result = co_await guarded(std::move(next));
        }
        // The limit was used up and the model still wants tools: these last calls are not run.
        if (result.status == AssistantTurnStatus::toolCalls) {
            emitState(
                state().copyWith({.status = AssistantChatStatus::error, .error = QStringLiteral("tool_loop_limit")}));
            co_return;
        }
        emitState(state().copyWith({.status = AssistantChatStatus::ready}));
    } catch (const std::exception& failure) {
        emitState(state().copyWith({.status = AssistantChatStatus::error, .error = failureText(failure)}));
    }
}

}  // namespace zorva
