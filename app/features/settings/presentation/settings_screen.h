#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QVBoxLayout;

namespace zorva {

class BiometricAuthPlatform;
class ChangePasswordView;
class Clock;
class FcmMessagingPlatform;
class SecureStorageService;
class SettingsNavTile;
class SettingsPageHeader;
class SettingsSectionTitle;
class SettingsSwitchTile;
class SignOutBar;
class WakePhraseSettings;
struct VoiceAssistantTexts;
enum class ThemeMode;

// What the settings hub works with. The services outlive the screen; the functions reach the
// account, the server and the root view.
struct SettingsServices {
    SecureStorageService* secure = nullptr;
    std::shared_ptr<WakePhraseSettings> wakeWords;
    BiometricAuthPlatform* biometric = nullptr;
    FcmMessagingPlatform* push = nullptr;
    // Times the transient bars.
    Clock* clock = nullptr;
    std::function<QWidget*()> makeBalanceChip;
    // POST "/auth/change-password".
    std::function<QCoro::Task<>(QString current, QString next)> changePassword;
    // DELETE "/profile".
    std::function<QCoro::Task<>()> deleteAccount;
    // Asks the account state holder to sign out.
    std::function<void()> logout;
    // Switch the running application; they store nothing.
    std::function<void(const QWidget* context, const QString& languageCode)> switchLanguage;
    std::function<void(const QWidget* context, ThemeMode mode)> switchTheme;
    // Opens the system's settings page of the application, where the system has one.
    std::function<void()> openAppSettings;
    // The owner-voice row for a language code; without it the voice section has no such row.
    std::function<QWidget*(const QString& languageCode)> makeOwnerVoiceRow;
};

// "/dashboard/settings": the account's security, the permissions, mail and billing pages, the
// look of the application, the voice assistant, account deletion and sign-out, in one scrolling
// list of sections. It loads the stored settings and the permission states when it is made, and
// the permissions again whenever the application becomes active; every result that arrives after
// the screen has gone is dropped. Pickers store their choice first and switch the running
// application only when storing succeeded. UI thread only.
class SettingsScreen : public QWidget {
    Q_OBJECT
public:
    explicit SettingsScreen(SettingsServices services, QWidget* parent = nullptr);
    ~SettingsScreen() override;

    // The screen's values, as shown.
    QString languageCode() const { return language_; }
    QString themeValue() const { return theme_; }
    bool voiceActivation() const { return voiceActivation_; }
    QString versionLine() const;
    // Both loads of the screen's creation have finished.
    bool isLoaded() const { return settingsLoaded_ && permissionsLoaded_; }

    SettingsPageHeader* header() const { return header_; }
    SettingsSwitchTile* biometricRow() const { return biometric_; }
    SettingsSwitchTile* pinRow() const { return pin_; }
    SettingsSwitchTile* notificationsRow() const { return notifications_; }
    SettingsSwitchTile* microphoneRow() const { return microphone_; }
    SettingsSwitchTile* cameraRow() const { return camera_; }
    SettingsSwitchTile* locationRow() const { return location_; }
    SettingsSwitchTile* voiceActivationRow() const { return voiceRow_; }
    SettingsNavTile* wakePhraseRow() const { return wakePhraseRow_; }
    SettingsNavTile* appearanceRow() const { return appearance_; }
    SettingsNavTile* languageRow() const { return languageRow_; }
    SettingsNavTile* deleteAccountRow() const { return deleteRow_; }
    SignOutBar* signOutBar() const { return signOut_; }
    QWidget* ownerVoiceRow() const { return ownerVoice_; }
    // The titles of every row and section, top to bottom, visible ones only.
    QStringList shownTexts() const;

    QCoro::Task<> loadSettings();
    QCoro::Task<> loadPermissions();

    void showLanguagePicker();
    void showThemePicker();
    void showWakePhrasePicker();
    ChangePasswordView* showChangePasswordSheet();
    QCoro::Task<> confirmLogout();
    QCoro::Task<> showDeleteAccountDialog();
    QCoro::Task<> selectLanguage(QString code);
    QCoro::Task<> selectTheme(QString value);
    void chooseWakePhrase(const QString& phrase);

    // The account state holder reported the sign-out: the stack goes to the sign-in screen.
    void accountLoggedOut();

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    VoiceAssistantTexts voiceTexts() const;
    void build();
    void retranslate();
    void render();
    void rebuildOwnerVoiceRow();
    void open(const char* route);
    void showOpenSettingsBar();

    QCoro::Task<> toggleBiometric(bool on);
    QCoro::Task<> togglePin(bool on);
    QCoro::Task<> toggleNotifications();
    QCoro::Task<> toggleAvPermission(bool microphone);
    QCoro::Task<> toggleLocation();
    void toggleVoiceActivation(bool on);
    QString effectivePhrase() const;

    SettingsServices services_;

    bool biometricEnabled_ = false;
    bool biometricAvailable_ = false;
    bool pinEnabled_ = false;
    QString language_;
    // Whether the user chose a language; without a choice the page names the window's.
    bool languageStored_ = false;
    QString theme_;
    bool voiceActivation_ = false;
    QString version_;
    bool notificationsPermitted_ = false;
    bool microphonePermitted_ = false;
    bool cameraPermitted_ = false;
    bool locationPermitted_ = false;
    bool settingsLoaded_ = false;
    bool permissionsLoaded_ = false;

    SettingsPageHeader* header_;
    QList<QPair<SettingsSectionTitle*, std::function<QString()>>> sectionTitles_;
    QList<QPair<QWidget*, std::function<QString()>>> rowTitles_;
    QList<QPair<SettingsSwitchTile*, std::function<QString()>>> descriptions_;
    SettingsSwitchTile* biometric_ = nullptr;
    SettingsSwitchTile* pin_ = nullptr;
    SettingsSwitchTile* notifications_ = nullptr;
    SettingsSwitchTile* microphone_ = nullptr;
    SettingsSwitchTile* camera_ = nullptr;
    SettingsSwitchTile* location_ = nullptr;
    SettingsSwitchTile* voiceRow_ = nullptr;
    SettingsNavTile* wakePhraseRow_ = nullptr;
    SettingsNavTile* appearance_ = nullptr;
    SettingsNavTile* languageRow_ = nullptr;
    SettingsNavTile* deleteRow_ = nullptr;
    SettingsSectionTitle* voiceTitle_ = nullptr;
    QVBoxLayout* voiceColumn_ = nullptr;
    QPointer<QWidget> ownerVoice_;
    QString ownerVoiceLanguage_;
    SignOutBar* signOut_ = nullptr;
    QWidget* versionLabel_ = nullptr;
};

}  // namespace zorva
