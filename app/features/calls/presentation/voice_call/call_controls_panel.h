#pragma once

#include "app/features/calls/presentation/voice_call/voice_call_state.h"

#include <QWidget>

#include <functional>

class QLabel;
class QScrollArea;
class QTimer;
class QVariantAnimation;

namespace zorva {

class AppLocalizations;
class CallControlButton;

// What the controls show, besides the call's state.
struct CallControlsContext {
    QString localIdentity;
    int lineCount = 1;
};

// The controls' actions, each a routine of the call screen.
struct CallControlActions {
    std::function<void()> record, translation, output, flip, mute, assistant, camera, endCall, endCallSheet;
};

// The compact row of controls: Record, Translation, Audio output, Flip (camera on), Mute,
// Assistant, Camera, End call. The landscape panel and the full-screen share show it.
class CallControlsRow : public QWidget {
    Q_OBJECT
public:
    explicit CallControlsRow(CallControlActions actions, QWidget* parent = nullptr);
    void setState(const VoiceCallState& state, const CallControlsContext& context, const AppLocalizations& t);
    CallControlButton* button(const QString& name) const;

private:
    CallControlActions actions_;
    std::vector<CallControlButton*> buttons_;
};

// The bottom controls panel of the call screen: a grab handle; in portrait the labelled
// secondary row, the assistant's chip, the primary row and End call; in landscape the chip and
// the compact row. Hidden, it is an empty strip. A touch anywhere on it reports `touched`; a quick
// downward fling (on the handle or the panel) reports `flungDown`. Its height changes animate.
class CallControlsPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int kLongPressMs = 500;

    explicit CallControlsPanel(CallControlActions actions, QWidget* parent = nullptr);
    void setState(const VoiceCallState& state, const CallControlsContext& context, bool landscape, bool hidden,
                  const AppLocalizations& t);
    CallControlButton* button(const QString& name) const;
    bool isCollapsed() const { return hidden_; }
    QSize sizeHint() const override;

signals:
    void touched();
    void handleTapped();
    void flungDown();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void watch(QWidget* widget);
    void animateHeight();

    CallControlActions actions_;
    bool hidden_ = false;
    bool landscape_ = false;
    bool endSheetOffered_ = false;
    QWidget* content_;
    QWidget* handle_;
    QScrollArea* secondaryScroll_;
    QWidget* secondary_;
    QWidget* chip_;
    QLabel* chipText_;
    QWidget* primary_;
    CallControlButton* endCall_;
    CallControlsRow* compact_;
    std::vector<CallControlButton*> buttons_;
    QTimer* longPress_;
    bool longPressed_ = false;
    QVariantAnimation* heightAnimation_;
    int shownHeight_ = -1;
    QPointF pressAt_;
    qint64 pressMs_ = 0;
    bool pressOnHandle_ = false;
};

// The look and content of every control, shared by the panel and the compact row.
namespace call_controls {
struct Look {
    char32_t icon;
    QString label;
    QColor color;
    std::optional<QColor> iconColor;
    bool enabled = true;
};
Look record(const QWidget* w, const VoiceCallState& s, const CallControlsContext& c, const AppLocalizations& t);
Look translation(const QWidget* w, const VoiceCallState& s, const AppLocalizations& t);
Look output(const QWidget* w, const VoiceCallState& s, const AppLocalizations& t);
Look flip(const QWidget* w, const AppLocalizations& t);
Look mute(const QWidget* w, const VoiceCallState& s, const AppLocalizations& t);
Look assistant(const QWidget* w, const VoiceCallState& s, const AppLocalizations& t);
Look camera(const QWidget* w, const VoiceCallState& s, const AppLocalizations& t);
Look endCall(const QWidget* w, const AppLocalizations& t);
}  // namespace call_controls

}  // namespace zorva
