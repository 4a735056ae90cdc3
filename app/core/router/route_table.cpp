/*
 * Builds the application's route table and finds the route for a location. The constructor adds
 * the rows in matching order, and match() walks them from the top and returns the first whose
 * segments all fit. Rows refer to their parent by index, which chain() follows to list the
 * enclosing pages. A redirect is just stored with its row: match() does not run it, so a row that
 * only redirects comes back with an empty screen name and the caller has to apply the redirect.
 */
#include "app/core/router/route_table.h"

#include "app/core/router/route_paths.h"
#include "app/core/utils/url_escape.h"

namespace zorva {

namespace {

QString str(const char* text) { return QString::fromLatin1(text); }

// Rows that moved: the old location goes to the new path with its query kept as it was.
std::function<std::optional<QString>(const RouteState&)> movedTo(const char* target)
{
    // The target is captured as a QString of its own, because the function is kept in the table
    // long after this call. For example, "/billing/wallet?tab=1" becomes
    // "/dashboard/billing/wallet?tab=1"; with no query, no bare "?" is added.
    return [target = str(target)](const RouteState& state) -> std::optional<QString> {
        const QString query = state.location.query();
        return query.isEmpty() ? target : target + QLatin1Char('?') + query;
    };
}

// Accepts the ASCII digits alone, so digits of other scripts, signs and spaces fail, as does empty
// text. The length is not limited: the result says nothing about whether the number fits an
// integer type.
bool isDecimal(const QString& text)
{
    if (text.isEmpty())
        return false;
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

}  // namespace

QVariant RouteState::extraValue(const QString& key, const QVariant& fallback) const
{
    // An extra that is no map converts to an empty one, so it ends in the fallback like a missing
    // key. A key that is present wins even when its value is an invalid QVariant.
    const QVariantMap map = extra.toMap();
    auto it = map.constFind(key);
    return it == map.constEnd() ? fallback : *it;
}

// Returns the row's index, which serves as the parent of later rows. Rows are only appended, so an
// index once handed out stays right, and a parent must be added before its children.
int RouteTable::add(const QString& pattern, const QString& screen, RouteArea area, int parent)
{
    RouteDef def;
    def.pattern = pattern;
    def.screen = screen;
    def.area = area;
    def.parent = parent;
    routes_.append(std::move(def));
    return routes_.size() - 1;
}

RouteTable::RouteTable()
{
    using namespace routes;
    const auto full = RouteArea::FullWindow;
    const auto shell = RouteArea::Shell;

    add(str(kAgentShell), QStringLiteral("AgentShellHomeScreen"), full);
    add(str(kSplash), QStringLiteral("SplashScreen"), full);
    add(str(kOnboarding), QStringLiteral("OnboardingDesktopScreen"), full);
    add(str(kLogin), QStringLiteral("LoginScreen"), full);
    add(str(kForgotPassword), QStringLiteral("ForgotPasswordScreen"), full);
    add(str(kVerifyEmail), QStringLiteral("VerifyEmailScreen"), full);
    add(str(kRegister), QStringLiteral("RegisterScreen"), full);
    add(str(kTwoFa), QStringLiteral("TwoFAScreen"), full);
    add(str(kDeviceApproval), QStringLiteral("DeviceApprovalWaitingScreen"), full);
    add(str(kDeviceApprovalRequest), QStringLiteral("DeviceApprovalRequestScreen"), full);
    add(str(kPinSetup), QStringLiteral("PinSetupScreen"), full);
    add(str(kPinEntry), QStringLiteral("PinEntryScreen"), full);
    add(str(kInvite), QStringLiteral("InviteScreen"), full);
    add(str(kOAuthAuthorize), QStringLiteral("OAuthAuthorizeScreen"), full);
    // The index is kept because the redirect is set on the row after it has been added. The screen
    // name is empty, as the room path itself has no page.
    const int room = add(str(kRoom), QString(), full);
    // The code goes into a query value, so "&" or "=" in it cannot add parameters of its own.
    routes_[room].redirect = [](const RouteState& state) -> std::optional<QString> {
        return QStringLiteral("/dashboard/voice?publicCode=")
            + escapeQueryValue(state.pathParameter(QStringLiteral("code")));
    };
    add(str(kVoice), QStringLiteral("VoiceCallScreen"), full);
    add(str(kGroupCall), QStringLiteral("GroupCallScreen"), full);
    add(str(kShareTarget), QStringLiteral("ShareTargetScreen"), full);
    add(str(kKycWebView), QStringLiteral("KycWebViewScreen"), full);
    routes_[add(str(kLegacyWallet), QString(), full)].redirect = movedTo(kWallet);
    routes_[add(str(kLegacyTransactions), QString(), full)].redirect = movedTo(kTransactions);
    routes_[add(str(kLegacyPricebook), QString(), full)].redirect = movedTo(kPricebook);
    routes_[add(str(kLegacyAiToggles), QString(), full)].redirect = movedTo(kAiToggles);
    add(str(kAiTwinFullWindow), QStringLiteral("AiTwinScreen"), full);

    // The shell's children, shown inside the desktop frame.
    add(str(kAssistant), QStringLiteral("AssistantScreen"), shell);
    add(str(kContacts), QStringLiteral("ContactsScreen"), shell);
    add(str(kNotes), QStringLiteral("NotesScreen"), shell);
    add(str(kCalendar), QStringLiteral("CalendarScreen"), shell);
    // The index makes this page the parent of the next three, so the chain of
    // "/dashboard/profile/edit" is the profile and then the edit page.
    const int profile = add(str(kProfile), QStringLiteral("ProfileScreen"), shell);
    add(str(kProfileSections), QStringLiteral("ProfileSectionsScreen"), shell, profile);
    add(str(kProfileEdit), QStringLiteral("EditProfileScreen"), shell, profile);
    add(str(kProfileAiTwin), QStringLiteral("AiTwinScreen"), shell, profile);
    add(str(kKyc), QStringLiteral("KycScreen"), shell);
    const int organizations = add(str(kOrganizations), QStringLiteral("OrganizationListScreen"), shell);
    add(str(kOrganizationDetail), QStringLiteral("OrganizationDetailScreen"), shell, organizations);
    add(str(kCallHistory), QStringLiteral("CallHistoryScreen"), shell);
    add(str(kSessions), QStringLiteral("SessionsScreen"), shell);
    add(str(kWallet), QStringLiteral("WalletScreen"), shell);
    add(str(kTransactions), QStringLiteral("TransactionsScreen"), shell);
    add(str(kPricebook), QStringLiteral("PricebookScreen"), shell);
    add(str(kAiToggles), QStringLiteral("AiTogglesScreen"), shell);
    const int settings = add(str(kSettings), QStringLiteral("SettingsScreen"), shell);
    add(str(kWallpaperPicker), QStringLiteral("WallpaperPickerScreen"), shell, settings);
    // Inside the frame like every other settings page: a full-window page of the frameless window
    // would have no way to move, minimise or close the window, and no way to another section.
    add(str(kTrustedDevices), QStringLiteral("TrustedDevicesScreen"), shell);
    add(str(kUserProfile), QStringLiteral("UserProfileScreen"), shell);
    const int messenger = add(str(kMessenger), QStringLiteral("ConversationsScreen"), shell);
    // The fixed messenger paths have to stand before kChatRoom. Below it,
    // "/dashboard/messenger/search" would open a chat with the id "search".
    add(str(kUserSearch), QStringLiteral("UserSearchScreen"), shell, messenger);
    add(str(kContactRequests), QStringLiteral("ContactRequestsScreen"), shell, messenger);
    add(str(kCreateGroup), QStringLiteral("CreateGroupScreen"), shell, messenger);
    add(str(kChannelDirectory), QStringLiteral("ChannelDirectoryScreen"), shell, messenger);
    const int chat = add(str(kChatRoom), QStringLiteral("ChatRoomScreen"), shell, messenger);
    // The chat is the parent here, not the messenger, so these pages have two others beneath them:
    // the conversation list and the chat they belong to.
    add(str(kGroupSettings), QStringLiteral("GroupSettingsScreen"), shell, chat);
    add(str(kAddGroupMembers), QStringLiteral("AddGroupMembersScreen"), shell, chat);
    add(str(kChannelSettings), QStringLiteral("ChannelSettingsScreen"), shell, chat);
    const int mail = add(str(kMailInbox), QStringLiteral("MailInboxScreen"), shell);
    // Has to stay above kMailDetail, which would otherwise match "/mail/compose" with "compose" as
    // the uid and, as that is no number, show the inbox.
    add(str(kMailCompose), QStringLiteral("MailComposeScreen"), shell, mail);
    add(str(kMailAppPasswords), QStringLiteral("MailAppPasswordsScreen"), shell, mail);
    add(str(kMailDetail), QStringLiteral("MailDetailScreen"), shell, mail);

    add(str(kMailSetup), QStringLiteral("MailAddressSetupScreen"), full);
}

// Compares the pattern text itself, not a location: "/dashboard/messenger/:id" is found,
// "/dashboard/messenger/7" gives -1.
int RouteTable::indexOf(const QString& pattern) const
{
    for (int i = 0; i < routes_.size(); ++i)
        if (routes_[i].pattern == pattern)
            return i;
    return -1;
}

void RouteTable::setRedirect(const QString& pattern, std::function<std::optional<QString>(const RouteState&)> redirect)
{
    // The pattern must be one of the table's, spelled exactly as there, since the index found is
    // used directly.
    routes_[indexOf(pattern)].redirect = std::move(redirect);
}

QList<int> RouteTable::chain(int index) const
{
    QList<int> out;
    // Walks up from the route and puts each parent in front. It ends at the -1 of a top-level row,
    // and it does end, because a parent's index is smaller than its child's. For the group
    // settings, row 51, the result is 45, 50, 51: messenger, chat, settings. A negative index
    // gives an empty list.
    for (int i = index; i >= 0; i = routes_[i].parent)
        out.prepend(i);
    return out;
}

std::optional<RouteState> RouteTable::match(const Location& location) const
{
    if (!location.path().startsWith(QLatin1Char('/')))
        return std::nullopt;
    const QStringList segments = location.segments();
    for (const RouteDef& def : routes_) {
        // The leading slash is cut off before splitting, or each pattern would begin with an empty
        // segment. "/mail/:uid" becomes "mail" and ":uid", so it can fit locations of exactly two
        // segments.
        const QStringList pattern = def.pattern.mid(1).split(QLatin1Char('/'));
        if (pattern.size() != segments.size())
            continue;
        // Made anew for each row, so parameters gathered from a row that fails further on do not
        // leak into the next one.
        QMap<QString, QString> params;
        bool ok = true;
        for (int i = 0; i < pattern.size() && ok; ++i) {
            if (pattern[i].startsWith(QLatin1Char(':'))) {
                // A parameter stands for one whole, non-empty segment.
                ok = !segments[i].isEmpty();
                params.insert(pattern[i].mid(1), segments[i]);
            } else {
                ok = pattern[i] == segments[i];
            }
        }
        if (!ok)
            continue;
        // The extra stays unset here; the location alone does not carry it.
        RouteState state;
        state.location = location;
        state.pattern = def.pattern;
        state.screen = def.screen;
        state.pathParameters = params;
        // A message path whose last segment is no number shows the inbox instead.
        if (def.pattern == QLatin1String(routes::kMailDetail) && !isDecimal(params.value(QStringLiteral("uid")))) {
            // The pattern changes along with the screen, so code that looks up the page or the row
            // by pattern gets the inbox. The location is left as it was asked for, for example
            // "/mail/abc".
            state.pattern = QString::fromLatin1(routes::kMailInbox);
            state.screen = QStringLiteral("MailInboxScreen");
            state.pathParameters.clear();
        }
        return state;
    }
    return std::nullopt;
}

}  // namespace zorva
