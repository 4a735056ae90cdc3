#pragma once

#include "app/core/utils/instant.h"
#include "app/features/mail/domain/mail_entities.h"

#include <QString>

class QWidget;

#include <optional>

namespace zorva {

class AppLocalizations;

// The texts of the language above `widget`; English while the widget is not placed under a
// localization yet (the router places pages after building them). Never null.
const AppLocalizations* mailTextsOf(const QWidget* widget);

// The pure rules of the mail screens, kept apart so that they are read (and tested) in one place.
namespace mail_format {

// The row's date: "HH:mm" for a date of today (local time), else "dd.MM" (no year).
QString listDate(const Instant& date, const Instant& now);
// "yyyy-MM-dd HH:mm" in local time.
QString fullDate(const Instant& date);

// The reply's recipient: the first "<address>" of the sender text, else the whole text trimmed.
QString extractAddress(const QString& from);
// "Re: " before the subject unless it already starts with "Re:" (case-sensitive).
QString replySubject(const QString& subject);

// The folder's name for its role ("inbox", "sent", ...), else its own name; and its glyph.
QString folderDisplayName(const MailFolderEntity& folder, const AppLocalizations& t);
char32_t folderGlyph(const MailFolderEntity& folder);
// The chip's label: the display name, then " (n)" when unseen messages are counted.
QString folderChipLabel(const MailFolderEntity& folder, const AppLocalizations& t);

// The three lines a mail program needs.
QString clientSettingsText(const MailClientSettings& settings);

// Whether closing the compose screen asks to keep a draft: the body or the subject has text.
bool hasDraftContent(const QString& subject, const QString& body, bool sent);
// Whether a send failure's text means the daily limit.
bool isSendLimitFailure(const QString& failureText);

// The status line of the address set-up: "available", or the reason lower-cased ("invalid"
// when there is none).
QString availabilityStatus(const MailAvailabilityEntity& answer);
// The line's text for a status, or none for a status without one.
std::optional<QString> availabilityText(const QString& status, const AppLocalizations& t);

}  // namespace mail_format

}  // namespace zorva
