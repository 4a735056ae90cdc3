#pragma once

#include <QElapsedTimer>
#include <QWidget>

class QTimer;

namespace zorva {

// The analyst's answer while it still streams in: a left-aligned card-coloured bubble (at most
// 75 % of its width) with the text and a thin cursor bar that fades out and in every 1.2 s. The
// blink runs only while the bubble is shown. The message list paints the same bubble in its
// streaming row with `paintBubble`.
class AnalystStreamingBubble : public QWidget {
    Q_OBJECT
public:
    static constexpr int kBlinkHalfMs = 600;

    explicit AnalystStreamingBubble(QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return text_; }
    bool isBlinking() const;
    // The cursor's opacity at `elapsedMs` after the blink started: 1 -> 0 -> 1 over 1.2 s.
    static qreal blinkAt(qint64 elapsedMs);
    // The cursor bar in widget coordinates, as last painted (tests).
    QRectF cursorRect() const { return cursor_; }

    // Lays `text` out in at most `maxWidth` and paints it at `origin` with the cursor at `blink`;
    // answers the bubble's size (and, when asked, where the cursor went).
    static QSize paintBubble(QPainter* p, const QPointF& origin, const QString& text, int maxWidth, qreal blink,
                             const QWidget* themed, QRectF* cursor = nullptr);

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QString text_;
    QTimer* timer_;
    QElapsedTimer blinkClock_;
    QRectF cursor_;
};

}  // namespace zorva
