/*
 * Draws the owner-voice settings row and turns clicks into enrolling, retrying or deleting. The
 * state holder is the single source of what the row shows: each state change runs render(), and
 * subtitle(), activate() and paintEvent() read the state afresh instead of keeping copies. A click
 * opens the recording sheet on the same holder or, once enrolled, asks to delete; closing the
 * sheet starts a new status check. The height calculation and the painting measure the same texts
 * with the same fonts and text box, so they have to change together.
 */
#include "app/features/voice_enrollment/presentation/owner_voice_tile.h"

#include "app/core/theme/app_fonts.h"
#include "app/core/theme/hover_icon_button.h"
#include "app/core/theme/reading_direction.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/widgets/bottom_sheet.h"
#include "app/core/widgets/confirmation_dialog.h"
#include "app/features/voice_enrollment/presentation/owner_voice_metrics.h"
#include "app/features/voice_enrollment/presentation/voice_enrollment_bloc.h"
#include "app/l10n/app_localizations.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <cmath>

namespace zorva {

namespace m = owner_voice_metrics;

namespace {

// One source for each font, used both to measure the row and to paint it; a different font in
// either place would clip or misplace the text.
QFont titleFont() { return AppFonts::inter(m::kRowTitlePx, 600); }
QFont subtitleFont() { return AppFonts::inter(m::kRowSubtitlePx, 400); }

bool isChecking(const VoiceEnrollmentState& state)
{
    // Idle alone is not enough: an idle holder that is not loading counts as not enrolled and
    // leaves the row clickable.
    const auto* idle = std::get_if<EnrollmentIdle>(&state);
    return idle && idle->loading;
}

// Runs the row's delete confirmation; the row may be gone when the answer comes.
QCoro::Task<> askDelete(QPointer<OwnerVoiceTile> tile, ConfirmationDialog::Spec spec)
{
    // The guarded pointer lives in the coroutine while the dialog is open. It turns null if the
    // row is destroyed meanwhile, so it is tested again before use.
    const bool confirmed = co_await ConfirmationDialog::ask(tile, std::move(spec));
    if (confirmed && tile)
        tile->bloc().add(EnrollmentDelete{});
}

}  // namespace

// texts_ is built from languageCode_ and bloc_ from services_. Members are initialized in the
// order of their declaration, so the header must keep each source ahead of what is built from it.
OwnerVoiceTile::OwnerVoiceTile(QString languageCode, Services services, QWidget* parent)
    : QAbstractButton(parent), languageCode_(std::move(languageCode)), texts_(ownerVoiceTexts(languageCode_)),
      services_(std::move(services)), bloc_(services_.makeBloc())
{
    setObjectName(QStringLiteral("ownerVoiceTile"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    delete_ = new HoverIconButton(m::kDeleteGlyph, &AppColorsExtension::error, m::kRowEndButton, this);
    delete_->setObjectName(QStringLiteral("deleteButton"));
    connect(delete_, &QAbstractButton::clicked, this, [this] { confirmDelete(); });
    connect(this, &QAbstractButton::clicked, this, [this] { activate(); });
    connect(bloc_.get(), &BlocBase::stateChanged, this, [this] { render(); });
    render();
    // Comes last, once the state connection exists, so that no change caused by the check is
    // missed.
    bloc_->add(EnrollmentCheck{});
}

OwnerVoiceTile::~OwnerVoiceTile()
{
    // The sheet holds a reference to the holder: it goes first.
    delete sheet_.data();
    bloc_->close();
}

BottomSheet* OwnerVoiceTile::sheet() const { return sheet_.data(); }

void OwnerVoiceTile::setLanguageCode(const QString& languageCode)
{
    // A sheet that is already open is not touched: it received its language when it was built, and
    // the next one gets the new code.
    languageCode_ = languageCode;
    texts_ = ownerVoiceTexts(languageCode_);
    retranslate();
}

void OwnerVoiceTile::retranslate() { render(); }

QString OwnerVoiceTile::title() const { return texts().ownerVoiceTitle(); }

QString OwnerVoiceTile::subtitle() const
{
    const VoiceEnrollmentState& state = bloc_->state();
    // Loading is tested first. Everything not named here, including recording and submitting,
    // reads as not enrolled, so the row keeps that text behind an open sheet until the upload has
    // an outcome.
    if (isChecking(state))
        return texts().ownerVoiceChecking();
    if (std::holds_alternative<EnrollmentEnrolled>(state))
        return texts().ownerVoiceEnrolled();
    if (std::holds_alternative<EnrollmentFailed>(state))
        return texts().ownerVoiceCheckFailed();
    return texts().ownerVoiceNotEnrolled();
}

void OwnerVoiceTile::render()
{
    const VoiceEnrollmentState& state = bloc_->state();
    // Disabling the row also disables the delete button inside it, so neither can be used while a
    // request is running.
    setEnabled(!isChecking(state));
    delete_->setVisible(std::holds_alternative<EnrollmentEnrolled>(state));
    const QString label = texts().delete_();
    delete_->setToolTip(label);
    delete_->setAccessibleName(label);
    setAccessibleName(title());
    setAccessibleDescription(subtitle());
    // A new subtitle may wrap to a different number of lines, so the layout must ask for the
    // height again; update() alone would repaint at the old size.
    updateGeometry();
    update();
}

void OwnerVoiceTile::activate()
{
    const VoiceEnrollmentState& state = bloc_->state();
    if (isChecking(state))
        return;
    if (std::holds_alternative<EnrollmentEnrolled>(state))
        confirmDelete();
    else
        openSheet();
}

void OwnerVoiceTile::openSheet()
{
    // The pointer clears itself when the sheet is destroyed, so this allows one sheet at a time
    // and a new one later.
    if (sheet_)
        return;
    auto* content = new OwnerEnrollmentSheet(*bloc_, services_.sheet, languageCode_);
    sheet_ = BottomSheet::show(this, content, BottomSheet::Options{.dismissible = true, .maxHeightFraction = 0.9});
    // Runs for success, cancel and dismissal alike. After a failure or an abandoned recording, the
    // new check is what brings the row back to the server's view.
    connect(sheet_, &ModalOverlay::closed, this, [this] { bloc_->add(EnrollmentCheck{}); });
}

void OwnerVoiceTile::confirmDelete()
{
    ConfirmationDialog::Spec spec;
    spec.title = texts().ownerVoiceDeleteTitle();
    spec.message = texts().ownerVoiceDeleteBody();
    spec.confirmLabel = texts().delete_();
    spec.cancelLabel = texts().cancel();
    spec.destructive = true;
    (void)askDelete(QPointer<OwnerVoiceTile>(this), std::move(spec));
}

QRectF OwnerVoiceTile::textBox(int width) const
{
    // At a width of 420: left = 14 + 34 + 14 = 62, right = 420 - 14 - 40 - 8 = 358, so the text
    // gets 296. The end button's space is reserved in every state, which keeps the wrapping
    // independent of whether it is visible. Below a width of 164 the 40-pixel minimum takes over.
    // The height of 0 is a placeholder; callers use the left edge and width.
    const qreal left = m::kRowPaddingX + m::kRowIcon + m::kRowTextGap;
    const qreal right = width - m::kRowPaddingX - m::kRowEndButton - 8;
    return QRectF(left, m::kRowPaddingY, std::max<qreal>(40, right - left), 0);
}

int OwnerVoiceTile::heightForWidth(int width) const
{
    const QRectF box = textBox(width);
    // The height of 1000 is just generous room for wrapping; the result is the space the wrapped
    // text really takes.
    const QRectF subtitle =
        QFontMetricsF(subtitleFont()).boundingRect(QRectF(0, 0, box.width(), 1000), Qt::TextWordWrap, this->subtitle());
    const qreal text = QFontMetricsF(titleFont()).height() + m::kRowLineGap + subtitle.height();
    // At least 40 + 2 × 12 = 64, so a short text still leaves room for the end button. Rounding up
    // avoids cutting the last line by a fraction.
    return int(std::ceil(std::max<qreal>(m::kRowEndButton, text) + 2 * m::kRowPaddingY));
}

QSize OwnerVoiceTile::sizeHint() const { return {420, heightForWidth(420)}; }

void OwnerVoiceTile::resizeEvent(QResizeEvent* event)
{
    QAbstractButton::resizeEvent(event);
    placeDeleteButton();
}

void OwnerVoiceTile::changeEvent(QEvent* event)
{
    // A change of reading direction need not resize the row, so resizeEvent cannot be relied on to
    // move the button.
    if (event->type() == QEvent::LayoutDirectionChange)
        placeDeleteButton();
    QAbstractButton::changeEvent(event);
}

void OwnerVoiceTile::placeDeleteButton()
{
    // The 8 pixels push the button into the padding: at a width of 420, a 40-pixel button starts
    // at 374 and ends at 414, clear of the text that ends at 358. The position is worked out left
    // to right, then placed for the reading direction.
    const QPoint logical(width() - m::kRowPaddingX - delete_->width() + 8, (height() - delete_->height()) / 2);
    delete_->setGeometry(placedInRow(this, QRect(logical, delete_->size())));
}

void OwnerVoiceTile::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto& c = AppColors::of(this);
    if (underMouse() && isEnabled())
        p.fillRect(rect(), withOpacity(c.textSecondary, isDown() ? 0.12 : 0.06));
    const QRectF icon =
        placedInRow(this, QRectF(m::kRowPaddingX, (height() - m::kRowIcon) / 2.0, m::kRowIcon, m::kRowIcon));
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(c.primary, m::kRowIconTint));
    p.drawRoundedRect(icon, m::kRowIconRadius, m::kRowIconRadius);
    paintIcon(p, icon, m::kVoiceGlyph, m::kRowIconGlyph, c.primary);

    const QRectF box = textBox(width());
    const QFontMetricsF titleMetrics(titleFont());
    const QFontMetricsF subtitleMetrics(subtitleFont());
    const QRectF subtitleBox =
        subtitleMetrics.boundingRect(QRectF(0, 0, box.width(), 1000), Qt::TextWordWrap, subtitle());
    // Centres title, gap and subtitle as one block. At the height from heightForWidth, a block
    // taller than 40 starts about 12 from the top, which is the row's padding.
    qreal y = (height() - titleMetrics.height() - m::kRowLineGap - subtitleBox.height()) / 2;
    p.setFont(titleFont());
    p.setPen(c.textPrimary);
    // The title stays on one line and is shortened with an ellipsis, matching the single title
    // line that heightForWidth counts; only the subtitle wraps.
    drawRowText(p, placedInRow(this, QRectF(box.left(), y, box.width(), titleMetrics.height())),
                titleMetrics.elidedText(title(), Qt::ElideRight, box.width()), layoutDirection());
    y += titleMetrics.height() + m::kRowLineGap;
    p.setFont(subtitleFont());
    p.setPen(c.textSecondary);
    drawRowText(p, placedInRow(this, QRectF(box.left(), y, box.width(), subtitleBox.height())), subtitle(),
                layoutDirection(), Qt::AlignTop | Qt::TextWordWrap);

    // The chevron and the delete button share the row's end, so this condition must stay the
    // opposite of the one in render().
    if (!std::holds_alternative<EnrollmentEnrolled>(bloc_->state())) {
        const QRectF chevron = placedInRow(this,
                                           QRectF(width() - m::kRowPaddingX - m::kRowChevron,
                                                  (height() - m::kRowChevron) / 2.0, m::kRowChevron, m::kRowChevron));
        paintIcon(p, chevron, m::kChevronGlyph, m::kRowChevron, c.textSecondary);
    }
}

}  // namespace zorva
