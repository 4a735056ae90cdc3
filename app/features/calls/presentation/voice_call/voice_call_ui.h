#pragma once

#include "app/features/calls/data/calls_remote_data_source.h"
#include "app/features/messenger/domain/user_search_entity.h"

#include <QCoroTask>
#include <QString>

#include <exception>
#include <functional>
#include <optional>
#include <vector>

namespace zorva {

class AppLocalizations;

// The words a user is shown for a failed call step, in the user's language: what went wrong with
// the room or the server (unreachable, refused, gone, no answer), never an exception's name or the
// server's own sentence.
QString callFailureText(const std::exception& failure, const AppLocalizations& t);

// The words for a server's refusal of a call step, whichever client made the call: no access
// (403) or too many tries (429); none for any other failure.
std::optional<QString> callRefusalText(const std::exception& failure, const AppLocalizations& t);

// What the consent dialog asks.
struct ConsentDialogRequest {
    QString initiatorName;
    bool forTranscription = false;
    bool recordingActive = false;  // a recording runs already: declining means leaving
    bool operator==(const ConsentDialogRequest&) const = default;
};

// The kinds of transient bar the call screen shows.
enum class CallSnackKind { Plain, Success, Error };

// What the call screen's controller asks of the screen around it: its dialogs and its way out.
// The widget screen implements it; tests script it.
class VoiceCallUi {
public:
    virtual ~VoiceCallUi() = default;

    // The public room's join dialog: the entered password (empty without one), none when cancelled.
    virtual QCoro::Task<std::optional<QString>> showJoinRoomDialog(std::optional<PublicRoomInfo> info) = 0;
    // The guest-name dialog: the trimmed name, none when cancelled.
    virtual QCoro::Task<std::optional<QString>> askGuestName(std::optional<QString> creatorName) = 0;

    // Navigation of the screen's own route.
    virtual bool canPop() const = 0;
    virtual void pop() = 0;
    virtual void go(const QString& location) = 0;
    // Leaves the call route and, after the next frame, opens `location` instead.
    virtual void replaceAfterFrame(const QString& location) = 0;

    // Transient messages: the camera permission was refused (with the way to the settings, kept
    // until dismissed), switching the camera on failed with `error` (3 s).
    virtual void showCameraPermissionMessage() {}
    virtual void showCameraError(const QString& error) { Q_UNUSED(error); }

    // The texts of the screen's current language (English when the screen has none).
    virtual const AppLocalizations& texts() const;
    // A floating transient bar, `ms` long.
    virtual void showSnack(const QString& text, CallSnackKind kind, int ms)
    {
        Q_UNUSED(text);
        Q_UNUSED(kind);
        Q_UNUSED(ms);
    }

    // The modal consent dialog: true agree, false decline, none when closed from outside
    // (`closeConsentDialog`).
    virtual QCoro::Task<std::optional<bool>> showConsentDialog(ConsentDialogRequest request);
    virtual void closeConsentDialog() {}

    // The AI twin's offer sheet: true accept, false keep waiting (also when dragged away).
    virtual QCoro::Task<bool> showAiTwinOffer(QString name);

    // The language picker: the tapped code, "" for turning translation off, none when dismissed.
    virtual QCoro::Task<std::optional<QString>> showLanguagePicker(QString preferredLang, bool translationOn);

    // The user search sheet, searching with `search` as the user types: the chosen user or none.
    virtual QCoro::Task<std::optional<UserSearchEntity>>
    showUserSearch(std::function<QCoro::Task<std::vector<UserSearchEntity>>(QString)> search);

    // Puts plain text on the clipboard.
    virtual void copyText(const QString& text) { Q_UNUSED(text); }
};

}  // namespace zorva
