/*
 * Registers the pages of the settings hub and the wallpaper picker with the router. For the hub,
 * the page factory gathers everything the screen may call into one SettingsServices value:
 * required services, optional ones that may be null, and callbacks into other features. The screen
 * thus reaches storage, account calls, language and theme through that value. Logging out makes a
 * round trip: the callback posts an event to the AuthBloc, and the resulting state change tells
 * the screen that the account is gone.
 */
#include "app/features/settings/settings_module.h"

#include "app/core/di/service_locator.h"
#include "app/core/platform/biometric_auth.h"
#include "app/core/platform/fcm_messaging.h"
#include "app/core/platform/system_settings_links.h"
#include "app/core/router/app_router.h"
#include "app/core/router/route_paths.h"
#include "app/core/router/shell_scope.h"
#include "app/core/services/wallpaper_service.h"
#include "app/core/storage/secure/secure_storage_service.h"
#include "app/features/assistant/data/wake_word_service.h"
#include "app/features/auth/data/auth_remote_data_source.h"
#include "app/features/auth/presentation/bloc/auth_bloc.h"
#include "app/features/billing/domain/balance_bloc.h"
#include "app/features/billing/presentation/widgets/balance_chip.h"
#include "app/features/profile/data/profile_remote_data_source.h"
#include "app/features/settings/domain/wake_phrase_settings.h"
#include "app/features/settings/presentation/settings_screen.h"
#include "app/features/settings/presentation/wallpaper_picker_screen.h"
#include "app/features/voice_enrollment/voice_enrollment_module.h"

#include <QDesktopServices>
#include <QLoggingCategory>

namespace zorva {

Q_LOGGING_CATEGORY(lcSettingsModule, "zorva.settings")

namespace {

// Null stands for a service that is not registered. Services fetched with ref directly, such as
// the secure storage, are required and have no such check.
template <typename T> T* optionalService(ServiceLocator& locator)
{
    return locator.isRegistered<T>() ? &locator.ref<T>() : nullptr;
}

// The hub's view of the assistant's wake-phrase service.
class WakeWordSettings final : public WakePhraseSettings {
public:
    // The adapter keeps a reference and no state of its own, so each read shows the service's
    // present value. The service must outlive the adapter.
    explicit WakeWordSettings(WakeWordService& service) : service_(service) {}
    bool isEnabled() const override { return service_.isSettingEnabled(); }
    void setEnabled(bool enabled) override { service_.setSettingEnabled(enabled); }
    QString storedPhrase() const override { return service_.settingPhrase(); }
    void setPhrase(const QString& phrase) override { service_.setSettingPhrase(phrase); }
    QString effectivePhrase(const QString& languageCode) const override
    {
        return service_.effectivePhrase(languageCode);
    }
    void resume() override { service_.resume(); }
    void stop() override { service_.stop(); }

private:
    WakeWordService& service_;
};

// The system's settings page of the application: Windows has one; the Linux desktops differ, so
// there the request only leaves a line in the log.
void openAppSettings()
{
    if (const std::optional<QUrl> link = systemSettingsLink(SystemSettingsPage::Notifications)) {
        QDesktopServices::openUrl(*link);
        return;
    }
    qCDebug(lcSettingsModule).noquote() << "[Settings] no settings page of the application on this system";
}

// Runs for each hub page the router builds. The services are filled in completely before the
// screen is made, because they are moved into it.
QWidget* settingsScreen(AppRouter& router, const RouteContext& context)
{
    ServiceLocator& locator = context.locator;
    SettingsServices services;
    services.secure = &locator.ref<SecureStorageService>();
    // Without a registered service the pointer stays null, which is how the screen can tell that
    // there is no wake phrase to set.
    if (WakeWordService* wakeWords = optionalService<WakeWordService>(locator))
        services.wakeWords = std::make_shared<WakeWordSettings>(*wakeWords);
    services.biometric = optionalService<BiometricAuthPlatform>(locator);
    services.push = optionalService<FcmMessagingPlatform>(locator);
    services.clock = &context.clock;
    const QString globalBalance = QString::fromLatin1(BalanceBloc::kGlobalBalance);
    // The chip factory is set when there is a shell that provides the global balance; otherwise it
    // stays empty.
    if (ShellScope* shell = router.shellScope(); shell && shell->provides<BalanceBloc>(globalBalance)) {
        // The app bar's balance is the signed-in frame's shared one.
        std::shared_ptr<BalanceBloc> balance = shell->get<BalanceBloc>(globalBalance);
        // The factory holds a shared pointer, which keeps the bloc alive as long as the factory
        // itself. The chip gets a plain pointer.
        services.makeBalanceChip = [balance] { return new BalanceChip(balance.get()); };
    }
    // The data source is looked up when the password is changed, not when the page is built. The
    // locator is captured by reference, so it must outlive the screen; the same goes for
    // deleteAccount.
    services.changePassword = [&locator](QString current, QString next) {
        return locator.ref<AuthRemoteDataSource>().changePassword(std::move(current), std::move(next));
    };
    services.deleteAccount = [&locator] { return locator.ref<ProfileRemoteDataSource>().deleteAccount(); };
    std::shared_ptr<AuthBloc> auth = context.rootHolder<AuthBloc>(router.view());
    // A weak pointer keeps the screen's services from extending the life of the AuthBloc. If the
    // bloc is already gone, logging out does nothing.
    services.logout = [weak = std::weak_ptr<AuthBloc>(auth)] {
        if (std::shared_ptr<AuthBloc> bloc = weak.lock())
            bloc->add(LogoutRequested{});
    };
    services.switchLanguage = context.setLocale;
    services.switchTheme = context.setThemeMode;
    services.openAppSettings = openAppSettings;
    // The owner-voice services are collected once, here, and copied into the callback. Each call
    // then makes a new row for the language it is given.
    services.makeOwnerVoiceRow = [owner = ownerVoiceTileServices(context)](const QString& languageCode) -> QWidget* {
        return new OwnerVoiceTile(languageCode, owner);
    };
    auto* screen = new SettingsScreen(std::move(services));
    // The screen is the connection's context, so the connection ends with it. The plain bloc
    // pointer is good inside the handler because the handler runs on that bloc's own signal. A
    // logout started elsewhere arrives here too.
    QObject::connect(auth.get(), &BlocBase::stateChanged, screen, [screen, bloc = auth.get()] {
        if (std::holds_alternative<AuthLoggedOut>(bloc->state()))
            screen->accountLoggedOut();
    });
    return screen;
}

}  // namespace

void SettingsModule::registerRoutes(AppRouter& router, RouteContext& context)
{
    // The factory runs long after this method has returned, so it keeps its own copy of the
    // context. The router is held by reference and must outlive the factory.
    router.setPageFactory(QString::fromLatin1(routes::kSettings), [&router, context](const RouteState&, AppRouter&) {
        return settingsScreen(router, context);
    });
    router.setPageFactory(QString::fromLatin1(routes::kWallpaperPicker),
                          [&locator = context.locator](const RouteState&, AppRouter&) {
                              return new WallpaperPickerScreen(locator.ref<WallpaperService>());
                          });
}

ZORVA_FEATURE_MODULE(SettingsModule)

}  // namespace zorva
