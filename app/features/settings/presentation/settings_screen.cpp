/*
 * Builds the settings page and keeps its rows in step with the stored settings, the permissions
 * and the window's language. build() makes the widgets once and records their texts as getters;
 * render() calls those getters and copies the state members into the rows. The constructor builds,
 * retranslates, then starts two detached coroutines that load settings and permissions and finish
 * in render(). A switch or picker starts a handler that asks or stores first where needed, updates
 * a member and renders again. The coroutines hold a QPointer to the page, because it can be
 * deleted while they wait.
 */
#include "app/features/settings/presentation/settings_screen.h"

#include "app/core/config/app_config.h"
#include "app/core/platform/biometric_auth.h"
#include "app/core/platform/desktop_av_permission.h"
#include "app/core/platform/fcm_messaging.h"
#include "app/core/router/navigator.h"
#include "app/core/router/route_paths.h"
#include "app/core/storage/secure/secure_storage_service.h"
#include "app/core/theme/app_fonts.h"
#include "app/core/theme/plain_scroll_area.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/theme/transient_bar.h"
#include "app/core/utils/async.h"
#include "app/core/utils/log.h"
#include "app/core/widgets/bottom_sheet.h"
#include "app/core/widgets/confirmation_dialog.h"
#include "app/core/widgets/draggable_sheet.h"
#include "app/features/settings/domain/settings_choices.h"
#include "app/features/settings/domain/wake_phrase_settings.h"
#include "app/features/settings/presentation/settings_metrics.h"
#include "app/features/settings/presentation/settings_rows.h"
#include "app/features/settings/presentation/settings_sheets.h"
#include "app/l10n/app_localizations.h"
#include "zorva/build_config.h"

#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace zorva {

Q_LOGGING_CATEGORY(lcSettings, "zorva.settings")

namespace m = settings_metrics;

namespace {

// Handed to startDetached and put in front of the log messages here, which is why those messages
// begin with a space of their own.
const QString kScreenTag = QStringLiteral("[Settings]");

// Whether the device has biometrics, found out once for the whole run.
std::optional<bool>& rememberedBiometricAvailability()
{
    // Empty until a loadSettings() run has finished its availability check. That run writes
    // through the returned reference, and the constructor of the next page reads it, so the
    // biometric row can show from the first render instead of appearing later.
    static std::optional<bool> available;
    return available;
}

// The length goes along because a string_view need not end in a null character.
QString fromView(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

QString themeLabel(const AppLocalizations& t, const QString& value)
{
    // Light leaves the switch and shares the final return with a value outside the enum, so the
    // function has a result on every path. themeModeOf() has the same shape and also goes through
    // themeLabelOf(), which keeps the name shown and the mode applied in agreement for the same
    // string.
    switch (themeLabelOf(value)) {
    case ThemeLabel::Dark: return t.themeDark();
    case ThemeLabel::System: return t.themeSystem();
    case ThemeLabel::Light: break;
    }
    return t.themeLight();
}

ThemeMode themeModeOf(const QString& value)
{
    switch (themeLabelOf(value)) {
    case ThemeLabel::Dark: return ThemeMode::Dark;
    case ThemeLabel::System: return ThemeMode::System;
    case ThemeLabel::Light: break;
    }
    return ThemeMode::Light;
}

// Returns a fresh value on each call, so a caller such as showChangePasswordSheet() can alter its
// copy without touching the other sheets.
BottomSheet::Options cardSheet()
{
    BottomSheet::Options options;
    // A pointer to member names the palette entry rather than a colour, so no single theme's value
    // is fixed here.
    options.background = &AppColorsExtension::card;
    options.maxWidth = m::kSheetMaxWidth;
    return options;
}

}  // namespace

// The members start with values that can be shown before anything is loaded: the default language
// and theme, and biometrics counted as absent unless an earlier page found them.
SettingsScreen::SettingsScreen(SettingsServices services, QWidget* parent)
    : QWidget(parent), services_(std::move(services)),
      biometricAvailable_(rememberedBiometricAvailability().value_or(false)),
      language_(QString::fromLatin1(kDefaultLanguageCode)), theme_(QString::fromLatin1(kDefaultThemeValue))
{
    setObjectName(QStringLiteral("SettingsScreen"));
    // The wake word service is optional. Its setting is read synchronously, so the voice switch is
    // right at the first render; if the read throws, the member keeps its initial value and the
    // page still opens.
    if (services_.wakeWords) {
        try {
            voiceActivation_ = services_.wakeWords->isEnabled();
        } catch (const std::exception& e) {
            logHandled(lcSettings, kScreenTag + QStringLiteral(" voice activation unreadable"), e);
        }
    }
    // build() has to come first, since retranslate() and the render() it ends in use the widgets
    // and lists that build() fills.
    build();
    retranslate();
    // The cast gives null under a plain QCoreApplication, and then nothing is connected. A
    // permission can be changed in the system's settings while the window is in the background, so
    // the permissions are read again when the application becomes active. With this as context,
    // the connection ends with the page.
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(gui, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                startDetached(loadPermissions(), kScreenTag);
        });
    // The two loads may finish in either order: each writes its own set of members, and render()
    // shows whatever the members hold at that moment.
    startDetached(loadSettings(), kScreenTag);
    startDetached(loadPermissions(), kScreenTag);
}

SettingsScreen::~SettingsScreen() = default;

// Runs once, from the constructor. The rows get no texts here, only getters that render() calls
// later, so the page can be built before it knows its language. The local helpers below capture
// locals by reference and are used only inside this method; what they store or connect captures by
// value.
void SettingsScreen::build()
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // Without a makeBalanceChip function the header gets a null trailing widget and shows nothing
    // at its end.
    header_ = new SettingsPageHeader(false, services_.makeBalanceChip ? services_.makeBalanceChip() : nullptr, this);
    header_->setObjectName(QStringLiteral("settingsHeader"));
    outer->addWidget(header_);

    auto* scroll = new PlainScrollArea(this);
    scroll->setObjectName(QStringLiteral("settingsScroll"));
    outer->addWidget(scroll, 1);
    auto* content = new QWidget;
    // Left unfilled so that the background drawn by paintEvent() shows behind the rows.
    content->setAutoFillBackground(false);
    auto* centring = new QHBoxLayout(content);
    centring->setContentsMargins(m::kPagePadding, 4, m::kPagePadding, m::kPagePadding);
    auto* columnWidget = new QWidget(content);
    columnWidget->setMaximumWidth(m::kContentMaxWidth);
    auto* column = new QVBoxLayout(columnWidget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The column's factor of 100 beats the two stretches with factor 0, so it takes the width
    // first and the stretches share what its maximum leaves over. If that maximum were 600 and
    // 1000 pixels were free, 200 would stay on either side.
    centring->addStretch();
    centring->addWidget(columnWidget, 100);
    centring->addStretch();
    scroll->setWidget(content);

    using T = AppLocalizations;
    // Turns a localization getter into a function that looks up the page's localizations at each
    // call. A later language change is therefore picked up without rebuilding the rows. While the
    // page has no localizations the text is empty.
    const auto key = [this](QString (T::*getter)() const) {
        return [this, getter] {
            const T* t = T::of(this);
            return t ? (t->*getter)() : QString();
        };
    };
    // The card of the section being filled. nav() and toggle() add to it, so section() must be
    // called before either. It is null only before the first section, and that is how section()
    // knows to leave out the gap above the first title.
    SettingsSectionCard* card = nullptr;
    const auto section = [&](std::function<QString()> title) -> SettingsSectionTitle* {
        if (card)
            column->addSpacing(m::kSectionGap);
        auto* header = new SettingsSectionTitle;
        column->addWidget(header);
        column->addSpacing(m::kSectionTitleGap);
        // The getter is kept beside the widget, and render() writes the text.
        sectionTitles_.append({header, std::move(title)});
        card = new SettingsSectionCard;
        column->addWidget(card);
        return header;
    };
    // Adds a row that runs an action when clicked to the current card, and returns it so that the
    // caller can keep the rows whose value, colour or visibility changes later.
    const auto nav = [&](char32_t glyph, ThemedColor color, std::function<QString()> title, const QString& name,
                         std::function<void()> action, bool dividerAbove = true) {
        auto* row = new SettingsNavTile(glyph, color);
        row->setObjectName(name);
        connect(row, &QAbstractButton::clicked, this, std::move(action));
        rowTitles_.append({row, std::move(title)});
        card->addRow(row, dividerAbove);
        return row;
    };
    // Unlike nav(), this connects nothing: each caller connects flipped to its own handler. The
    // description goes in a list of its own, because only switch rows have one.
    const auto toggle = [&](char32_t glyph, ThemedColor color, std::function<QString()> title,
                            std::function<QString()> description, const QString& name) {
        auto* row = new SettingsSwitchTile(glyph, color);
        row->setObjectName(name);
        rowTitles_.append({row, std::move(title)});
        descriptions_.append({row, std::move(description)});
        card->addRow(row);
        return row;
    };
    const ThemedColor primary = &AppColorsExtension::primary;

    section(key(&T::settingsAccount));
    nav(m::glyphs::verified, primary, key(&T::settingsKycVerification), QStringLiteral("kycRow"),
        [this] { open(routes::kKyc); });
    nav(m::glyphs::business, primary, key(&T::settingsOrganizations), QStringLiteral("organizationsRow"),
        [this] { open(routes::kOrganizations); });

    section(key(&T::security));
    biometric_ = toggle(m::glyphs::fingerprint, primary, key(&T::biometrics), key(&T::biometricsDesc),
                        QStringLiteral("biometricRow"));
    // The new position is passed on because turning biometrics on takes another path than turning
    // them off.
    connect(biometric_, &SettingsSwitchTile::flipped, this,
            [this](bool on) { startDetached(toggleBiometric(on), kScreenTag); });
    pin_ = toggle(m::glyphs::pin, primary, key(&T::pinCode), key(&T::pinCodeDesc), QStringLiteral("pinRow"));
    connect(pin_, &SettingsSwitchTile::flipped, this, [this](bool on) { startDetached(togglePin(on), kScreenTag); });
    nav(m::glyphs::lock, primary, key(&T::changePassword), QStringLiteral("changePasswordRow"),
        [this] { showChangePasswordSheet(); });
    nav(m::glyphs::devices, primary, key(&T::sessions), QStringLiteral("sessionsRow"),
        [this] { open(routes::kSessions); });
    // The false leaves out the divider between this row and the sessions row above it.
    nav(
        m::glyphs::phonelink, primary, key(&T::trustedDevicesTitle), QStringLiteral("trustedDevicesRow"),
        [this] { open(routes::kTrustedDevices); }, false);

    section(key(&T::permissions));
    notifications_ = toggle(m::glyphs::notifications, primary, key(&T::permissionNotifications),
                            key(&T::permissionNotificationsDesc), QStringLiteral("notificationsRow"));
    // The flip's direction is dropped. toggleNotifications() goes by the permission last read,
    // since a switch position cannot grant or withdraw a permission. The other permission rows
    // below work the same way.
    connect(notifications_, &SettingsSwitchTile::flipped, this,
            [this] { startDetached(toggleNotifications(), kScreenTag); });
    microphone_ = toggle(m::glyphs::mic, primary, key(&T::permissionMicrophone), key(&T::permissionMicrophoneDesc),
                         QStringLiteral("microphoneRow"));
    // True stands for the microphone, and the camera row passes false to the same handler.
    connect(microphone_, &SettingsSwitchTile::flipped, this,
            [this] { startDetached(toggleAvPermission(true), kScreenTag); });
    camera_ = toggle(m::glyphs::camera, primary, key(&T::permissionCamera), key(&T::permissionCameraDesc),
                     QStringLiteral("cameraRow"));
    connect(camera_, &SettingsSwitchTile::flipped, this,
            [this] { startDetached(toggleAvPermission(false), kScreenTag); });
    location_ = toggle(m::glyphs::location, primary, key(&T::permissionLocation), key(&T::permissionLocationDesc),
                       QStringLiteral("locationRow"));
    connect(location_, &SettingsSwitchTile::flipped, this, [this] { startDetached(toggleLocation(), kScreenTag); });

    section(key(&T::mailSectionHeader));
    nav(m::glyphs::mail, primary, key(&T::mailTitle), QStringLiteral("mailRow"), [this] { open(routes::kMailInbox); });
    nav(m::glyphs::key, primary, key(&T::mailAppPasswords), QStringLiteral("appPasswordsRow"),
        [this] { open(routes::kMailAppPasswords); });

    section(key(&T::billingSectionHeader));
    nav(m::glyphs::wallet, primary, key(&T::billingWalletAndBalance), QStringLiteral("walletRow"),
        [this] { open(routes::kWallet); });
    nav(m::glyphs::sparkle, primary, key(&T::billingAiFeaturesTitle), QStringLiteral("aiFeaturesRow"),
        [this] { open(routes::kAiToggles); });

    section(key(&T::settingsAccountSection));
    appearance_ = nav(m::glyphs::palette, primary, key(&T::appearance), QStringLiteral("appearanceRow"),
                      [this] { showThemePicker(); });
    languageRow_ = nav(m::glyphs::language, primary, key(&T::language), QStringLiteral("languageRow"),
                       [this] { showLanguagePicker(); });
    // A fixed colour, the same in every theme. QColor::fromRgba keeps the alpha part of the
    // number, which the QColor constructor taking a QRgb ignores.
    nav(m::glyphs::wallpaper, QColor::fromRgba(m::kWallpaperIconColor), key(&T::settingsWallpaper),
        QStringLiteral("wallpaperRow"), [this] { open(routes::kWallpaperPicker); });
    deleteRow_ =
        nav(m::glyphs::deleteForever, &AppColorsExtension::error, key(&T::deleteAccount),
            QStringLiteral("deleteAccountRow"), [this] { startDetached(showDeleteAccountDialog(), kScreenTag); });
    // With a title colour of its own and no trailing value, hasChevron() is false, so this row is
    // drawn without a chevron.
    deleteRow_->setTitleColor(&AppColorsExtension::error);

    // The voice assistant's texts, in the window's language, set by render().
    voiceTitle_ = section([this] { return voiceTexts().section; });
    // Both texts are computed at render time. The description contains the effective wake phrase,
    // so a new phrase or language reaches it with the next render().
    voiceRow_ = toggle(
        m::glyphs::recordVoice, primary, [this] { return voiceTexts().activation; },
        [this] { return voiceTexts().activationDescription(effectivePhrase()); }, QStringLiteral("voiceActivationRow"));
    connect(voiceRow_, &SettingsSwitchTile::flipped, this, [this](bool on) { toggleVoiceActivation(on); });
    wakePhraseRow_ = nav(
        m::glyphs::chat, primary, [this] { return voiceTexts().wakePhrase; }, QStringLiteral("wakePhraseRow"),
        [this] { showWakePhrasePicker(); });
    // A lasting container for a row that gets replaced. The card knows only this slot, so
    // rebuildOwnerVoiceRow() can delete and remake the row inside it without losing its place in
    // the card.
    auto* ownerSlot = new QWidget;
    ownerSlot->setObjectName(QStringLiteral("ownerVoiceSlot"));
    voiceColumn_ = new QVBoxLayout(ownerSlot);
    voiceColumn_->setContentsMargins(0, 0, 0, 0);
    card->addRow(ownerSlot);
    // Needs voiceColumn_, made just above. The row is built for the default language for now, and
    // retranslate() or loadSettings() replaces it once the page's language turns out to be
    // another.
    rebuildOwnerVoiceRow();

    column->addSpacing(m::kSectionGap + 8);
    signOut_ = new SignOutBar;
    signOut_->setObjectName(QStringLiteral("signOutBar"));
    connect(signOut_, &QAbstractButton::clicked, this, [this] { startDetached(confirmLogout(), kScreenTag); });
    column->addWidget(signOut_);
    column->addSpacing(16);
    auto* version = new QLabel;
    version->setObjectName(QStringLiteral("versionLine"));
    // Keeps QLabel from guessing that the version text is markup.
    version->setTextFormat(Qt::PlainText);
    version->setAlignment(Qt::AlignCenter);
    version->setFont(AppFonts::inter(12));
    versionLabel_ = version;
    column->addWidget(version);
    // Takes up spare height, so the rows stay at the top when the page is taller than its content.
    column->addStretch();
}

void SettingsScreen::changeEvent(QEvent* event)
{
    // A page is made before it joins the window's tree, where its texts come from.
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::ParentChange)
        retranslate();
    QWidget::changeEvent(event);
}

// The colour is looked up at each paint, so a repaint is enough to follow a theme change.
void SettingsScreen::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), AppColors::of(this).background); }

// Sets the texts that have no getter in the lists and settles which language the page names. Say
// nothing is stored and the window speaks "de" while the row was made for "en": language_ becomes
// "de", the owner voice row is rebuilt once, and a later call with the same language leaves the
// row alone. A stored choice is not overwritten here.
void SettingsScreen::retranslate()
{
    if (const AppLocalizations* t = AppLocalizations::of(this)) {
        header_->setTitle(t->settings());
        signOut_->setText(t->logout());
        // Without a stored choice, the page names the language the window speaks.
        if (!languageStored_)
            language_ = t->localeName();
    }
    // The row is made before the page joins the window, in the fallback language: it speaks the
    // page's language once the page knows it.
    if (ownerVoiceLanguage_ != language_)
        rebuildOwnerVoiceRow();
    render();
}

// Copies the whole state into the widgets and may be called at any time after build(). Handlers
// change a member and call this instead of setting single rows, so rows that depend on the same
// member, such as the voice switch and the wake phrase row, cannot drift apart.
void SettingsScreen::render()
{
    for (const auto& [title, text] : sectionTitles_)
        title->setText(text());
    // The list holds both row kinds through a common base, so the cast decides which setTitle() to
    // call.
    for (const auto& [row, text] : rowTitles_) {
        if (auto* nav = qobject_cast<SettingsNavTile*>(row))
            nav->setTitle(text());
        else if (auto* toggle = qobject_cast<SettingsSwitchTile*>(row))
            toggle->setTitle(text());
    }
    for (const auto& [row, text] : descriptions_)
        row->setDescription(text());

    // Visibility and position are separate: a stored "on" stays in biometricEnabled_ even while
    // the row is hidden because the device reports no biometrics.
    biometric_->setVisible(biometricAvailable_);
    biometric_->setOn(biometricEnabled_);
    pin_->setOn(pinEnabled_);
    notifications_->setOn(notificationsPermitted_);
    microphone_->setOn(microphonePermitted_);
    camera_->setOn(cameraPermitted_);
    location_->setOn(locationPermitted_);
    voiceRow_->setOn(voiceActivation_);
    wakePhraseRow_->setVisible(voiceActivation_);
    wakePhraseRow_->setTrailing(effectivePhrase());
    // Without localizations the theme name and the version line keep what they showed before.
    if (const AppLocalizations* t = AppLocalizations::of(this)) {
        appearance_->setTrailing(themeLabel(*t, theme_));
        // versionLabel_ is set once, in build(), to a QLabel, so the static cast holds.
        static_cast<QLabel*>(versionLabel_)->setText(versionLine());
        // A palette is a value: the copy is changed and set back. The colour is therefore the one
        // of the theme in force at this render, not one that follows by itself.
        QPalette palette = versionLabel_->palette();
        palette.setColor(QPalette::WindowText, AppColors::of(this).textSecondary);
        versionLabel_->setPalette(palette);
    }
    languageRow_->setTrailing(languageNativeName(language_));
    // The dividers follow the rows that show.
    for (SettingsSectionCard* card : findChildren<SettingsSectionCard*>())
        card->refreshDividers();
}

// Falls back to English while the page has no localizations, so the getters recorded in build()
// and the wake phrase sheet can use the result without a check. The English object is made on
// first use and kept.
VoiceAssistantTexts SettingsScreen::voiceTexts() const
{
    static const AppLocalizationsEn english;
    const AppLocalizations* t = AppLocalizations::of(this);
    return voiceAssistantTexts(t ? *t : english);
}

// Shows "..." in place of the number until loadSettings() has filled version_, and is empty
// without localizations.
QString SettingsScreen::versionLine() const
{
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t)
        return {};
    return t->version(version_.isEmpty() ? QStringLiteral("...") : version_);
}

// Collects section and row titles only, without descriptions or trailing values.
QStringList SettingsScreen::shownTexts() const
{
    QStringList texts;
    for (QWidget* w : findChildren<QWidget*>()) {
        // Asks whether the widget would show if the page did. This leaves out hidden rows and the
        // children of hidden parents, yet works while the page itself is not on screen.
        if (!w->isVisibleTo(this))
            continue;
        if (auto* title = qobject_cast<SettingsSectionTitle*>(w))
            texts << title->text();
        else if (auto* nav = qobject_cast<SettingsNavTile*>(w))
            texts << nav->title();
        else if (auto* toggle = qobject_cast<SettingsSwitchTile*>(w))
            texts << toggle->title();
    }
    return texts;
}

// Asks the service each time instead of keeping a copy, so render() shows a new phrase without
// further work. The result depends on language_. A missing service or a failed read gives an empty
// string, and the row then shows no value.
QString SettingsScreen::effectivePhrase() const
{
    if (!services_.wakeWords)
        return {};
    try {
        return services_.wakeWords->effectivePhrase(language_);
    } catch (const std::exception& e) {
        logHandled(lcSettings, kScreenTag + QStringLiteral(" wake phrase unreadable"), e);
        return {};
    }
}

// Replaces the row with one made for language_. Callers follow it with render(), which also
// redraws the dividers around the slot.
void SettingsScreen::rebuildOwnerVoiceRow()
{
    // Deleting the widget also takes it out of voiceColumn_, and deleting null on the first call
    // does nothing.
    delete ownerVoice_;
    // Recorded even when no row gets made, so that retranslate() does not try again for the same
    // language.
    ownerVoiceLanguage_ = language_;
    ownerVoice_ = services_.makeOwnerVoiceRow ? services_.makeOwnerVoiceRow(language_) : nullptr;
    if (ownerVoice_)
        voiceColumn_->addWidget(ownerVoice_);
    // Hides the whole slot when there is no row, so the card does not count an empty one as
    // visible.
    voiceColumn_->parentWidget()->setVisible(ownerVoice_ != nullptr);
}

// Does nothing when the page lies in no navigator.
void SettingsScreen::open(const char* route)
{
    if (Navigator* navigator = Navigator::of(this))
        navigator->push(QString::fromLatin1(route));
}

// Reads into locals and writes the members in one go after the last wait, so the page never shows
// half of the stored settings. Without a store it ends at once, and the page keeps the values from
// its constructor.
QCoro::Task<> SettingsScreen::loadSettings()
{
    SecureStorageService* secure = services_.secure;
    if (!secure)
        co_return;
    QPointer<SettingsScreen> self(this);
    bool biometricEnabled = false, pinEnabled = false;
    QString theme;
    // Stays optional so that "nothing stored" can be told from a stored code; languageStored_
    // depends on that difference.
    std::optional<QString> language;
    // One block covers the four reads, so a failure in the last one also discards the values
    // already read.
    try {
        biometricEnabled = co_await secure->isBiometricEnabled();
        pinEnabled = co_await secure->isPinEnabled();
        language = co_await secure->getLanguage();
        theme = (co_await secure->getThemeMode()).value_or(QString::fromLatin1(kDefaultThemeValue));
    } catch (const std::exception& e) {
        // The screen keeps its first values and says nothing.
        logHandled(lcSettings, kScreenTag + QStringLiteral(" stored settings unreadable"), e);
        // Loading counts as over although nothing was read. Biometric availability is not asked on
        // this path.
        if (self)
            self->settingsLoaded_ = true;
        co_return;
    }
    bool available = false;
    if (services_.biometric) {
        try {
            // Either answer is enough to ask for the list, but the list decides. With canCheck
            // false, supported true and an empty list, available ends up false and the row stays
            // hidden.
            const bool canCheck = co_await services_.biometric->canCheckBiometrics();
            const bool supported = co_await services_.biometric->isDeviceSupported();
            if (canCheck || supported)
                available = !(co_await services_.biometric->getAvailableBiometrics()).isEmpty();
        } catch (const std::exception& e) {
            logHandled(lcSettings, kScreenTag + QStringLiteral(" biometric availability unknown"), e);
            available = false;
        }
    }
    // Stored before the page is checked, so the answer serves the next page even if this one has
    // gone.
    rememberedBiometricAvailability() = available;
    if (!self)
        co_return;
    biometricEnabled_ = biometricEnabled;
    pinEnabled_ = pinEnabled;
    biometricAvailable_ = available;
    // Nothing stored: the window speaks the system's language (an English sign-up reads English),
    // and that is the one to name.
    languageStored_ = language.has_value();
    // Looked up only now, after the waits, because the page may have joined the window or changed
    // language in the meantime.
    const AppLocalizations* spoken = AppLocalizations::of(this);
    const QString shown = language.value_or(spoken ? spoken->localeName() : QString::fromLatin1(kDefaultLanguageCode));
    // Has to be compared before language_ is overwritten in the next step.
    const bool languageChanged = shown != language_;
    language_ = shown;
    theme_ = theme;
    const QString prefix = fromView(AppConfig::versionPrefix);
    const QString version = fromView(build::kAppVersion);
    // The separating space is added only when there is a prefix: "A" and "B" give "A B", an empty
    // prefix gives "B".
    version_ = prefix.isEmpty() ? version : prefix + QLatin1Char(' ') + version;
    settingsLoaded_ = true;
    // The second test also catches a row that was made for another language than the one now
    // shown.
    if (languageChanged || ownerVoiceLanguage_ != language_)
        rebuildOwnerVoiceRow();
    render();
}

// Reads the permissions afresh and renders. The toggle handlers end here too, so a switch shows
// the permission as it is, whatever the user's flip or a request came to. A missing push service
// or a failed query counts as not granted.
QCoro::Task<> SettingsScreen::loadPermissions()
{
    QPointer<SettingsScreen> self(this);
    bool notifications = false;
    if (services_.push) {
        try {
            notifications = co_await services_.push->isPermissionGranted();
        } catch (const std::exception& e) {
            logHandled(lcSettings, kScreenTag + QStringLiteral(" notification permission unknown"), e);
        }
    }
    // Only kGranted turns the switch on; any other answer shows as off.
    const bool microphone = (co_await DesktopAvPermission::checkMicrophone()) == DesktopAvPermission::kGranted;
    const bool camera = (co_await DesktopAvPermission::checkCamera()) == DesktopAvPermission::kGranted;
    if (!self)
        co_return;
    notificationsPermitted_ = notifications;
    microphonePermitted_ = microphone;
    cameraPermitted_ = camera;
    // The desktop build has no location permission to withhold.
    locationPermitted_ = true;
    permissionsLoaded_ = true;
    render();
}

void SettingsScreen::showOpenSettingsBar()
{
    if (const AppLocalizations* t = AppLocalizations::of(this))
        TransientBar::show(this, t->permissionOpenSettings(), &AppColorsExtension::primary, services_.clock);
}

// The direction comes from notificationsPermitted_. If the permission is granted, the user is
// pointed to the application settings, where it can be withdrawn; if not, it is requested.
QCoro::Task<> SettingsScreen::toggleNotifications()
{
    QPointer<SettingsScreen> self(this);
    if (notificationsPermitted_) {
        showOpenSettingsBar();
        if (services_.openAppSettings)
            services_.openAppSettings();
    } else if (services_.push) {
        try {
            co_await services_.push->requestPermission();
        } catch (const std::exception& e) {
            // A failed request is only logged. The reload below still runs and shows the real
            // state.
            logHandled(lcSettings, kScreenTag + QStringLiteral(" notification permission request failed"), e);
        }
    }
    if (self)
        co_await loadPermissions();
}

QCoro::Task<> SettingsScreen::toggleAvPermission(bool microphone)
{
    QPointer<SettingsScreen> self(this);
    // Read before any wait, so the choice between pointing to the settings and requesting rests on
    // what the row showed when it was flipped.
    const bool was = microphone ? microphonePermitted_ : cameraPermitted_;
    if (was)
        showOpenSettingsBar();
    else if (microphone)
        co_await DesktopAvPermission::requestMicrophone();
    else
        co_await DesktopAvPermission::requestCamera();
    // The result of the request is not used; the state is queried again instead.
    if (self)
        co_await loadPermissions();
}

QCoro::Task<> SettingsScreen::toggleLocation()
{
    QPointer<SettingsScreen> self(this);
    // loadPermissions() sets this member to true, so after the first load a flip leads to the bar
    // and the application settings, and the reload shows the switch on again.
    if (locationPermitted_) {
        showOpenSettingsBar();
        if (services_.openAppSettings)
            services_.openAppSettings();
    }
    // Asking for the location while in use: the desktop grants it without asking.
    co_await loadPermissions();
}

// Turning on asks for a biometric check first when the service is there; turning off goes straight
// to the store. A declined check returns without touching the store or the member, so the row
// keeps its old position.
QCoro::Task<> SettingsScreen::toggleBiometric(bool on)
{
    QPointer<SettingsScreen> self(this);
    if (on && services_.biometric) {
        const AppLocalizations* t = AppLocalizations::of(this);
        const QString reason = t ? t->biometricsConfirm() : QString();
        try {
            const bool confirmed = co_await services_.biometric->authenticate(reason);
            if (!confirmed)
                co_return;
        } catch (const std::exception& e) {
            logHandled(lcSettings, kScreenTag + QStringLiteral(" biometric check failed"), e);
            // The page and its localizations are looked up again, since either may have changed
            // during the wait.
            if (self)
                if (const AppLocalizations* now = AppLocalizations::of(self))
                    TransientBar::show(self, now->biometricsError(), &AppColorsExtension::error, services_.clock);
            co_return;
        }
    }
    if (!self || !services_.secure)
        co_return;
    SecureStorageService* secure = services_.secure;
    // Stored before the member changes. If the store throws, the coroutine ends here and the page
    // goes on showing the old value.
    co_await secure->setBiometricEnabled(on);
    if (!self)
        co_return;
    biometricEnabled_ = on;
    render();
}

// Does not change pinEnabled_ itself. It opens the PIN screen and reads the store again when that
// screen returns.
QCoro::Task<> SettingsScreen::togglePin(bool on)
{
    SecureStorageService* secure = services_.secure;
    if (!secure)
        co_return;
    QPointer<SettingsScreen> self(this);
    Navigator* navigator = Navigator::of(this);
    if (!navigator)
        co_return;
    // Both ways go through the PIN screen: on to set a PIN, off to prove the current one first, so
    // an unlocked window left alone is not enough to drop the lock. However that screen goes, the
    // switch shows what it left stored.
    QVariant extra;
    // When turning on, extra stays an invalid QVariant and the PIN screen opens without the
    // turn-off mark.
    if (!on)
        extra = QVariantMap{{QString::fromLatin1(routes::kPinSetupTurnOff), true}};
    navigator->push(QString::fromLatin1(routes::kPinSetup), extra, [self, secure](const QVariant&) {
        // The page pointer and the store are parameters, not captures. A coroutine copies its
        // parameters into its own frame, while this lambda object is gone at the end of the
        // statement and captures would be gone with it when the wait resumes.
        startDetached(
            [](QPointer<SettingsScreen> screen, SecureStorageService* store) -> QCoro::Task<> {
                const bool enabled = co_await store->isPinEnabled();
                if (!screen)
                    co_return;
                screen->pinEnabled_ = enabled;
                screen->render();
            }(self, secure),
            kScreenTag);
    });
    co_return;
}

// Shows the new position first, which also shows or hides the wake phrase row, and then tells the
// service. Without a service the flip lasts only as long as the page.
void SettingsScreen::toggleVoiceActivation(bool on)
{
    voiceActivation_ = on;
    render();
    if (!services_.wakeWords)
        return;
    // If storing fails, the choice still takes effect: the error is logged, and resume() or stop()
    // follows all the same.
    try {
        services_.wakeWords->setEnabled(on);
    } catch (const std::exception& e) {
        logHandled(lcSettings, kScreenTag + QStringLiteral(" voice activation not stored"), e);
    }
    if (on)
        services_.wakeWords->resume();
    else
        services_.wakeWords->stop();
}

void SettingsScreen::showLanguagePicker()
{
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t)
        return;
    // The callback holds a QPointer, so a choice made after the page has gone is ignored.
    QPointer<SettingsScreen> self(this);
    auto* view = new LanguagePickerView(t->languageSelect(), language_, [self](QString code) {
        if (self)
            startDetached(self->selectLanguage(code), kScreenTag);
    });
    DraggableSheet::show(this, view, {m::kLanguageSheetInitial, m::kLanguageSheetMin, m::kLanguageSheetMax},
                         cardSheet());
}

// The callback receives the theme value, not its translated label, and selectTheme() stores that
// value as it is.
void SettingsScreen::showThemePicker()
{
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t)
        return;
    QPointer<SettingsScreen> self(this);
    auto* view = new ThemePickerView(t->appearanceSelect(), {t->themeLight(), t->themeDark(), t->themeSystem()}, theme_,
                                     [self](QString value) {
                                         if (self)
                                             startDetached(self->selectTheme(value), kScreenTag);
                                     });
    BottomSheet::show(this, view, cardSheet());
}

// Opens even without localizations, unlike the language and theme pickers, because voiceTexts()
// has an English fallback. An unreadable stored phrase is passed on as an empty one.
void SettingsScreen::showWakePhrasePicker()
{
    QString stored;
    if (services_.wakeWords) {
        try {
            stored = services_.wakeWords->storedPhrase();
        } catch (const std::exception& e) {
            logHandled(lcSettings, kScreenTag + QStringLiteral(" wake phrase unreadable"), e);
        }
    }
    QPointer<SettingsScreen> self(this);
    auto* view = new WakePhrasePickerView(voiceTexts(), stored, effectivePhrase(), [self](QString phrase) {
        if (self)
            self->chooseWakePhrase(phrase);
    });
    BottomSheet::show(this, view, cardSheet());
}

ChangePasswordView* SettingsScreen::showChangePasswordSheet()
{
    auto* view = new ChangePasswordView(services_.changePassword, this, services_.clock);
    BottomSheet::Options options = cardSheet();
    // Keeps the width limit from cardSheet() but leaves the sheet without a background or handle
    // of its own.
    options.paintBackground = false;
    options.showHandle = false;
    BottomSheet* sheet = BottomSheet::show(this, view, options);
    // The passwords leave the widgets as the sheet closes, not when it is deleted after its leave
    // animation.
    connect(sheet, &ModalOverlay::closed, view, [view] { view->clearFields(); });
    return view;
}

namespace {

// Closes the sheet or dialog a picker's row lies in, before the choice is stored.
void closeLayerOf(QWidget* anchor)
{
    // Closes at most one layer, and does nothing when none is open.
    if (ModalOverlay* layer = ModalOverlay::topmost(anchor))
        layer->close();
}

}  // namespace

// Closes the sheet, stores, switches the window and only then updates the page. If storing fails,
// the window and the page stay in the old language. The code is taken by value because it is still
// needed after the wait, when the caller's string may be gone.
QCoro::Task<> SettingsScreen::selectLanguage(QString code)
{
    closeLayerOf(this);
    QPointer<SettingsScreen> self(this);
    try {
        co_await services_.secure->saveLanguage(code);
    } catch (const std::exception& e) {
        logHandled(lcSettings, kScreenTag + QStringLiteral(" language not stored"), e);
        co_return;
    }
    if (!self)
        co_return;
    if (services_.switchLanguage)
        services_.switchLanguage(this, code);
    // Set after the switch. Should the switch send the page a LanguageChange while nothing was
    // stored yet, retranslate() would put the locale's name into language_, and the user's choice
    // has to win over that.
    language_ = code;
    languageStored_ = true;
    rebuildOwnerVoiceRow();
    render();
}

// Follows the order of selectLanguage(): a theme that could not be stored is not applied either.
QCoro::Task<> SettingsScreen::selectTheme(QString value)
{
    closeLayerOf(this);
    QPointer<SettingsScreen> self(this);
    try {
        co_await services_.secure->saveThemeMode(value);
    } catch (const std::exception& e) {
        logHandled(lcSettings, kScreenTag + QStringLiteral(" theme not stored"), e);
        co_return;
    }
    if (!self)
        co_return;
    // The store and theme_ keep the string, while the window gets the ThemeMode made from it.
    if (services_.switchTheme)
        services_.switchTheme(this, themeModeOf(value));
    theme_ = value;
    // Besides the theme's name, this refreshes the version line, whose colour is set only in
    // render().
    render();
}

// The phrase is not kept in the page: render() asks the service for the effective one, so the row
// shows what the service really uses.
void SettingsScreen::chooseWakePhrase(const QString& phrase)
{
    closeLayerOf(this);
    if (services_.wakeWords) {
        try {
            services_.wakeWords->setPhrase(phrase);
        } catch (const std::exception& e) {
            logHandled(lcSettings, kScreenTag + QStringLiteral(" wake phrase not stored"), e);
        }
        // Stopped in any case, then resumed only if voice activation is on, so that choosing a
        // phrase does not turn it on. This also happens when storing the phrase failed.
        services_.wakeWords->stop();
        if (voiceActivation_)
            services_.wakeWords->resume();
    }
    render();
}

QCoro::Task<> SettingsScreen::confirmLogout()
{
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t)
        co_return;
    QPointer<SettingsScreen> self(this);
    ConfirmationDialog::Spec spec{t->logoutConfirm(), t->logoutDesc(), t->logout(), t->cancel(), true};
    const bool yes = co_await ConfirmationDialog::ask(this, std::move(spec));
    // The page is tested first because services_ belongs to it and may be read only while it
    // exists.
    if (self && yes && services_.logout)
        services_.logout();
}

QCoro::Task<> SettingsScreen::showDeleteAccountDialog()
{
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t)
        co_return;
    QPointer<SettingsScreen> self(this);
    // The account goes without asking for the password again.
    ConfirmationDialog::Spec spec{t->deleteAccountConfirm(), t->deleteAccountDesc(), t->delete_(), t->cancel(), true};
    const bool yes = co_await ConfirmationDialog::ask(this, std::move(spec));
    // A closed page, a refusal or a missing deletion function ends this without a message.
    if (!self || !yes || !services_.deleteAccount)
        co_return;
    try {
        co_await services_.deleteAccount();
    } catch (const std::exception& e) {
        logHandled(lcSettings, kScreenTag + QStringLiteral(" account deletion failed"), e);
        // The page stays open and the user stays signed in, with a bar to say that the deletion
        // did not succeed.
        if (self)
            TransientBar::show(self, QStringLiteral("Error"), &AppColorsExtension::error, services_.clock);
        co_return;
    }
    // Reached only when the deletion did not throw, so a failed one does not sign the user out.
    if (self && services_.logout)
        services_.logout();
}

// Only moves the window to the login route; the signing out itself is done by the logout function
// in services_.
void SettingsScreen::accountLoggedOut()
{
    if (Navigator* navigator = Navigator::of(this))
        navigator->go(QString::fromLatin1(routes::kLogin));
}

}  // namespace zorva
