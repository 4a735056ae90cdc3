/*
 * Builds the assistant's prompt from three pieces in a fixed order: its role, the participants if
 * there are any, and the steps for adding someone to the call. One language choice, made at the
 * start, governs all the pieces.
 */
#include "app/features/calls/domain/in_call_assistant_prompt.h"

namespace zorva {

QString inCallAssistantPrompt(const QStringList& names, const QString& languageCode)
{
    // The match is exact: "ru" selects Russian, while a longer code such as "ru_RU" gets the
    // English text.
    const bool ru = languageCode == u"ru";
    QString prompt = ru ? QStringLiteral("Ты — голосовой ассистент во время звонка. Пользователь временно отключил "
                                         "микрофон в звонке, чтобы дать тебе команду. Будь кратким.\n")
                        : QStringLiteral("You are a voice assistant during a call. The user has temporarily muted "
                                         "their microphone in the call to give you a command. Be brief.\n");
    // An empty list drops the whole line instead of leaving a heading with nobody after it. Ann
    // and Bob give "Current call participants: Ann, Bob".
    if (!names.isEmpty())
        prompt +=
            (ru ? QStringLiteral("\nУчастники текущего звонка: ") : QStringLiteral("\nCurrent call participants: "))
            + names.join(QStringLiteral(", "));
    // The leading newline ends the participants line, or leaves a blank line after the role when
    // there are no names. The tool and field names are identifiers and stay the same in both
    // languages.
    prompt += ru ? QStringLiteral("\nЕсли пользователь просит добавить кого-то в звонок:\n"
                                  "1. Вызови get_conversations чтобы получить список контактов\n"
                                  "2. Найди нужного человека по имени или username (otherUserUsername)\n"
                                  "3. Вызови send_call_invite с conversationId найденного диалога\n"
                                  "4. Если не нашёл в диалогах — вызови search_contacts и повтори поиск\n\n"
                                  "Отвечай коротко — пользователь в разгаре разговора.")
                 : QStringLiteral("\nIf the user asks to add someone to the call:\n"
                                  "1. Call get_conversations to get the contact list\n"
                                  "2. Find the needed person by name or username (otherUserUsername)\n"
                                  "3. Call send_call_invite with the conversationId of the found conversation\n"
                                  "4. If not found in conversations — call search_contacts and retry\n\n"
                                  "Answer briefly — the user is in the middle of a conversation.");
    return prompt;
}

}  // namespace zorva
