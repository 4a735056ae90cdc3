#pragma once

#include "app/core/bloc/bloc.h"
#include "app/core/theme/theme_controller.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <typeindex>

namespace zorva {

class AppRouter;
class LocalizationScope;
class ServiceLocator;

// The root view: everything the user sees lies below it. It carries the language (a
// LocalizationScope), the application's ThemeController (attached to the window it lies in, where
// sheets and dialogs open too) and the one router, whose root navigator fills it. It also provides
// the application-wide state holders (account, profile, identity verification, organisations,
// sessions): each is asked from the service locator (a factory registration) at its first lookup
// through stateHolder<T>(), the same instance is handed to every later lookup, and all of them are
// closed when the root view goes.
//
// The account state holder is taken at once: a sign-in it reports switches the presence heartbeat
// on, a sign-out off and puts the profile state holder back to its start; its other states change
// nothing. UI thread only.
class ZorvaIdApp : public QWidget {
    Q_OBJECT
public:
    // The supported languages in their order; a language that cannot be matched falls back to the
    // first, Russian.
    static const QStringList& supportedLanguages();

    ZorvaIdApp(AppRouter& router, ServiceLocator& locator, std::optional<QString> languageCode, ThemeMode themeMode,
               QWidget* parent = nullptr);
    ~ZorvaIdApp() override;

    // The root view above `context`, or null.
    static ZorvaIdApp* of(const QWidget* context);
    // Switch the language or the theme of the running application at once; they store nothing and
    // do nothing for a context outside the root view.
    static void setLocale(const QWidget* context, const std::optional<QString>& languageCode);
    static void setThemeMode(const QWidget* context, ThemeMode mode);

    std::optional<QString> locale() const { return locale_; }
    ThemeMode themeMode() const { return themeMode_; }
    LocalizationScope& localization() const { return *localization_; }
    AppRouter& router() const { return router_; }

    // The one instance of T for the whole view tree; created from the locator at the first lookup.
    template <typename T> std::shared_ptr<T> stateHolder();
    // The same without the type: `make` builds it at the first lookup of `type`, `close` (when set)
    // ends it with the root view.
    std::shared_ptr<void> stateHolder(std::type_index type, const std::function<std::shared_ptr<void>()>& make,
                                      void (*close)(void*));

    // The application's theme, attached to every top-level window this view opens or lies in.
    ThemeController& theme() const { return *theme_; }

protected:
    bool event(QEvent* event) override;

private:
    void listenToAccount();
    void applyLocale(const std::optional<QString>& languageCode);
    void applyThemeMode(ThemeMode mode, bool animate);

    AppRouter& router_;
    ServiceLocator& locator_;
    LocalizationScope* localization_;
    ThemeController* theme_ = nullptr;
    std::optional<QString> locale_;
    ThemeMode themeMode_;
    struct Holder {
        std::shared_ptr<void> instance;
        void (*close)(void*) = nullptr;  // run with the root view
    };
    QHash<std::type_index, Holder> holders_;
};

}  // namespace zorva

#include "app/core/di/service_locator.h"

namespace zorva {

template <typename T> std::shared_ptr<T> ZorvaIdApp::stateHolder()
{
    void (*close)(void*) = nullptr;
    if constexpr (std::is_base_of_v<BlocBase, T>)
        close = [](void* holder) { static_cast<T*>(holder)->close(); };
    ServiceLocator* locator = &locator_;
    return std::static_pointer_cast<T>(stateHolder(
        std::type_index(typeid(T)), [locator] { return std::shared_ptr<void>(locator->get<T>()); }, close));
}

}  // namespace zorva
