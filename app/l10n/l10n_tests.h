/*
 * Declares the localization tests as three QObject classes, which a test runner passes to
 * QTest::qExec one by one. Qt Test finds the private slots through the meta-object and calls them
 * in the order declared here. A slot ending in "_data" isn't a test of its own: it fills the table
 * for the slot of the same name without the suffix, which then runs once per row.
 */
#pragma once

#include <QObject>

namespace zorva {

// Choosing a table by locale, plain, formatted and plural texts.
class AppLocalizationsTest : public QObject {
    Q_OBJECT
private slots:
    // Rename such a pair together, or the test loses its rows.
    void choosesTableByLanguageCode_data();
    void choosesTableByLanguageCode();
    void refusesUnsupportedLanguages_data();
    void refusesUnsupportedLanguages();
    void resolvesInterfaceLanguageWithRussianFallback_data();
    void resolvesInterfaceLanguageWithRussianFallback();
    void listsSupportedLanguagesRussianFirst();
    void choosesPluralForms_data();
    void choosesPluralForms();
    void countsAgreeWithTheirNouns_data();
    void countsAgreeWithTheirNouns();
    void sharesPluralFormsByCategory_data();
    void sharesPluralFormsByCategory();
    void formatsArguments_data();
    void formatsArguments();
    void returnsPlainTextsWithoutCopying();
    void keepsFixedTextsAcrossLanguages();
    void looksUpTextsByKeyName_data();
    void looksUpTextsByKeyName();
};

// Switching the language at run time and how widgets follow it.
class LocalizationScopeTest : public QObject {
    Q_OBJECT
private slots:
    void openScreensRetranslateOnSwitch();
    void resolvesUnsupportedChoiceToRussian();
    void switchesLayoutDirection_data();
    void switchesLayoutDirection();
    void followsSystemLanguagesWithoutChoice();
    void findsTheNearestScopeThroughParentsOnly();
    void switchesQtStandardTexts();
    void showsMessageKeysInTheCurrentLanguage_data();
    void showsMessageKeysInTheCurrentLanguage();
};

// The data check that guards the build.
class L10nDataCheckTest : public QObject {
    Q_OBJECT
private slots:
    void acceptsShippedData();
    // Declared ahead of the rejection rows because they spoil copies of this fixture: if it fails
    // unmodified, their results mean little.
    void acceptsSmallFixture();
    void rejectsFaultyData_data();
    void rejectsFaultyData();
};

}  // namespace zorva
