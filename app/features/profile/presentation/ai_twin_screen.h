#pragma once

#include "app/features/profile/domain/profile_bloc.h"

#include <QCoroTask>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPlainTextEdit;
class QSlider;

namespace zorva {

class Clock;
class GlassCard;
class HoverIconButton;
class LoadingButton;
class TextBlock;
class ToggleSwitch;

// The AI twin's settings: whether it takes the calls the user misses, after how many seconds, and
// how it introduces itself. The values are fields of the profile, written with a profile update;
// the switch is mirrored into the billing toggle "ai_twin", whose value the screen prefers when it
// differs from the profile. Saving is possible only once the values came from a loaded profile, so
// a save never writes defaults over stored settings.
class AiTwinScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxPromptLength = 2000;
    static constexpr int kMinTimeout = 15;
    static constexpr int kMaxTimeout = 60;
    static constexpr int kTimeoutStep = 5;
    static constexpr const char* kToggleKey = "ai_twin";

    struct Services {
        std::shared_ptr<ProfileBloc> bloc;
        Clock* clock = nullptr;
        // The enabled flag of the billing toggle "ai_twin"; none when the list has no such toggle.
        // Throws on failure.
        std::function<QCoro::Task<std::optional<bool>>()> readToggle;
        // Sets the billing toggle "ai_twin"; throws on failure.
        std::function<QCoro::Task<>(bool enabled)> writeToggle;
    };

    explicit AiTwinScreen(Services services, QWidget* parent = nullptr);
    ~AiTwinScreen() override;

    bool isTwinEnabled() const { return enabled_; }
    int timeoutSeconds() const { return timeout_; }
    QString prompt() const;
    bool isDirty() const { return dirty_; }
    bool isSaving() const { return saving_; }
    bool isInitialised() const { return initialised_; }
    bool canSave() const;
    // The name the hint and the voice card use.
    QString displayName() const;

    void setTwinEnabled(bool enabled);
    void setTimeoutFromSlider(int value);
    void save();

    ToggleSwitch* twinSwitch() const { return switch_; }
    GlassCard* timeoutCard() const { return timeoutCard_; }
    QSlider* timeoutSlider() const { return slider_; }
    QPlainTextEdit* promptInput() const { return promptInput_; }
    LoadingButton* saveButton() const { return saveButton_; }
    QString timeoutBadgeText() const;
    QString voiceCardText() const;

protected:
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void onProfileState();
    void initFromUser(const UserEntity& user);
    QCoro::Task<> fetchToggleOverride();
    QCoro::Task<> writeToggle(bool enabled);
    void markDirty();
    void render();
    void retranslate();
    void onPromptChanged();

    Services services_;
    bool enabled_ = false;
    int timeout_ = 30;
    bool initialised_ = false;
    bool toggleChecked_ = false;
    bool dirty_ = false;
    bool saving_ = false;
    bool updating_ = false;

    HoverIconButton* back_;
    TextBlock* pageTitle_;
    TextBlock* heroTitle_;
    TextBlock* heroSubtitle_;
    TextBlock* switchTitle_;
    TextBlock* switchSubtitle_;
    ToggleSwitch* switch_;
    GlassCard* timeoutCard_;
    TextBlock* timeoutTitle_;
    QLabel* timeoutBadge_;
    QSlider* slider_;
    TextBlock* promptTitle_;
    TextBlock* promptSubtitle_;
    QPlainTextEdit* promptInput_;
    QLabel* promptCounter_;
    TextBlock* voiceText_;
    LoadingButton* saveButton_;
};

}  // namespace zorva
