/*
 * Ties a shell widget to the messenger while both exist. The first Show event, or a shell that is
 * visible already, queues the connect step, which reads the stored user id and asks the messenger
 * bloc to connect. Separately, changes of the pending invite run through onState, which either
 * offers a sheet or closes the top one. openRoom_ holds the room being offered and sheets_ the
 * sheets put up so far; the closed handler of a sheet updates both and silences the ring. Answers
 * from a sheet dismiss the invite, then push a call location or send call_ended.
 */
#include "app/features/conversations/presentation/shell/shell_messenger_link.h"

#include "app/core/storage/secure/secure_storage_service.h"
#include "app/core/theme/transient_bar.h"
#include "app/core/utils/async.h"
#include "app/core/utils/log.h"
#include "app/core/utils/log_redaction.h"
#include "app/features/calls/domain/call_invite_bloc.h"
#include "app/features/calls/domain/call_route.h"
#include "app/features/calls/domain/incoming_call_ring.h"
#include "app/features/contacts/domain/contact_requests_bloc.h"
#include "app/features/conversations/presentation/shell/incoming_call_sheet.h"
#include "app/features/groups/domain/groups_bloc.h"
#include "app/features/messenger/data/messenger_logging.h"
#include "app/features/messenger/data/messenger_remote_data_source.h"
#include "app/features/messenger/domain/messenger_bloc.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/localization_scope.h"

#include <QDebug>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <exception>

namespace zorva {

namespace {

// A missing key and a value that is not a string both read as empty text, so callers need only one
// emptiness check.
QString textOf(const QJsonObject& invite, const char* key)
{
    const QJsonValue v = invite.value(QLatin1String(key));
    return v.isString() ? v.toString() : QString();
}

// Unlike textOf, this keeps an absent value (nullopt) apart from an empty string that was really
// sent.
std::optional<QString> optionalTextOf(const QJsonObject& invite, const char* key)
{
    const QJsonValue v = invite.value(QLatin1String(key));
    return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
}

}  // namespace

ShellMessengerLink::ShellMessengerLink(QWidget* shell, Dependencies deps)
    : QObject(shell), shell_(shell), bloc_(deps.bloc), invites_(deps.invites), source_(deps.source),
      secure_(deps.secure), push_(std::move(deps.push)), ring_(std::move(deps.ring))
{
    shell->installEventFilter(this);
    // A shell that is already on screen will send no Show event for this, so the step is queued
    // here instead.
    if (shell->isVisible())
        QTimer::singleShot(0, this, [this] { onFirstFrame(); });
    connect(&invites_, &BlocBase::stateChanged, this, [this] { onState(); });
    connect(&bloc_, &MessengerBloc::actionFailed, this, &ShellMessengerLink::showFailure);
    if (deps.groups)
        connect(deps.groups, &GroupsBloc::actionFailed, this, &ShellMessengerLink::showFailure);
    if (deps.requests)
        connect(deps.requests, &ContactRequestsBloc::actionFailed, this, &ShellMessengerLink::showFailure);
    // stateChanged reports only later changes; this call picks up an invite that was pending
    // before the link existed.
    onState();
}

void ShellMessengerLink::showFailure(const QString& message)
{
    if (shell_)
        TransientBar::show(shell_, localizedErrorMessage(shell_, message), &AppColorsExtension::error);
}

ShellMessengerLink::~ShellMessengerLink()
{
    // The sheets are not deleted here and can outlive the link. Their signals are cut first, so no
    // handler runs on members that are being destroyed.
    for (const QPointer<IncomingCallSheet>& sheet : sheets_)
        if (sheet)
            sheet->disconnect(this);
    // With the closed handlers cut off, nothing else would stop a ring that is still sounding.
    if (ring_)
        ring_->stop();
}

// The first frame follows the first show; the zero timer runs after it has been drawn.
bool ShellMessengerLink::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == shell_ && event->type() == QEvent::Show && !firstFrameSeen_)
        QTimer::singleShot(0, this, [this] { onFirstFrame(); });
    return QObject::eventFilter(watched, event);
}

void ShellMessengerLink::onFirstFrame()
{
    // Several Show events can queue this step before the first one runs; the flag lets only one
    // through.
    if (firstFrameSeen_)
        return;
    firstFrameSeen_ = true;
    startDetached(connectStep(), QStringLiteral("[MessengerBloc]"));
}

QCoro::Task<> ShellMessengerLink::connectStep()
{
    // The link may be destroyed while the storage read is suspended. The guard is checked before
    // any member is touched again.
    QPointer<ShellMessengerLink> self(this);
    try {
        const std::optional<QString> userId = co_await secure_.getUserId();
        if (!self)
            co_return;
        // A messenger that already runs for this user keeps its connection.
        const MessengerState& state = bloc_.state();
        // Without a stored id this never matches, so a new link then sends ConnectMessenger even
        // over a live connection.
        if (state.isConnected && userId && state.currentUserId == userId)
            co_return;
        bloc_.add(ConnectMessenger{userId});
    } catch (const std::exception& caught) {
        logHandled(lcMessenger, QStringLiteral("[Messenger] starting the messenger failed"), caught);
    }
}

void ShellMessengerLink::onState()
{
    const std::optional<QJsonObject>& invite = invites_.state().pendingInvite;
    // The bloc also signals changes that leave the invite as it was; comparing with the last one
    // seen keeps those from reopening or closing a sheet.
    if (invite == lastInvite_)
        return;
    lastInvite_ = invite;
    if (invite) {
        offer(*invite);
    } else if (openRoom_) {
        // Cleared before the sheet goes, so the closed handler finds no room left to reset. After
        // an answer by the user, closed has already emptied openRoom_ and this branch is skipped.
        openRoom_.reset();
        closeTopSheet();
    }
}

QString ShellMessengerLink::fallbackName() const
{
    const AppLocalizations* t = shell_ ? AppLocalizations::of(shell_) : nullptr;
    return t ? t->dashboardUser() : QStringLiteral("User");
}

QString ShellMessengerLink::callerName(const QJsonObject& invite) const
{
    const QString from = textOf(invite, "fromUserId");
    const QString conversationId = textOf(invite, "conversationId");
    for (const ConversationEntity& c : bloc_.conversations()) {
        if (c.type != ConversationEntity::kDirect || !c.otherUserName || c.otherUserName->isEmpty())
            continue;
        // The sender's id decides when the invite carries one; the conversation id is compared
        // only when it does not. With fromUserId "u-ann", a direct chat whose other user is
        // "u-ann" matches whatever its own id is.
        const bool caller = !from.isEmpty() ? c.otherUserId == from : c.id == conversationId;
        if (caller)
            return *c.otherUserName;
    }
    const QString sent = textOf(invite, "fromUserName");
    return sent.isEmpty() ? fallbackName() : sent;
}

// Builds the location from the invite alone. For room "r1", conversation "c1" and name "Test User"
// it gives /dashboard/voice?room=r1&convId=c1&incoming=1&callee=Test%20User; empty conversation,
// name, avatar and sender values are left unset.
QString ShellMessengerLink::callLocation(const QJsonObject& invite, const QString& fallbackName)
{
    const QString room = textOf(invite, "roomName");
    const QString conversationId = textOf(invite, "conversationId");
    const std::optional<QString> key = optionalTextOf(invite, "e2eeKey");
    const std::optional<QString> avatar = optionalTextOf(invite, "fromUserAvatar");
    QString name = textOf(invite, "fromUserName");
    if (name.isEmpty())
        name = fallbackName;
    // Every value is encoded: a room name chosen by the caller must not add or replace a key.
    CallRouteParams params;
    params.room = room;
    if (!conversationId.isEmpty())
        params.convId = conversationId;
    params.incoming = true;
    params.e2ee = key;
    if (!name.isEmpty())
        params.callee = name;
    if (avatar && !avatar->isEmpty())
        params.calleeAvatar = avatar;
    // Who invited: the caller's picture goes on the caller's tile only.
    const QString from = textOf(invite, "fromUserId");
    if (!from.isEmpty())
        params.calleeId = from;
    return callRouteLocation(params);
}

void ShellMessengerLink::offer(const QJsonObject& invite)
{
    if (!shell_)
        return;
    const QString room = textOf(invite, "roomName");
    // A repeated invite for the room on offer, say with a changed name, keeps the sheet that is
    // up. An invite without a room name counts as room "", so a second such invite is held back
    // too.
    if (openRoom_ && *openRoom_ == room)
        return;
    openRoom_ = room;
    const QString name = callerName(invite);
    IncomingCallSheet* sheet = IncomingCallSheet::open(shell_, name);
    sheets_.emplace_back(sheet);
    qCDebug(lcMessengerBloc).noquote() << "[MessengerBloc] incoming call sheet shown for room" << room;
    if (ring_)
        ring_->start();
    // The sheet says so before its answer goes out: the ring stops as the sheet goes.
    connect(sheet, &IncomingCallSheet::closed, this, [this, room] {
        // The room is captured by value because a newer invite may have replaced openRoom_. If r2
        // came in over r1, closing the r1 sheet must leave r2 marked as open.
        if (openRoom_ && *openRoom_ == room)
            openRoom_.reset();
        std::erase_if(sheets_, [](const QPointer<IncomingCallSheet>& s) { return !s || !s->isVisible(); });
        // The ring is shared by the sheets: with two up, the end of one leaves it sounding for the
        // other.
        if (sheets_.empty() && ring_)
            ring_->stop();
    });
    // Either answer ends the invite: the sheet goes and the chats' cards lose their live Accept.
    QJsonObject named = invite;
    // The name shown on the sheet is written into the copy, so the call screen opens under the
    // same name even if the chats change meanwhile.
    named.insert(QStringLiteral("fromUserName"), name);
    connect(sheet, &IncomingCallSheet::accepted, this, [this, named] {
        invites_.add(DismissCallInvite{});
        if (push_)
            push_(callLocation(named, fallbackName()));
    });
    connect(sheet, &IncomingCallSheet::declined, this, [this, invite] {
        invites_.add(DismissCallInvite{});
        const QString conversationId = textOf(invite, "conversationId");
        const QString roomName = textOf(invite, "roomName");
        // The caller can be told only with both values; without them the decline just dismisses
        // the invite on this side.
        if (conversationId.isEmpty() || roomName.isEmpty())
            return;
        try {
            // A failed send is only logged, with its text redacted: the invite is already
            // dismissed and the user has nothing left to answer.
            source_.sendCallEnded(conversationId, roomName);
        } catch (const std::exception& e) {
            qCDebug(lcMessengerBloc).noquote()
                << "[MessengerBloc] call_ended not sent:" << redactText(QString::fromUtf8(e.what()));
        }
    });
}

void ShellMessengerLink::closeTopSheet()
{
    while (!sheets_.empty()) {
        QPointer<IncomingCallSheet> top = sheets_.back();
        // Popped before dismiss(), because a closed handler running inside that call edits sheets_
        // as well. Entries whose sheet is already deleted are skipped until a live one is found.
        sheets_.pop_back();
        if (top) {
            top->dismiss();
            return;
        }
    }
}

std::vector<IncomingCallSheet*> ShellMessengerLink::openSheets() const
{
    // sheets_ can still hold deleted or hidden entries between clean-ups, so they are filtered out
    // here rather than trusted to be gone.
    std::vector<IncomingCallSheet*> out;
    for (const QPointer<IncomingCallSheet>& s : sheets_)
        if (s && s->isVisible())
            out.push_back(s);
    return out;
}

}  // namespace zorva
