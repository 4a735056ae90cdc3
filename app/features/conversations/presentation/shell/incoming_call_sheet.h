#pragma once

#include "app/core/theme/hover_button.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

class QLabel;
class QVariantAnimation;

namespace zorva {

class GlyphIcon;

// One round call button with its label under it: Decline (error colour, hang-up) or Accept (green).
class CallAnswerButton : public HoverButton {
    Q_OBJECT
public:
    static constexpr int kDiameter = 64;

    CallAnswerButton(char32_t glyph, bool accept, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    char32_t glyph_;
    bool accept_;
};

// The incoming-call sheet: it rises from the bottom edge of the window over a dimmed backdrop,
// with its top corners rounded, and stays until one of its two buttons is pressed or its owner
// closes it; a click outside it or a drag does not dismiss it. The caller's name is plain text.
class IncomingCallSheet : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCornerRadius = 20;
    static constexpr int kMaxWidth = 560;

    // Opens over the window of `anchor` (owned by that window).
    static IncomingCallSheet* open(QWidget* anchor, const QString& callerName);

    QString callerName() const { return callerName_; }
    // Closes at once (emits closed once).
    void dismiss();

    QAbstractButton* declineButton() const { return decline_; }
    QAbstractButton* acceptButton() const { return accept_; }
    QWidget* card() const { return card_; }

signals:
    void declined();
    void accepted();
    // However it closed; emitted once.
    void closed();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    IncomingCallSheet(QWidget* window, const QString& callerName);
    void retranslate();
    void place();

    QString callerName_;
    QWidget* card_;
    GlyphIcon* icon_;
    QLabel* heading_;
    QLabel* name_;
    CallAnswerButton* decline_;
    CallAnswerButton* accept_;
    QLabel* declineLabel_;
    QLabel* acceptLabel_;
    QVariantAnimation* rise_;
    qreal shown_ = 0;  // 0: below the window, 1: fully up
    bool closed_ = false;
};

}  // namespace zorva
