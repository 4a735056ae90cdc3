/*
 * Connects the mailbox to the rest of the app: one method registers its services, the other the
 * page factories of five mail routes. The services form a chain in which the data source feeds the
 * repository, and the repository feeds the state holder and doubles as the account probe. The page
 * factories look their services up when a page is built, not when the route is registered. They
 * hold the locator and the clock by reference, so both must outlive the router's use of them.
 */
#include "app/features/mail/mail_module.h"

#include "app/core/api/dio_client.h"
#include "app/core/di/service_locator.h"
#include "app/core/router/app_router.h"
#include "app/core/router/mail_account_probe.h"
#include "app/core/router/route_paths.h"
#include "app/core/storage/secure/secure_storage_service.h"
#include "app/core/utils/private_temp_files.h"
#include "app/features/mail/data/mail_repository_impl.h"
#include "app/features/mail/presentation/mail_address_setup_screen.h"
#include "app/features/mail/presentation/mail_app_passwords_screen.h"
#include "app/features/mail/presentation/mail_bloc.h"
#include "app/features/mail/presentation/mail_compose_screen.h"
#include "app/features/mail/presentation/mail_detail_screen.h"
#include "app/features/mail/presentation/mail_inbox_screen.h"
#include "engine/plugin_registry.h"
#include "engine/plugins/file_dialogs/file_dialogs_plugin.h"
#include "engine/plugins/url_launcher/url_launcher_plugin.h"

namespace zorva {

// Hands over recipes and builds nothing itself: each lambda asks the locator for what it needs
// when it runs. Nothing is awaited here; the closing co_return is what makes the body a coroutine.
QCoro::Task<> MailModule::registerServices(ModuleContext& context)
{
    ServiceLocator& locator = context.locator;
    // The lambdas run after this call has ended, so they copy the clock's address instead of
    // capturing the context, which need not live that long.
    Clock* clock = &context.clock;
    locator.registerLazySingleton<MailRemoteDataSource>(
        [&locator, clock] { return std::make_shared<MailRemoteDataSource>(locator.get<DioClient>(), *clock); });
    locator.registerLazySingleton<IMailRepository>(
        [&locator] { return std::make_shared<MailRepositoryImpl>(locator.get<MailRemoteDataSource>()); });
    // Gives out the repository itself under its base type, so the probe and the mail screens work
    // on the same object.
    locator.registerLazySingleton<MailAccountProbe>([&locator] { return locator.get<IMailRepository>(); });
    // One holder per visit to the mailbox.
    locator.registerFactory<MailBloc>(
        [&locator] { return std::make_shared<MailBloc>(locator.get<IMailRepository>()); });
    co_return;
}

// The lambdas capture what the context refers to, not the context. The plug-in registry may be
// null, and each use below checks for that.
void MailModule::registerRoutes(AppRouter& router, RouteContext& context)
{
    ServiceLocator& locator = context.locator;
    Clock& clock = context.clock;
    engine::PluginRegistry* plugins = context.plugins;
    // Kept in a variable because the detail route falls back to it as well. Each call asks the
    // locator for a MailBloc of its own.
    auto inbox = [&locator, &clock](const RouteState&, AppRouter&) -> QWidget* {
        return new MailInboxScreen(locator.get<MailBloc>(), clock);
    };
    router.setPageFactory(QString::fromLatin1(routes::kMailInbox), inbox);
    router.setPageFactory(QString::fromLatin1(routes::kMailCompose),
                          [&locator, &clock, plugins](const RouteState& state, AppRouter&) -> QWidget* {
                              // Without a registry the compose screen is given a null dialogs
                              // pointer.
                              auto* dialogs = plugins ? plugins->get<engine::FileDialogsPlugin>() : nullptr;
                              return new MailComposeScreen(locator.get<IMailRepository>(),
                                                           MailComposeArgs::fromRoute(state), dialogs, clock);
                          });
    router.setPageFactory(QString::fromLatin1(routes::kMailAppPasswords),
                          [&locator, &clock](const RouteState&, AppRouter&) -> QWidget* {
                              return new MailAppPasswordsScreen(locator.get<IMailRepository>(), clock);
                          });
    router.setPageFactory(QString::fromLatin1(routes::kMailDetail),
                          [&locator, &clock, plugins, inbox](const RouteState& state, AppRouter& r) -> QWidget* {
                              bool ok = false;
                              // A path value of "42" gives uid 42. Text that is empty, not a
                              // number or too large for 64 bits clears `ok`, and the inbox is
                              // built in place of a message.
                              const qlonglong uid = state.pathParameter(QStringLiteral("uid")).toLongLong(&ok);
                              if (!ok)
                                  return inbox(state, r);
                              // The launcher is looked up at each launch, not when the page is
                              // built. The result is false when there is no registry or no
                              // launcher, so the caller can tell that nothing opened.
                              auto launch = [plugins](const QUrl& url) {
                                  auto* launcher = plugins ? plugins->get<engine::UrlLauncherPlugin>() : nullptr;
                                  return launcher && launcher->launch(url);
                              };
                              MailAttachmentFiles files(PrivateTempFiles().root(), launch);
                              // An IMAP uid identifies a message only within its folder, so the
                              // folder travels with it; a route without one means INBOX.
                              return new MailDetailScreen(
                                  locator.get<IMailRepository>(), uid,
                                  state.queryValue(QStringLiteral("folder")).value_or(QStringLiteral("INBOX")),
                                  std::move(files), clock);
                          });
    router.setPageFactory(QString::fromLatin1(routes::kMailSetup), [&locator, &clock](const RouteState&, AppRouter& r) {
        // `next` runs long after this factory has returned, so it must not assume that the router
        // still exists; if it is gone, the fixed messenger path is used.
        QPointer<AppRouter> guarded(&r);
        // After the set-up comes what the sign-in would have opened next: a kept link, or the messenger.
        auto next = [guarded] {
            return guarded ? guarded->takeLocationAfterSignIn() : QStringLiteral("/dashboard/messenger");
        };
        return new MailAddressSetupScreen(locator.get<IMailRepository>(), locator.get<SecureStorageService>(), clock,
                                          next);
    });
}

ZORVA_FEATURE_MODULE(MailModule)

}  // namespace zorva
