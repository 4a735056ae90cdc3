#pragma once

#include "app/core/theme/theme_controller.h"

#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QVariantAnimation;

namespace zorva {

class Clock;
class ClockTimer;

// A short message that floats at the bottom of a window for a few seconds and goes by itself
// (the error colour for failures, the primary colour for confirmations). The window shows one at a
// time: a new bar replaces the one showing. The text is plain, never markup. It fades in and out
// and never takes the focus; it takes the mouse only when it offers an action (a short label on
// its right, "Undo", "Retry"), whose click runs the action once and closes the bar.
//
//     TransientBar::show(this, t->messageDeleted(), &AppColorsExtension::primary,
//                        {.duration = std::chrono::seconds(6), .action = TransientBar::Action{t->undo(), [=] {...}}});
class TransientBar : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kShownFor{4000};

    struct Action {
        QString label;
        std::function<void()> onTriggered;
    };
    struct Options {
        std::chrono::milliseconds duration = kShownFor;
        std::optional<Action> action;
        // The clock of the timer that hides the bar; the anchor's tree's (clock_scope) when null.
        Clock* clock = nullptr;
    };

    // Shows `text` over the window of `anchor`; answers the bar (owned by that window).
    static TransientBar* show(QWidget* anchor, const QString& text, const ThemedColor& background,
                              Clock* clock = nullptr);
    static TransientBar* show(QWidget* anchor, const QString& text, const ThemedColor& background,
                              const Options& options);
    // The bar showing over the window of `anchor`, or null.
    static TransientBar* current(const QWidget* anchor);

    QString text() const { return text_; }
    QColor background() const;
    std::chrono::milliseconds duration() const { return duration_; }
    // The action's label; empty without one.
    QString actionLabel() const { return action_ ? action_->label : QString(); }
    // Runs the action (once) and closes the bar; nothing without an action.
    void triggerAction();
    // Out of line: the hide timer's type is complete only in the source.
    ~TransientBar() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TransientBar(QWidget* window, const QString& text, const ThemedColor& background, const Options& options);
    void place();
    // The lowest bottom edge at or above `box`'s at which the bar covers no shown button of `window`.
    static int bottomClearOfButtons(const QWidget* window, const QRect& box);
    void dismiss();

    QString text_;
    ThemedColor background_;
    std::chrono::milliseconds duration_;
    std::optional<Action> action_;
    QRectF actionBox_;
    qreal opacity_ = 0;
    QVariantAnimation* fade_;
    std::unique_ptr<ClockTimer> timer_;
    bool leaving_ = false;
};

}  // namespace zorva
