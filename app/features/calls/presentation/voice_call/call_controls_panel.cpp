/*
 * Builds the call's control buttons and keeps them in step with the call state, in a stacked
 * portrait layout and a single compact row for landscape. On each setState the call_controls
 * functions turn the state into a Look per button, and apply() hands it to the button together
 * with its action. Both layouts exist from the start and are switched by visibility. The panel
 * then animates to the height its visible content needs. An event filter on the panel and its
 * children watches presses and releases to recognise downward flings and the long press on End
 * call.
 */
#include "app/features/calls/presentation/voice_call/call_controls_panel.h"

#include "app/core/theme/app_fonts.h"
#include "app/core/theme/call_control_button.h"
#include "app/core/theme/theme_controller.h"
#include "app/features/calls/presentation/voice_call/call_glyphs.h"
#include "app/features/calls/presentation/voice_call/call_layout.h"
#include "app/features/calls/presentation/voice_call/voice_call_metrics.h"
#include "app/l10n/app_localizations.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace zorva {

namespace m = voice_call_metrics;

namespace call_controls {

// A Look is filled by position: glyph, label, background, icon colour and whether a tap does
// anything. An empty icon colour means this code sets none. Here the red tint and red icon go
// together with the stop glyph, while the enabled flag also depends on the local identity.
Look record(const QWidget* w, const VoiceCallState& s, const CallControlsContext& c, const AppLocalizations& t)
{
    const auto& colors = AppColors::of(w);
    const bool stop = call_layout::recordShowsStop(s);
    return {stop ? call_glyphs::stopCircle : call_glyphs::recordDot, call_layout::recordLabel(s, t),
            stop ? withOpacity(call_colors::red, 0.2) : colors.card,
            stop ? std::optional<QColor>(call_colors::red) : std::nullopt,
            call_layout::recordEnabled(s, c.localIdentity)};
}

// While translation is on, the label is the target language in capitals, so a preferredLang of
// "en" reads "EN" and the generic caption disappears.
Look translation(const QWidget* w, const VoiceCallState& s, const AppLocalizations& t)
{
    const auto& colors = AppColors::of(w);
    return {call_glyphs::translate, s.translationEnabled ? s.preferredLang.toUpper() : t.voiceTranslation(),
            s.translationEnabled ? withOpacity(colors.primary, 0.2) : colors.card,
            s.translationEnabled ? std::optional<QColor>(colors.primary) : std::nullopt, true};
}

// The earpiece counts as the neutral choice and gets the plain card colour. Any other output
// value, including one not known here, is highlighted.
Look output(const QWidget* w, const VoiceCallState& s, const AppLocalizations& t)
{
    const auto& colors = AppColors::of(w);
    const bool earpiece = s.audioOutput == QLatin1String("earpiece");
    return {call_layout::outputGlyph(s.audioOutput), call_layout::outputLabel(s.audioOutput, t),
            earpiece ? colors.card : withOpacity(colors.primary, 0.2),
            earpiece ? std::nullopt : std::optional<QColor>(colors.primary), true};
}

Look flip(const QWidget* w, const AppLocalizations& t)
{
    return {call_glyphs::flipCamera, t.voiceFlipCamera(), AppColors::of(w).card, std::nullopt, true};
}

// Unlike the toggles tinted at 20%, a muted microphone fills the whole button with the error
// colour and leaves the icon colour unset.
Look mute(const QWidget* w, const VoiceCallState& s, const AppLocalizations& t)
{
    const auto& colors = AppColors::of(w);
    return {s.isMuted ? call_glyphs::micOff : call_glyphs::mic, s.isMuted ? t.voiceUnmute() : t.voiceMicrophone(),
            s.isMuted ? colors.error : colors.card, std::nullopt, call_layout::muteEnabled(s)};
}

Look assistant(const QWidget* w, const VoiceCallState& s, const AppLocalizations& t)
{
    const auto& colors = AppColors::of(w);
    return {call_glyphs::robot, s.assistantActive ? t.voiceStop() : t.voiceAssistantLabel(),
            s.assistantActive ? colors.primary : colors.card, std::nullopt, true};
}

// The missing-camera caption appears only while the camera is off; an enabled camera takes
// precedence. The button stays tappable even when no camera was found, so the action has to cope
// with that case.
Look camera(const QWidget* w, const VoiceCallState& s, const AppLocalizations& t)
{
    const auto& colors = AppColors::of(w);
    return {s.cameraEnabled ? call_glyphs::videocam : call_glyphs::videocamOff,
            s.cameraEnabled ? t.voiceCameraOn() : (s.cameraMissing ? t.cameraNotFound() : t.voiceCamera()),
            s.cameraEnabled ? withOpacity(colors.primary, 0.2) : colors.card,
            s.cameraEnabled ? std::optional<QColor>(colors.primary) : std::nullopt, true};
}

Look endCall(const QWidget* w, const AppLocalizations& t)
{
    return {call_glyphs::callEnd, t.voiceEndCall(), AppColors::of(w).error, std::nullopt, true};
}

}  // namespace call_controls

namespace {

// Starts from fresh options each time, so a button that becomes disabled loses the tap handler of
// the previous pass. The label also serves as tooltip and accessible name, which keeps all three
// in the same language.
void apply(CallControlButton* button, const call_controls::Look& look, const std::function<void()>& action, bool large,
           bool compact)
{
    CallControlButton::Options options;
    options.icon = look.icon;
    options.label = look.label;
    options.color = look.color;
    options.iconColor = look.iconColor;
    options.large = large;
    options.compact = compact;
    if (look.enabled)
        options.onTap = action;
    button->setOptions(options);
    button->setToolTip(look.label);
    button->setAccessibleName(look.label);
}

// Buttons start out blank and get their look from the first setState. The object name is the key
// they are found by later, so it must match the names used there.
CallControlButton* makeButton(const QString& name, QWidget* parent)
{
    auto* button = new CallControlButton(CallControlButton::Options{}, parent);
    button->setObjectName(name);
    return button;
}

// Left-to-right order of the compact row. Each name must also be one that setState looks up: a
// name missing here would make button() return null, which apply() dereferences.
const QStringList kRowOrder = {QStringLiteral("record"), QStringLiteral("translation"), QStringLiteral("output"),
                               QStringLiteral("flip"),   QStringLiteral("mute"),        QStringLiteral("assistant"),
                               QStringLiteral("camera"), QStringLiteral("endCall")};

}  // namespace

// ---- CallControlsRow ----

CallControlsRow::CallControlsRow(CallControlActions actions, QWidget* parent)
    : QWidget(parent), actions_(std::move(actions))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addStretch(1);
    for (const QString& name : kRowOrder) {
        auto* button = makeButton(name, this);
        buttons_.push_back(button);
        row->addWidget(button);
    }
    row->addStretch(1);
}

CallControlButton* CallControlsRow::button(const QString& name) const
{
    for (auto* b : buttons_)
        if (b->objectName() == name)
            return b;
    return nullptr;
}

// Every button is refreshed on every call, so no change has to be tracked. All use the small,
// compact variant, End call included.
void CallControlsRow::setState(const VoiceCallState& s, const CallControlsContext& c, const AppLocalizations& t)
{
    using namespace call_controls;
    apply(button(QStringLiteral("record")), record(this, s, c, t), actions_.record, false, true);
    apply(button(QStringLiteral("translation")), translation(this, s, t), actions_.translation, false, true);
    apply(button(QStringLiteral("output")), output(this, s, t), actions_.output, false, true);
    apply(button(QStringLiteral("flip")), flip(this, t), actions_.flip, false, true);
    // Hidden buttons take no room in the layout, so the row closes up and stays centred when the
    // camera is off.
    button(QStringLiteral("flip"))->setVisible(s.cameraEnabled);
    apply(button(QStringLiteral("mute")), mute(this, s, t), actions_.mute, false, true);
    apply(button(QStringLiteral("assistant")), assistant(this, s, t), actions_.assistant, false, true);
    apply(button(QStringLiteral("camera")), camera(this, s, t), actions_.camera, false, true);
    apply(button(QStringLiteral("endCall")), endCall(this, t), actions_.endCall, false, true);
}

// ---- CallControlsPanel ----

namespace {

// The grab handle: a short rounded bar across a full-width touch area.
class GrabHandle final : public QWidget {
public:
    explicit GrabHandle(QWidget* parent) : QWidget(parent)
    {
        setFixedHeight(20);
        setCursor(Qt::OpenHandCursor);
        setObjectName(QStringLiteral("grabHandle"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(AppColors::of(this).textSecondary, 0.45));
        // The bar is 40 px wide and centred: in a 360 px wide handle it runs from x = 160 to 200.
        // Its 4 px start at y = 8, the middle of the 20 px height.
        p.drawRoundedRect(QRectF(width() / 2.0 - 20, 8, 40, 4), 2, 2);
    }
};

}  // namespace

// The compact row is given the member actions_, since the parameter has been moved from by then;
// actions_ and content_ must therefore be initialised before it. secondary_ is created without a
// parent because the scroll area takes ownership of it in setWidget.
CallControlsPanel::CallControlsPanel(CallControlActions actions, QWidget* parent)
    : QWidget(parent), actions_(std::move(actions)), content_(new QWidget(this)), handle_(new GrabHandle(content_)),
      secondaryScroll_(new QScrollArea(content_)), secondary_(new QWidget), chip_(new QWidget(content_)),
      chipText_(new QLabel(chip_)), primary_(new QWidget(content_)),
      endCall_(makeButton(QStringLiteral("endCall"), content_)), compact_(new CallControlsRow(actions_, content_)),
      longPress_(new QTimer(this)), heightAnimation_(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("callControls"));
    auto* column = new QVBoxLayout(content_);
    column->setSpacing(10);
    column->addWidget(handle_);

    auto* secondaryRow = new QHBoxLayout(secondary_);
    secondaryRow->setContentsMargins(0, 0, 0, 0);
    secondaryRow->setSpacing(14);
    secondaryRow->addStretch(1);
    for (const QString& name :
         {QStringLiteral("record"), QStringLiteral("translation"), QStringLiteral("output"), QStringLiteral("flip")}) {
        auto* button = makeButton(name, secondary_);
        buttons_.push_back(button);
        secondaryRow->addWidget(button);
    }
    secondaryRow->addStretch(1);
    secondaryScroll_->setWidget(secondary_);
    // Lets the button row grow to the viewport's width, so its stretches centre the buttons. If
    // the panel is narrower than the row needs, it scrolls sideways instead of squeezing them.
    secondaryScroll_->setWidgetResizable(true);
    secondaryScroll_->setFrameShape(QFrame::NoFrame);
    secondaryScroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    secondaryScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    secondaryScroll_->viewport()->setAutoFillBackground(false);
    // Must follow setWidget, which switches the widget's background filling on. Left on, an opaque
    // strip would appear behind the buttons.
    secondary_->setAutoFillBackground(false);
    column->addWidget(secondaryScroll_);

    auto* chipRow = new QHBoxLayout(chip_);
    chipRow->setContentsMargins(12, 4, 12, 4);
    chipRow->setSpacing(6);
    auto* robot = new QLabel(chip_);
    robot->setTextFormat(Qt::PlainText);
    robot->setFont(AppFonts::icons(16));
    robot->setText(QString::fromUcs4(&call_glyphs::robot, 1));
    chipRow->addWidget(robot);
    chipText_->setTextFormat(Qt::PlainText);
    chipText_->setFont(AppFonts::inter(13, 600));
    chipRow->addWidget(chipText_);
    chip_->setObjectName(QStringLiteral("assistantChip"));
    // Has the plain widget paint the rounded background that setState assigns through a style
    // sheet.
    chip_->setAttribute(Qt::WA_StyledBackground);
    column->addWidget(chip_, 0, Qt::AlignHCenter);

    auto* primaryRow = new QHBoxLayout(primary_);
    primaryRow->setContentsMargins(0, 0, 0, 0);
    for (const QString& name : {QStringLiteral("mute"), QStringLiteral("assistant"), QStringLiteral("camera")}) {
        auto* button = makeButton(name, primary_);
        buttons_.push_back(button);
        primaryRow->addStretch(1);
        primaryRow->addWidget(button);
    }
    primaryRow->addStretch(1);
    column->addWidget(primary_);
    // Registered with the others so that a lookup by name finds it, although it sits below the
    // primary row.
    buttons_.push_back(endCall_);
    column->addWidget(endCall_, 0, Qt::AlignHCenter);
    column->addWidget(compact_);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(content_);

    // End call's long press (two or more lines) opens the end-call sheet instead of hanging up.
    longPress_->setSingleShot(true);
    // The timer is started on a press of End call when the sheet is on offer, and stopped by the
    // release. If it fires first, longPressed_ tells the release handler that the press has been
    // used up.
    longPress_->setInterval(kLongPressMs);
    connect(longPress_, &QTimer::timeout, this, [this] {
        longPressed_ = true;
        // The button is still held at this point; without this it would keep its pressed look
        // while the sheet is open.
        endCall_->setDown(false);
        if (actions_.endCallSheet)
            actions_.endCallSheet();
    });
    endCall_->installEventFilter(this);

    heightAnimation_->setDuration(m::kPanelAnimationMs);
    heightAnimation_->setEasingCurve(QEasingCurve::OutCubic);
    connect(heightAnimation_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { setFixedHeight(value.toInt()); });
    // Comes last because watch() reaches only the children that exist when it runs. End call
    // already has this filter, but Qt keeps a single entry per filter object, so its events are
    // not handled twice.
    watch(this);
}

// Mouse events go to the child under the pointer, so a filter on the panel alone would miss
// presses that a button accepts. The filter sees them before the button does.
void CallControlsPanel::watch(QWidget* widget)
{
    widget->installEventFilter(this);
    for (QWidget* child : widget->findChildren<QWidget*>())
        child->installEventFilter(this);
}

// Both layouts hold buttons with the same names, so the lookup follows the layout last passed to
// setState. It returns null for an unknown name.
CallControlButton* CallControlsPanel::button(const QString& name) const
{
    if (landscape_)
        return compact_->button(name);
    for (auto* b : buttons_)
        if (b->objectName() == name)
            return b;
    return nullptr;
}

// Visibility, margins and button contents are all settled first and the height is animated last,
// because the target height is measured from the content as it then stands. Only the buttons of
// the layout in use are refreshed; the other set is brought up to date when the orientation
// changes and this runs again.
void CallControlsPanel::setState(const VoiceCallState& s, const CallControlsContext& c, bool landscape, bool hidden,
                                 const AppLocalizations& t)
{
    using namespace call_controls;
    landscape_ = landscape;
    hidden_ = hidden;
    content_->setVisible(!hidden);
    const int side = m::kPanelSideMargin;
    content_->layout()->setContentsMargins(side, 0, side,
                                           landscape ? m::kPanelBottomMarginLandscape : m::kPanelBottomMargin);

    secondaryScroll_->setVisible(!landscape);
    primary_->setVisible(!landscape);
    endCall_->setVisible(!landscape);
    compact_->setVisible(landscape);
    // The chip depends on the assistant alone, so it appears above the compact row in landscape as
    // well.
    chip_->setVisible(s.assistantActive);
    chipText_->setText(s.assistantSpeaking ? t.voiceAssistantSpeakingStatus() : t.voiceAssistantListeningStatus());
    const auto& colors = AppColors::of(this);
    // The id selector keeps the background on the chip itself, while the QLabel rule colours both
    // the robot glyph and the text.
    chip_->setStyleSheet(QStringLiteral("#assistantChip { background: %1; border-radius: 14px; } QLabel { color: %2; }")
                             .arg(withOpacity(colors.primary, 0.18).name(QColor::HexArgb), colors.primary.name()));

    if (landscape) {
        compact_->setState(s, c, t);
    } else {
        auto find = [this](const char* name) {
            for (auto* b : buttons_)
                if (b->objectName() == QLatin1String(name))
                    return b;
            // The cast gives both returns the same type, which the lambda's deduced return type
            // requires.
            return static_cast<CallControlButton*>(nullptr);
        };
        apply(find("record"), record(this, s, c, t), actions_.record, false, false);
        apply(find("translation"), translation(this, s, t), actions_.translation, false, false);
        // A small green dot on Translation while the speakers' voices are turned down.
        auto* ducking = find("translation")->findChild<QWidget*>(QStringLiteral("duckingDot"));
        // Created once and found again by its name on later passes, so repeated calls do not pile
        // up dots.
        if (!ducking) {
            ducking = new QWidget(find("translation"));
            ducking->setObjectName(QStringLiteral("duckingDot"));
            ducking->setFixedSize(10, 10);
            ducking->setStyleSheet(QStringLiteral("background: #22C55E; border-radius: 5px;"));
        }
        // Placed anew on each pass because it depends on the button's width: at 72 px the dot
        // starts at x = 54, right of the centre, 6 px from the top.
        ducking->move(find("translation")->width() / 2 + 18, 6);
        ducking->setVisible(s.translationDucking);
        apply(find("output"), output(this, s, t), actions_.output, false, false);
        apply(find("flip"), flip(this, t), actions_.flip, false, false);
        find("flip")->setVisible(s.cameraEnabled);
        apply(find("mute"), mute(this, s, t), actions_.mute, false, false);
        apply(find("assistant"), assistant(this, s, t), actions_.assistant, false, false);
        apply(find("camera"), camera(this, s, t), actions_.camera, false, false);
        apply(endCall_, endCall(this, t), actions_.endCall, true, false);
    }
    // The long press is offered in portrait only. With a single line End call has just its tap,
    // and the long-press timer is never started.
    endSheetOffered_ = !landscape && c.lineCount >= 2;
    animateHeight();
}

QSize CallControlsPanel::sizeHint() const
{
    // Hidden: an empty strip as high as the bottom inset (none here) plus 8.
    if (hidden_)
        return {0, 8};
    // Measures the content and not the panel, whose own height is fixed and may be halfway through
    // an animation.
    return {content_->sizeHint().width(), content_->sizeHint().height()};
}

// shownHeight_ holds the height being aimed for, not the current one. A negative value marks the
// first call, which sets the height directly so that the panel does not grow into view on opening.
void CallControlsPanel::animateHeight()
{
    const int target = sizeHint().height();
    if (shownHeight_ < 0) {
        shownHeight_ = target;
        setFixedHeight(target);
        return;
    }
    // State updates that leave the height alone end here, so they neither restart nor disturb a
    // running animation.
    if (target == shownHeight_)
        return;
    heightAnimation_->stop();
    // Starts from the actual height, so a change of direction is smooth: a panel hiding from 200
    // to 8 that is shown again at 120 grows from 120, not from 8.
    heightAnimation_->setStartValue(height());
    heightAnimation_->setEndValue(target);
    shownHeight_ = target;
    heightAnimation_->start();
}

bool CallControlsPanel::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Global coordinates keep the distance right even if the panel moves or resizes under the
        // pointer between press and release.
        pressAt_ = mouse->globalPosition();
        pressMs_ = QDateTime::currentMSecsSinceEpoch();
        pressOnHandle_ = watched == handle_;
        if (!pressOnHandle_)
            emit touched();
        if (watched == endCall_ && endSheetOffered_) {
            // Clears what an earlier long press may have left, so this press is judged on its own.
            longPressed_ = false;
            longPress_->start();
        }
        break;
    }
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // An early release cancels the long press, and the tap then reaches the button as usual.
        longPress_->stop();
        const QPointF moved = mouse->globalPosition() - pressAt_;
        // At least 1 ms, which avoids a division by zero for a release in the same millisecond and
        // also covers a system clock that was set back.
        const qint64 ms = std::max<qint64>(1, QDateTime::currentMSecsSinceEpoch() - pressMs_);
        // Downward speed in pixels per second: 60 px in 100 ms gives 600. Upward movement is
        // negative and cannot count as a fling.
        const double speed = moved.y() * 1000.0 / double(ms);
        // The minimum of 12 px keeps a quick tap with a slight slip from counting as a fling,
        // since a few pixels in a few milliseconds already make a high speed.
        if (moved.y() > 12 && speed > (pressOnHandle_ ? m::kHandleFlingSpeed : m::kPanelFlingSpeed)) {
            emit flungDown();
        } else if (pressOnHandle_ && watched == handle_ && moved.manhattanLength() < 8) {
            emit handleTapped();
        }
        if (watched == endCall_ && longPressed_) {
            // The long press already opened the sheet: this release is no tap.
            longPressed_ = false;
            endCall_->setDown(false);
            // Swallows the release, so the button does not report a tap and hang up behind the
            // open sheet.
            return true;
        }
        break;
    }
    default: break;
    }
    // Everything else is passed on, so the buttons still receive their presses and taps; the
    // filter mostly just observes.
    return QWidget::eventFilter(watched, event);
}

// The panel paints nothing of its own; what is seen comes from its child widgets.
void CallControlsPanel::paintEvent(QPaintEvent*) {}

}  // namespace zorva
