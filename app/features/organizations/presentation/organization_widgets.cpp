/*
 * Builds the widgets the organisation pages share: a top row, a painted pill, a painted avatar and
 * the contents of two bottom sheets. Both sheets work alike: the button and the Return key lead to
 * one method, which reads the fields, stops if the input is not enough, hands the values to the
 * callback given at construction and then closes the enclosing BottomSheet. The widgets make no
 * requests themselves, so the outcome of a submit is the callback's concern. Pill and avatar take
 * their content at construction and have no setters for it.
 */
#include "app/features/organizations/presentation/organization_widgets.h"

#include "app/core/router/navigator.h"
#include "app/core/theme/app_text_field.h"
#include "app/core/theme/glyph_icon.h"
#include "app/core/theme/hover_icon_button.h"
#include "app/core/theme/loading_button.h"
#include "app/core/theme/text_block.h"
#include "app/core/widgets/bottom_sheet.h"
#include "app/features/organizations/presentation/organization_format.h"
#include "app/l10n/app_localizations.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace zorva {

namespace m = organization_metrics;
namespace f = organization_format;

namespace {

constexpr char32_t kBackGlyph = 0xE5C4;

// The decoration is given as a function of the widget, so it is built from that widget's theme
// whenever the field asks for it. Label and glyph are captured by value because the function must
// stay valid after this call returns.
AppTextField* formField(QWidget* owner, const QString& label, char32_t glyph)
{
    auto* field = new AppTextField(
        [label, glyph](const QWidget* w) {
            InputDecoration d = InputDecoration::fromTheme(themeOf(w));
            d.label = label;
            d.icon = glyph;
            return d;
        },
        owner);
    return field;
}

// Makes the heading row of a sheet; a glyph of 0 leaves the icon out, and the text then starts at
// the left edge.
QWidget* sheetTitle(QWidget* owner, char32_t glyph, const QString& title)
{
    auto* row = new QWidget(owner);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 4);
    layout->setSpacing(10);
    if (glyph)
        layout->addWidget(new GlyphIcon(glyph, 24, &AppColorsExtension::primary, row));
    // Made without a parent: the layout belongs to `row`, so addWidget() below makes `row` the
    // owner.
    auto* label = new TextBlock(title, TextStyle{19, 700, 1.3, {}});
    label->setObjectName(QStringLiteral("sheetTitle"));
    label->setColor(&AppColorsExtension::textPrimary);
    layout->addWidget(label, 1);
    return row;
}

}  // namespace

// Without `withBack` no button is made and back_ stays null, so callers of backButton() must allow
// for null.
OrgAppBar::OrgAppBar(bool withBack, QWidget* parent) : QWidget(parent)
{
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(12, 10, 16, 6);
    row_->setSpacing(8);
    if (withBack) {
        back_ = new HoverIconButton(kBackGlyph, &AppColorsExtension::textPrimary, 40);
        back_->setObjectName(QStringLiteral("backButton"));
        // The navigator is looked up at the click, when the bar sits in its page, and not here in
        // the constructor. With no navigator, or nothing to pop, the click does nothing.
        connect(back_, &QAbstractButton::clicked, this, [this] {
            if (Navigator* navigator = Navigator::of(this); navigator && navigator->canPop())
                navigator->pop();
        });
        row_->addWidget(back_);
    }
    title_ = new TextBlock({}, TextStyle{20, 700, 1.3, {}});
    title_->setObjectName(QStringLiteral("title"));
    title_->setColor(&AppColorsExtension::textPrimary);
    // The stretch of 1 gives the title all spare width, which pushes the widgets from addAction()
    // to the right end.
    row_->addWidget(title_, 1);
}

void OrgAppBar::setTitle(const QString& title) { title_->setText(title); }
QString OrgAppBar::title() const { return title_->text(); }
// Actions line up after the title in the order of the calls, and the bar becomes their parent.
void OrgAppBar::addAction(QWidget* action) { row_->addWidget(action); }

OrgPill::OrgPill(const QString& label, const ThemedColor& color, bool dot, bool border, QWidget* parent)
    : QWidget(parent), label_(label), color_(color), dot_(dot), border_(border)
{
    // Fixed in both directions makes layouts use sizeHint() exactly, so the pill hugs its text
    // instead of stretching with the row.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// sizeHint() measures with this font and paintEvent() draws with it; if the two differed, the text
// would be cut off or leave a gap.
QFont OrgPill::labelFont() const
{
    QFont font = this->font();
    font.setPixelSize(12);
    font.setWeight(QFont::DemiBold);
    return font;
}

// Example: a text 40 pixels wide with a dot gives 2 * 9 + (6 + 6) + 40 = 70 by 22; without the dot
// it is 58 by 22.
QSize OrgPill::sizeHint() const
{
    const int textWidth = QFontMetrics(labelFont()).horizontalAdvance(label_);
    // The 6 added here is the gap between dot and text. paintEvent() moves x by the same sum, so
    // change both together.
    const int dotWidth = dot_ ? m::kPillDot + 6 : 0;
    return {2 * m::kPillPadding + dotWidth + textWidth, m::kPillHeight};
}

void OrgPill::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Resolved at each paint instead of being stored, so a repaint picks up the colour that holds
    // at that moment.
    const QColor c = color_.resolve(this);
    QColor fill = c;
    fill.setAlphaF(0.12);
    // A 1 pixel pen is centred on its path, so the half pixel inset keeps the whole border inside
    // the widget. At 70 by 22 the box is 69 by 21 and the radius 10.5, which makes the ends half
    // circles.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPen pen = Qt::NoPen;
    if (border_) {
        QColor line = c;
        line.setAlphaF(0.35);
        pen = QPen(line, 1);
    }
    p.setPen(pen);
    p.setBrush(fill);
    p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    int x = m::kPillPadding;
    if (dot_) {
        // Drops the border pen set above, which would otherwise outline the dot too.
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawEllipse(QRectF(x, (height() - m::kPillDot) / 2.0, m::kPillDot, m::kPillDot));
        x += m::kPillDot + 6;
    }
    p.setPen(c);
    p.setFont(labelFont());
    // With a dot the text starts at x = 9 + 12 = 21. In a pill 70 wide that leaves 49 pixels for a
    // text of 40, and the spare 9 is the right padding.
    p.drawText(QRect(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, label_);
}

// The letter comes from the name and the gradient from the id, both worked out once here. A
// renamed organisation therefore needs a new OrgAvatar.
OrgAvatar::OrgAvatar(const QString& tenantId, const QString& name, QWidget* parent)
    : QWidget(parent), letter_(f::avatarLetter(name))
{
    const auto [from, to] = f::avatarGradient(tenantId);
    from_ = from;
    to_ = to;
    setFixedSize(sizeHint());
}

QSize OrgAvatar::sizeHint() const { return {m::kAvatarSize, m::kAvatarSize}; }

void OrgAvatar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Runs along the diagonal from the top left to the bottom right corner.
    QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
    gradient.setColorAt(0, from_);
    gradient.setColorAt(1, to_);
    p.setPen(Qt::NoPen);
    p.setBrush(gradient);
    p.drawRoundedRect(rect(), m::kAvatarRadius, m::kAvatarRadius);
    QFont font = this->font();
    font.setPixelSize(20);
    font.setWeight(QFont::Bold);
    p.setFont(font);
    // White in every theme, as the letter lies on the gradient and not on a themed background.
    p.setPen(Qt::white);
    p.drawText(rect(), Qt::AlignCenter, letter_);
}

// `tenant` is read only during construction and the pointer is not kept. Null means a new
// organisation: the title gets its icon and the fields start empty.
OrganizationFormSheet::OrganizationFormSheet(const AppLocalizations& t, const QString& title,
                                             const QString& buttonLabel, const TenantEntity* tenant, Submit submit,
                                             QWidget* parent)
    : QWidget(parent), onSubmit_(std::move(submit))
{
    setObjectName(QStringLiteral("OrganizationFormSheet"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(m::kSheetPadding, 8, m::kSheetPadding, m::kSheetPadding);
    layout->setSpacing(12);
    layout->addWidget(sheetTitle(this, tenant ? 0 : f::kBusinessGlyph, title));
    // The index is the field's identity: 0 name, 1 e-mail, 2 website, 3 address. The accessors,
    // the object names, the prefill and submit() all rely on this order.
    fields_[0] = formField(this, t.orgName(), f::kBadgeGlyph);
    fields_[1] = formField(this, t.orgEmail(), f::kMailGlyph);
    fields_[2] = formField(this, t.orgWebsite(), f::kGlobeGlyph);
    fields_[3] = formField(this, t.orgLegalAddress(), f::kPinGlyph);
    const char* names[] = {"nameField", "emailField", "websiteField", "addressField"};
    for (int i = 0; i < 4; ++i) {
        fields_[i]->setObjectName(QLatin1String(names[i]));
        layout->addWidget(fields_[i]);
    }
    // These hints guide on-screen keyboards; they do not check what was typed.
    fields_[1]->edit()->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    fields_[2]->edit()->setInputMethodHints(Qt::ImhUrlCharactersOnly);
    if (tenant) {
        fields_[0]->setText(tenant->name);
        // A missing optional value is shown as an empty field.
        fields_[1]->setText(tenant->email.value_or(QString()));
        fields_[2]->setText(tenant->website.value_or(QString()));
        fields_[3]->setText(tenant->address.value_or(QString()));
    }
    submit_ = new LoadingButton(buttonLabel, this);
    submit_->setObjectName(QStringLiteral("submitButton"));
    // `this->` is needed because the constructor's parameter `submit`, already moved from, hides
    // the method of the same name.
    submit_->setPressHandler([this] { this->submit(); });
    layout->addSpacing(4);
    layout->addWidget(submit_);
    for (AppTextField* field : fields_)
        connect(field->edit(), &QLineEdit::returnPressed, this, &OrganizationFormSheet::submit);
}

void OrganizationFormSheet::submit()
{
    const std::optional<QJsonObject> body =
        f::tenantRequest(fields_[0]->text(), fields_[1]->text(), fields_[2]->text(), fields_[3]->text());
    // Without a body the sheet stays open with the typed text in place, and the callback is not
    // called.
    if (!body)
        return;
    // Calling an empty std::function would throw, so a sheet without a callback just closes.
    if (onSubmit_)
        onSubmit_(*body);
    // The callback returns nothing, so the sheet closes without knowing whether the request will
    // succeed.
    if (BottomSheet* sheet = BottomSheet::of(this))
        sheet->close();
}

InviteMemberSheet::InviteMemberSheet(const AppLocalizations& l10n, Submit submit, QWidget* parent)
    : QWidget(parent), onSubmit_(std::move(submit))
{
    setObjectName(QStringLiteral("InviteMemberSheet"));
    const AppLocalizations* t = &l10n;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(m::kSheetPadding, 8, m::kSheetPadding, m::kSheetPadding);
    layout->setSpacing(12);
    layout->addWidget(sheetTitle(this, f::kPersonAddGlyph, t ? t->inviteMember() : QString()));
    email_ = new AppTextField(
        [](const QWidget* w) {
            InputDecoration d = InputDecoration::fromTheme(themeOf(w));
            d.label = QStringLiteral("Email");
            d.icon = f::kMailGlyph;
            return d;
        },
        this);
    email_->setObjectName(QStringLiteral("emailField"));
    email_->edit()->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    layout->addWidget(email_);
    auto* roleRow = new QHBoxLayout;
    auto* roleLabel = new TextBlock(t ? t->role() : QString(), TextStyle{13, 600, 1.3, {}});
    roleLabel->setColor(&AppColorsExtension::textSecondary);
    role_ = new QComboBox(this);
    role_->setObjectName(QStringLiteral("roleBox"));
    // Each item carries its role as an integer, which send() reads back, so the translated labels
    // have no part in the result.
    for (TenantRole role : {TenantRole::Admin, TenantRole::Operator, TenantRole::Viewer})
        role_->addItem(t ? f::roleLabel(*t, role) : QString(), int(role));
    // Index 2 is Viewer in the list above; it has to follow if the order of the roles changes.
    role_->setCurrentIndex(2);
    roleRow->addWidget(roleLabel);
    roleRow->addWidget(role_, 1);
    layout->addLayout(roleRow);
    send_ = new LoadingButton(t ? t->sendInvite() : QString(), this);
    send_->setObjectName(QStringLiteral("sendButton"));
    send_->setPressHandler([this] { send(); });
    layout->addSpacing(4);
    layout->addWidget(send_);
    connect(email_->edit(), &QLineEdit::returnPressed, this, &InviteMemberSheet::send);
}

void InviteMemberSheet::send()
{
    const QString email = email_->text();
    // "ann" leaves the sheet open, while " a@b " passes and reaches the callback as "a@b", trimmed
    // below.
    if (!email.contains(QLatin1Char('@')))
        return;
    // No choice counts as viewer.
    const TenantRole role = role_->currentIndex() < 0 ? TenantRole::Viewer : TenantRole(role_->currentData().toInt());
    if (onSubmit_)
        onSubmit_(email.trimmed(), role);
    if (BottomSheet* sheet = BottomSheet::of(this))
        sheet->close();
}

}  // namespace zorva
