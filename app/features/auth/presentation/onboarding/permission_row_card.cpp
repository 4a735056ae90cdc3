/*
 * Draws one permission as a row of badge, texts and status, with a hint line below it. The owner
 * feeds it through two calls: setTexts() replaces the wording, and setStatus() moves the row
 * between not requested, granted and refused. Both write to the same child widgets, and the stored
 * content and flags let either be called at any time without undoing the other. Clicks leave
 * through the two callbacks, onAllow and the hint action; the card does not change its own state
 * on a click.
 */
#include "app/features/auth/presentation/onboarding/permission_row_card.h"

#include "app/core/theme/app_fonts.h"
#include "app/core/theme/text_block.h"
#include "app/core/theme/theme_controller.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace zorva {

namespace {

constexpr int kPanelRadius = 8;
constexpr int kBadgeSize = 40;
constexpr int kBadgeIconSize = 20;
constexpr double kBadgeTint = 0.18;

// The panel in the raised surface colour.
class Panel : public QWidget {
public:
    Panel() { setAttribute(Qt::WA_StyledBackground, false); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const auto& c = AppColors::of(this);
        p.setPen(QPen(withOpacity(c.border, 0.5), 1));
        p.setBrush(c.card);
        // A 1 px pen is centred on its path, so the half-pixel inset keeps the whole border inside
        // the widget and on full pixels.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kPanelRadius, kPanelRadius);
    }
};

// A filled button in the primary colour at low strength, with the label in the primary colour.
class TonalButton : public QAbstractButton {
public:
    TonalButton()
    {
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override
    {
        // Must be the font paintEvent() draws with, or the label no longer fits. The width leaves
        // 18 px on either side, so a 60 px label gives 96 by 36, and the corner radius of 18, half
        // the height, makes the ends round.
        const QFontMetrics m(AppFonts::inter(14, 600));
        return {m.horizontalAdvance(text()) + 36, 36};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const auto& c = AppColors::of(this);
        // Pressed is tested before hovered, because the pointer is normally over the button during
        // a press as well.
        const double strength = isDown() ? 0.30 : (underMouse() ? 0.22 : 0.15);
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(c.primary, strength));
        p.drawRoundedRect(QRectF(rect()), 18, 18);
        p.setPen(c.primary);
        p.setFont(AppFonts::inter(14, 600));
        p.drawText(rect(), Qt::AlignCenter, text());
    }
    void enterEvent(QEnterEvent* e) override
    {
        // The fill depends on underMouse(), so entering and leaving each ask for a repaint.
        update();
        QAbstractButton::enterEvent(e);
    }
    void leaveEvent(QEvent* e) override
    {
        update();
        QAbstractButton::leaveEvent(e);
    }
};

}  // namespace

// The 40 px round badge: the accent before the request, green once granted, the error colour once
// refused, tinted; the icon in the text colour.
class PermissionRowCard::Badge : public QWidget {
public:
    Badge(char32_t icon, QColor accent) : icon_(icon), accent_(accent) { setFixedSize(kBadgeSize, kBadgeSize); }
    void setState(bool requested, bool granted)
    {
        requested_ = requested;
        granted_ = granted;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const auto& c = AppColors::of(this);
        // The granted flag matters only after a request; until then the accent is used whatever
        // its value.
        const QColor tint = !requested_ ? accent_ : (granted_ ? kGrantedColor : c.error);
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(tint, kBadgeTint));
        p.drawEllipse(QRectF(rect()));
        paintIcon(p, rect(), icon_, kBadgeIconSize, c.textPrimary);
    }

private:
    char32_t icon_;
    QColor accent_;
    bool requested_ = false;
    bool granted_ = false;
};

// The hint under a refused card: 12 px in the error colour, underlined and clickable with an action.
class PermissionRowCard::HintLink : public QWidget {
public:
    explicit HintLink(PermissionRowCard* card) : card_(card)
    {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        setObjectName(QStringLiteral("hint"));
    }
    QString text;
    // The text is drawn 4 px in from the left, and the 8 extra pixels leave the same room on the
    // right.
    QSize sizeHint() const override { return {QFontMetrics(font12()).horizontalAdvance(text) + 8, 22}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        QFont f = font12();
        // Underline, cursor and click all depend on the card's hintAction_, so a hint without an
        // action neither looks nor acts like a link.
        f.setUnderline(card_->hintHasAction());
        p.setFont(f);
        p.setPen(AppColors::of(this).error);
        p.drawText(rect().adjusted(4, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text);
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && card_->hintAction_)
            card_->hintAction_();
    }

private:
    static QFont font12() { return AppFonts::inter(12, 500); }
    PermissionRowCard* card_;
};

PermissionRowCard::PermissionRowCard(Content content, QWidget* parent) : QWidget(parent), content_(std::move(content))
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(6);

    auto* panel = new Panel;
    auto* row = new QHBoxLayout(panel);
    row->setContentsMargins(16, 14, 16, 14);
    row->setSpacing(14);
    // The badge takes its icon and accent once, here; setTexts() does not pass on later ones.
    badge_ = new Badge(content_.icon, content_.accent);
    row->addWidget(badge_, 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    title_ = new TextBlock(content_.title, TextStyle{16, 600, 1.3, {}});
    title_->setColor(&AppColorsExtension::textPrimary);
    subtitle_ = new TextBlock(content_.subtitle, TextStyle{13, 400, 1.4, {}});
    subtitle_->setColor(&AppColorsExtension::textSecondary);
    texts->addWidget(title_);
    texts->addWidget(subtitle_);
    row->addLayout(texts, 1);

    allow_ = new TonalButton;
    allow_->setObjectName(QStringLiteral("allowButton"));
    // The action is looked up at the click, and a card without one ignores it.
    connect(allow_, &QAbstractButton::clicked, this, [this] {
        if (content_.onAllow)
            content_.onAllow();
    });
    row->addWidget(allow_, 0, Qt::AlignVCenter);
    status_ = new TextBlock({}, TextStyle{14, 600, 1.3, {}}, Qt::AlignRight);
    status_->setObjectName(QStringLiteral("status"));
    status_->hide();
    row->addWidget(status_, 0, Qt::AlignVCenter);
    outer->addWidget(panel);

    hint_ = new HintLink(this);
    hint_->hide();
    outer->addWidget(hint_);
    // Comes last because it writes to the title, subtitle, button, status and hint, which must all
    // exist by then.
    setTexts(content_);
}

void PermissionRowCard::setTexts(const Content& content)
{
    content_.title = content.title;
    content_.subtitle = content.subtitle;
    content_.refusedHint = content.refusedHint;
    content_.allowText = content.allowText;
    content_.allowedText = content.allowedText;
    content_.refusedText = content.refusedText;
    title_->setText(content_.title);
    subtitle_->setText(content_.subtitle);
    allow_->setText(content_.allowText);
    // Wide enough for either mark, so the row does not move when the answer comes.
    const QFontMetrics metrics(AppFonts::inter(14, 600));
    const QString pad = QStringLiteral("___");
    // Measured in the status text's own size and weight. With marks 50 and 64 px wide padded by
    // 24, the width is 88 for either answer.
    status_->setFixedWidth(std::max(metrics.horizontalAdvance(content_.allowedText + pad),
                                    metrics.horizontalAdvance(content_.refusedText + pad)));
    // Before a request this puts the refused mark into a status that is still hidden; setStatus()
    // sets the right one when it shows it.
    status_->setText(granted_ ? content_.allowedText : content_.refusedText);
    hint_->text = content_.refusedHint;
    // The hint's text is a plain field, so the layout has to be told that its size hint changed
    // and the widget that it needs repainting.
    hint_->updateGeometry();
    hint_->update();
}

QWidget* PermissionRowCard::hintLabel() const { return hint_; }

// Returns what the row shows at its right end: the button's label before a request, the mark
// afterwards.
QString PermissionRowCard::statusText() const { return requested_ ? status_->text() : allow_->text(); }

void PermissionRowCard::setStatus(bool requested, bool granted, std::function<void()> hintAction)
{
    requested_ = requested;
    // A grant without a request is dropped: setStatus(false, true) leaves the card ungranted with
    // its allow button showing.
    granted_ = requested && granted;
    // Kept for a refused card alone; any other state clears an action left from before. It is set
    // ahead of the cursor and repaint below, which depend on it.
    hintAction_ = (requested_ && !granted_) ? std::move(hintAction) : std::function<void()>();
    badge_->setState(requested_, granted_);
    // The button and the mark share one place in the row, so exactly one of them is made visible.
    allow_->setVisible(!requested_);
    status_->setVisible(requested_);
    if (granted_) {
        status_->setText(content_.allowedText);
        status_->setColor(kGrantedColor);
    } else {
        status_->setText(content_.refusedText);
        status_->setColor(&AppColorsExtension::error);
    }
    hint_->setVisible(requested_ && !granted_);
    hint_->setCursor(hintAction_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
    hint_->update();
}

}  // namespace zorva
