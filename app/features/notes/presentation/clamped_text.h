#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

class QPainter;

namespace zorva {

// Plain text wrapped at a width and cut after `maxLines` lines, the last one ending in an ellipsis
// when anything was cut.
struct ClampedText {
    // The lines as drawn, the last one already elided.
    static QStringList lines(const QString& text, const QFont& font, int width, int maxLines);
    // Draws them from the top left of `box`; answers the height used.
    static int draw(QPainter& painter, const QRect& box, const QString& text, const QFont& font, int maxLines,
                    Qt::LayoutDirection direction = Qt::LeftToRight);
    static int height(const QString& text, const QFont& font, int width, int maxLines);
};

// A widget showing ClampedText in one colour.
class ClampedTextView : public QWidget {
public:
    ClampedTextView(const QString& text, const QFont& font, int maxLines, QWidget* parent = nullptr);
    void setColor(const QColor& color);
    QString text() const { return text_; }
    QStringList shownLines() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    QFont font_;
    int maxLines_;
    QColor color_;
};

}  // namespace zorva
