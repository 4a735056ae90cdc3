/*
 * Builds and paints the on-screen keypad. Each key is a HoverButton that paints itself, and its
 * click is passed to the matching function in Actions; the keypad keeps no digits. Object names
 * set while building are what key() later searches for, so the two have to stay in step.
 */
#include "app/features/auth/presentation/pin/pin_keyboard.h"

#include "app/core/theme/app_fonts.h"
#include "app/core/theme/theme_controller.h"
#include "app/features/auth/presentation/pin/pin_metrics.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace zorva {

using namespace pin_metrics;

namespace {
constexpr char32_t kBackspaceGlyph = 0xE14A;    // backspace
constexpr char32_t kFingerprintGlyph = 0xE90D;  // fingerprint
}  // namespace

// A key has either a text or a glyph: digit keys pass glyph 0, and painting takes that 0 as the
// mark of a digit.
PinKey::PinKey(const QString& digit, char32_t glyph, QWidget* parent) : HoverButton(parent), glyph_(glyph)
{
    setText(digit);
    setCursor(Qt::PointingHandCursor);
    // Digits come from the pointer only; a focused key would take Space and Enter.
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(kKeySize, kKeySize);
}

PinKey* PinKey::digit(const QString& digit, QWidget* parent)
{
    auto* key = new PinKey(digit, 0, parent);
    key->setObjectName(QStringLiteral("pinKey") + digit);
    key->setAccessibleName(digit);
    return key;
}

PinKey* PinKey::glyph(char32_t glyph, QWidget* parent) { return new PinKey({}, glyph, parent); }

QSize PinKey::sizeHint() const { return {kKeySize, kKeySize}; }

void PinKey::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto& c = AppColors::of(this);
    const QRectF circle = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const bool isDigit = glyph_ == 0;
    p.setPen(Qt::NoPen);
    if (isDigit) {
        p.setBrush(c.card);
        p.drawEllipse(circle);
        p.setPen(QPen(withOpacity(c.border, 0.6), 1));
        p.setBrush(Qt::NoBrush);
        // The fill spans 0.5 to 71.5. The outline's path runs from 1 to 71, so its 1 px pen ends
        // exactly at the edge of the fill.
        p.drawEllipse(circle.adjusted(0.5, 0.5, -0.5, -0.5));
        p.setPen(Qt::NoPen);
    }
    // Painted over the fill but under the label, so the label keeps its full colour. A pressed key
    // is usually hovered too, and the pressed tint wins.
    if (isDown() || isHovered()) {
        p.setBrush(withOpacity(c.primary, isDown() ? 0.22 : 0.10));
        p.drawEllipse(circle);
    }
    if (isDigit) {
        p.setPen(c.textPrimary);
        p.setFont(AppFonts::inter(kDigitPixelSize, 500));
        p.drawText(rect(), Qt::AlignCenter, text());
    } else {
        paintIcon(p, rect(), glyph_, kKeyIconSize, c.textSecondary);
    }
}

PinKeyboard::PinKeyboard(Actions actions, QWidget* parent) : QWidget(parent), actions_(std::move(actions))
{
    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(kRowSpacing);

    // Equal space before, between and after the keys of a row.
    const auto addRow = [rows](const QList<QWidget*>& keys) {
        auto* row = new QHBoxLayout;
        row->setSpacing(0);
        // In a width of 320 the three keys take 216, and the four stretches share the other 104,
        // 26 each.
        row->addStretch(1);
        for (QWidget* key : keys) {
            row->addWidget(key);
            row->addStretch(1);
        }
        rows->addLayout(row);
    };
    const auto digitKey = [this](int digit) {
        const QString text = QString::number(digit);
        PinKey* key = PinKey::digit(text, this);
        connect(key, &QAbstractButton::clicked, this, [this, text] {
            if (actions_.onDigit)
                actions_.onDigit(text);
        });
        return key;
    };

    // Each value starts a row: 4 gives 4, 5 and 6.
    for (int first : {1, 4, 7})
        addRow({digitKey(first), digitKey(first + 1), digitKey(first + 2)});

    QWidget* corner = nullptr;
    // Decided once, at construction, which is why the click handler can call the action without
    // testing it. Adding or removing the action later takes a new keypad.
    if (actions_.onBiometric) {
        PinKey* fingerprint = PinKey::glyph(kFingerprintGlyph, this);
        fingerprint->setObjectName(QStringLiteral("pinKeyBiometric"));
        connect(fingerprint, &QAbstractButton::clicked, this, [this] { actions_.onBiometric(); });
        corner = fingerprint;
    } else {
        // The empty place is as large as a key, so 0 stays in the middle column and backspace in
        // the right one.
        corner = new QWidget(this);
        corner->setFixedSize(kKeySize, kKeySize);
    }
    PinKey* backspace = PinKey::glyph(kBackspaceGlyph, this);
    backspace->setObjectName(QStringLiteral("pinKeyDelete"));
    backspace->setAccessibleName(QStringLiteral("Backspace"));
    connect(backspace, &QAbstractButton::clicked, this, [this] {
        if (actions_.onDelete)
            actions_.onDelete();
    });
    addRow({corner, digitKey(0), backspace});
}

PinKey* PinKeyboard::key(const QString& label) const
{
    if (label == QLatin1String("delete"))
        return findChild<PinKey*>(QStringLiteral("pinKeyDelete"));
    if (label == QLatin1String("biometric"))
        return findChild<PinKey*>(QStringLiteral("pinKeyBiometric"));
    // Digits are found by prefix, so "7" looks for "pinKey7". A label that matches no key gives
    // null, as does "biometric" on a keypad built without that action.
    return findChild<PinKey*>(QStringLiteral("pinKey") + label);
}

}  // namespace zorva
