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
class PageHeader;
class SmallSpinner;
class TextBlock;
class ToggleSwitch;
class TrustedDeviceRow;
class TrustedDevicesBloc;

// "Devices": the devices the account trusts, and the account setting that makes a sign-in on an
// unfamiliar device wait for approval. The screen shows its holder (TrustedDevicesBloc), which it
// keeps for as long as it lives: the switch is disabled while its position is saved; revoking asks
// first, then the holder revokes and reloads. An error stays below the switch until the next load.
// Results that arrive after the screen has gone are dropped with the holder.
class TrustedDevicesScreen : public QWidget {
    Q_OBJECT
public:
    struct Hooks {
        // Asks `text` with a cancel and a confirm button; any other way of closing answers no.
        std::function<QCoro::Task<bool>(QWidget* screen, QString text, QString cancelLabel, QString confirmLabel)>
            confirm;
    };

    TrustedDevicesScreen(std::shared_ptr<TrustedDevicesBloc> bloc, Hooks hooks, QWidget* parent = nullptr);
    ~TrustedDevicesScreen() override;

    bool isLoading() const;
    bool isSaving() const;
    bool approvalShown() const;
    std::optional<QString> errorText() const;
    ToggleSwitch* approvalSwitch() const { return switch_; }
    QList<TrustedDeviceRow*> rows() const;
    bool showsEmptyText() const;

    void load();
    QCoro::Task<> revoke(QJsonObject record);

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void retranslate();
    void render();
    void rebuildRows();

    std::shared_ptr<TrustedDevicesBloc> bloc_;
    Hooks hooks_;
    bool loadRequested_ = false;
    // The records the rows were built from.
    QJsonArray devices_;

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
