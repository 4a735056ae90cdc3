/*
 * Builds the widgets the router shows when no feature screen can be shown. Each page is a
 * CenteredPage filled with texts and one button. Localized texts go in as functions of
 * AppLocalizations instead of finished strings, and sectionTitle() picks a title through a table
 * keyed by route pattern. placeholderPage() is comingSoonPage() with a ready-made way back. The
 * buttons made here hold the router through a QPointer, so a click after the router's end does
 * nothing.
 */
#include "app/core/router/router_pages.h"

#include "app/core/router/app_router.h"
#include "app/core/router/route_paths.h"
#include "app/core/router/router_metrics.h"
#include "app/core/theme/loading_button.h"
#include "app/l10n/app_localizations.h"

#include <QPointer>

#include <utility>

namespace zorva {

namespace {

using namespace router_metrics;
using Title = QString (AppLocalizations::*)() const;

// The section title of each route still waiting for its screen; a route missing here falls back
// to the application's name.
const QList<std::pair<const char*, Title>>& sectionTitles()
{
    using namespace routes;
    using T = AppLocalizations;
    // Built on the first call and shared by later ones. It holds pointers to member functions, not
    // texts, so one table serves different languages. Several routes may share a title, as the
    // mail inbox and the mail composer do.
    static const QList<std::pair<const char*, Title>> titles{
        {kInvite, &T::acceptInvitationTitle},
        {kShareTarget, &T::callHistoryShare},
        {kAiTwinFullWindow, &T::aiTwinProfileTitle},
        {kMailSetup, &T::mailTitle},
        {kAssistant, &T::voiceAssistantLabel},
        {kContacts, &T::contactsTitle},
        {kNotes, &T::notesTitle},
        {kCalendar, &T::calendarTitle},
        {kProfile, &T::profile},
        {kProfileSections, &T::profile},
        {kProfileEdit, &T::editProfile},
        {kProfileAiTwin, &T::aiTwinProfileTitle},
        {kKyc, &T::kycTitle},
        {kOrganizations, &T::organizations},
        {kOrganizationDetail, &T::organization},
        {kCallHistory, &T::callHistoryTitle},
        {kSessions, &T::sessions},
        {kTrustedDevices, &T::trustedDevicesTitle},
        {kWallet, &T::billingWalletTitle},
        {kTransactions, &T::billingOperationsTitle},
        {kPricebook, &T::billingPricebookTitle},
        {kAiToggles, &T::billingAiFeaturesTitle},
        {kSettings, &T::settings},
        {kWallpaperPicker, &T::settingsWallpaper},
        {kUserProfile, &T::userProfileTitle},
        {kMessenger, &T::tabMessenger},
        {kUserSearch, &T::userSearchTitle},
        {kContactRequests, &T::messengerContactRequestsSection},
        {kCreateGroup, &T::createGroup},
        {kChannelDirectory, &T::messengerFilterChannels},
        {kChatRoom, &T::tabMessenger},
        {kGroupSettings, &T::groupSettingsTitle},
        {kAddGroupMembers, &T::addMembers},
        {kChannelSettings, &T::channelsSettings},
        {kMailInbox, &T::mailTitle},
        {kMailCompose, &T::mailTitle},
        {kMailAppPasswords, &T::mailAppPasswords},
        {kMailDetail, &T::mailTitle},
        {kVerifyEmail, &T::verifyEmailTitle},
        {kKycWebView, &T::kycTitle},
    };
    return titles;
}

}  // namespace

QString RouterPages::sectionTitle(const QString& pattern, const AppLocalizations& t)
{
    // Compares the route's pattern, not the location visited: for a chat the caller has to pass
    // the pattern with its parameter, since a location such as "/dashboard/messenger/42" equals no
    // entry. The first equal entry wins.
    for (const auto& [route, title] : sectionTitles())
        if (pattern == QLatin1String(route))
            return (t.*title)();
    return QStringLiteral("Zorva ID");
}

CenteredPage* RouterPages::comingSoonPage(const RouteState& state, bool fullWindow, CenteredPage::Text actionText,
                                          std::function<void()> action)
{
    auto* page = new CenteredPage(fullWindow);
    page->setObjectName(QStringLiteral("PlaceholderPage"));
    // The screen it stands for, for whoever inspects the tree; never shown.
    page->setProperty("zorva_route_screen", state.screen);
    // Copied because the text function below outlives this call, while `state` is only a reference
    // to the caller's object.
    const QString pattern = state.pattern;
    page->addText([pattern](const AppLocalizations& t) { return sectionTitle(pattern, t); }, kTitleSize, true, false,
                  "title");
    page->addText([](const AppLocalizations& t) { return t.comingSoonLine(); }, kBodySize, false, true, "comingSoon");
    page->addButton(std::move(actionText), "backButton", std::move(action));
    return page;
}

QWidget* RouterPages::placeholderPage(const RouteState& state, bool fullWindow, AppRouter& router)
{
    // The button may be clicked long after this call. QPointer becomes null when the router is
    // destroyed, which a captured reference could not show.
    QPointer<AppRouter> guarded(&router);
    return comingSoonPage(
        state, fullWindow, [](const AppLocalizations& t) { return t.comingSoonBack(); },
        [guarded] {
            if (!guarded)
                return;
            // A page that was pushed returns to what lies below it. One reached by go() may be
            // alone on its stack, as "/dashboard/notes" is, and then the messenger takes its
            // place.
            if (guarded->canPop())
                guarded->pop();
            else
                guarded->go(QString::fromLatin1(routes::kMessenger));
        });
}

QWidget* RouterPages::errorPage(const QString& location, const QString& error, AppRouter& router)
{
    auto* page = new CenteredPage(true);
    page->setObjectName(QStringLiteral("RouterErrorPage"));
    page->addText(fixedText(QStringLiteral("Page Not Found")), kTitleSize, true, false, "title");
    // Without an error text the location itself is shown, so the line under the title still says
    // what could not be opened.
    page->addText(fixedText(error.isEmpty() ? location : error), kBodySize, false, true, "error");
    QPointer<AppRouter> guarded(&router);
    // Uses go() and not pop(), so the way out does not depend on a page lying below this one.
    page->addButton(fixedText(QStringLiteral("Go to home page")), "homeButton", [guarded] {
        if (guarded)
            guarded->go(QString::fromLatin1(AppRouter::kInitialLocation));
    });
    return page;
}

QWidget* RouterPages::kycUrlMissingPage(AppRouter& router)
{
    auto* page = new CenteredPage(true);
    page->setObjectName(QStringLiteral("KycUrlMissingPage"));
    page->addText([](const AppLocalizations& t) { return t.verificationNoAddress(); }, kBodySize, false, false,
                  "message");
    QPointer<AppRouter> guarded(&router);
    page->addButton([](const AppLocalizations& t) { return t.comingSoonBack(); }, "backButton",
                    [guarded] {
                        // The pointer is tested first, since canPop() may not be called on a
                        // router that has gone.
                        if (guarded && guarded->canPop())
                            guarded->pop();
                    });
    return page;
}

}  // namespace zorva
