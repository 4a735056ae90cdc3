/*
 * Builds the card that shows a user's profile link as a QR code. setProfile turns the user id into
 * a link and hands it to the plate, which just drops its old picture; code() renders the new one
 * when the next paint or an outside caller asks for it. Label colours and translated texts both go
 * through retranslate, run once by the constructor and again on each language or palette change.
 * The share button only raises shareRequested, so whoever connects to it decides what sharing
 * does.
 */
#include "app/features/profile/presentation/widgets/profile_qr_card.h"

#include "app/core/theme/app_colors.h"
#include "app/core/theme/app_fonts.h"
#include "app/core/theme/app_icon.h"
#include "app/core/theme/effects.h"
#include "app/core/theme/glass_card.h"
#include "app/core/theme/hover_icon_button.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/utils/bidi_text.h"
#include "app/features/profile/domain/profile_code.h"
#include "app/features/profile/presentation/widgets/profile_icons.h"
#include "app/features/profile/presentation/widgets/profile_metrics.h"
#include "app/features/profile/presentation/widgets/profile_qr_code.h"
#include "app/l10n/app_localizations.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>

namespace zorva {

namespace m = profile_metrics;

namespace {

// The code with its padding and frame on both sides: 180 + 2 * (8 + 3) = 202. The size hint and
// the painting both rely on it.
int plateSide() { return m::kQrSide + 2 * (m::kQrPlatePadding + m::kQrFrameWidth); }

}  // namespace

ProfileQrPlate::ProfileQrPlate(QWidget* parent) : QWidget(parent)
{
    // Painting uses plateSide() and not the widget's real size, so a layout must neither stretch
    // nor shrink the plate.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ProfileQrPlate::setText(const QString& text)
{
    if (text == text_)
        return;
    text_ = text;
    // A null picture marks the cache as stale; code() renders again when it finds one.
    code_ = QImage();
    update();
}

QImage ProfileQrPlate::code() const
{
    // The ratio can change when the window moves to a screen with other scaling, and a picture
    // made for the old one would be resampled. A text that cannot be encoded leaves the picture
    // null and is tried again on each call.
    const qreal dpr = devicePixelRatioF();
    if (!text_.isEmpty() && (code_.isNull() || !qFuzzyCompare(code_.devicePixelRatio(), dpr)))
        code_ = renderProfileQrCode(text_, m::kQrSide, dpr);
    return code_;
}

QSize ProfileQrPlate::sizeHint() const { return {plateSide(), plateSide()}; }

void ProfileQrPlate::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF outer(0, 0, plateSide(), plateSide());
    QLinearGradient frame(outer.topLeft(), outer.bottomRight());
    frame.setColorAt(0, AppIcon::kBrandCyan);
    frame.setColorAt(1, AppIcon::kBrandPurple);
    p.setPen(Qt::NoPen);
    p.setBrush(frame);
    p.drawRoundedRect(outer, m::kQrPlateRadius, m::kQrPlateRadius);
    const QRectF plate = outer.adjusted(m::kQrFrameWidth, m::kQrFrameWidth, -m::kQrFrameWidth, -m::kQrFrameWidth);
    p.setBrush(Qt::white);
    // The radius shrinks by the frame width, 16 - 3 = 13, so the frame stays equally wide around
    // the corners.
    const qreal inner = m::kQrPlateRadius - m::kQrFrameWidth;
    p.drawRoundedRect(plate, inner, inner);
    // The picture carries its pixel ratio, so it covers 180 logical pixels at any scaling: the
    // plate is 202 - 2 * 3 = 196 wide, less 8 on each side.
    const QImage picture = code();
    if (!picture.isNull())
        p.drawImage(QPointF(plate.left() + m::kQrPlatePadding, plate.top() + m::kQrPlatePadding), picture);
}

ProfileQrCard::ProfileQrCard(QWidget* parent) : QWidget(parent)
{
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto* headingRow = new QHBoxLayout;
    heading_ = new QLabel(content);
    heading_->setObjectName(QStringLiteral("qrHeading"));
    heading_->setTextFormat(Qt::PlainText);
    heading_->setFont(AppFonts::inter(16, 600));
    share_ = new HoverIconButton(profile_icons::kShare, &AppColorsExtension::primary, 36, content);
    share_->setObjectName(QStringLiteral("profileShareCode"));
    connect(share_, &HoverIconButton::clicked, this, &ProfileQrCard::shareRequested);
    headingRow->addWidget(heading_, 1);
    headingRow->addWidget(share_);
    column->addLayout(headingRow);

    plate_ = new ProfileQrPlate(content);
    column->addWidget(plate_, 0, Qt::AlignHCenter);

    username_ = new QLabel(content);
    username_->setTextFormat(Qt::PlainText);
    username_->setAlignment(Qt::AlignHCenter);
    username_->setFont(AppFonts::inter(15, 600));
    // Stays hidden until setProfile brings a name that is not empty.
    username_->hide();
    column->addWidget(username_);

    hint_ = new QLabel(content);
    hint_->setTextFormat(Qt::PlainText);
    hint_->setAlignment(Qt::AlignHCenter);
    hint_->setWordWrap(true);
    hint_->setFont(AppFonts::inter(13));
    column->addWidget(hint_);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new GlassCard(content, std::nullopt, this));
    retranslate();
}

void ProfileQrCard::setProfile(const QString& userId, const QString& username)
{
    plate_->setText(profileCodeLink(userId));
    username_->setText(userHandle(username));
    username_->setVisible(!username.isEmpty());
}

void ProfileQrCard::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange)
        retranslate();
    QWidget::changeEvent(event);
}

void ProfileQrCard::retranslate()
{
    // Colours come before the lookup of the translations, so they are applied even when none is
    // found and the texts stay as they are. The palettes are set on the labels, not on the card,
    // so this does not send the card another PaletteChange.
    const AppColorsExtension& c = AppColors::of(this);
    QPalette secondary = hint_->palette();
    secondary.setColor(QPalette::WindowText, c.textSecondary);
    hint_->setPalette(secondary);
    QPalette brand = username_->palette();
    brand.setColor(QPalette::WindowText, c.primary);
    username_->setPalette(brand);
    const AppLocalizations* l10n = AppLocalizations::of(this);
    if (!l10n)
        return;
    heading_->setText(l10n->profileMyQrCode());
    hint_->setText(l10n->profileShowCode());
    share_->setToolTip(l10n->profileMyQrCode());
}

}  // namespace zorva
