#pragma once

#include <QProxyStyle>
#include <QStyleOption>

namespace zorva {

// The application's widget style: Fusion with the application palette, plus the shapes the theme
// gives standard controls (rounded, filled push buttons and text fields, slim scroll bars).
// Colours are read from the theme in force for each widget on every paint, so a theme switch
// needs nothing more than a repaint.
//
// Push buttons are filled with the primary colour; the dynamic property "buttonVariant" set to
// "outlined" or "text" picks the other two looks. A text field whose dynamic property "hasError"
// is true shows the error border.
class AppStyle : public QProxyStyle {
    Q_OBJECT
public:
    AppStyle();

    void polish(QWidget* widget) override;

    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override;
    QRect subElementRect(SubElement element, const QStyleOption* option, const QWidget* widget) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                         const QWidget* widget) const override;
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;

private:
    // A push button's icon and text in a right-to-left layout: the icon at the right of the pair.
    void drawRightToLeftButtonLabel(const QStyleOptionButton& button, QPainter* painter) const;
};

}  // namespace zorva
