/*
 * Takes a channel's unsubscribe and delete actions from the question to the way out of the room.
 * Each asks first and stops on a no or a vanished screen; a yes leads into one shared routine that
 * makes the server call and then either shows the failure or reloads the list and leaves.
 */
#include "app/features/chat_room/presentation/chat_channel/channel_membership.h"

#include "app/core/api/api_exception.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/localization_scope.h"

namespace zorva {

QString channelFailureText(const std::exception& error)
{
    // Checked first because an API error keeps the server's message apart; other exceptions offer
    // only what().
    if (const auto* api = dynamic_cast<const ApiException*>(&error))
        return api->message();
    return QString::fromUtf8(error.what());
}

namespace {

// Runs `change` after a yes, then reloads and leaves; the room stays on a failure.
QCoro::Task<> afterYes(ChannelMembershipSetup setup, std::function<QCoro::Task<>(QString)> change)
{
    std::optional<QString> failure;
    try {
        co_await change(setup.channelId);
    } catch (const std::exception& error) {
        failure = channelFailureText(error);
    }
    if (!setup.screen)
        co_return;
    if (failure) {
        if (setup.showError)
            setup.showError(localizedErrorMessage(setup.screen, *failure));
        co_return;
    }
    if (setup.reload)
        setup.reload();
    if (setup.leave)
        setup.leave();
}

}  // namespace

QCoro::Task<> confirmUnsubscribeChannel(ChannelMembershipSetup setup)
{
    const AppLocalizations* t = setup.screen ? AppLocalizations::of(setup.screen) : nullptr;
    // A missing question or action ends here, so nobody is asked about something that cannot
    // follow.
    if (!t || !setup.ask || !setup.unsubscribe)
        co_return;
    const bool yes =
        co_await setup.ask(t->channelsUnsubscribe(), t->channelsUnsubscribe(), t->channelsUnsubscribe(), t->cancel());
    if (!yes || !setup.screen)
        co_return;
    // Copied out before setup is moved, since the order in which call arguments are evaluated is
    // not fixed.
    auto change = setup.unsubscribe;
    co_await afterYes(std::move(setup), std::move(change));
}

QCoro::Task<> confirmDeleteChannel(ChannelMembershipSetup setup)
{
    const AppLocalizations* t = setup.screen ? AppLocalizations::of(setup.screen) : nullptr;
    if (!t || !setup.ask || !setup.deleteChannel)
        co_return;
    const bool yes =
        co_await setup.ask(t->channelsDelete(), t->channelsDeleteConfirm(), t->channelsDelete(), t->cancel());
    if (!yes || !setup.screen)
        co_return;
    auto change = setup.deleteChannel;
    co_await afterYes(std::move(setup), std::move(change));
}

}  // namespace zorva
