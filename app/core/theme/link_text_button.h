#pragma once

#include "app/core/theme/hover_button.h"
#include "app/core/theme/theme_controller.h"

namespace zorva {

// A flat text button: the text in one colour and size; underlined under the mouse, faded while
// disabled.
class LinkTextButton : public HoverButton {
    Q_OBJECT
public:
    LinkTextButton(const ThemedColor& color, qreal pixelSize, int weight = 500, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QFont textFont() const;
    ThemedColor color_;
    qreal pixelSize_;
    int weight_;
};

}  // namespace zorva
