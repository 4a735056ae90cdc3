#pragma once

#include <QString>
#include <QStringList>

// The words of the server's bots that the chat recognises in their messages and buttons. The bots
// write them in Russian whatever the reader's language; they are matched, never shown by the app.
namespace zorva::bot_words {

// The label of the link a bot puts under a call recording: "[<label>](<address>)".
inline const QString kRecordingLink = QStringLiteral("▶ Слушать / Скачать");

// Button labels (matched in lower case) that take an action's colour and icon.
inline const QStringList kStop{QStringLiteral("достаточно"), QStringLiteral("стоп")};
inline const QStringList kSummary{QStringLiteral("сводка"), QStringLiteral("итоги")};
inline const QStringList kContinue{QStringLiteral("продолжить"), QStringLiteral("начинай")};
inline const QStringList kSearch{QStringLiteral("ищи"), QStringLiteral("search")};

}  // namespace zorva::bot_words
