/*
 * Builds the instructions given to the voice model: the opening order of a session and the notice
 * for a message that has just come in. Both functions depend on their arguments alone and keep no
 * state. A message first passes filters that can end in no notice, then gets one of two wordings
 * depending on whether it is a system message. Tools are named in the texts as plain words, so the
 * compiler will not notice when a tool's name changes.
 */
#include "app/features/assistant/domain/assistant_voice_texts.h"

#include <QStringList>

namespace zorva {

QString assistantAutoStartText(const QString& languageCode)
{
    // Only the exact code "ru" matches; "RU" or "ru-RU" gets the English text.
    if (languageCode == QLatin1String("ru")) {
        return QStringList{
            QStringLiteral("АВТОМАТИЧЕСКИЙ ЗАПУСК: Сначала скажи \"Слушаю вас\" (коротко, одна фраза). Затем тихо "
                           "проверь:"),
            QStringLiteral("1. get_conversations — диалоги с unreadCount > 0 (непрочитанные сообщения)"),
            QStringLiteral("2. get_contact_requests — входящие заявки в контакты"),
            QStringLiteral("3. get_call_history — пропущенные звонки за последние 24 часа"),
            QStringLiteral("4. get_events — события и приглашения на сегодня"),
            QStringLiteral("Если есть что-то новое — кратко сообщи после приветствия: \"У вас N непрочитанных "
                           "сообщений / N пропущенных звонков / событие на сегодня\". Предложи обработать голосом. "
                           "Если всё чисто — жди запроса пользователя, больше ничего не говори."),
        }
            .join(QLatin1Char('\n'));
    }
    // Names the same four tools in the same order as the Russian list, so a change to one list
    // belongs in the other too. A comma starts a new line of the text; adjacent literals without
    // one form a single line.
    return QStringList{
        QStringLiteral("AUTO-START: First say \"I'm listening\" (brief, one phrase). Then silently check:"),
        QStringLiteral("1. get_conversations — unread messages (unreadCount > 0)"),
        QStringLiteral("2. get_contact_requests — pending contact requests"),
        QStringLiteral("3. get_call_history — missed calls in last 24 hours"),
        QStringLiteral("4. get_events — today's events and invitations"),
        QStringLiteral("If there is something new — briefly mention after greeting: \"You have N unread messages / N "
                       "missed calls / event today\". Offer to handle by voice. If all clear — wait for user, say "
                       "nothing else."),
    }
        .join(QLatin1Char('\n'));
}

std::optional<QString> incomingMessageNotice(const MessageEntity& message,
                                             const std::optional<QString>& threadConversationId)
{
    if (message.content.isEmpty())
        return std::nullopt;
    // An "assistantRole" that is present but null counts as missing, so such a message is still
    // fed to the model.
    if (message.metadata && message.metadata->contains(QStringLiteral("assistantRole"))
        && !message.metadata->value(QStringLiteral("assistantRole")).isNull())
        return std::nullopt;
    // While no thread id is given, this filter lets everything through.
    if (threadConversationId && message.conversationId == *threadConversationId)
        return std::nullopt;
    // Only an unset name becomes "Unknown"; an empty one stays empty. A system message without a
    // name is thereby dropped just below.
    const QString sender = message.senderName.value_or(QStringLiteral("Unknown"));
    if (message.isSystem) {
        // The analyst is recognised by this exact sender name and nothing else.
        if (sender != QStringLiteral("AI Аналитик"))
            return std::nullopt;
        QString content = message.content;
        // Exactly 600 stays whole; 700 becomes the first 600 plus three dots, 603 in all. The
        // limit counts UTF-16 units, not visible characters.
        if (content.size() > 600)
            content = content.left(600) + QStringLiteral("...");
        return QStringLiteral("[СИСТЕМНОЕ УВЕДОМЛЕНИЕ] AI Аналитик завершил анализ и прислал ответ:\n\n") + content
            + QStringLiteral("\n\nКратко сообщи пользователю, что аналитик ответил, и перескажи суть ответа в 2-3 "
                             "предложениях. Если это УТОЧНЯЮЩИЕ ВОПРОСЫ — задай их пользователю и, получив ответы, "
                             "ОБЯЗАТЕЛЬНО вызови ask_analyst повторно с исходной задачей и всеми уточнениями.");
    }
    // The conversation id appears twice: once to tell the model where the message came from, once
    // inside the ready-made get_messages call. Unlike the analyst's answer, the content is not
    // shortened.
    return QStringLiteral("[СИСТЕМНОЕ УВЕДОМЛЕНИЕ] Новое входящее сообщение от \"") + sender
        + QStringLiteral("\" (conversationId: ") + message.conversationId + QStringLiteral("): \"") + message.content
        + QStringLiteral("\". Загрузи последние сообщения этого диалога через get_messages(conversationId: \"")
        + message.conversationId
        + QStringLiteral("\", limit: 10), проанализируй контекст переписки и сообщи пользователю: кто написал, что "
                         "написал, и предложи взвешенный вариант ответа с учётом контекста. Если пользователь одобрит "
                         "— отправь через send_message.");
}

}  // namespace zorva
