#pragma once

#include "app/l10n/app_localizations.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QTranslator;
class QWidget;

namespace zorva {

// Holds the text table of the current language for one widget tree (the root view's) and
// switches it at run time.
//
// How a screen gets its texts and follows a language change (every screen does this):
//   - it reads AppLocalizations::of(this) when it sets its texts, and never keeps the table
//     (the pointer is valid until the next language change);
//   - it sets all its texts in one method, retranslate(), called once when the screen is built
//     and again from changeEvent() on QEvent::LanguageChange:
//         void changeEvent(QEvent* event) override {
//             if (event->type() == QEvent::LanguageChange) retranslate();
//             QWidget::changeEvent(event);
//         }
// A language change posts QEvent::LanguageChange to every top-level widget, and Qt passes it on
// to all their children, so every open screen re-reads its texts in the next event-loop pass.
// Code without widgets connects to localeChanged() instead.
//
// The language also sets the application's layout direction: right to left for Arabic, Urdu and
// Persian, left to right otherwise.
//
// Qt's own texts of standard controls (dialog buttons, text-field menus) follow the same switch
// through the "qtbase" translations installed on the machine, where the language has one.
// Lives on the UI thread.
//
// It is a scope of the widget tree, not a service: code reaches it from a widget (`of(widget)`),
// never through the service locator, and it holds no service.
class LocalizationScope : public QObject {
    Q_OBJECT
public:
    // Attaches to `root` (and is destroyed with it). Starts in the language resolved from the
    // system's preferred languages; call setLocale() with the stored choice before showing.
    explicit LocalizationScope(QWidget* root);
    ~LocalizationScope() override;

    // The nearest scope above `widget`, found through the widget's parents only; null when none
    // of them has one (a widget not placed yet, a window nobody attached). A page built before
    // it joins its tree reads its texts again when it does (the router tells the pages it places).
    static LocalizationScope* of(const QWidget* widget);
    // Makes `window` and everything below it use `scope`, which stays owned by its root: the
    // top-level window above the root view, a dialog or tool window of its own. The link goes
    // when the scope does.
    static void attach(QWidget* window, LocalizationScope& scope);

    const AppLocalizations& table() const { return *m_table; }
    QString languageCode() const { return m_table->localeName(); }

    // The user's chosen locale (any locale name; an unsupported one gives Russian), or nullopt
    // to follow the system's preferred languages. Switches the table at once when the resolved
    // language differs, tells every widget, and emits localeChanged. Stores nothing.
    void setLocale(const std::optional<QString>& locale);
    std::optional<QString> chosenLocale() const { return m_chosen; }

    // Where the system's preferred languages come from (QLocale::system().uiLanguages() unless
    // a test says otherwise). Without a chosen locale, the scope re-reads them when the root
    // widget is told that the system locale changed.
    void setSystemLanguagesSource(std::function<QStringList()> source);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void localeChanged(const QString& languageCode);

private:
    void load(const QString& languageCode);
    void installQtTranslations(const QString& languageCode);
    void applyLayoutDirection(const QString& languageCode);

    void resolve();

    QPointer<QWidget> m_root;
    QList<QPointer<QWidget>> m_windows;  // attached beside the root
    std::function<QStringList()> m_systemLanguages;
    std::optional<QString> m_chosen;
    std::unique_ptr<AppLocalizations> m_table;
    std::unique_ptr<QTranslator> m_qtTranslator;
};

// The app language of `context`'s tree ("en", "ar", ...), for the digits and formats of what it
// paints (reader_numbers.h); English outside any scope.
QString languageCodeOf(const QWidget* context);

// The text to show for a message key or a server message in the language of `context`'s tree;
// outside any scope, the English texts of the general keys.
QString localizedErrorMessage(const QWidget* context, const QString& message);

}  // namespace zorva
