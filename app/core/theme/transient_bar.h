#pragma once

#include "app/core/theme/theme_controller.h"

#include <QPointer>
#include <QWidget>

#include <chrono>
#include <memory>

class QVariantAnimation;

namespace zorva {

class Clock;
class ClockTimer;

// A short message that floats at the bottom of a window for a few seconds and goes by itself
// (the error colour for failures, the primary colour for confirmations). The window shows one at a
// time: a new bar replaces the one showing. The text is plain, never markup. It fades in and out
// and does not take the focus or the mouse.
class TransientBar : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kShownFor{4000};

    // Shows `text` over the window of `anchor`; answers the bar (owned by that window).
    static TransientBar* show(QWidget* anchor, const QString& text, const ThemedColor& background,
                              Clock* clock = nullptr);
    // The bar showing over the window of `anchor`, or null.
    static TransientBar* current(const QWidget* anchor);

    QString text() const { return text_; }
    QColor background() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TransientBar(QWidget* window, const QString& text, const ThemedColor& background);
    void place();
    void dismiss();

    QString text_;
    ThemedColor background_;
    qreal opacity_ = 0;
    QVariantAnimation* fade_;
    std::unique_ptr<ClockTimer> timer_;
    bool leaving_ = false;
};

}  // namespace zorva
