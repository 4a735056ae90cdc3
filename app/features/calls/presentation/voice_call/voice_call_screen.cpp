/*
 * Builds the page for a running call, redraws it and shows the prompts its controller asks for.
 * The constructor creates the widgets once. After that, changes in call state, lines, control
 * hiding, size, theme or language lead to relayout(), which reads the controller's state afresh
 * and picks what to show. Clicks go the other way, into the controller, whose asynchronous work is
 * started detached. Prompts are coroutines that finish when their dialog or sheet closes. The
 * controller must exist before the widgets that call it, and the widgets before the first
 * relayout().
 */
#include "app/features/calls/presentation/voice_call/voice_call_screen.h"

#include "app/core/desktop/approval_widgets.h"
#include "app/core/desktop/desktop_window_chrome.h"
#include "app/core/router/navigator.h"
#include "app/core/router/route_paths.h"
#include "app/core/theme/app_fonts.h"
#include "app/core/theme/call_control_button.h"
#include "app/core/theme/glyph_tool_button.h"
#include "app/core/theme/progress_spinner.h"
#include "app/core/theme/pulsing_avatar.h"
#include "app/core/theme/rainbow_color.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/theme/transient_bar.h"
#include "app/core/utils/async.h"
#include "app/core/utils/bidi_text.h"
#include "app/core/widgets/bottom_sheet.h"
#include "app/core/widgets/draggable_sheet.h"
#include "app/features/calls/data/call_state_service.h"
#include "app/features/calls/presentation/voice_call/call_controls_auto_hide.h"
#include "app/features/calls/presentation/voice_call/call_controls_panel.h"
#include "app/features/calls/presentation/voice_call/call_glyphs.h"
#include "app/features/calls/presentation/voice_call/call_layout.h"
#include "app/features/calls/presentation/voice_call/call_sheets.h"
#include "app/features/calls/presentation/voice_call/call_views.h"
#include "app/features/calls/presentation/voice_call/join_room_dialog.h"
#include "app/features/calls/presentation/voice_call/line_switcher.h"
#include "app/features/calls/presentation/voice_call/voice_call_metrics.h"
#include "app/l10n/app_localizations.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QCoroSignal>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace zorva {

namespace m = voice_call_metrics;
namespace layout = call_layout;

namespace {

// Plain text matters here because names, error texts and messages come in at run time: with Qt's
// automatic format, a name containing tags would be drawn as rich text. The object name is
// optional, but several labels are later looked up by it with findChild().
QLabel* textLabel(QWidget* parent, int size, int weight, const QString& name = {})
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setTextFormat(Qt::PlainText);
    label->setFont(AppFonts::inter(size, weight));
    if (!name.isEmpty())
        label->setObjectName(name);
    return label;
}

// Works on a copy of the label's palette and replaces one role, so the other roles stay as they
// were. The colour is fixed from then on, which is why the render methods call this again on each
// pass to follow a theme change.
void setTextColor(QLabel* label, const QColor& color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

// A one-line label that cuts its text with an ellipsis at whatever width it gets.
class ElidedLabel final : public QLabel {
public:
    using QLabel::QLabel;
    // Keeps the whole text in full_ and shows a shortened copy. text() may therefore return the
    // shortened form, while the tooltip holds the complete one.
    void setFullText(const QString& text)
    {
        full_ = text;
        setToolTip(text);
        elide();
    }

protected:
    // The cut depends on the width, so it is worked out again after each resize. A wider label
    // gets back the letters it had lost.
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        elide();
    }

private:
    // Cuts from full_, not from text(): starting from the shown text would shorten an already
    // shortened string, and it could never grow back. A width below zero is treated as zero.
    void elide() { setText(fontMetrics().elidedText(full_, Qt::ElideRight, std::max(0, width()))); }
    QString full_;
};

// The centred callee card of an outgoing call: a pulsing avatar, the name, the status and,
// while connecting, a spinner.
class OutgoingCentre final : public QWidget {
public:
    // The equal stretches added first and last keep the content vertically centred. The pulsing
    // avatar wraps circle_, so circle_ has to be created before it; the member initialiser list
    // sees to that.
    OutgoingCentre(ImageCache* images, QWidget* parent)
        : QWidget(parent), circle_(new CallAvatarCircle(images)),
          name_(textLabel(this, 24, 700, QStringLiteral("calleeName"))),
          status_(textLabel(this, 14, 400, QStringLiteral("callStatus"))), spinner_(new ProgressSpinner(22, this))
    {
        pulsing_ = new PulsingAvatar(circle_, QColor(), false, this);
        auto* column = new QVBoxLayout(this);
        column->addStretch(1);
        column->addWidget(pulsing_, 0, Qt::AlignHCenter);
        column->addSpacing(4);
        for (QLabel* label : {name_, status_}) {
            label->setAlignment(Qt::AlignCenter);
            label->setWordWrap(true);
            column->addWidget(label);
        }
        column->addSpacing(8);
        column->addWidget(spinner_, 0, Qt::AlignHCenter);
        column->addStretch(1);
    }

    // Sets everything on each call, colours included, so a caller only has to repeat the call
    // after a theme or state change. Nothing is carried over from the previous call.
    void set(const QString& name, const QString& avatarUrl, const QColor& accent, const QString& status, bool spinning)
    {
        const auto& c = AppColors::of(this);
        CallAvatarSpec spec;
        spec.name = name;
        spec.url = avatarUrl;
        spec.radius = m::kOutgoingAvatarRadius;
        spec.glyph = 36;
        spec.background = withOpacity(c.primary, 0.15);
        circle_->setSpec(spec);
        pulsing_->setColor(accent);
        // The spec may have changed the circle's size, so the wrapper is measured again after
        // setSpec().
        pulsing_->adjustSize();
        name_->setText(name);
        // A hidden label takes no room in the layout, so an unknown name leaves no blank line
        // above the status.
        name_->setVisible(!name.isEmpty());
        status_->setText(status);
        setTextColor(name_, c.textPrimary);
        setTextColor(status_, c.textSecondary);
        spinner_->setVisible(spinning);
    }

private:
    CallAvatarCircle* circle_;
    PulsingAvatar* pulsing_;
    QLabel* name_;
    QLabel* status_;
    ProgressSpinner* spinner_;
};

// The status strip: a dot, the call's state and the recording chips.
class StatusStrip final : public QWidget {
public:
    explicit StatusStrip(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("statusStrip"));
        setFixedHeight(m::kStatusStripHeight);
    }
    // A chip that is nullopt is left out and the next one moves up into its place. The strip is
    // painted by hand, so new values need update() to become visible.
    void set(const QColor& dot, const QString& text, const std::optional<QString>& red,
             const std::optional<QString>& emerald)
    {
        dot_ = dot;
        text_ = text;
        red_ = red;
        emerald_ = emerald;
        // The text is drawn with a painter and not held in a label, so assistive tools would find
        // nothing to read without this name.
        setAccessibleName(text);
        update();
    }
    const QString& text() const { return text_; }
    const std::optional<QString>& redChip() const { return red_; }
    const std::optional<QString>& emeraldChip() const { return emerald_; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const auto& c = AppColors::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(rect(), c.card);
        // Laid out from the leading edge: the right one in a right-to-left language.
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        // Boxes are computed as if the text ran left to right, then mirrored here when it does
        // not. In a strip 400 wide, the dot's box from 16 to 24 gets its left edge at 400 - 24 =
        // 376, which leaves the same 16 pixels on the right.
        const auto place = [&](const QRectF& box) {
            return rtl ? QRectF(width() - box.right(), box.top(), box.width(), box.height()) : box;
        };
        const Qt::Alignment leading = Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft);
        // x is the running leading edge of the next item. The dot sits at 16 and the text at 32; a
        // text 100 wide puts the first chip at 32 + 100 + 12 = 144.
        qreal x = 16;
        const qreal mid = height() / 2.0;
        p.setPen(Qt::NoPen);
        p.setBrush(dot_);
        p.drawEllipse(place(QRectF(x, mid - 4, 8, 8)));
        x += 16;
        p.setFont(AppFonts::inter(13, 500));
        p.setPen(c.textPrimary);
        const int textWidth = p.fontMetrics().horizontalAdvance(text_);
        p.drawText(place(QRectF(x, 0, textWidth + 2, height())), leading, text_);
        x += textWidth + 12;
        // The order in this list is the order on screen: the red chip comes first. An absent chip
        // does not advance x, so the emerald one then starts directly after the text.
        for (const auto& [chip, colour] :
             {std::pair{red_, call_colors::red}, std::pair{emerald_, call_colors::emerald}}) {
            if (!chip)
                continue;
            QFont font = AppFonts::inter(11, 700);
            p.setFont(font);
            // The 26 extra pixels are 18 before the text, which hold the chip's dot, and 8 after
            // it. A text 40 wide gives a chip of 66, and the next chip starts 66 + 8 = 74 further
            // on. The font must be set before measuring.
            const int w = p.fontMetrics().horizontalAdvance(*chip) + 26;
            const QRectF box(x, mid - 11, w, 22);
            p.setPen(Qt::NoPen);
            p.setBrush(withOpacity(colour, 0.15));
            p.drawRoundedRect(place(box), 11, 11);
            p.setBrush(colour);
            p.drawEllipse(place(QRectF(box.left() + 6.5, mid - 3.5, 7, 7)));
            p.setPen(colour);
            // The 18 pixels are taken off before mirroring, so they stay on the dot's side in both
            // directions.
            p.drawText(place(box.adjusted(18, 0, 0, 0)), leading, *chip);
            x += w + 8;
        }
    }

private:
    QColor dot_;
    QString text_;
    std::optional<QString> red_;
    std::optional<QString> emerald_;
};

// The pill with an upward arrow that brings the hidden controls back.
class ShowControlsPill final : public QAbstractButton {
public:
    // The fixed size lets placeOverlays() centre the pill without measuring it first, and the
    // corner radius in paintEvent() is half of this height.
    explicit ShowControlsPill(QWidget* parent) : QAbstractButton(parent)
    {
        setObjectName(QStringLiteral("showControlsPill"));
        setFixedSize(56, 28);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 140));
        p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        p.setFont(AppFonts::icons(22));
        p.setPen(Qt::white);
        p.drawText(rect(), Qt::AlignCenter, QString::fromUcs4(&call_glyphs::arrowUp, 1));
    }
};

// The dim layer with a spinner while the room reconnects.
class ReconnectingLayer final : public QWidget {
public:
    // The layer is an ordinary widget that takes the mouse, so while it is visible the parts of
    // the body beneath it cannot be clicked. Widgets raised above it, and the top bar outside the
    // body, still can.
    explicit ReconnectingLayer(QWidget* parent) : QWidget(parent), label_(textLabel(this, 15, 600))
    {
        setObjectName(QStringLiteral("reconnectingLayer"));
        auto* column = new QVBoxLayout(this);
        column->addStretch(1);
        column->addWidget(new ProgressSpinner(32, this), 0, Qt::AlignHCenter);
        column->addSpacing(12);
        label_->setAlignment(Qt::AlignCenter);
        setTextColor(label_, Qt::white);
        column->addWidget(label_);
        column->addStretch(1);
    }
    void setText(const QString& text) { label_->setText(text); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(0, 0, 0, int(255 * m::kReconnectingDim)));
    }

private:
    QLabel* label_;
};

// One row of a call sheet: an icon and a text; the chosen one in the primary colour with a check.
class SheetRow final : public QAbstractButton {
public:
    // An invalid colour means no colour of its own: the row then falls back to the theme. The row
    // is handed over without a parent by its callers and adopted in sheetColumn().
    SheetRow(char32_t icon, const QString& text, const QColor& colour, bool bold, bool chosen, QWidget* parent)
        : QAbstractButton(parent), icon_(icon), colour_(colour), bold_(bold), chosen_(chosen)
    {
        setText(text);
        setFixedHeight(52);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const auto& c = AppColors::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (underMouse())
            p.fillRect(rect(), withOpacity(c.textPrimary, 0.05));
        // The icon takes the row's own colour whenever there is one; the text does so only if the
        // row is bold as well. In the end-call sheet both icons are therefore in the error colour,
        // but just the bold row for ending all calls has its text in that colour too.
        const QColor iconColour = colour_.isValid() ? colour_ : chosen_ ? c.primary : c.textSecondary;
        p.setFont(AppFonts::icons(22));
        p.setPen(iconColour);
        p.drawText(QRect(20, 0, 28, height()), Qt::AlignCenter, QString::fromUcs4(&icon_, 1));
        p.setFont(AppFonts::inter(15, bold_ || chosen_ ? 600 : 400));
        p.setPen(colour_.isValid() && bold_ ? colour_ : chosen_ ? c.primary : c.textPrimary);
        // The text starts at 64 and stops 46 before the right edge, which keeps it clear of the
        // check mark at width - 44. In a row 400 wide the text runs from 64 to 354 and the check
        // from 356 to 380.
        p.drawText(QRect(64, 0, width() - 110, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
        if (chosen_) {
            p.setFont(AppFonts::icons(20));
            p.setPen(c.primary);
            p.drawText(QRect(width() - 44, 0, 24, height()), Qt::AlignCenter,
                       QString::fromUcs4(&call_glyphs::check, 1));
        }
    }
    // paintEvent() reads underMouse() for the hover tint, so entering and leaving each have to ask
    // for a repaint.
    void enterEvent(QEnterEvent*) override { update(); }
    void leaveEvent(QEvent*) override { update(); }

private:
    char32_t icon_;
    QColor colour_;
    bool bold_;
    bool chosen_;
};

// Returns a widget without a parent; the caller passes it on to a sheet at once. The rows become
// children of that widget, so their lifetime follows it from here on. An empty title leaves the
// heading out altogether.
QWidget* sheetColumn(const QString& title, std::vector<QWidget*> rows)
{
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 4, 0, 12);
    column->setSpacing(0);
    if (!title.isEmpty()) {
        auto* heading = textLabel(content, 17, 700, QStringLiteral("sheetTitle"));
        heading->setText(title);
        heading->setContentsMargins(20, 4, 20, 10);
        column->addWidget(heading);
    }
    for (QWidget* row : rows) {
        row->setParent(content);
        column->addWidget(row);
    }
    return content;
}

}  // namespace

// Services is taken by value and moved into the controller, so what the screen needs from it, the
// call state service and the clock, is read before the move. The controller receives the screen
// itself and calls back into it for navigation, messages and dialogs.
VoiceCallScreen::VoiceCallScreen(CallRouteParams params, VoiceCallController::Services services, QWidget* parent,
                                 ImageCache* images)
    : QWidget(parent), calls_(services.calls), images_(images)
{
    setObjectName(QStringLiteral("VoiceCallScreen"));
    Clock& clock = services.clock;
    controller_ = std::make_unique<VoiceCallController>(std::move(params), std::move(services), *this);
    // The callback runs canAutoHideControls(), which reads the controller's state, so the
    // controller has to be created first.
    autoHide_ = std::make_unique<CallControlsAutoHide>(clock, [this] { return canAutoHideControls(); });
    // The button handlers capture this plain pointer. That holds because the controller is owned
    // by the screen and each connection has an object belonging to the screen as its context, so
    // the handlers go when the screen does.
    VoiceCallController* call = controller_.get();

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    // A full-window page: the window has no system title bar, so it brings the bar that moves,
    // minimises and closes the window.
    page->addWidget(new DesktopWindowChrome(nullptr, this));

    // The top bar (portrait).
    topBar_ = new QWidget(this);
    topBar_->setObjectName(QStringLiteral("callTopBar"));
    topBar_->setFixedHeight(m::kTopBarHeight);
    auto* bar = new QHBoxLayout(topBar_);
    bar->setContentsMargins(8, 0, 8, 0);
    back_ = new GlyphToolButton(call_glyphs::arrowBack, &AppColorsExtension::textPrimary, 22, topBar_);
    back_->setObjectName(QStringLiteral("minimizeButton"));
    bar->addWidget(back_);
    title_ = new ElidedLabel(topBar_);
    title_->setTextFormat(Qt::PlainText);
    title_->setFont(AppFonts::inter(17, 600));
    title_->setObjectName(QStringLiteral("callTitle"));
    // The shortened text changes the label's size hint, so the layout must not listen to it:
    // otherwise a long title could push the buttons aside and each cut would start another layout
    // pass. Ignored makes the width depend on the free space alone, with 40 pixels as the lower
    // limit.
    title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    title_->setMinimumWidth(40);
    bar->addWidget(title_, 1);
    // The AI twin's badge: a robot and "AI".
    aiBadge_ = new QWidget(topBar_);
    aiBadge_->setObjectName(QStringLiteral("aiBadge"));
    aiBadge_->setAttribute(Qt::WA_StyledBackground);
    {
        auto* row = new QHBoxLayout(aiBadge_);
        row->setContentsMargins(6, 2, 8, 2);
        row->setSpacing(3);
        auto* robot = new QLabel(aiBadge_);
        robot->setTextFormat(Qt::PlainText);
        robot->setFont(AppFonts::icons(14));
        robot->setText(QString::fromUcs4(&call_glyphs::robot, 1));
        row->addWidget(robot);
        auto* text = textLabel(aiBadge_, 11, 700);
        text->setText(QStringLiteral("AI"));
        row->addWidget(text);
    }
    bar->addWidget(aiBadge_);
    bar->addStretch(0);
    copyLink_ = new GlyphToolButton(call_glyphs::link, &AppColorsExtension::textPrimary, 22, topBar_);
    copyLink_->setObjectName(QStringLiteral("copyLinkButton"));
    bar->addWidget(copyLink_);
    addParticipant_ = new GlyphToolButton(call_glyphs::personAdd, &AppColorsExtension::textPrimary, 22, topBar_);
    addParticipant_->setObjectName(QStringLiteral("addParticipantButton"));
    bar->addWidget(addParticipant_);
    page->addWidget(topBar_);
    // The handlers below do not wait for the result: addParticipant() returns a coroutine task,
    // which a click handler cannot await, so it is handed to startDetached().
    connect(back_, &QToolButton::clicked, this, [call] { call->minimizeCall(); });
    connect(copyLink_, &QToolButton::clicked, this, [call] { call->copyRoomLink(); });
    connect(addParticipant_, &QToolButton::clicked, this,
            [call] { startDetached(call->addParticipant(), QStringLiteral("[VoiceCall]")); });

    body_ = new QWidget(this);
    body_->setObjectName(QStringLiteral("callBody"));
    page->addWidget(body_, 1);
    auto* bodyLayout = new QVBoxLayout(body_);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    // Holds the three phase pages: connecting, error and active. relayout() picks one through the
    // render methods, and placeOverlays() compares the current page with activeView_ to find out
    // whether a status strip is at the top.
    phases_ = new QStackedWidget(body_);
    bodyLayout->addWidget(phases_);

    connectingView_ = new OutgoingCentre(images_, phases_);
    connectingView_->setObjectName(QStringLiteral("connectingView"));
    phases_->addWidget(connectingView_);

    errorView_ = new QWidget(phases_);
    errorView_->setObjectName(QStringLiteral("errorView"));
    {
        auto* column = new QVBoxLayout(errorView_);
        column->addStretch(1);
        auto* icon = new QLabel(errorView_);
        icon->setTextFormat(Qt::PlainText);
        icon->setObjectName(QStringLiteral("errorIcon"));
        icon->setFont(AppFonts::icons(56));
        icon->setText(QString::fromUcs4(&call_glyphs::error, 1));
        icon->setAlignment(Qt::AlignCenter);
        column->addWidget(icon);
        // renderError() finds this heading and the icon by their object names and uses the result
        // without a check, so a name changed here has to be changed there too.
        auto* heading = textLabel(errorView_, 18, 700, QStringLiteral("errorHeading"));
        heading->setAlignment(Qt::AlignCenter);
        column->addWidget(heading);
        errorText_ = textLabel(errorView_, 14, 400, QStringLiteral("errorText"));
        errorText_->setAlignment(Qt::AlignCenter);
        errorText_->setWordWrap(true);
        column->addWidget(errorText_);
        column->addSpacing(16);
        closeButton_ =
            new ActionButton(ActionButton::Look::Filled, call_glyphs::callEnd, &AppColorsExtension::error, errorView_);
        closeButton_->setObjectName(QStringLiteral("closeButton"));
        closeButton_->setMaximumWidth(m::kColumnWidth);
        column->addWidget(closeButton_, 0, Qt::AlignHCenter);
        column->addStretch(1);
        // Closing the error page takes the same hangUp(true) path as the normal end-call button;
        // leaving the page is up to the controller.
        connect(closeButton_, &QAbstractButton::clicked, this,
                [call] { startDetached(call->hangUp(true), QStringLiteral("[VoiceCall]")); });
    }
    phases_->addWidget(errorView_);

    buildActiveView();
    phases_->addWidget(activeView_);

    // Overlays of the body.
    reconnecting_ = new ReconnectingLayer(body_);
    // This and the following overlays are children of body_ but not part of its layout. They would
    // stay at the top left corner if placeOverlays() did not position them after each relayout.
    minimize_ = new GlyphToolButton(call_glyphs::arrowBack, &AppColorsExtension::textPrimary, 22, body_);
    minimize_->setObjectName(QStringLiteral("landscapeMinimizeButton"));
    connect(minimize_, &QToolButton::clicked, this, [call] { call->minimizeCall(); });
    // A desktop window is usually wider than tall: the top bar's actions stay within reach there.
    landscapeActions_ = new QWidget(body_);
    landscapeActions_->setObjectName(QStringLiteral("landscapeActions"));
    {
        auto* row = new QHBoxLayout(landscapeActions_);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(4);
        // These two repeat the top bar's buttons, because renderTopBar() hides that bar in
        // landscape. A change to one pair's behaviour or visibility belongs in the other as well.
        landscapeCopyLink_ =
            new GlyphToolButton(call_glyphs::link, &AppColorsExtension::textPrimary, 22, landscapeActions_);
        landscapeCopyLink_->setObjectName(QStringLiteral("landscapeCopyLinkButton"));
        row->addWidget(landscapeCopyLink_);
        landscapeAddParticipant_ =
            new GlyphToolButton(call_glyphs::personAdd, &AppColorsExtension::textPrimary, 22, landscapeActions_);
        landscapeAddParticipant_->setObjectName(QStringLiteral("landscapeAddParticipantButton"));
        row->addWidget(landscapeAddParticipant_);
    }
    connect(landscapeCopyLink_, &QToolButton::clicked, this, [call] { call->copyRoomLink(); });
    connect(landscapeAddParticipant_, &QToolButton::clicked, this,
            [call] { startDetached(call->addParticipant(), QStringLiteral("[VoiceCall]")); });
    pill_ = new ShowControlsPill(body_);
    // The cast is needed because the member has a more general type: the pill's class is local to
    // this source. It is valid as long as pill_ is created as a ShowControlsPill, as just above.
    connect(static_cast<QAbstractButton*>(pill_), &QAbstractButton::clicked, this, [this] { autoHide_->show(); });
    message_ = new QWidget(body_);
    message_->setObjectName(QStringLiteral("callMessage"));
    message_->setAttribute(Qt::WA_StyledBackground);
    // The selector names the widget, so the background and rounding do not spread to the text and
    // button inside it.
    message_->setStyleSheet(QStringLiteral("#callMessage { background: rgba(20,20,24,230); border-radius: 10px; }"));
    {
        auto* row = new QHBoxLayout(message_);
        row->setContentsMargins(14, 8, 8, 8);
        messageText_ = textLabel(message_, 13, 500, QStringLiteral("callMessageText"));
        messageText_->setWordWrap(true);
        setTextColor(messageText_, Qt::white);
        row->addWidget(messageText_, 1);
        messageAction_ = new QPushButton(message_);
        messageAction_->setObjectName(QStringLiteral("callMessageAction"));
        messageAction_->setFlat(true);
        messageAction_->setCursor(Qt::PointingHandCursor);
        row->addWidget(messageAction_);
    }
    message_->hide();

    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Escape leaves the page without hanging up; ending the call takes one of the buttons.
    connect(escape, &QShortcut::activated, this, &VoiceCallScreen::leaveKeepingCall);
    // The three sources share one slot, which works because relayout() derives everything from
    // current state and does not care what changed. The connections are made after the widgets,
    // since a signal during construction would reach pointers that are not yet set.
    connect(controller_.get(), &VoiceCallController::changed, this, &VoiceCallScreen::relayout);
    connect(&calls_, &CallStateService::linesChanged, this, &VoiceCallScreen::relayout);
    connect(autoHide_.get(), &CallControlsAutoHide::changed, this, &VoiceCallScreen::relayout);
    // Back in the foreground with a connected room: audio may need its route again.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        // The state is read when the window becomes active, not when the connection is made.
        // Without a room, or while still connecting, there is no audio to bring back yet.
        const VoiceCallState& s = controller_->state();
        if (state == Qt::ApplicationActive && s.room && !s.connecting)
            startDetached(controller_->reactivateAudio(), QStringLiteral("[VoiceCall]"));
    });
    // Gives the page its first content; until here the labels are empty and none of the visibility
    // rules has been applied. It has to come last because it touches nearly all widgets created
    // above.
    relayout();
}

// Stacks the status strip, the line switcher, the main area and the control panel from top to
// bottom. Just the main area stretches, so it absorbs the room gained when the switcher or the
// panel is hidden. Nothing here is filled with data; renderActive() does that.
void VoiceCallScreen::buildActiveView()
{
    VoiceCallController* call = controller_.get();
    activeView_ = new QWidget(phases_);
    activeView_->setObjectName(QStringLiteral("activeView"));
    auto* column = new QVBoxLayout(activeView_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    statusStrip_ = new StatusStrip(activeView_);
    column->addWidget(statusStrip_);
    switcher_ = new LineSwitcher(activeView_);
    column->addWidget(switcher_);
    // The line is identified by its room name, which is also what renderActive() passes to the
    // switcher to mark the current one.
    connect(switcher_, &LineSwitcher::lineChosen, this, [call](const QString& roomName) {
        startDetached(call->switchLine(roomName), QStringLiteral("[VoiceCall]"));
    });

    // A stack inside the stack: phases_ chooses the phase, main_ chooses what an active call
    // shows. renderMainArea() and renderParticipants() set its current page together with
    // mainArea_, so the two have to be changed as a pair.
    main_ = new QStackedWidget(activeView_);
    column->addWidget(main_, 1);
    participants_ = new CallParticipantsView(images_, main_);
    participants_->setObjectName(QStringLiteral("participantsView"));
    main_->addWidget(participants_);

    waiting_ = new QWidget(main_);
    waiting_->setObjectName(QStringLiteral("waitingView"));
    {
        auto* w = new QVBoxLayout(waiting_);
        w->addStretch(1);
        auto* icon = new QLabel(waiting_);
        icon->setTextFormat(Qt::PlainText);
        icon->setFont(AppFonts::icons(48));
        icon->setText(QString::fromUcs4(&call_glyphs::person, 1));
        icon->setAlignment(Qt::AlignCenter);
        w->addWidget(icon);
        auto* text = textLabel(waiting_, 15, 500, QStringLiteral("waitingText"));
        text->setAlignment(Qt::AlignCenter);
        w->addWidget(text);
        w->addStretch(1);
    }
    main_->addWidget(waiting_);
    ringingCentre_ = new OutgoingCentre(images_, main_);
    ringingCentre_->setObjectName(QStringLiteral("ringingView"));
    main_->addWidget(ringingCentre_);

    grid_ = new CallVideoGrid(images_, main_);
    grid_->setObjectName(QStringLiteral("videoGrid"));
    connect(grid_, &CallVideoGrid::flipRequested, this,
            [call] { startDetached(call->flipCamera(), QStringLiteral("[VoiceCall]")); });
    main_->addWidget(grid_);

    shareLayout_ = new QWidget(main_);
    shareLayout_->setObjectName(QStringLiteral("screenShareLayout"));
    {
        // One grid serves both orientations: the vertical strip sits to the right of the share and
        // the horizontal one below it across both columns. renderMainArea() hides one of them, and
        // a hidden widget takes no room, so the share grows into the space.
        auto* grid = new QGridLayout(shareLayout_);
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setSpacing(0);
        shareArea_ = new CallScreenShareArea(false, shareLayout_);
        horizontalStrip_ = new CallParticipantStrip(Qt::Horizontal, images_, shareLayout_);
        horizontalStrip_->setFixedHeight(m::kShareStripHeight);
        verticalStrip_ = new CallParticipantStrip(Qt::Vertical, images_, shareLayout_);
        verticalStrip_->setFixedWidth(m::kShareStripWidth);
        grid->addWidget(shareArea_, 0, 0);
        grid->addWidget(verticalStrip_, 0, 1);
        grid->addWidget(horizontalStrip_, 1, 0, 1, 2);
        grid->setColumnStretch(0, 1);
        grid->setRowStretch(0, 1);
        connect(shareArea_, &CallScreenShareArea::tapped, this, [call] { call->enterScreenShareFullscreen(); });
    }
    main_->addWidget(shareLayout_);

    shareFullscreen_ = new QWidget(main_);
    shareFullscreen_->setObjectName(QStringLiteral("screenShareFullscreen"));
    {
        // Every widget goes into the same cell, so they overlap, each held to its own edge by its
        // alignment. Later children lie above earlier ones, which is what puts the button, bar and
        // pill over the shared picture.
        auto* stack = new QGridLayout(shareFullscreen_);
        stack->setContentsMargins(0, 0, 0, 0);
        fullscreenShare_ = new CallScreenShareArea(true, shareFullscreen_);
        stack->addWidget(fullscreenShare_, 0, 0);
        exitFullscreen_ = new GlyphToolButton(call_glyphs::fullscreenExit, QColor(Qt::white), 26, shareFullscreen_);
        exitFullscreen_->setObjectName(QStringLiteral("exitFullscreenButton"));
        stack->addWidget(exitFullscreen_, 0, 0, Qt::AlignTop | Qt::AlignRight);
        connect(exitFullscreen_, &QToolButton::clicked, this, &VoiceCallScreen::exitScreenShareFullscreen);

        fullscreenBar_ = new QWidget(shareFullscreen_);
        fullscreenBar_->setObjectName(QStringLiteral("fullscreenControlsBar"));
        fullscreenBar_->setAttribute(Qt::WA_StyledBackground);
        fullscreenBar_->setStyleSheet(QStringLiteral(
            "#fullscreenControlsBar { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 rgba(0,0,0,0), "
            "stop:1 rgba(0,0,0,140)); }"));
        auto* barRow = new QVBoxLayout(fullscreenBar_);
        barRow->setContentsMargins(8, 20, 8, 8);
        // The controls row needs the actions, which are put together further down; it is created
        // and added to the bar there.
        fullscreenControls_ = nullptr;
        stack->addWidget(fullscreenBar_, 0, 0, Qt::AlignBottom);
        fullscreenPill_ = new ShowControlsPill(shareFullscreen_);
        stack->addWidget(fullscreenPill_, 0, 0, Qt::AlignBottom | Qt::AlignHCenter);
        connect(static_cast<QAbstractButton*>(fullscreenPill_), &QAbstractButton::clicked, this,
                [this] { autoHide_->show(); });
    }
    main_->addWidget(shareFullscreen_);

    // One set of actions feeds both the full-screen row and the panel, so a control does the same
    // thing in either place.
    CallControlActions actions;
    actions.record = [call] { call->toggleRecordingWithConsent(); };
    actions.translation = [call] { startDetached(call->showLangPicker(), QStringLiteral("[Translation]")); };
    actions.output = [this] { startDetached(showAudioOutputPicker(), QStringLiteral("[VoiceCall]")); };
    actions.flip = [call] { startDetached(call->flipCamera(), QStringLiteral("[VoiceCall]")); };
    actions.mute = [call] { startDetached(call->toggleMute(), QStringLiteral("[VoiceCall]")); };
    // Looks at the state at the moment of the click, so the same button starts the assistant or
    // stops it depending on what is running then.
    actions.assistant = [call] {
        if (call->state().assistantActive)
            startDetached(call->stopAssistant(), QStringLiteral("[InCallAssistant]"));
        else
            startDetached(call->startAssistant(), QStringLiteral("[InCallAssistant]"));
    };
    actions.camera = [call] { startDetached(call->toggleCamera(), QStringLiteral("[VoiceCall]")); };
    actions.endCall = [call] { startDetached(call->hangUp(true), QStringLiteral("[VoiceCall]")); };
    actions.endCallSheet = [this] { showEndCallSheet(); };

    fullscreenControls_ = new CallControlsRow(actions, fullscreenBar_);
    fullscreenBar_->layout()->addWidget(fullscreenControls_);
    // A touch on the full-screen bar restarts the hide timer.
    fullscreenBar_->installEventFilter(this);
    // A press goes to the child under the pointer, and a button accepts it, so a filter on the bar
    // alone would miss presses on the controls. The loop covers the children that exist now: it
    // has to run after the row has been added, and widgets created later need their own filter.
    for (QWidget* child : fullscreenBar_->findChildren<QWidget*>())
        child->installEventFilter(this);

    panel_ = new CallControlsPanel(actions, activeView_);
    column->addWidget(panel_);
    // Touching the panel or tapping its handle starts the hide delay again, so the controls do not
    // vanish under the user's hand; a downward fling hides them at once.
    connect(panel_, &CallControlsPanel::touched, this, [this] { autoHide_->schedule(); });
    connect(panel_, &CallControlsPanel::handleTapped, this, [this] { autoHide_->schedule(); });
    connect(panel_, &CallControlsPanel::flungDown, this, [this] { autoHide_->hide(); });
}

// The request for the normal system UI is added directly instead of through a zero timer as in
// relayout(), since a timer bound to this object would not fire any more. The controller is closed
// while it and the screen's widgets still exist.
VoiceCallScreen::~VoiceCallScreen()
{
    if (immersiveApplied_)
        systemUiRequests_ << QStringLiteral("manual");
    controller_->close();
}

// Opening happens on show and not in the constructor, so the controller starts its work once the
// screen is on display. A widget may be shown more than once, and each time open() is called again
// and the hide delay restarts.
void VoiceCallScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    controller_->open();
    autoHide_->schedule();
}

// A page opened directly, with nothing beneath it, cannot be popped; the messenger then becomes
// the destination.
void VoiceCallScreen::leaveKeepingCall()
{
    if (canPop())
        pop();
    else
        go(QString::fromLatin1(routes::kMessenger));
}

// Yields the entered text, or nullopt if the dialog was dismissed or the screen is gone by then.
// An empty but valid answer is still an answer and comes back as an empty string, so callers must
// tell the two apart.
QCoro::Task<std::optional<QString>> VoiceCallScreen::showJoinRoomDialog(std::optional<PublicRoomInfo> info)
{
    // The screen can be destroyed while the dialog is open. The guard lives in the coroutine and
    // turns null in that case, so it can be asked after the wait without touching the screen.
    QPointer<VoiceCallScreen> self(this);
    JoinRoomDialog* dialog = JoinRoomDialog::show(this, std::move(info));
    QCoro::Task<QVariant> closing = dialog->result();
    const QVariant answer = co_await closing;
    if (!self || !answer.isValid())
        co_return std::nullopt;
    co_return answer.toString();
}

// Follows the same rules as showJoinRoomDialog(): an invalid result or a vanished screen gives
// nullopt, anything else the text.
QCoro::Task<std::optional<QString>> VoiceCallScreen::askGuestName(std::optional<QString> creatorName)
{
    QPointer<VoiceCallScreen> self(this);
    GuestNameDialog* dialog = GuestNameDialog::show(this, std::move(creatorName));
    QCoro::Task<QVariant> closing = dialog->result();
    const QVariant answer = co_await closing;
    if (!self || !answer.isValid())
        co_return std::nullopt;
    co_return answer.toString();
}

// Without a navigator above the screen the answer is false, which sends leaveKeepingCall() to
// go(); that call then does nothing either.
bool VoiceCallScreen::canPop() const
{
    const Navigator* navigator = Navigator::of(this);
    return navigator && navigator->canPop();
}

void VoiceCallScreen::pop()
{
    if (Navigator* navigator = Navigator::of(this))
        navigator->pop();
}

void VoiceCallScreen::go(const QString& location)
{
    if (Navigator* navigator = Navigator::of(this))
        navigator->go(location);
}

// The timer is bound to the navigator's object and not to the screen: the replacement still
// happens if the screen is gone before the event loop gets to it, and is dropped if the navigator
// is gone. The location is copied for the same reason.
void VoiceCallScreen::replaceAfterFrame(const QString& location)
{
    QObject* object = Navigator::objectOf(this);
    Navigator* navigator = Navigator::of(this);
    if (!object || !navigator)
        return;
    QTimer::singleShot(0, object, [navigator, location] { navigator->pushReplacement(location); });
}

// A duration of 0 starts no timer. Using the button closes the message even though its action is
// empty, because showMessage() hides it before running the action.
void VoiceCallScreen::showCameraPermissionMessage()
{
    // Kept until dismissed or used.
    showMessage(texts().voiceCameraPermission(), 0, texts().voiceOpenSettings(), [] {
        // The desktop grants the camera to every application: no settings page to open.
    });
}

void VoiceCallScreen::showCameraError(const QString& error)
{
    showMessage(texts().voiceCameraError(error), 3000, {}, {});
}

// There is one message at a time: a new one overwrites the text, the button and the action of the
// last. An empty action text hides the button, and a duration of 0 or less keeps the message until
// it is dismissed or replaced.
void VoiceCallScreen::showMessage(const QString& text, int ms, const QString& action, std::function<void()> onAction)
{
    messageText_->setText(text);
    messageAction_->setText(action);
    messageAction_->setVisible(!action.isEmpty());
    // Each call connects a new handler, so the previous one must go first; otherwise a click would
    // also run the actions of earlier messages.
    messageAction_->disconnect();
    connect(messageAction_, &QPushButton::clicked, this, [this, onAction] {
        message_->hide();
        if (onAction)
            onAction();
    });
    message_->show();
    message_->raise();
    // Comes after show() because placeOverlays() skips an invisible message, and after the texts
    // are set because the height follows from them.
    placeOverlays();
    if (ms > 0) {
        QPointer<QWidget> shown = message_;
        const QString shownText = text;
        // The text is compared so that an old timer leaves a newer message alone. If A is shown
        // for 3000 ms and B replaces it after 1000, A's timer fires, finds B's text and does
        // nothing.
        QTimer::singleShot(ms, this, [this, shownText] {
            if (messageText_->text() == shownText)
                message_->hide();
        });
    }
}

// Falls back to English if no localisation is found for this widget, so callers always get a
// usable reference. The fallback is a static local, created once and alive until the program ends.
const AppLocalizations& VoiceCallScreen::texts() const
{
    static const AppLocalizationsEn english;
    const AppLocalizations* scoped = AppLocalizations::of(this);
    return scoped ? *scoped : english;
}

bool VoiceCallScreen::isLandscape() const { return layout::isLandscape(size()); }

bool VoiceCallScreen::controlsHidden() const { return autoHide_->isHidden(); }

// Controls may hide only while there is a picture to uncover: some video or a share from a remote
// participant. In an audio-only call they stay. relayout() checks this again to bring them back
// when the last picture ends.
bool VoiceCallScreen::canAutoHideControls() const
{
    const VoiceCallState& s = controller_->state();
    return layout::hasAnyVideo(s) || layout::remoteScreenShare(s.participants).has_value();
}

void VoiceCallScreen::exitScreenShareFullscreen()
{
    // The next full-screen view starts at 1x.
    fullscreenShare_->resetZoom();
    controller_->exitScreenShareFullscreen();
}

// Can be called at any time and as often as needed, because it computes everything from the
// current state. Steps that would change that state, such as the sync() call below, wait for the
// event loop: their change signals lead back here and would otherwise re-enter a half-finished
// pass.
void VoiceCallScreen::relayout()
{
    const AppLocalizations& t = texts();
    const VoiceCallState& s = controller_->state();
    const bool landscape = isLandscape();
    const bool fullscreenLandscape = s.screenShareFullscreen && landscape;

    // Hidden controls come back once nothing may hide them (after this frame).
    if (autoHide_->isHidden() && !canAutoHideControls())
        QTimer::singleShot(0, this, [this] { autoHide_->sync(); });
    // Acts on the change, not on the condition. The flag is set at once while the request is
    // queued, so three passes in full-screen landscape add one "immersiveSticky", and leaving adds
    // one "manual". The destructor relies on the flag to know whether a "manual" is still due.
    if (fullscreenLandscape != immersiveApplied_) {
        immersiveApplied_ = fullscreenLandscape;
        QPointer<VoiceCallScreen> self(this);
        QTimer::singleShot(0, this, [this, fullscreenLandscape] {
            systemUiRequests_ << (fullscreenLandscape ? QStringLiteral("immersiveSticky") : QStringLiteral("manual"));
        });
    }

    renderTopBar(t);
    switch (layout::phaseOf(s)) {
    case layout::Phase::Connecting: renderConnecting(t); break;
    case layout::Phase::Error: renderError(t); break;
    case layout::Phase::Active: renderActive(t); break;
    }

    static_cast<ReconnectingLayer*>(reconnecting_)->setText(t.voiceReconnecting());
    reconnecting_->setVisible(s.isReconnecting);
    minimize_->setVisible(landscape && !fullscreenLandscape);
    landscapeActions_->setVisible(landscape && !fullscreenLandscape);
    // The full-screen share has a pill of its own, handled in renderMainArea(), so this one stays
    // away there, and also on the connecting and error pages, which have no controls.
    pill_->setVisible(autoHide_->isHidden() && !s.screenShareFullscreen && layout::phaseOf(s) == layout::Phase::Active);
    // Has to follow the choice of page and the visibility changes, since the overlays' height on
    // the page depends on which phase is current.
    placeOverlays();
    update();
}

// Fills the texts even when the bar is hidden in landscape, and also serves the landscape copies
// of the buttons, so both sets are current whichever one is on screen.
void VoiceCallScreen::renderTopBar(const AppLocalizations& t)
{
    const VoiceCallState& s = controller_->state();
    topBar_->setVisible(!isLandscape());
    const QString title = layout::title(s, controller_->params(), t);
    static_cast<ElidedLabel*>(title_)->setFullText(title);
    setTextColor(title_, AppColors::of(this).textPrimary);
    const auto& c = AppColors::of(this);
    aiBadge_->setVisible(s.aiTwinActive);
    // The background is written as #AARRGGBB to keep its transparency; name() without a format
    // would drop the alpha and give a solid badge. The second rule colours both labels inside, the
    // robot and the text.
    aiBadge_->setStyleSheet(QStringLiteral("#aiBadge { background: %1; border-radius: 8px; } QLabel { color: %2; }")
                                .arg(withOpacity(c.primary, 0.15).name(QColor::HexArgb), c.primary.name()));
    // Without a room name there is no link to copy, so both buttons disappear.
    for (GlyphToolButton* link : {copyLink_, landscapeCopyLink_}) {
        link->setVisible(s.roomName.has_value());
        link->setToolTip(t.voiceCopyLink());
    }
    addParticipant_->setToolTip(t.voiceAddParticipant());
    landscapeAddParticipant_->setToolTip(t.voiceAddParticipant());
}

void VoiceCallScreen::renderConnecting(const AppLocalizations& t)
{
    const VoiceCallState& s = controller_->state();
    const CallRouteParams& route = controller_->params();
    // A callee in the route wins even if it is an empty string; the creator's name is used only if
    // the route has none at all. The avatar below is stricter: an empty address in the route is
    // skipped in favour of the state's callee avatar, then the creator's.
    const QString name = route.callee.value_or(s.creatorName.value_or(QString()));
    const QString avatar = route.calleeAvatar && !route.calleeAvatar->isEmpty() ? *route.calleeAvatar
        : s.calleeAvatarUrl                                                     ? *s.calleeAvatarUrl
                                                                                : s.creatorAvatar.value_or(QString());
    // The seed is the room if the route has one, then the name, then a fixed word. With no room
    // and the name "Ann" the colour comes from "Ann". renderParticipants() uses the same order, so
    // the accent has the same seed when connecting turns into ringing.
    const QColor accent = rainbowColorFor(route.room ? *route.room : !name.isEmpty() ? name : QStringLiteral("caller"));
    static_cast<OutgoingCentre*>(connectingView_)
        ->set(name, avatar, accent, layout::connectingStatus(s, route, t), s.connecting);
    phases_->setCurrentWidget(connectingView_);
}

// Sets the colours along with the texts on each pass, as they are stored in the labels' palettes
// and would not follow a theme change by themselves. Without an error text in the state the line
// is blank.
void VoiceCallScreen::renderError(const AppLocalizations& t)
{
    const auto& c = AppColors::of(this);
    errorView_->findChild<QLabel*>(QStringLiteral("errorHeading"))->setText(t.voiceConnectionError());
    setTextColor(errorView_->findChild<QLabel*>(QStringLiteral("errorHeading")), c.textPrimary);
    setTextColor(errorView_->findChild<QLabel*>(QStringLiteral("errorIcon")), c.error);
    errorText_->setText(controller_->state().error.value_or(QString()));
    setTextColor(errorText_, c.textSecondary);
    closeButton_->setText(t.voiceClose());
    phases_->setCurrentWidget(errorView_);
}

void VoiceCallScreen::renderActive(const AppLocalizations& t)
{
    const VoiceCallState& s = controller_->state();
    const layout::Tint tint = layout::statusDot(s);
    static_cast<StatusStrip*>(statusStrip_)
        ->set(tint == layout::Tint::Red           ? call_colors::red
                  : tint == layout::Tint::Emerald ? call_colors::emerald
                                                  : call_colors::green,
              layout::statusText(s, t), layout::recordingChip(s, t), layout::transcriptionChip(s, t));
    // The switcher appears from two lines on. With one line or none it is hidden and keeps its old
    // content, which does no harm because it is filled again before it is next shown.
    const std::vector<CallLine> lines = calls_.allLines();
    switcher_->setVisible(lines.size() > 1);
    if (lines.size() > 1)
        switcher_->setLines(lines, s.roomName);
    renderMainArea(t);

    CallControlsContext context;
    // Outside a room the identity is an empty string, so code that receives the context has to
    // accept an empty one.
    context.localIdentity = s.room ? s.room->localParticipant().identity : QString();
    context.lineCount = int(lines.size());
    panel_->setVisible(!s.screenShareFullscreen);
    panel_->setState(s, context, isLandscape(), autoHide_->isHidden(), t);
    // Updated whether or not full-screen is on, so the row is already right at the moment the
    // full-screen page appears. The panel above is hidden in that mode, so one set of controls is
    // visible at a time.
    fullscreenControls_->setState(s, context, t);
    phases_->setCurrentWidget(activeView_);
}

// The checks run in order of priority: full-screen share, share with a strip, video grid, then the
// pages without a picture. A remote share therefore wins over camera video, whose tiles move into
// the strip. Each case sets mainArea_ and the page, and returns.
void VoiceCallScreen::renderMainArea(const AppLocalizations& t)
{
    const VoiceCallState& s = controller_->state();
    const std::optional<layout::ScreenShare> share = layout::remoteScreenShare(s.participants);
    const LocalParticipant local = s.room ? s.room->localParticipant() : LocalParticipant{};
    // The views get a weak reference, so a tile still on screen does not keep the room alive after
    // the call has let go of it.
    std::weak_ptr<Room> room = s.room;
    if (s.screenShareFullscreen) {
        if (!share) {
            // The share is gone without a sync: leave full-screen after this frame.
            mainArea_ = MainArea::ScreenShareFullscreen;
            fullscreenShare_->video()->clearTrack();
            QPointer<VoiceCallScreen> self(this);
            // Leaving changes the controller's state, which leads back into relayout(), so it
            // waits until this pass is over. Until then the page stays full-screen with an empty
            // picture.
            QTimer::singleShot(0, this, [this] { exitScreenShareFullscreen(); });
        } else {
            mainArea_ = MainArea::ScreenShareFullscreen;
            fullscreenShare_->setShare(*share, room);
        }
        fullscreenBar_->setVisible(!autoHide_->isHidden());
        fullscreenPill_->setVisible(autoHide_->isHidden());
        main_->setCurrentWidget(shareFullscreen_);
        return;
    }
    if (share) {
        mainArea_ = MainArea::ScreenShare;
        shareArea_->setShare(*share, room);
        // The full-screen view is not on display in this case, so it gives up its track; it gets
        // one again from setShare() on the next entry. The same call further down covers the cases
        // without a share.
        fullscreenShare_->video()->clearTrack();
        const bool landscape = isLandscape();
        CallParticipantStrip* strip = landscape ? verticalStrip_ : horizontalStrip_;
        horizontalStrip_->setVisible(!landscape);
        verticalStrip_->setVisible(landscape);
        std::vector<layout::VideoTileData> tiles = layout::videoTiles(s, local, t);
        // In the strip the user's own tile carries the real name, while the grid keeps the name
        // that videoTiles() gave it. The text for "you" is passed to the strip separately.
        for (auto& tile : tiles)
            if (tile.isLocal)
                tile.name = local.name;
        strip->setTiles(tiles, room, s.isFrontCamera, t.voiceYou());
        main_->setCurrentWidget(shareLayout_);
        return;
    }
    fullscreenShare_->video()->clearTrack();
    if (layout::hasAnyVideo(s)) {
        // The space kept clear uses the button's size hint and not its height, because
        // placeOverlays() adjusts the button only after this pass has rendered. With a hint of 40
        // and an inset of 8, for example, 40 + 2 * 8 = 56 pixels stay free; in portrait nothing
        // floats there and the value is 0.
        mainArea_ = MainArea::VideoGrid;
        // In landscape the way back and the room's actions float over the top of the area.
        grid_->setClearTop(isLandscape() ? minimize_->sizeHint().height() + 2 * m::kMinimizeInset : 0);
        grid_->setTiles(layout::videoTiles(s, local, t), room, isLandscape(), s.isFrontCamera);
        main_->setCurrentWidget(grid_);
        return;
    }
    renderParticipants(t);
}

void VoiceCallScreen::renderParticipants(const AppLocalizations& t)
{
    const VoiceCallState& s = controller_->state();
    const CallRouteParams& route = controller_->params();
    // Tests the raw list, before hidden participants are filtered out. If the list holds hidden
    // ones alone, the avatar page is shown with just the user's own avatar, not the waiting text.
    if (s.participants.empty()) {
        if (s.ringing) {
            mainArea_ = MainArea::Ringing;
            const QString name = route.callee.value_or(s.creatorName.value_or(QString()));
            const QString avatar = route.calleeAvatar && !route.calleeAvatar->isEmpty()
                ? *route.calleeAvatar
                : s.calleeAvatarUrl.value_or(s.creatorAvatar.value_or(QString()));
            const QColor accent = rainbowColorFor(route.room            ? *route.room
                                                      : !name.isEmpty() ? name
                                                                        : QStringLiteral("caller"));
            static_cast<OutgoingCentre*>(ringingCentre_)->set(name, avatar, accent, t.voiceCalling(), false);
            main_->setCurrentWidget(ringingCentre_);
        } else {
            mainArea_ = MainArea::Waiting;
            auto* text = waiting_->findChild<QLabel*>(QStringLiteral("waitingText"));
            text->setText(t.voiceWaitingParticipants());
            setTextColor(text, AppColors::of(this).textSecondary);
            main_->setCurrentWidget(waiting_);
        }
        return;
    }
    mainArea_ = MainArea::Participants;
    const bool landscape = isLandscape();
    const layout::AvatarSize size = layout::participantAvatarSize(landscape, layout::isCrowded(s.participants));
    std::vector<CallAvatarSpec> avatars;
    const LocalParticipant local = s.room ? s.room->localParticipant() : LocalParticipant{};
    // The user's own avatar is built by hand and put first, because the participants list holds
    // remote people only. Without a name the text for "you" stands in; the label shows that text
    // either way.
    CallAvatarSpec own;
    own.url = controller_->myAvatarUrl().value_or(QString());
    own.name = local.name.isEmpty() ? t.voiceYou() : local.name;
    own.label = t.voiceYou();
    own.identity = local.identity;
    own.hasMic = !s.isMuted;
    // Without a room the identity is empty, and the first test keeps an empty identity from ever
    // counting as a speaker.
    own.speaking = !local.identity.isEmpty() && s.activeSpeakerIds.contains(local.identity);
    own.isLocal = true;
    own.radius = size.radius;
    own.glyph = size.glyph;
    avatars.push_back(own);
    for (const RemoteParticipant& p : s.participants) {
        if (layout::isHidden(p.identity))
            continue;
        CallAvatarSpec spec;
        spec.isAI = p.identity == call_identities::kAssistant;
        spec.isRecorder = p.identity == call_identities::kRecorder;
        spec.name = layout::displayName(p, t);
        spec.label = isolatedName(spec.name);
        spec.identity = p.identity;
        spec.hasMic = layout::participantHasMic(p);
        spec.speaking = s.activeSpeakerIds.contains(p.identity);
        // Asks whether an entry exists, not whether it is filled: an entry that is empty is used
        // as it is and keeps the fallback from being tried.
        if (s.participantAvatars.contains(p.identity))
            spec.url = s.participantAvatars.value(p.identity);
        else
            spec.url = layout::fallbackAvatar(s, route, p).value_or(QString());
        spec.radius = size.radius;
        spec.glyph = size.glyph;
        avatars.push_back(spec);
    }
    participants_->setAvatars(avatars, landscape);
    main_->setCurrentWidget(participants_);
}

// Measures before it moves, as the positions depend on each widget's own size. The order of the
// raise() calls is the stacking order: the reconnecting layer lies lowest, then the way back, the
// actions and the pill, with a visible message on top. So the way back still works while the room
// reconnects.
void VoiceCallScreen::placeOverlays()
{
    reconnecting_->setGeometry(body_->rect());
    reconnecting_->raise();
    minimize_->adjustSize();
    // The way back sits at the leading edge, where the arrow points.
    const int backX = layoutDirection() == Qt::RightToLeft ? body_->width() - minimize_->width() - m::kMinimizeInset
                                                           : m::kMinimizeInset;
    // On the active page the buttons start below the status strip, so that they do not cover the
    // call's state; the other pages have no strip and use the inset alone.
    const int overlayY = m::kMinimizeInset + (phases_->currentWidget() == activeView_ ? m::kStatusStripHeight : 0);
    minimize_->move(backX, overlayY);
    minimize_->raise();
    landscapeActions_->adjustSize();
    // The mirror image of the way back: the actions go to the trailing edge, which is the left one
    // in a right-to-left language, so the two never claim the same corner.
    const int actionsX = layoutDirection() == Qt::RightToLeft
        ? m::kMinimizeInset
        : body_->width() - landscapeActions_->width() - m::kMinimizeInset;
    landscapeActions_->move(actionsX, overlayY);
    landscapeActions_->raise();
    pill_->move((body_->width() - pill_->width()) / 2, body_->height() - pill_->height() - m::kPillBottomGap);
    pill_->raise();
    if (message_->isVisible()) {
        // Leaves at least 16 pixels on each side and stops growing at 480. A body 400 wide gives
        // 368 at x = 16; one 1000 wide gives 480 at x = 260. The width is fixed before
        // adjustSize(), because the wrapped text's height depends on it.
        const int width = std::min(body_->width() - 32, 480);
        message_->setFixedWidth(width);
        message_->adjustSize();
        message_->move((body_->width() - width) / 2, body_->height() - message_->height() - 96);
        message_->raise();
    }
}

bool VoiceCallScreen::eventFilter(QObject* watched, QEvent* event)
{
    // The full-screen share's controls bar: a touch restarts the hide timer, a quick downward
    // fling hides the controls.
    if (event->type() == QEvent::MouseButtonPress) {
        // Global coordinates are used because the filter serves the bar and its children, each
        // with its own local origin. The timer started here also marks that a press is pending.
        barPressAt_ = static_cast<QMouseEvent*>(event)->globalPosition();
        barPressTimer_.start();
        autoHide_->schedule();
    } else if (event->type() == QEvent::MouseButtonRelease && barPressTimer_.isValid()) {
        const qreal dy = static_cast<QMouseEvent*>(event)->globalPosition().y() - barPressAt_.y();
        // At least 1 ms is assumed, so the division below never meets a zero.
        const qint64 ms = std::max<qint64>(1, barPressTimer_.elapsed());
        // Both distance and speed must be enough. Moving 60 pixels down in 100 ms is 60 * 1000 /
        // 100 = 600 pixels per second, but in a full second it is just 60; a move of 12 pixels or
        // less is taken as a tap however fast it was. Upward moves have a negative dy and never
        // count.
        if (dy > 12 && dy * 1000.0 / double(ms) > m::kPanelFlingSpeed)
            autoHide_->hide();
        // Ends the pending press, so a release that comes without a new press is ignored.
        barPressTimer_.invalidate();
    }
    // The event is not consumed, so the buttons under the pointer still receive their clicks.
    return QWidget::eventFilter(watched, event);
}

// Orientation is taken from the screen's own size, so a resize can switch between the portrait and
// landscape arrangement, and the overlays have to be placed anew in any case.
void VoiceCallScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    relayout();
}

// Texts, colours and mirrored positions are written into the widgets by relayout(), so a change of
// language, palette or direction shows up only after another pass.
void VoiceCallScreen::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange
        || event->type() == QEvent::LayoutDirectionChange)
        relayout();
    QWidget::changeEvent(event);
}

void VoiceCallScreen::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), AppColors::of(this).background);
}

// Offers to end the current line or all lines. The rows have no parent until sheetColumn() adopts
// them, and the click handlers are connected after the sheet exists because they need to close it.
void VoiceCallScreen::showEndCallSheet()
{
    const AppLocalizations& t = texts();
    const auto& c = AppColors::of(this);
    auto* endThis = new SheetRow(call_glyphs::callEnd, t.voiceEndThisCall(), c.error, false, false, nullptr);
    endThis->setObjectName(QStringLiteral("endThisCall"));
    auto* endAll = new SheetRow(call_glyphs::callEnd, t.voiceEndAllCalls(), c.error, true, false, nullptr);
    endAll->setObjectName(QStringLiteral("endAllCalls"));
    BottomSheet::Options options;
    options.background = &AppColorsExtension::card;
    BottomSheet* sheet = BottomSheet::show(this, sheetColumn({}, {endThis, endAll}), options);
    sheet->setObjectName(QStringLiteral("endCallSheet"));
    VoiceCallController* call = controller_.get();
    // The sheet may already be gone when a handler runs, for instance after it was dismissed; the
    // guard is then null and the closing step is skipped, while the hang-up still starts.
    QPointer<BottomSheet> guard(sheet);
    connect(endThis, &QAbstractButton::clicked, this, [guard, call] {
        if (guard)
            guard->close(QVariant());
        startDetached(call->hangUp(true), QStringLiteral("[VoiceCall]"));
    });
    connect(endAll, &QAbstractButton::clicked, this, [guard, call] {
        if (guard)
            guard->close(QVariant());
        startDetached(call->hangUpAll(), QStringLiteral("[VoiceCall]"));
    });
}

QCoro::Task<> VoiceCallScreen::showAudioOutputPicker()
{
    QPointer<VoiceCallScreen> self(this);
    const std::vector<VoiceCallController::AudioOutputChoice> choices = co_await controller_->audioOutputChoices();
    // Fetching the outputs can outlast the screen, so this check has to come before the first use
    // of a member after the wait.
    if (!self)
        co_return;
    const AppLocalizations& t = texts();
    const QString current = controller_->state().audioOutput;
    std::vector<QWidget*> rows;
    for (const auto& choice : choices) {
        // A name from the system comes first, then a translated one for the two known keys, then
        // the bare key. An unnamed "speaker" gets the translated speaker text, while an unnamed
        // "usb1" would appear as "usb1".
        const QString name = !choice.name.isEmpty()   ? choice.name
            : choice.key == QLatin1String("earpiece") ? t.voiceAudioPhone()
            : choice.key == QLatin1String("speaker")  ? t.voiceAudioSpeaker()
                                                      : choice.key;
        auto* row =
            new SheetRow(layout::outputGlyph(choice.key), name, QColor(), false, choice.key == current, nullptr);
        row->setObjectName(QStringLiteral("output_") + choice.key);
        // The key travels with the row, because the handlers are connected in a second loop, once
        // the sheet they close exists, and the visible name does not identify the output.
        row->setProperty("outputKey", choice.key);
        rows.push_back(row);
    }
    BottomSheet* sheet = BottomSheet::show(this, sheetColumn(t.voiceAudioOutput(), rows));
    sheet->setObjectName(QStringLiteral("audioOutputSheet"));
    QPointer<BottomSheet> guard(sheet);
    VoiceCallController* call = controller_.get();
    for (QWidget* row : rows) {
        const QString key = row->property("outputKey").toString();
        connect(static_cast<QAbstractButton*>(row), &QAbstractButton::clicked, this, [guard, call, key] {
            if (guard)
                guard->close(QVariant());
            startDetached(call->setAudioOutput(key), QStringLiteral("[VoiceCall]"));
        });
    }
}

// Success and error use theme colours, looked up through the theme; any other kind gets one fixed
// dark colour that is the same in every theme.
void VoiceCallScreen::showSnack(const QString& text, CallSnackKind kind, int ms)
{
    TransientBar::Options options;
    options.duration = std::chrono::milliseconds(ms);
    const ThemedColor background = kind == CallSnackKind::Success ? ThemedColor(&AppColorsExtension::success)
        : kind == CallSnackKind::Error                            ? ThemedColor(&AppColorsExtension::error)
                                                                  : ThemedColor(QColor(0x32, 0x32, 0x3a));
    TransientBar::show(this, text, background, options);
}

// Has three outcomes: true or false for an answer, nullopt if the dialog closed without one. A
// caller must not treat nullopt as a refusal without meaning to.
QCoro::Task<std::optional<bool>> VoiceCallScreen::showConsentDialog(ConsentDialogRequest request)
{
    QPointer<VoiceCallScreen> self(this);
    ConsentDialog* dialog = ConsentDialog::show(this, request, texts());
    // Remembered so that closeConsentDialog() can close the dialog from outside while this
    // coroutine is still waiting for it.
    consentDialog_ = dialog;
    QCoro::Task<QVariant> closing = dialog->result();
    const QVariant answer = co_await closing;
    if (!answer.isValid())
        co_return std::nullopt;
    co_return answer.toBool();
}

void VoiceCallScreen::closeConsentDialog()
{
    if (consentDialog_)
        consentDialog_->close();
}

// Here a dismissed sheet counts as a no: the result is true only for a valid answer that is itself
// true.
QCoro::Task<bool> VoiceCallScreen::showAiTwinOffer(QString name)
{
    AiTwinOfferSheet* sheet = AiTwinOfferSheet::show(this, name, texts());
    QCoro::Task<QVariant> closing = sheet->result();
    const QVariant answer = co_await closing;
    co_return answer.isValid() && answer.toBool();
}

QCoro::Task<std::optional<QString>> VoiceCallScreen::showLanguagePicker(QString preferredLang, bool translationOn)
{
    auto* view = new TranslationLanguagePicker(preferredLang, translationOn, texts());
    DraggableSheet* sheet = DraggableSheet::show(this, view, {0.7, 0.4, 0.9});
    // The view only reports the choice; closing the sheet with the code is what ends the wait
    // below. The sheet is the context object, so the connection ends with it. Closing the sheet in
    // another way leaves the result invalid, which becomes nullopt.
    connect(view, &TranslationLanguagePicker::chosen, sheet,
            [sheet](const QString& code) { sheet->close(QVariant(code)); });
    QCoro::Task<QVariant> closing = sheet->result();
    const QVariant answer = co_await closing;
    if (!answer.isValid())
        co_return std::nullopt;
    co_return answer.toString();
}

QCoro::Task<std::optional<UserSearchEntity>>
VoiceCallScreen::showUserSearch(std::function<QCoro::Task<std::vector<UserSearchEntity>>(QString)> search)
{
    // The chosen user is carried in this shared slot and not in the sheet's result, which just
    // holds a flag. Both the handler and the coroutine own the slot, so it stays valid whichever
    // of them ends first.
    auto chosen = std::make_shared<std::optional<UserSearchEntity>>();
    auto* view = new UserSearchView(std::move(search), texts());
    DraggableSheet* sheet = DraggableSheet::show(this, view, {0.7, 0.4, 0.9});
    // The slot is filled before the sheet closes, because closing is what lets the coroutine go on
    // and read it.
    connect(view, &UserSearchView::chosen, sheet, [sheet, chosen](const UserSearchEntity& user) {
        *chosen = user;
        sheet->close(QVariant(true));
    });
    QCoro::Task<QVariant> closing = sheet->result();
    co_await closing;
    // The sheet's own result is not looked at: if it was dismissed, the slot was never filled and
    // is still nullopt.
    co_return *chosen;
}

void VoiceCallScreen::copyText(const QString& text) { QGuiApplication::clipboard()->setText(text); }

}  // namespace zorva
