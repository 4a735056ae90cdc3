#pragma once

#include "app/core/utils/async.h"

#include <QPointer>
#include <QVariant>
#include <QWidget>

class QVariantAnimation;

namespace zorva {

// The common ground of the window's modal layers (bottom sheets, confirmation dialogs): a dim
// scrim over the whole window of the anchor, a panel that the subclass places, a short enter and
// leave animation, Escape and a click on the scrim to close when the layer is dismissible.
//
// A layer closes once: close(result) emits closed(result) at once, animates out and deletes the
// layer. Layers stack: the newest is on top and gets the keys. The panel belongs to the layer, and
// so does any content widget handed to it. UI thread only.
class ModalOverlay : public QWidget {
    Q_OBJECT
public:
    static constexpr int kAnimationMs = 200;

    ~ModalOverlay() override;

    // Closes with `result` (an invalid QVariant for "dismissed without a result"). Idempotent.
    void close(const QVariant& result = {});
    bool isClosing() const { return closing_; }
    bool isDismissible() const { return dismissible_; }

    // Waits until the layer closes and gives its result. Usable while the layer exists.
    QCoro::Task<QVariant> result();

    // The layer that holds `widget` (the widget or one of its ancestors), or null.
    static ModalOverlay* containing(const QWidget* widget);
    // The topmost open layer over the window of `anchor`, or null.
    static ModalOverlay* topmost(const QWidget* anchor);

signals:
    void closed(const QVariant& result);

protected:
    ModalOverlay(QWidget* anchor, bool dismissible);

    QWidget* panel() const { return panel_; }
    // Animation progress 0 (hidden) .. 1 (shown).
    qreal progress() const { return progress_; }
    // Places panel() for the current window size and progress.
    virtual void layoutPanel() = 0;
    // The dialog placement most overlays use in layoutPanel(): the panel at most the dialog width
    // (16 px clear of each side), as tall as its content but never taller than the window less the
    // sheets' top margin above and below, centred, rising 16 px as it appears.
    void placeCentredPanel();
    // Starts the enter animation; subclasses call it once their panel is filled.
    void open();

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* panel_;
    QVariantAnimation* animation_;
    qreal progress_ = 0;
    bool dismissible_;
    bool closing_ = false;
    QPointer<QWidget> previousFocus_;
    Completer<QVariant> done_;
};

}  // namespace zorva
