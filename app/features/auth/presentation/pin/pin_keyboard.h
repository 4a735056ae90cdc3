#pragma once

#include "app/core/theme/hover_button.h"

#include <QWidget>

#include <functional>

namespace zorva {

// One round key of the PIN keypad: a digit on the card colour, or a glyph (backspace, fingerprint)
// on a transparent circle. Hovered and pressed keys take a primary tint.
class PinKey : public HoverButton {
    Q_OBJECT
public:
    static PinKey* digit(const QString& digit, QWidget* parent = nullptr);
    static PinKey* glyph(char32_t glyph, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PinKey(const QString& digit, char32_t glyph, QWidget* parent);
    char32_t glyph_;
};

// The on-screen keypad of the PIN screens: 1-9 in three rows, then the fingerprint key (only with a
// biometric action, else an empty place), 0 and backspace. Each row spreads its three keys evenly
// over the width. The keypad never takes digits from the physical keyboard.
class PinKeyboard : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void(const QString& digit)> onDigit;
        std::function<void()> onDelete;
        std::function<void()> onBiometric;  // empty: no fingerprint key
    };

    explicit PinKeyboard(Actions actions, QWidget* parent = nullptr);

    // The key of `label`: "0".."9", "delete" or "biometric"; null when absent.
    PinKey* key(const QString& label) const;

private:
    Actions actions_;
};

}  // namespace zorva
