#include "app/startup/zorva_id_app.h"

#include "app/core/router/app_router.h"
#include "app/core/theme/joined_tree.h"
#include "app/features/auth/presentation/bloc/auth_bloc.h"
#include "app/features/billing/billing_module.h"
#include "app/features/profile/data/presence_heartbeat_service.h"
#include "app/features/profile/domain/profile_bloc.h"
#include "app/l10n/localization_scope.h"

#include <QEvent>
#include <QVBoxLayout>

namespace zorva {

const QStringList& ZorvaIdApp::supportedLanguages()
{
    static const QStringList languages = {
        QStringLiteral("ru"), QStringLiteral("en"), QStringLiteral("zh"), QStringLiteral("hi"), QStringLiteral("es"),
        QStringLiteral("ar"), QStringLiteral("bn"), QStringLiteral("pt"), QStringLiteral("ur"), QStringLiteral("id"),
        QStringLiteral("de"), QStringLiteral("ja"), QStringLiteral("fr"), QStringLiteral("mr"), QStringLiteral("te"),
        QStringLiteral("tr"), QStringLiteral("ta"), QStringLiteral("vi"), QStringLiteral("ko"), QStringLiteral("it"),
        QStringLiteral("fa"), QStringLiteral("pa"), QStringLiteral("ha"), QStringLiteral("sk"),
    };
    return languages;
}

ZorvaIdApp::ZorvaIdApp(AppRouter& router, ServiceLocator& locator, std::optional<QString> languageCode,
                       ThemeMode themeMode, QWidget* parent)
    : QWidget(parent), router_(router), locator_(locator), themeMode_(themeMode)
{
    setObjectName(QStringLiteral("ZorvaIdApp"));
    setAutoFillBackground(true);
    localization_ = new LocalizationScope(this);
    applyLocale(languageCode);
    // The window is not shown yet, so the first theme has nothing to animate from.
    theme_ = ThemeController::createForApplication(themeMode, this);
    ThemeController::attach(this, *theme_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(router_.view());
    // Pages the router placed before its view joined this tree read their texts and colours again.
    tellJoinedTree(router_.view());
    listenToAccount();
}

ZorvaIdApp::~ZorvaIdApp()
{
    for (const Holder& holder : std::as_const(holders_))
        if (holder.close)
            holder.close(holder.instance.get());
    // The router's view goes with this widget; the router itself belongs to start-up.
    if (QWidget* view = router_.view(); view && view->parent() == this)
        view->setParent(nullptr);
}

std::shared_ptr<void> ZorvaIdApp::stateHolder(std::type_index type, const std::function<std::shared_ptr<void>()>& make,
                                              void (*close)(void*))
{
    auto it = holders_.find(type);
    if (it != holders_.end())
        return it->instance;
    std::shared_ptr<void> made = make();
    holders_.insert(type, Holder{made, close});
    return made;
}

void ZorvaIdApp::listenToAccount()
{
    if (!locator_.isRegistered<AuthBloc>())
        return;
    AuthBloc* account = stateHolder<AuthBloc>().get();
    connect(account, &BlocBase::stateChanged, this, [this, account] {
        const AuthState& state = account->state();
        const bool signedIn = std::holds_alternative<AuthSuccess>(state);
        if (!signedIn && !std::holds_alternative<AuthLoggedOut>(state))
            return;
        if (locator_.isRegistered<PresenceHeartbeatService>())
            locator_.ref<PresenceHeartbeatService>().setLoggedIn(signedIn);
        // The next account must not see this one's name and avatar (the call screen reads them).
        if (!signedIn)
            if (const auto it = holders_.constFind(std::type_index(typeid(ProfileBloc))); it != holders_.cend())
                static_cast<ProfileBloc*>(it->instance.get())->reset();
        followAccount(locator_, signedIn);
    });
}

ZorvaIdApp* ZorvaIdApp::of(const QWidget* context)
{
    for (const QWidget* w = context; w; w = w->parentWidget())
        if (auto* app = qobject_cast<ZorvaIdApp*>(const_cast<QWidget*>(w)))
            return app;
    return nullptr;
}

void ZorvaIdApp::setLocale(const QWidget* context, const std::optional<QString>& languageCode)
{
    if (ZorvaIdApp* app = of(context))
        app->applyLocale(languageCode);
}

void ZorvaIdApp::setThemeMode(const QWidget* context, ThemeMode mode)
{
    if (ZorvaIdApp* app = of(context))
        app->applyThemeMode(mode, true);
}

void ZorvaIdApp::applyLocale(const std::optional<QString>& languageCode)
{
    // A locale of the language code only: "en_US" and "en" choose the same table.
    std::optional<QString> language;
    if (languageCode && !languageCode->isEmpty())
        language = languageCode->section(QLatin1Char('_'), 0, 0).section(QLatin1Char('-'), 0, 0);
    locale_ = language;
    localization_->setLocale(language);
}

void ZorvaIdApp::applyThemeMode(ThemeMode mode, bool animate)
{
    themeMode_ = mode;
    theme_->setThemeMode(mode, animate);
}

bool ZorvaIdApp::event(QEvent* event)
{
    // Sheets, dialogs and bars open in the top-level window, which may lie above this view (the
    // engine's window): that window follows the application's theme and language too.
    if (event->type() == QEvent::ParentChange && window() != this) {
        ThemeController::attach(window(), *theme_);
        LocalizationScope::attach(window(), *localization_);
    }
    return QWidget::event(event);
}

}  // namespace zorva
