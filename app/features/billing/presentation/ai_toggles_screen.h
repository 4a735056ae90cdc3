#pragma once

#include <QList>
#include <QMap>
#include <QWidget>

#include <memory>

class QStackedLayout;

namespace zorva {

class BillingAppBar;
class ClockTimer;
class UnderlinedLink;
class ProgressSpinner;
class TextBlock;
class TogglesBloc;
class ToggleSwitch;

// "AI features": one switch per AI feature, in the feature order. A change shows at once and is sent
// to the server through the screen's own state holder (made with the screen, loading at once, closed
// with it); a refusal puts the switch back and shows an error bar, each new error replacing the bar
// that shows. For each feature the last entry of the list counts; a feature the list does not name
// shows on.
class AiTogglesScreen : public QWidget {
    Q_OBJECT
public:
    explicit AiTogglesScreen(std::shared_ptr<TogglesBloc> bloc, QWidget* parent = nullptr);
    ~AiTogglesScreen() override;

    bool isLoading() const;
    // The switch of `featureKey`, one of the six of the feature order.
    ToggleSwitch* switchOf(const QString& featureKey) const { return switches_.value(featureKey); }
    UnderlinedLink* configureAiTwin() const { return configureAiTwin_; }
    TogglesBloc* bloc() const { return bloc_.get(); }

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void retranslate();
    void render();

    std::shared_ptr<TogglesBloc> bloc_;
    BillingAppBar* bar_;
    QStackedLayout* pages_;
    ProgressSpinner* spinner_;
    QMap<QString, ToggleSwitch*> switches_;
    QMap<QString, TextBlock*> titles_;
    TextBlock* webSearchSubtitle_ = nullptr;
    UnderlinedLink* configureAiTwin_ = nullptr;
};

}  // namespace zorva
