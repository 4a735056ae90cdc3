#pragma once

#include "app/core/theme/theme_controller.h"

#include <QAbstractButton>
#include <QWidget>

namespace zorva {

class ShownAnimation;

// A small turning arc in the primary colour that turns only while spinning and shown.
class SmallSpinner : public QWidget {
    Q_OBJECT
public:
    explicit SmallSpinner(int size, QWidget* parent = nullptr);
    void setSpinning(bool spinning);
    bool isSpinning() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ShownAnimation* turn_;
};

// A rounded panel in the card colour with a faint border, holding a few lines.
class DetailPanel : public QWidget {
    Q_OBJECT
public:
    explicit DetailPanel(QWidget* parent = nullptr) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A full-width action button with a leading glyph: filled with a colour (white label), or
// outlined (label and border in the text colour). Dimmed and inert while disabled.
class ActionButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Look { Filled, Outlined };
    ActionButton(Look look, char32_t glyph, const ThemedColor& color, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    Look look_;
    char32_t glyph_;
    ThemedColor color_;
    bool hovered_ = false;
};

}  // namespace zorva
