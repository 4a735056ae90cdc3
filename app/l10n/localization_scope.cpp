#include "app/l10n/localization_scope.h"

#include "app/l10n/locale_lookup.h"

#include "app/core/utils/error_keys.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QList>
#include <QLocale>
#include <QTranslator>
#include <QWidget>

namespace zorva {

namespace {

// Set on the root and on attached windows: the scope their trees use.
constexpr const char* kScopeProperty = "_zorva_localization_scope";

LocalizationScope* attachedAt(const QWidget* widget)
{
    const QVariant value = widget->property(kScopeProperty);
    return value.isValid() ? qobject_cast<LocalizationScope*>(value.value<QObject*>()) : nullptr;
}

QStringList systemUiLanguages() { return QLocale::system().uiLanguages(); }

}  // namespace

LocalizationScope::LocalizationScope(QWidget* root) : QObject(root), m_root(root), m_systemLanguages(systemUiLanguages)
{
    m_table = lookupAppLocalizations(resolveAppLanguage(std::nullopt, m_systemLanguages()));
    installQtTranslations(m_table->localeName());
    applyLayoutDirection(m_table->localeName());
    if (root) {
        root->setProperty(kScopeProperty, QVariant::fromValue<QObject*>(this));
        root->installEventFilter(this);
    }
}

LocalizationScope::~LocalizationScope()
{
    // A window that outlives the scope must not point at it.
    QList<QPointer<QWidget>> linked = m_windows;
    linked.append(m_root);
    for (const QPointer<QWidget>& widget : std::as_const(linked))
        if (widget && attachedAt(widget) == this)
            widget->setProperty(kScopeProperty, QVariant());
    if (m_qtTranslator)
        QCoreApplication::removeTranslator(m_qtTranslator.get());
}

LocalizationScope* LocalizationScope::of(const QWidget* widget)
{
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (LocalizationScope* scope = attachedAt(w))
            return scope;
    return nullptr;
}

void LocalizationScope::attach(QWidget* window, LocalizationScope& scope)
{
    window->setProperty(kScopeProperty, QVariant::fromValue<QObject*>(&scope));
    if (!scope.m_windows.contains(window))
        scope.m_windows.append(window);
}

const AppLocalizations* AppLocalizations::of(const QWidget* widget)
{
    LocalizationScope* scope = LocalizationScope::of(widget);
    return scope ? &scope->table() : nullptr;
}

QString languageCodeOf(const QWidget* context)
{
    const LocalizationScope* scope = LocalizationScope::of(context);
    return scope ? scope->languageCode() : QStringLiteral("en");
}

QString localizedErrorMessage(const QWidget* context, const QString& message)
{
    const AppLocalizations* t = AppLocalizations::of(context);
    if (!t)
        return resolveErrorMessage(message);
    return resolveErrorMessage([t](QStringView key, const QString& argument) { return t->textForKey(key, argument); },
                               message);
}

void LocalizationScope::setLocale(const std::optional<QString>& locale)
{
    m_chosen = locale;
    resolve();
}

void LocalizationScope::setSystemLanguagesSource(std::function<QStringList()> source)
{
    m_systemLanguages = source ? std::move(source) : std::function<QStringList()>(systemUiLanguages);
}

bool LocalizationScope::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_root && event->type() == QEvent::LocaleChange && !m_chosen)
        resolve();
    return QObject::eventFilter(watched, event);
}

void LocalizationScope::resolve()
{
    const QString code = resolveAppLanguage(m_chosen, m_systemLanguages());
    if (code != m_table->localeName())
        load(code);
}

void LocalizationScope::load(const QString& languageCode)
{
    // The new table replaces the old one before anybody is told, so that every widget that
    // reacts reads the new texts; the old table goes at once (nobody may keep it).
    m_table = lookupAppLocalizations(languageCode);
    installQtTranslations(languageCode);
    applyLayoutDirection(languageCode);
    if (QCoreApplication* app = QCoreApplication::instance()) {
        // Posts QEvent::LanguageChange to every top-level widget (compressed with the one a
        // translator change already caused).
        QEvent event(QEvent::LanguageChange);
        QCoreApplication::sendEvent(app, &event);
    }
    emit localeChanged(languageCode);
}

void LocalizationScope::applyLayoutDirection(const QString& languageCode)
{
    // Set on the application, not on the root: dialogs and menus without a parent follow too,
    // and Qt sends every widget a LayoutDirectionChange so layouts, text fields (text starts
    // at the right) and icon painting mirror at once. Setting it explicitly also keeps Qt from
    // guessing the direction from whichever translator was installed last.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        QGuiApplication::setLayoutDirection(appLayoutDirectionOf(languageCode));
}

void LocalizationScope::installQtTranslations(const QString& languageCode)
{
    if (m_qtTranslator) {
        QCoreApplication::removeTranslator(m_qtTranslator.get());
        m_qtTranslator.reset();
    }
    if (!QCoreApplication::instance())
        return;
    auto translator = std::make_unique<QTranslator>();
    if (translator->load(QLocale(languageCode), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(translator.get());
        m_qtTranslator = std::move(translator);
    }
}

}  // namespace zorva
