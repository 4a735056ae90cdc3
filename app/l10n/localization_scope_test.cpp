/*
 * Exercises a localization scope on small widget trees: a scope is created as a child of a root
 * widget, given a language and switched, then texts, tables or geometry are compared with what
 * that language should give. A new scope starts in the machine's own language, so the tests choose
 * one before checking what a scope yields. The table, the signal and the language code change
 * inside setLocale(), while widgets hear of it through posted events, which must be delivered
 * before their texts are read. Layout direction belongs to the application and carries over from
 * one test to the next.
 */
#include "app/l10n/l10n_tests.h"

#include "app/l10n/localization_scope.h"

#include "app/core/utils/error_keys.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFile>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

namespace zorva {

namespace {

// A screen that follows the convention: all texts set in retranslate().
class SampleScreen : public QWidget {
public:
    // The parent must already sit below a scope, because retranslate() uses the table without a
    // null check. The label has to exist before that call, which writes into it.
    explicit SampleScreen(QWidget* parent) : QWidget(parent)
    {
        auto* layout = new QVBoxLayout(this);
        m_title = new QLabel(this);
        layout->addWidget(m_title);
        retranslate();
    }

    QString title() const { return m_title->text(); }
    // Includes the call made by the constructor, so a test compares it with an earlier reading
    // instead of an absolute number.
    int retranslations() const { return m_retranslations; }

protected:
    void changeEvent(QEvent* event) override
    {
        if (event->type() == QEvent::LanguageChange)
            retranslate();
        QWidget::changeEvent(event);
    }

private:
    void retranslate()
    {
        ++m_retranslations;
        // Looks the table up again on each call: a switch destroys the old table, so a pointer
        // kept from the previous call would dangle.
        m_title->setText(AppLocalizations::of(this)->cancel());
    }

    QLabel* m_title = nullptr;
    int m_retranslations = 0;
};

}  // namespace

void LocalizationScopeTest::openScreensRetranslateOnSwitch()
{
    QWidget root;
    auto* scope = new LocalizationScope(&root);
    scope->setLocale(QStringLiteral("en"));
    // Delivers the language change of the setup before the screen exists. Left in the queue, it
    // would reach the screen later and be counted as if the tested switch had caused it.
    QCoreApplication::sendPostedEvents();
    auto* screen = new SampleScreen(&root);
    QCOMPARE(screen->title(), u"Cancel"_qs);
    const int before = screen->retranslations();

    // Created after the first setLocale(), so it records only the switches that follow.
    QSignalSpy changed(scope, &LocalizationScope::localeChanged);
    scope->setLocale(QStringLiteral("ru_RU"));
    // These three checks come before the posted events are delivered, because the signal and the
    // new table do not wait for the event loop. The signal carries the resolved code "ru", not the
    // requested "ru_RU".
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed.first().first().toString(), u"ru"_qs);
    QCOMPARE(scope->languageCode(), u"ru"_qs);
    QCoreApplication::sendPostedEvents();
    QCOMPARE(screen->title(), u"Отмена"_qs);
    // Only growth is checked: installing Qt's translator can cause a language change of its own
    // beside the one the scope sends, so an exact number would be fragile.
    QVERIFY(screen->retranslations() > before);

    // The same language again changes nothing and tells nobody.
    scope->setLocale(QStringLiteral("ru"));
    QCOMPARE(changed.size(), 1);
}

void LocalizationScopeTest::resolvesUnsupportedChoiceToRussian()
{
    QWidget root;
    auto* scope = new LocalizationScope(&root);
    // Losing the region is enough here: "pt_BR" becomes "pt", which the table has. "xx" has no
    // table, so it takes the fallback.
    scope->setLocale(QStringLiteral("pt_BR"));
    QCOMPARE(scope->languageCode(), u"pt"_qs);
    scope->setLocale(QStringLiteral("xx"));
    QCOMPARE(scope->languageCode(), u"ru"_qs);
    // The request is kept as it was given, not as the fallback it led to. It therefore still
    // counts as a choice, and a change of the system locale does not replace it.
    QCOMPARE(scope->chosenLocale(), std::optional<QString>(u"xx"_qs));
}

// Each row starts in the direction opposite to the expected one, so a switch that left the
// direction alone would fail.
void LocalizationScopeTest::switchesLayoutDirection_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<Qt::LayoutDirection>("direction");
    QTest::newRow("de to ar") << "de"
                              << "ar" << Qt::RightToLeft;
    QTest::newRow("en to ur") << "en"
                              << "ur_PK" << Qt::RightToLeft;
    QTest::newRow("ru to fa") << "ru"
                              << "fa" << Qt::RightToLeft;
    QTest::newRow("ar to de") << "ar"
                              << "de" << Qt::LeftToRight;
    QTest::newRow("fa to ja") << "fa"
                              << "ja" << Qt::LeftToRight;
    // Hebrew is no table language: the interface is Russian, left to right.
    QTest::newRow("ur to unsupported he") << "ur"
                                          << "he" << Qt::LeftToRight;
}

void LocalizationScopeTest::switchesLayoutDirection()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(Qt::LayoutDirection, direction);
    QWidget root;
    auto* layout = new QHBoxLayout(&root);
    auto* edit = new QLineEdit(&root);
    auto* button = new QPushButton(u"x"_qs, &root);
    layout->addWidget(edit);
    layout->addWidget(button);
    root.resize(400, 60);
    auto* scope = new LocalizationScope(&root);
    // The starting language is applied before the window is shown, so the second switch has to
    // mirror a window that is already laid out and visible.
    scope->setLocale(from);
    root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&root));
    scope->setLocale(to);
    // Lets the pending layout work run as well, since the positions compared below are only right
    // once the layout has placed its widgets again.
    QCoreApplication::processEvents();
    QCOMPARE(QGuiApplication::layoutDirection(), direction);
    QCOMPARE(edit->layoutDirection(), direction);
    // A text field starts at the leading edge: the right one for right-to-left languages.
    const Qt::Alignment textSide = QStyle::visualAlignment(edit->layoutDirection(), edit->alignment());
    // The field's own alignment stays the logical one. visualAlignment() turns leading into left
    // or right for the given direction, which gives the side the text is drawn on.
    QCOMPARE(bool(textSide & Qt::AlignRight), direction == Qt::RightToLeft);
    // The layout mirrors: the field that comes first sits at the right.
    QCOMPARE(edit->x() > button->x(), direction == Qt::RightToLeft);
}

void LocalizationScopeTest::followsSystemLanguagesWithoutChoice()
{
    QWidget root;
    auto* scope = new LocalizationScope(&root);
    QStringList system{u"de-DE"_qs};
    // The lambda captures the list by reference, so assigning to it later changes what the scope
    // reads. Replacing the source does not resolve anything by itself; the setLocale() call below
    // does.
    scope->setSystemLanguagesSource([&system] { return system; });
    scope->setLocale(std::nullopt);
    QCOMPARE(scope->languageCode(), u"de"_qs);

    // The first entry has no table and is skipped, so the second one decides: "fr-FR" gives "fr".
    system = {u"he-IL"_qs, u"fr-FR"_qs};
    QEvent localeChange(QEvent::LocaleChange);
    // Sent directly to the root, whose event filter resolves the language before sendEvent()
    // returns, so no event loop pass is needed.
    QCoreApplication::sendEvent(&root, &localeChange);
    QCOMPARE(scope->languageCode(), u"fr"_qs);

    // A chosen language stays whatever the system says.
    scope->setLocale(u"en"_qs);
    // With a choice present the event filter does not resolve again, so this list is never read.
    system = {u"ja"_qs};
    QCoreApplication::sendEvent(&root, &localeChange);
    QCOMPARE(scope->languageCode(), u"en"_qs);
}

void LocalizationScopeTest::findsTheNearestScopeThroughParentsOnly()
{
    QCOMPARE(AppLocalizations::of(nullptr), nullptr);
    {
        QWidget outer;
        auto* outerScope = new LocalizationScope(&outer);
        outerScope->setLocale(QStringLiteral("de"));
        auto* inner = new QWidget(&outer);
        // A scope's root need not be a window. The search from the leaf meets this scope on its
        // parent and stops before reaching the outer one.
        auto* innerScope = new LocalizationScope(inner);
        innerScope->setLocale(QStringLiteral("en"));
        auto* leaf = new QLabel(inner);
        auto* sibling = new QLabel(&outer);
        QWidget window;  // a window of its own sees no scope until it is attached to one
        auto* sheet = new QLabel(&window);

        // Addresses are compared, not language names, to prove that the widget reads this scope's
        // own table.
        QCOMPARE(AppLocalizations::of(leaf), &innerScope->table());
        QCOMPARE(AppLocalizations::of(sibling), &outerScope->table());
        QCOMPARE(AppLocalizations::of(sibling)->localeName(), u"de"_qs);
        QCOMPARE(AppLocalizations::of(sheet), nullptr);
        LocalizationScope::attach(&window, *outerScope);
        QCOMPARE(AppLocalizations::of(sheet), &outerScope->table());

        // Takes the inner scope and the leaf with it, so neither may be used below. The outer
        // scope is unaffected.
        delete inner;
        QCOMPARE(AppLocalizations::of(sibling), &outerScope->table());
        // Deleting a child by hand removes it from its parent, so the outer widget does not delete
        // it a second time. The scope's destructor clears the links on its root and on the
        // attached window.
        delete outerScope;
        // The scope is gone: nothing points at it any more.
        QCOMPARE(AppLocalizations::of(sheet), nullptr);
        QCOMPARE(AppLocalizations::of(sibling), nullptr);
    }
    QCOMPARE(AppLocalizations::of(nullptr), nullptr);
}

void LocalizationScopeTest::switchesQtStandardTexts()
{
    const QString translations = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // Without this file the translator fails to load and the button would stay English, which says
    // nothing about the scope, so the test is skipped.
    if (!QFile::exists(translations + u"/qtbase_ru.qm"_qs))
        QSKIP("Qt's own Russian translations are not installed");
    QWidget root;
    auto* scope = new LocalizationScope(&root);
    scope->setLocale(QStringLiteral("en"));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, &root);
    QCoreApplication::sendPostedEvents();
    // The ampersand marks a keyboard shortcut and may or may not be present in a button's text, so
    // it is removed before comparing.
    QCOMPARE(buttons->button(QDialogButtonBox::Cancel)->text().remove(QLatin1Char('&')), u"Cancel"_qs);
    scope->setLocale(QStringLiteral("ru"));
    QCoreApplication::sendPostedEvents();
    QCOMPARE(buttons->button(QDialogButtonBox::Cancel)->text().remove(QLatin1Char('&')), u"Отмена"_qs);
}

void LocalizationScopeTest::showsMessageKeysInTheCurrentLanguage_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("text");
    QTest::newRow("general ru") << "ru"
                                << "error.general" << u"Произошла ошибка. Попробуйте ещё раз."_qs;
    QTest::newRow("general en") << "en"
                                << "error.general" << u"An error occurred. Please try again."_qs;
    QTest::newRow("invalid code ru") << "ru"
                                     << "error.invalidCode" << u"Неверный код. Попробуйте ещё раз."_qs;
    QTest::newRow("success ru") << "ru"
                                << "success.memberRemoved" << u"Участник удалён"_qs;
    QTest::newRow("org keys ru") << "ru"
                                 << "error.failedToLoadKycData" << u"Не удалось загрузить данные верификации"_qs;
    // What follows the colon is the argument placed into the text of the key before it.
    QTest::newRow("with parameter") << "ru"
                                    << "inviteSent:ann@example.org" << u"Приглашение отправлено на ann@example.org"_qs;
    // An empty argument still selects the keyed text, which then ends in its own colon and space.
    QTest::newRow("empty parameter") << "en"
                                     << "verificationError:" << u"Verification error: "_qs;
    // Text that is no known key comes back unchanged in any language, as the next row shows for
    // something that merely looks like a key.
    QTest::newRow("server sentence") << "ru"
                                     << "Email already taken" << u"Email already taken"_qs;
    QTest::newRow("unknown key") << "ru"
                                 << "error.somethingNew" << u"error.somethingNew"_qs;
}

void LocalizationScopeTest::showsMessageKeysInTheCurrentLanguage()
{
    QFETCH(QString, language);
    QFETCH(QString, message);
    QFETCH(QString, text);
    {
        QWidget root;
        auto* scope = new LocalizationScope(&root);
        scope->setLocale(language);
        // Declared after the root, so it is destroyed first and leaves the root's children before
        // the root would try to delete it.
        QWidget child(&root);
        QCOMPARE(localizedErrorMessage(&child, message), text);
    }
    // Without a scope the general keys still read in English.
    QCOMPARE(localizedErrorMessage(nullptr, u"error.timeout"_qs),
             u"Connection timed out. Check your internet connection."_qs);
}

}  // namespace zorva
