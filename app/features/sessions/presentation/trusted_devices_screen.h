#pragma once

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QScrollArea;
class QStackedLayout;
class QVBoxLayout;

namespace zorva {

class HoverIconButton;
class AuthRemoteDataSource;
class PageHeader;
class ProfileRemoteDataSource;
class SmallSpinner;
class TextBlock;
class ToggleSwitch;
class TrustedDeviceRow;

// "Devices": the devices the account trusts, and the account setting that makes a sign-in on an
// unfamiliar device wait for approval. The screen keeps its own state: it loads the device list
// and then the profile, one after the other; the switch shows its new position at once, is
// disabled while it is saved and goes back when saving fails; revoking asks first, then reloads
// both. An error stays below the switch until the next load. Results that arrive after the screen
// has gone are dropped.
class TrustedDevicesScreen : public QWidget {
    Q_OBJECT
public:
    struct Hooks {
        // Leaves the screen; without it there is no back button.
        std::function<void()> back;
        // Asks `text` with a cancel and a confirm button; any other way of closing answers no.
        std::function<QCoro::Task<bool>(QWidget* screen, QString text, QString cancelLabel, QString confirmLabel)>
            confirm;
    };

    TrustedDevicesScreen(std::shared_ptr<AuthRemoteDataSource> auth, std::shared_ptr<ProfileRemoteDataSource> profile,
                         Hooks hooks, QWidget* parent = nullptr);
    ~TrustedDevicesScreen() override;

    bool isLoading() const { return loading_; }
    bool isSaving() const { return saving_; }
    bool approvalShown() const { return approval_; }
    std::optional<QString> errorText() const { return error_; }
    ToggleSwitch* approvalSwitch() const { return switch_; }
    QList<TrustedDeviceRow*> rows() const;
    bool showsEmptyText() const;

    QCoro::Task<> load();
    QCoro::Task<> setApproval(bool value);
    QCoro::Task<> revoke(QJsonObject record);

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void retranslate();
    void render();
    void rebuildRows();

    std::shared_ptr<AuthRemoteDataSource> auth_;
    std::shared_ptr<ProfileRemoteDataSource> profile_;
    Hooks hooks_;
    bool loadRequested_ = false;

    bool loading_ = true;
    bool approval_ = false;
    bool saving_ = false;
    QJsonArray devices_;
    std::optional<QString> error_;

    PageHeader* header_;
    HoverIconButton* refresh_;
    QStackedLayout* pages_;
    SmallSpinner* spinner_;
    QWidget* listPage_;
    TextBlock* toggleTitle_;
    TextBlock* toggleHint_;
    ToggleSwitch* switch_;
    TextBlock* errorLabel_;
    TextBlock* emptyText_;
    QVBoxLayout* rowsColumn_;
};

}  // namespace zorva
