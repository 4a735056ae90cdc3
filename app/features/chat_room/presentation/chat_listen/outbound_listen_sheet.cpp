/*
 * Joins a media room in a detached coroutine while a stack of three pages shows how the attempt
 * stands. The constructor builds the pages, starts the pulse and launches connectRoom, which holds
 * the sheet only through a QPointer and writes its outcome into room_, connecting_ and error_
 * before calling showView. The page is derived from those fields by view(), not stored. The
 * coroutine holds the room until it has joined, then the sheet does, and the destructor passes it
 * to leave().
 */
#include "app/features/chat_room/presentation/chat_listen/outbound_listen_sheet.h"

#include "app/core/media_room/room_client.h"
#include "app/core/theme/app_fonts.h"
#include "app/core/theme/glyph_icon.h"
#include "app/core/theme/hover_button.h"
#include "app/core/theme/progress_spinner.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/utils/async.h"
#include "app/core/widgets/bottom_sheet.h"
#include "app/features/messenger/presentation/chat_kit/chat_glyphs.h"
#include "app/l10n/app_localizations.h"

#include <QEvent>
#include <QLabel>
#include <QLoggingCategory>
#include <QPainter>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <QVariantAnimation>

Q_LOGGING_CATEGORY(lcListen, "zorva.messenger.listen")

namespace zorva {

namespace {

constexpr int kHeadsetCircle = 88;
constexpr int kButtonHeight = 48;

QLabel* fixedLabel(const QString& text, const QFont& font, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // Business names and error texts come from outside, so markup in them is shown literally
    // instead of being rendered.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setAlignment(Qt::AlignHCenter);
    label->setWordWrap(true);
    return label;
}

// The headset in a circle whose primary fill pulses.
class HeadsetCircle : public QWidget {
public:
    // The pulse is held by reference, so each repaint reads the sheet's current pulse_; the double
    // must outlive the painting of this widget.
    HeadsetCircle(const double& pulse, QWidget* parent) : QWidget(parent), pulse_(pulse)
    {
        setFixedSize(kHeadsetCircle, kHeadsetCircle);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const auto& c = AppColors::of(this);
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(c.primary, pulse_));
        p.drawEllipse(rect());
        p.setPen(c.primary);
        p.setFont(AppFonts::icons(40));
        const char32_t glyph = ChatGlyphs::headset;
        p.drawText(rect(), Qt::AlignCenter, QString::fromUcs4(&glyph, 1));
    }

private:
    const double& pulse_;
};

// The full-width red button that ends the listening.
class HangUpButton : public HoverButton {
public:
    explicit HangUpButton(QWidget* parent) : HoverButton(parent)
    {
        setObjectName(QStringLiteral("listenDisconnect"));
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(kButtonHeight);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor red(0xE5, 0x39, 0x35);
        p.setPen(Qt::NoPen);
        p.setBrush(isHovered() ? red.darker(110) : red);
        p.drawRoundedRect(QRectF(rect()), 12, 12);
        // The text is looked up at every paint and not stored, so a language change needs only a
        // repaint.
        const AppLocalizations* t = AppLocalizations::of(this);
        const QString text = t ? t->listenDisconnect() : QString();
        const QFont font = AppFonts::inter(15, 600);
        const int textW = QFontMetrics(font).horizontalAdvance(text);
        // Icon and text are centred as one block, with 30 px for the 24 px icon and a 6 px gap. At
        // a width of 300 and a text of 90, x is (300 - 90 - 30) / 2 = 90 and the text starts at
        // 120.
        int x = (width() - textW - 30) / 2;
        p.setPen(Qt::white);
        p.setFont(AppFonts::icons(22));
        const char32_t glyph = ChatGlyphs::callEnd;
        p.drawText(QRect(x, 0, 24, height()), Qt::AlignCenter, QString::fromUcs4(&glyph, 1));
        p.setFont(font);
        p.drawText(QRect(x + 30, 0, textW + 2, height()), Qt::AlignVCenter | Qt::AlignLeft, text);
    }
};

}  // namespace

OutboundListenSheet::OutboundListenSheet(QString businessName, QString token, QString wsUrl, RoomClient& rooms,
                                         QWidget* parent)
    : QWidget(parent), businessName_(std::move(businessName)), token_(std::move(token))
{
    setObjectName(QStringLiteral("outboundListenSheet"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 8, 24, 24);
    column->setSpacing(18);
    auto* viewsHost = new QWidget(this);
    views_ = new QStackedLayout(viewsHost);

    // The pages must be added in the order of the View enum, because showView uses the enum's
    // value as the stack index.
    auto* connecting = new QWidget(viewsHost);
    auto* connectingColumn = new QVBoxLayout(connecting);
    connectingColumn->setSpacing(14);
    connectingColumn->addWidget(new ProgressSpinner(36, connecting), 0, Qt::AlignHCenter);
    connectingText_ = fixedLabel(QString(), AppFonts::inter(15), connecting);
    connectingColumn->addWidget(connectingText_);
    views_->addWidget(connecting);

    auto* connected = new QWidget(viewsHost);
    auto* connectedColumn = new QVBoxLayout(connected);
    connectedColumn->setSpacing(10);
    headset_ = new HeadsetCircle(pulse_, connected);
    connectedColumn->addWidget(headset_, 0, Qt::AlignHCenter);
    connectedText_ = fixedLabel(QString(), AppFonts::inter(14), connected);
    connectedColumn->addWidget(connectedText_);
    name_ = fixedLabel(businessName_, AppFonts::inter(22, 700), connected);
    name_->setObjectName(QStringLiteral("listenBusinessName"));
    connectedColumn->addWidget(name_);
    views_->addWidget(connected);

    auto* failed = new QWidget(viewsHost);
    auto* failedColumn = new QVBoxLayout(failed);
    failedColumn->setSpacing(8);
    failedColumn->addWidget(new GlyphIcon(ChatGlyphs::error, 44, &AppColorsExtension::error, failed), 0,
                            Qt::AlignHCenter);
    failedText_ = fixedLabel(QString(), AppFonts::inter(16, 600), failed);
    failedColumn->addWidget(failedText_);
    errorText_ = fixedLabel(QString(), AppFonts::inter(12), failed);
    errorText_->setObjectName(QStringLiteral("listenError"));
    failedColumn->addWidget(errorText_);
    views_->addWidget(failed);
    column->addWidget(viewsHost);

    auto* hangUp = new HangUpButton(this);
    // Inside a bottom sheet the button closes that sheet; anywhere else the widget deletes itself.
    // The room is not left here but in the destructor.
    connect(hangUp, &HoverButton::clicked, this, [this] {
        if (BottomSheet* sheet = BottomSheet::of(this))
            sheet->close();
        else
            deleteLater();
    });
    disconnect_ = hangUp;
    // Must follow the assignment of disconnect_ and the labels, which retranslate uses through
    // their pointers.
    retranslate();
    column->addWidget(hangUp);

    pulseAnimation_ = new QVariantAnimation(this);
    pulseAnimation_->setDuration(kPulseMs);
    pulseAnimation_->setStartValue(kPulseLow);
    pulseAnimation_->setEndValue(kPulseHigh);
    connect(pulseAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        pulse_ = value.toDouble();
        headset_->update();
    });
    // Forward, then back, for as long as the sheet is open.
    connect(pulseAnimation_, &QVariantAnimation::finished, this, [this] {
        // Each end flips the direction and starts again, so a full cycle takes 2 x 900 = 1800 ms,
        // from 0.08 up to 0.20 and back.
        pulseAnimation_->setDirection(pulseAnimation_->direction() == QAbstractAnimation::Forward
                                          ? QAbstractAnimation::Backward
                                          : QAbstractAnimation::Forward);
        pulseAnimation_->start();
    });
    pulseAnimation_->start();
    showView();

    // Comes last because a QCoro task runs at once up to its first suspension, and an early
    // failure would already call showView on the widgets built above.
    std::shared_ptr<Room> room = rooms.createRoom(RoomOptions{});
    startDetached(connectRoom(QPointer<OutboundListenSheet>(this), std::move(room), std::move(wsUrl), token_),
                  QStringLiteral("[ListenSheet]"));
}

void OutboundListenSheet::retranslate()
{
    const AppLocalizations* t = AppLocalizations::of(this);
    // With no localizations found the labels keep their present texts; a later parent or language
    // change tries again.
    if (!t)
        return;
    connectingText_->setText(t->listenConnecting());
    connectedText_->setText(t->listenConnected());
    failedText_->setText(t->listenFailed());
    disconnect_->update();
}

void OutboundListenSheet::changeEvent(QEvent* event)
{
    // The sheet is built before it joins the window: it reads its texts once placed.
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::ParentChange)
        retranslate();
    QWidget::changeEvent(event);
}

OutboundListenSheet::~OutboundListenSheet()
{
    pulseAnimation_->stop();
    // room_ is set only after a successful join. If the sheet goes while still connecting, it is
    // null here and connectRoom leaves the room itself.
    if (room_)
        leave(std::exchange(room_, nullptr));
}

OutboundListenSheet::View OutboundListenSheet::view() const
{
    // connecting_ takes precedence, so error_ counts only once the attempt has ended.
    if (connecting_)
        return View::Connecting;
    return error_ ? View::Failed : View::Connected;
}

void OutboundListenSheet::showView()
{
    views_->setCurrentIndex(int(view()));
    errorText_->setText(error_.value_or(QString()));
}

void OutboundListenSheet::leave(std::shared_ptr<Room> room)
{
    // The room is a parameter and not a capture: a coroutine keeps its parameters in its own
    // frame, while captures would die with this lambda when leave() returns, possibly before
    // disconnect() has finished.
    auto run = [](std::shared_ptr<Room> room) -> QCoro::Task<> {
        try {
            co_await room->disconnect();
        } catch (const std::exception&) {
            // Leaving is best effort: the sheet is gone either way.
        }
    };
    startDetached(run(std::move(room)), QStringLiteral("[ListenSheet]"));
}

// Static and with every argument by value, so the coroutine can resume after the sheet is deleted;
// `self` is then null and must be checked after the co_await before any use.
QCoro::Task<> OutboundListenSheet::connectRoom(QPointer<OutboundListenSheet> self, std::shared_ptr<Room> room,
                                               QString wsUrl, QString token)
{
    ConnectOptions options;
    options.autoSubscribe = true;
    std::optional<QString> failure;
    try {
        co_await room->connect(wsUrl, token, options);
    } catch (const std::exception& error) {
        QString text = QString::fromUtf8(error.what());
        // The token is cut out before the text reaches the log or the label: with token "abc",
        // "refused abc" becomes "refused …". The empty check matters, since replacing an empty
        // string would insert the ellipsis around every character.
        if (!token.isEmpty())
            text.replace(token, QStringLiteral("…"));
        failure = text;
    }
    if (failure) {
        // Logged before the check of `self`, so a failure is recorded even when the sheet has
        // already closed.
        qCWarning(lcListen).noquote() << "[ListenSheet] connect error: " + *failure;
        if (!self)
            co_return;
        self->error_ = failure;
        // Both fields must be set before showView, which would otherwise stay on the connecting
        // page.
        self->connecting_ = false;
        self->showView();
        co_return;
    }
    if (!self) {
        // The sheet closed while the room was joining: nobody will leave it later.
        leave(std::move(room));
        co_return;
    }
    // From here the destructor is responsible for leaving the room. Nothing suspends between the
    // check of `self` and this line, so the sheet cannot vanish in between.
    self->room_ = std::move(room);
    self->connecting_ = false;
    self->showView();
}

OutboundListenSheet* OutboundListenSheet::open(QWidget* anchor, QString businessName, QString token, QString wsUrl,
                                               RoomClient& rooms)
{
    QWidget* root = anchor ? anchor->window() : nullptr;
    // Constructing the sheet already starts the join, before BottomSheet::show puts it on screen.
    // Without an anchor, `root` is null and the sheet is built without a parent.
    auto* content = new OutboundListenSheet(std::move(businessName), std::move(token), std::move(wsUrl), rooms, root);
    BottomSheet::Options options;
    options.dismissible = false;
    options.maxHeightFraction = 1.0;
    BottomSheet::show(root, content, options);
    return content;
}

}  // namespace zorva
