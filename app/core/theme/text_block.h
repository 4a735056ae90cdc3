#pragma once

#include "app/core/theme/app_theme.h"
#include "app/core/theme/theme_controller.h"

#include <memory>
#include <optional>
#include <vector>

#include <QHash>
#include <QTextLayout>
#include <QWidget>

namespace zorva {

// Plain text wrapped to the width it is given, in one text style with its line height (which a
// QLabel cannot do). The text is never interpreted as markup.
class TextBlock : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText)
public:
    TextBlock(const QString& text, const TextStyle& style, Qt::Alignment alignment = Qt::AlignLeft,
              QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return text_; }
    void setStyle(const TextStyle& style);
    const TextStyle& style() const { return style_; }
    // Draws the text in `color` instead of the style's colour; a palette colour follows theme
    // switches.
    void setColor(const ThemedColor& color);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Lays the text out at `width`; returns the height and, when `painter` is given, draws it.
    // The lines of the last width drawn and the heights of the widths asked about are kept until
    // the text, style or direction changes: a layout pass asks for the height several times and
    // a page shown again draws the same lines.
    qreal layout(qreal width, QPainter* painter) const;
    void forgetLayout();
    struct Drawn {
        qreal width = -1;
        qreal height = 0;
        std::vector<std::unique_ptr<QTextLayout>> paragraphs;
    };
    mutable Drawn drawn_;
    mutable QHash<qreal, qreal> heights_;
    QString text_;
    TextStyle style_;
    Qt::Alignment alignment_;
    std::optional<ThemedColor> color_;
};

}  // namespace zorva
