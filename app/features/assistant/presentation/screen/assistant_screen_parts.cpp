/*
 * Paints the assistant's call controls, its animated marks and the question dialog that confirms
 * or cancels an action. The animated widgets derive their frames from the time or pulse handed to
 * their setters, which ask for a repaint. The orb reduces each frame to a small discrete look,
 * skips repaints when that look is unchanged, and copies cached pixmaps instead of redrawing
 * gradients. Orb and idle mark share one painting function. The dialog ignores typing until a
 * short quiet delay has passed, then closes with true or false; its colours and avatar are rebuilt
 * when the palette changes or the picture arrives.
 */
#include "app/features/assistant/presentation/screen/assistant_screen_parts.h"

#include "app/core/files/image_cache.h"
#include "app/core/theme/app_colors.h"
#include "app/core/theme/app_fonts.h"
#include "app/core/theme/app_icon.h"
#include "app/core/theme/clock_scope.h"
#include "app/core/theme/rainbow_color.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/utils/clock.h"
#include "app/core/widgets/dialog_card.h"
#include "app/core/widgets/sheet_metrics.h"
#include "app/features/assistant/presentation/assistant_metrics.h"

#include <QConicalGradient>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QRadialGradient>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zorva {

namespace m = assistant_metrics;

namespace {

// These three colours are shared by the connecting ring, the orb's waves and the mark, so changing
// one shifts all of them together.
const QColor kCyan{0x22, 0xD3, 0xEE};
const QColor kPurple{0x8B, 0x5C, 0xF6};
const QColor kAmber{0xF5, 0x9E, 0x0B};
// Used both in the size hint and as the height of the label's text box, so the reserved and the
// painted space stay equal.
constexpr int kLabelHeight = 16;

}  // namespace

// ---- call button ----

AssistantCallButton::AssistantCallButton(char32_t glyph, QWidget* parent) : QAbstractButton(parent), glyph_(glyph)
{
    setCursor(Qt::PointingHandCursor);
    // Tab can reach the button, but a mouse click does not move keyboard focus to it.
    setFocusPolicy(Qt::TabFocus);
}

void AssistantCallButton::setLook(char32_t glyph, const QString& label, const QColor& background,
                                  const QColor& iconColor)
{
    glyph_ = glyph;
    label_ = label;
    background_ = background;
    iconColor_ = iconColor;
    // The label is painted by hand and not set as the button's text, so assistive technology needs
    // the name set explicitly.
    setAccessibleName(label);
    // The label's width feeds sizeHint, so the layout has to ask for the size again before the
    // repaint.
    updateGeometry();
    update();
}

QSize AssistantCallButton::sizeHint() const
{
    QFont font = AppFonts::inter(m::kCallButtonLabelPt);
    const int labelWidth = QFontMetrics(font).horizontalAdvance(label_);
    // The wider of the two wins: the circle with 16 px to spare, or the label with 8. The height
    // is the circle, a 6 px gap and the label, the same offsets that paintEvent uses.
    return {std::max(m::kCallButton + 16, labelWidth + 8), m::kCallButton + 6 + kLabelHeight};
}

void AssistantCallButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppColorsExtension& colors = AppColors::of(this);
    const QRectF circle((width() - m::kCallButton) / 2.0, 0, m::kCallButton, m::kCallButton);
    // Only a nearly opaque colour other than the surface gets the glow and gradient. A
    // surface-coloured or translucent button takes the flat look with a soft shadow and an accent
    // outline.
    const bool filled = background_ != colors.surface && background_.alphaF() >= 0.9;
    if (filled) {
        // The glow, then a radial highlight from lighter to darker.
        for (int i = 3; i > 0; --i) {
            p.setPen(Qt::NoPen);
            // Rings go from large to small while their opacity rises: i = 3 reaches 6 px out at
            // 0.08, i = 2 reaches 4 px at 0.16, i = 1 reaches 2 px at 0.24. Overlap makes the glow
            // strongest next to the circle.
            p.setBrush(withOpacity(background_, 0.08 * (4 - i)));
            p.drawEllipse(circle.adjusted(-i * 2, -i * 2, i * 2, i * 2));
        }
        // The gradient's centre sits a fifth of the width up and left of the middle, so the light
        // seems to fall from the top left.
        QRadialGradient gradient(circle.center() - QPointF(circle.width() * 0.2, circle.height() * 0.2),
                                 circle.width() * 0.75);
        gradient.setColorAt(0, background_.lighter(118));
        gradient.setColorAt(1, background_.darker(130));
        p.setBrush(gradient);
        p.drawEllipse(circle);
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(Qt::black, 0.08));
        p.drawEllipse(circle.translated(0, 2));
        p.setBrush(background_);
        p.setPen(QPen(withOpacity(colors.accent, 0.35), 1));
        p.drawEllipse(circle);
    }
    if (underMouse() || isDown()) {
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(Qt::white, isDown() ? 0.18 : 0.08));
        p.drawEllipse(circle);
    }
    p.setPen(iconColor_);
    p.setFont(AppFonts::icons(m::kCallButtonIcon));
    // The glyph is a full code point; fromUcs4 turns one beyond 16 bits into the surrogate pair
    // that QString needs.
    p.drawText(circle, Qt::AlignCenter, QString::fromUcs4(&glyph_, 1));
    p.setPen(colors.textSecondary);
    p.setFont(AppFonts::inter(m::kCallButtonLabelPt));
    p.drawText(QRectF(0, m::kCallButton + 6, width(), kLabelHeight), Qt::AlignHCenter | Qt::AlignTop, label_);
}

// ---- connecting ring ----

AssistantConnectingRing::AssistantConnectingRing(QWidget* parent) : QWidget(parent)
{
    setFixedSize(m::kConnectingRing, m::kConnectingRing);
}

QSize AssistantConnectingRing::sizeHint() const { return {m::kConnectingRing, m::kConnectingRing}; }

void AssistantConnectingRing::setTime(double seconds)
{
    time_ = seconds;
    update();
}

void AssistantConnectingRing::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(width() / 2.0, height() / 2.0);
    p.translate(centre);
    // One turn takes 1 / 0.7, about 1.43 s: at 1 s the ring stands at 252 degrees. Taking the
    // fraction first keeps the angle below a full turn however long the call takes to connect.
    p.rotate(std::fmod(time_ * 0.7, 1.0) * 360.0);
    // The 4 px inset leaves room for the 4 px pen, half of which falls outside the radius.
    const double radius = width() / 2.0 - 4;
    const QRectF box(-radius, -radius, 2 * radius, 2 * radius);
    p.setPen(QPen(withOpacity(Qt::white, 0.06), 3));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(box);
    // Cyan at both ends makes the colours meet without a seam at angle 0, where the round cap
    // reaches past the start. The gradient runs counter-clockwise and the arc clockwise, so the
    // arc passes amber at 120 degrees and purple at 240, and ends on the way back to cyan.
    QConicalGradient sweep(QPointF(0, 0), 0);
    const QList<QColor> colors{kCyan, kPurple, kAmber, kCyan};
    for (int i = 0; i < colors.size(); ++i)
        sweep.setColorAt(double(i) / (colors.size() - 1), colors[i]);
    p.setPen(QPen(QBrush(sweep), 4, Qt::SolidLine, Qt::RoundCap));
    // From angle 0 through three quarters of a turn (clockwise on screen).
    p.drawArc(box, 0, -270 * 16);
}

// ---- orb ----

AssistantOrb::AssistantOrb(QWidget* parent) : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setFixedSize(paintedSize(), paintedSize());
}

// The 60 px on each side are room for the waves, whose largest radius is half this size.
int AssistantOrb::paintedSize() { return m::kOrb + 2 * 60; }

QSize AssistantOrb::sizeHint() const { return {paintedSize(), paintedSize()}; }

// Turns a moment into the few values that decide the picture, so that equal looks mean equal
// pixels. The step has two meanings: the index of a wave layer while speaking, the glow's opacity
// out of 255 otherwise. The pulse counts only while speaking.
AssistantOrb::Look AssistantOrb::lookAt(double seconds, bool speaking, double pulse)
{
    Look look;
    look.speaking = speaking;
    if (speaking) {
        // The rings' phase repeats every 1 / 0.9 s.
        const double phase = std::fmod(0.9 * seconds, 1.0);
        // fmod keeps the sign of its input, so a negative time gives a negative phase and is
        // shifted up by 1. Rounding can make that sum exactly 1.0, which would give step
        // kWaveSteps; the clamp holds it to the last valid index.
        look.step = std::clamp(int(std::floor((phase < 0 ? phase + 1 : phase) * kWaveSteps)), 0, kWaveSteps - 1);
        // Only half of the pulse's swing reaches the core: a pulse of 1.1 enlarges it by 5%. Whole
        // pixels limit how many mark layers get cached.
        look.side = int(std::lround(m::kOrbCore * (1 + (pulse - 1) / 2)));
    } else {
        // The opacity swings between 0.12 and 0.20, so the step stays within 31 to 51 and a whole
        // breath of about 5.2 s needs few distinct repaints.
        const double opacity = 0.12 + 0.08 * (0.5 + 0.5 * std::sin(1.2 * seconds));
        look.step = int(std::lround(opacity * 255));
        look.side = m::kOrbCore;
    }
    return look;
}

void AssistantOrb::setFrame(double seconds, bool speaking, double pulse)
{
    const Look look = lookAt(seconds, speaking, pulse);
    // A side of 0 stands for no look yet, so the first frame gets through even if it compares
    // equal.
    if (look == look_ && look_.side != 0)
        return;
    look_ = look;
    // Counts the repaints requested here, not the paint events, which Qt may merge or send for its
    // own reasons.
    ++repaintsAsked_;
    update();
}

void AssistantOrb::hideEvent(QHideEvent* event)
{
    // A page left (or a session ended) gives the layers' memory back; the next frames draw them.
    waves_.clear();
    glow_ = QPixmap();
    marks_.clear();
    QAbstractButton::hideEvent(event);
}

// Cached layers hold for one pixel ratio and one theme brightness; a change in either drops them
// all. This must run before the layer functions, which read layersRatio_ and layersDark_ when they
// draw.
void AssistantOrb::prepareLayers()
{
    const qreal ratio = devicePixelRatioF();
    const bool dark = AppColors::of(this).background.lightnessF() < 0.5;
    if (ratio == layersRatio_ && dark == layersDark_)
        return;
    layersRatio_ = ratio;
    layersDark_ = dark;
    waves_.clear();
    glow_ = QPixmap();
    marks_.clear();
}

namespace {

// The side is in logical pixels. The backing size is rounded up so a fractional ratio does not cut
// off the edge: 181 at 1.25 gives 227 pixels. A new pixmap's content is undefined, hence the fill.
QPixmap transparentLayer(int side, qreal ratio)
{
    QPixmap layer(int(std::ceil(side * ratio)), int(std::ceil(side * ratio)));
    layer.setDevicePixelRatio(ratio);
    layer.fill(Qt::transparent);
    return layer;
}

}  // namespace

// Draws the three rings of one step on first use and returns the cached pixmap afterwards. Since
// lookAt bounds the step, at most kWaveSteps of these exist at a time.
const QPixmap& AssistantOrb::waveLayer(int step)
{
    QPixmap& layer = waves_[step];
    if (!layer.isNull())
        return layer;
    const int w = paintedSize();
    layer = transparentLayer(w, layersRatio_);
    QPainter p(&layer);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(w / 2.0, w / 2.0);
    const QColor colors[3] = {kCyan, kPurple, kAmber};
    const double base = double(step) / kWaveSteps;
    p.setBrush(Qt::NoBrush);
    for (int i = 0; i < 3; ++i) {
        // The rings follow each other a third of a cycle apart. With a base of 0.5 the phases are
        // 0.5, 0.83 and 0.16, the last one wrapped round. Each ring grows from radius 60 to the
        // edge and fades from 0.45 to nothing, so its jump back to the start is not seen at the
        // outer end.
        const double phase = std::fmod(0.33 * i + base, 1.0);
        const double radius = 60 + phase * (w / 2.0 - 60);
        p.setPen(QPen(withOpacity(colors[i], (1 - phase) * 0.45), 2.5));
        p.drawEllipse(centre, radius, radius);
    }
    return layer;
}

const QPixmap& AssistantOrb::glowLayer()
{
    if (!glow_.isNull())
        return glow_;
    // At full strength: each frame copies it at its opacity.
    constexpr int kRadius = 90;
    glow_ = transparentLayer(2 * kRadius, layersRatio_);
    QPainter p(&glow_);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(kRadius, kRadius);
    QRadialGradient glow(centre, kRadius);
    glow.setColorAt(0, kCyan);
    glow.setColorAt(1, withOpacity(kCyan, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(centre, kRadius, kRadius);
    return glow_;
}

const QPixmap& AssistantOrb::markLayer(int side, bool glowing)
{
    // One map holds both variants: the sign of the key tells a glowing mark from a plain one of
    // the same side. This relies on the side being positive.
    QPixmap& mark = marks_[glowing ? -side : side];
    if (!mark.isNull())
        return mark;
    // Room for what the mark draws beyond its circle: the glow's rings (12 px), the plain halo (4).
    constexpr int kMargin = 13;
    mark = transparentLayer(side + 2 * kMargin, layersRatio_);
    QPainter p(&mark);
    p.setRenderHint(QPainter::Antialiasing);
    paintAssistantMark(p, QRectF(kMargin, kMargin, side, side), layersDark_, glowing);
    return mark;
}

void AssistantOrb::paintEvent(QPaintEvent*)
{
    // A paint can come before the first setFrame; the orb then shows its resting look at time 0.
    if (look_.side == 0)
        look_ = lookAt(0, false, 1.0);
    prepareLayers();
    QPainter p(this);
    const QPointF centre(width() / 2.0, height() / 2.0);
    if (look_.speaking) {
        const QPixmap& waves = waveLayer(look_.step);
        p.drawPixmap(QPointF(centre.x() - paintedSize() / 2.0, centre.y() - paintedSize() / 2.0), waves);
    } else {
        p.setOpacity(look_.step / 255.0);
        // The offset of 90 has to equal kRadius in glowLayer, or the glow slips off centre.
        p.drawPixmap(QPointF(centre.x() - 90, centre.y() - 90), glowLayer());
        // The mark drawn next must be opaque, so the glow's opacity is undone first.
        p.setOpacity(1.0);
    }
    const QPixmap& mark = markLayer(look_.side, look_.speaking);
    // The size includes the layer's margin, so centring the whole pixmap centres the mark too.
    // Rounding the position keeps an odd-sized mark from landing on half a logical pixel and
    // blurring as the pulse changes its side.
    const QSizeF markSize = mark.deviceIndependentSize();
    p.drawPixmap(QPointF(std::round(centre.x() - markSize.width() / 2), std::round(centre.y() - markSize.height() / 2)),
                 mark);
}

// Draws the mark into a square box, spilling up to 12 px beyond it when glowing and 4 px when
// plain. The theme flag affects only the plain variant. Antialiasing is left to the caller; pen,
// brush and clip are restored at the end.
void paintAssistantMark(QPainter& p, const QRectF& box, bool dark, bool glowing)
{
    p.save();
    p.setPen(Qt::NoPen);
    if (glowing) {
        for (int i = 4; i > 0; --i) {
            // The outermost ring, i = 4, lies 12 px out at opacity 0.07; the innermost, i = 1,
            // lies 3 px out at 0.28.
            p.setBrush(withOpacity(kPurple, 0.07 * (5 - i)));
            p.drawEllipse(box.adjusted(-i * 3, -i * 3, i * 3, i * 3));
        }
        QLinearGradient fill(box.topLeft(), box.bottomRight());
        fill.setColorAt(0, kCyan);
        fill.setColorAt(1, kPurple);
        p.setBrush(fill);
    } else {
        p.setBrush(withOpacity(kCyan, 0.10));
        p.drawEllipse(box.adjusted(-4, -4, 4, 4));
        p.setBrush(dark ? QColor(Qt::black) : QColor(Qt::white));
    }
    p.drawEllipse(box);
    if (glowing) {
        // The white mark of the application tile, on the glowing fill.
        QPainterPath circle;
        circle.addEllipse(box);
        // The tile is painted 2 px larger than the box on each side, and the clip trims it to the
        // circle.
        p.setClipPath(circle);
        AppIcon::paint(p, box.adjusted(-2, -2, 2, 2), AppIcon::Variant::Tile);
    } else {
        // A fifth of the width goes on each side, so the icon fills the middle 60% of the circle.
        const double inset = box.width() * 0.2;
        AppIcon::paint(p, box.adjusted(inset, inset, -inset, -inset),
                       dark ? AppIcon::Variant::MarkDark : AppIcon::Variant::MarkLight);
    }
    p.restore();
}

// ---- idle mark ----

AssistantIdleMark::AssistantIdleMark(QWidget* parent) : QWidget(parent)
{
    // Sized for the mark at its largest pulse plus 8 px on each side, which holds the 4 px halo.
    // The widget keeps this size while pulsing, so the layout around it does not move.
    const int side = int(std::ceil(m::kIdleIcon * m::kPulseScale)) + 16;
    setFixedSize(side, side);
}

QSize AssistantIdleMark::sizeHint() const { return size(); }

void AssistantIdleMark::setPulse(double scale)
{
    pulse_ = scale;
    update();
}

void AssistantIdleMark::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double side = m::kIdleIcon * pulse_;
    const QRectF box((width() - side) / 2, (height() - side) / 2, side, side);
    paintAssistantMark(p, box, AppColors::of(this).background.lightnessF() < 0.5, false);
}

// ---- confirmation dialog ----

AssistantConfirmDialog* AssistantConfirmDialog::show(QWidget* anchor, const Spec& spec)
{
    auto* dialog = new AssistantConfirmDialog(anchor, spec);
    dialog->open();
    // The delay starts once the dialog has been opened, not while it is still being built.
    dialog->rearm();
    // With the focus on Cancel, an Enter pressed without looking declines instead of confirming.
    dialog->cancel_->setFocus(Qt::OtherFocusReason);
    return dialog;
}

AssistantConfirmDialog::AssistantConfirmDialog(QWidget* anchor, const Spec& spec)
    : ModalOverlay(anchor, false), spec_(spec), clock_(clock_scope::of(anchor))
{
    setObjectName(QStringLiteral("assistantConfirmDialog"));
    // Serves as the time source when the anchor has no clock; it must be running before isArmed or
    // rearm reads it.
    wallClock_.start();
    auto* card = new DialogCard(panel());
    auto* outer = new QVBoxLayout(panel());
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(card);
    auto* layout = new QVBoxLayout(card);
    const int pad = SheetMetrics::kDialogPadding;
    layout->setContentsMargins(pad, pad, pad, pad - 6);
    layout->setSpacing(8);

    icon_ = new QLabel(card);
    icon_->setObjectName(QStringLiteral("dialogAvatar"));
    icon_->setFixedSize(64, 64);
    icon_->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon_, 0, Qt::AlignHCenter);

    title_ = new QLabel(spec.title, card);
    title_->setObjectName(QStringLiteral("dialogTitle"));
    // Plain text keeps any markup characters in the title visible as typed instead of being
    // interpreted.
    title_->setTextFormat(Qt::PlainText);
    title_->setWordWrap(true);
    title_->setAlignment(Qt::AlignCenter);
    title_->setFont(AppFonts::inter(18, 600));
    layout->addWidget(title_);
    for (const QString& line : spec.lines) {
        // Empty lines get no label, so lineTexts can return fewer entries than the spec has.
        if (line.isEmpty())
            continue;
        auto* label = new QLabel(line, card);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignCenter);
        label->setFont(AppFonts::inter(14));
        label->setObjectName(QStringLiteral("dialogLine"));
        lines_.append(label);
        layout->addWidget(label);
    }
    layout->addSpacing(10);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    auto* cancel = new QPushButton(spec.cancelLabel, card);
    cancel->setProperty("buttonVariant", QStringLiteral("text"));
    auto* confirm = new QPushButton(spec.confirmLabel, card);
    cancel->setObjectName(QStringLiteral("dialogCancel"));
    confirm->setObjectName(QStringLiteral("dialogConfirm"));
    cancel->setCursor(Qt::PointingHandCursor);
    confirm->setCursor(Qt::PointingHandCursor);
    // The buttons stay out of Qt's default-button handling; takeKey clicks the focused one on
    // Enter.
    cancel->setAutoDefault(false);
    confirm->setAutoDefault(false);
    cancel_ = cancel;
    confirm_ = confirm;
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    // Tab goes from Cancel to the confirm button, never the other way round first.
    setTabOrder(cancel, confirm);
    // The focused button receives keys before the dialog does, so the filter has to catch them
    // there for the arming delay to hold.
    cancel->installEventFilter(this);
    confirm->installEventFilter(this);
    connect(cancel, &QPushButton::clicked, this, [this] { close(QVariant(false)); });
    connect(confirm, &QPushButton::clicked, this, [this] { close(QVariant(true)); });
    // The picture may still be loading when the dialog appears; the avatar is redrawn when its own
    // URL becomes ready, and other URLs are ignored.
    if (spec_.images && spec_.avatarUrl)
        connect(spec_.images, &ImageCache::ready, this, [this](const QString& url) {
            if (url == spec_.avatarUrl)
                recolor();
        });
    recolor();
}

QString AssistantConfirmDialog::titleText() const { return title_->text(); }

QStringList AssistantConfirmDialog::lineTexts() const
{
    QStringList texts;
    for (const QLabel* line : lines_)
        texts << line->text();
    return texts;
}

// Must read the same clock as rearm, or the two times cannot be compared. Only the key handling
// asks this; a mouse click on a button closes the dialog at once.
bool AssistantConfirmDialog::isArmed() const
{
    const std::int64_t now = clock_ ? clock_->monotonicMs() : wallClock_.elapsed();
    return now >= armedAtMs_;
}

void AssistantConfirmDialog::rearm()
{
    const std::int64_t now = clock_ ? clock_->monotonicMs() : wallClock_.elapsed();
    armedAtMs_ = now + kArmDelay.count();
}

// Returns true when the key is used up and must go no further. Escape is tested first, so it
// cancels even before the dialog is armed. Other keys pass the arming test next, and after that
// Enter clicks the focused button. Anything else, such as Space or Tab, returns false and keeps
// its usual handling.
bool AssistantConfirmDialog::takeKey(QKeyEvent* key, QAbstractButton* focused)
{
    if (key->key() == Qt::Key_Escape) {
        if (key->type() == QEvent::KeyPress)
            close(QVariant(false));
        return true;
    }
    // Keys held down since before the dialog, or still coming in as it appears, are typing.
    if (key->isAutoRepeat() || !isArmed()) {
        // Each early or repeated press starts the delay anew, so someone typing on must pause
        // before a key can answer. Releases are swallowed without extending it.
        if (key->type() == QEvent::KeyPress)
            rearm();
        return true;
    }
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    if (enter && focused) {
        // The click happens on the press; the release is consumed as well, so the button does not
        // see half a keystroke.
        if (key->type() == QEvent::KeyPress)
            focused->click();
        return true;
    }
    return false;
}

bool AssistantConfirmDialog::eventFilter(QObject* watched, QEvent* event)
{
    if ((watched == cancel_ || watched == confirm_)
        && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease
            || event->type() == QEvent::ShortcutOverride)) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (event->type() == QEvent::ShortcutOverride) {
            // No shortcut of the window behind may act on a key meant for the question.
            event->accept();
            return false;
        }
        return takeKey(key, static_cast<QAbstractButton*>(watched));
    }
    return ModalOverlay::eventFilter(watched, event);
}

void AssistantConfirmDialog::keyPressEvent(QKeyEvent* event)
{
    // No button is passed here, so Enter is not turned into a click and goes on to the base class,
    // while Escape and the arming delay work as they do on the buttons.
    if (takeKey(event, nullptr)) {
        event->accept();
        return;
    }
    ModalOverlay::keyPressEvent(event);
}

// Rebuilds everything that depends on colour or on the avatar. The circle shows the picture if it
// is available, else the first letter of the name on a colour derived from it, else the glyph. It
// needs the labels and the confirm button to exist, so the constructor calls it last.
void AssistantConfirmDialog::recolor()
{
    const AppColorsExtension& c = AppColors::of(this);
    // The pixmap is allocated in device pixels, 128 by 128 at a ratio of 2, while the painting
    // below stays in a 64 by 64 logical box.
    QPixmap circle(64 * devicePixelRatio(), 64 * devicePixelRatio());
    circle.setDevicePixelRatio(devicePixelRatio());
    circle.fill(Qt::transparent);
    {
        // The painter lives in its own block so that it has finished before the label takes the
        // pixmap.
        QPainter p(&circle);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        const QRectF box(0, 0, 64, 64);
        const QImage picture = spec_.images && spec_.avatarUrl ? spec_.images->image(*spec_.avatarUrl) : QImage();
        if (!picture.isNull()) {
            QPainterPath clip;
            clip.addEllipse(box);
            p.setClipPath(clip);
            // The picture is stretched to the square box, so one that is not square loses its
            // proportions.
            p.drawImage(box, picture);
        } else if (!spec_.avatarName.isEmpty()) {
            p.setBrush(rainbowColorFor(spec_.avatarName));
            p.drawEllipse(box);
            p.setPen(Qt::white);
            p.setFont(AppFonts::inter(26, 700));
            p.drawText(box, Qt::AlignCenter, spec_.avatarName.left(1).toUpper());
        } else {
            p.setBrush(withOpacity(c.primary, 0.14));
            p.drawEllipse(box);
            p.setPen(c.primary);
            p.setFont(AppFonts::icons(30));
            p.drawText(box, Qt::AlignCenter, QString::fromUcs4(&spec_.glyph, 1));
        }
    }
    icon_->setPixmap(circle);
    auto paint = [](QLabel* label, const QColor& color) {
        // Starting from the label's own palette changes the text colour and leaves the other roles
        // alone.
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, color);
        label->setPalette(palette);
    };
    paint(title_, c.textPrimary);
    for (QLabel* line : lines_)
        paint(line, c.textSecondary);
    // A glyph of 0 means the confirm button has no icon.
    if (spec_.confirmGlyph)
        static_cast<QPushButton*>(confirm_)->setIcon(materialIcon(spec_.confirmGlyph, Qt::white, 18));
}

void AssistantConfirmDialog::changeEvent(QEvent* event)
{
    // The palettes that recolor sets belong to the labels, and their change events go there and
    // not to this dialog, so the call does not trigger itself.
    if (event->type() == QEvent::PaletteChange)
        recolor();
    ModalOverlay::changeEvent(event);
}

void AssistantConfirmDialog::layoutPanel() { placeCentredPanel(); }

}  // namespace zorva
