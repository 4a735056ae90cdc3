/*
 * Gives the route patterns one spelling, shared by the table that matches locations, the redirects
 * and the code that registers pages. A segment starting with ":" is a parameter that stands for
 * one whole non-empty segment; other segments must be equal, case included. The order here has no
 * effect on matching: RouteTable's constructor sets it, along with each route's area and parent.
 */
#pragma once

// The path patterns of the route table. A pattern names its route: features register the screen
// of a route under its pattern (AppRouter::setPageFactory), and navigate to concrete locations.
namespace zorva::routes {

inline constexpr char kAgentShell[] = "/agent-shell";
inline constexpr char kSplash[] = "/splash";
inline constexpr char kOnboarding[] = "/onboarding";
inline constexpr char kLogin[] = "/auth/login";
inline constexpr char kForgotPassword[] = "/auth/forgot-password";
inline constexpr char kVerifyEmail[] = "/dashboard/profile/verify-email";
inline constexpr char kRegister[] = "/auth/register";
inline constexpr char kTwoFa[] = "/auth/2fa";
inline constexpr char kDeviceApproval[] = "/auth/device-approval";
// Lies under the settings path, but its row in the table has no parent, so no settings page is
// placed beneath it.
inline constexpr char kTrustedDevices[] = "/dashboard/settings/devices";
inline constexpr char kDeviceApprovalRequest[] = "/auth/device-approval-request";
inline constexpr char kPinSetup[] = "/auth/pin-setup";
inline constexpr char kPinEntry[] = "/auth/pin-entry";
// The key of a kPinSetup extra that asks for the lock to be turned off instead of set.
inline constexpr char kPinSetupTurnOff[] = "turnOff";
inline constexpr char kInvite[] = "/invite";
inline constexpr char kOAuthAuthorize[] = "/oauth/authorize";
// The parameter name is part of the contract: the redirect in route_table.cpp reads "code" by that
// name, so both have to change together.
inline constexpr char kRoom[] = "/room/:code";
inline constexpr char kVoice[] = "/dashboard/voice";
inline constexpr char kGroupCall[] = "/group-call/:id";
inline constexpr char kShareTarget[] = "/share-target";
inline constexpr char kKycWebView[] = "/kyc/webview";
// The four legacy paths have no screen and lead to their "/dashboard" counterparts below, query
// included.
inline constexpr char kLegacyWallet[] = "/billing/wallet";
inline constexpr char kLegacyTransactions[] = "/billing/transactions";
inline constexpr char kLegacyPricebook[] = "/billing/pricebook";
inline constexpr char kLegacyAiToggles[] = "/settings/ai-toggles";
// Shows the same screen as kProfileAiTwin, but over the full window instead of inside the desktop
// frame.
inline constexpr char kAiTwinFullWindow[] = "/profile/ai-twin";
inline constexpr char kMailSetup[] = "/mail-setup";

// Inside the desktop shell.
inline constexpr char kAssistant[] = "/dashboard/assistant";
inline constexpr char kContacts[] = "/dashboard/contacts";
inline constexpr char kNotes[] = "/dashboard/notes";
inline constexpr char kCalendar[] = "/dashboard/calendar";
inline constexpr char kProfile[] = "/dashboard/profile";
inline constexpr char kProfileSections[] = "/dashboard/profile/sections";
inline constexpr char kProfileEdit[] = "/dashboard/profile/edit";
inline constexpr char kProfileAiTwin[] = "/dashboard/profile/ai-twin";
inline constexpr char kKyc[] = "/dashboard/kyc";
inline constexpr char kOrganizations[] = "/dashboard/organization";
inline constexpr char kOrganizationDetail[] = "/dashboard/organization/:id";
inline constexpr char kCallHistory[] = "/dashboard/call-history";
inline constexpr char kSessions[] = "/dashboard/sessions";
inline constexpr char kWallet[] = "/dashboard/billing/wallet";
inline constexpr char kTransactions[] = "/dashboard/billing/transactions";
inline constexpr char kPricebook[] = "/dashboard/billing/pricebook";
inline constexpr char kAiToggles[] = "/dashboard/settings/ai-toggles";
inline constexpr char kSettings[] = "/dashboard/settings";
inline constexpr char kWallpaperPicker[] = "/dashboard/settings/wallpaper";
inline constexpr char kUserProfile[] = "/dashboard/user/:userId";
inline constexpr char kMessenger[] = "/dashboard/messenger";
// This and the next three also fit kChatRoom, with "search" as the id for example. They are
// reached because the table lists them first; a new fixed path at this level needs the same.
inline constexpr char kUserSearch[] = "/dashboard/messenger/search";
inline constexpr char kContactRequests[] = "/dashboard/messenger/contacts";
inline constexpr char kCreateGroup[] = "/dashboard/messenger/create-group";
inline constexpr char kChannelDirectory[] = "/dashboard/messenger/channels";
inline constexpr char kChatRoom[] = "/dashboard/messenger/:id";
inline constexpr char kGroupSettings[] = "/dashboard/messenger/:id/settings";
inline constexpr char kAddGroupMembers[] = "/dashboard/messenger/:id/add-members";
inline constexpr char kChannelSettings[] = "/dashboard/messenger/:id/channel-settings";
inline constexpr char kMailInbox[] = "/mail";
inline constexpr char kMailCompose[] = "/mail/compose";
inline constexpr char kMailAppPasswords[] = "/mail/app-passwords";
// Applies to decimal ids: "/mail/42" shows the message, while "/mail/abc" is answered with the
// inbox by RouteTable::match().
inline constexpr char kMailDetail[] = "/mail/:uid";

}  // namespace zorva::routes
