/*
 * Builds the contents of the settings sheets: pickers for language, theme and wake phrase, and a
 * form for changing the password. The pickers share one self-painted row type, and a click hands
 * the chosen string to the caller's callback; storing the choice and closing the sheet are left to
 * that callback. The mark on a row is worked out while the picker is being built, from the value
 * passed in. The password form instead runs a coroutine around an injected change function, uses
 * the save button's busy state to block repeats, and reports the outcome on a transient bar.
 */
#include "app/features/settings/presentation/settings_sheets.h"

#include "app/core/desktop/desktop_input_decoration.h"
#include "app/core/theme/app_fonts.h"
#include "app/core/theme/app_text_field.h"
#include "app/core/theme/hover_icon_button.h"
#include "app/core/theme/loading_button.h"
#include "app/core/theme/plain_scroll_area.h"
#include "app/core/theme/reading_direction.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/theme/transient_bar.h"
#include "app/core/utils/async.h"
#include "app/core/widgets/modal_overlay.h"
#include "app/features/settings/presentation/settings_metrics.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/localization_scope.h"

#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

namespace zorva {

namespace m = settings_metrics;

namespace {

const QString kSheetsTag = QStringLiteral("[settings]");

// Plain text format keeps characters such as angle brackets literal, where the label's default
// would try to detect rich text. The 20 pixel side margins line up with the rows and the divider.
QLabel* sheetTitle(const QString& text, QWidget* parent)
{
    auto* title = new QLabel(text, parent);
    title->setObjectName(QStringLiteral("sheetTitle"));
    title->setTextFormat(Qt::PlainText);
    title->setFont(AppFonts::inter(18, 700));
    title->setContentsMargins(20, 6, 20, 10);
    return title;
}

QLabel* plainLine(const QString& text, qreal size, QWidget* parent)
{
    auto* line = new QLabel(text, parent);
    line->setTextFormat(Qt::PlainText);
    line->setFont(AppFonts::inter(size, 500));
    line->setContentsMargins(20, 8, 20, 6);
    return line;
}

class Divider final : public QWidget {
public:
    Divider() { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // Insets the line by 20 pixels on both sides, so a 400 pixel wide sheet gets a 360 pixel
        // line. The colour is looked up on each paint instead of being stored.
        QPainter(this).fillRect(rect().adjusted(20, 0, -20, 0), AppColors::of(this).border);
    }
};

}  // namespace

// A row leads with either a flag or a glyph. A non-empty flag wins, so callers pass 0 as the glyph
// with a flag, and an empty flag to get the glyph. The title is kept as the button text, which
// sizeHint() and paintEvent() both read back.
SettingsPickerRow::SettingsPickerRow(const QString& flag, char32_t glyph, const QString& title, bool checked,
                                     QWidget* parent)
    : QAbstractButton(parent), flag_(flag), glyph_(glyph), marked_(checked)
{
    setText(title);
    setAccessibleName(title);
    setCursor(Qt::PointingHandCursor);
    setFont(AppFonts::inter(15, checked ? 600 : 400));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(m::kPickerRowHeight);
}

QSize SettingsPickerRow::sizeHint() const
{
    // The 120 pixels cover what paintEvent() places around the title on a marked row: about 70 for
    // the lead and its gap, and 50 for the check mark and right margin. A 100 pixel title gives a
    // hint of 220, which leaves a title box of 101, just enough to avoid eliding.
    return {fontMetrics().horizontalAdvance(text()) + 120, m::kPickerRowHeight};
}

// The hover background is drawn by paintEvent(), so changing the flag has to be followed by
// update() to become visible.
void SettingsPickerRow::enterEvent(QEnterEvent* event)
{
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void SettingsPickerRow::leaveEvent(QEvent* event)
{
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

// Positions are worked out from the left edge and then passed through placedInRow() before
// drawing. Anything added to the row should take the same route, or it will not follow the
// placement of the rest.
void SettingsPickerRow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto& c = AppColors::of(this);
    // A pressed row gets the stronger tint even without hover, since isDown() is tested on its
    // own.
    if (hovered_ || isDown())
        p.fillRect(rect(), withOpacity(c.textSecondary, isDown() ? 0.12 : 0.06));
    const QRect lead(20, 0, 36, height());
    if (!flag_.isEmpty()) {
        QFont emoji = font();
        emoji.setPixelSize(m::kFlagSize);
        p.setFont(emoji);
        p.setPen(c.textPrimary);
        p.drawText(placedInRow(this, lead), Qt::AlignCenter, flag_);
    } else {
        paintIcon(p, placedInRow(this, lead), glyph_, 22, c.textSecondary);
    }
    // Reserves 30 pixels for the check mark on marked rows only. At a width of 400 the title box
    // starts at 69 and is 281 wide when marked, 311 when not. The clamp to 0 below keeps a very
    // narrow row from producing a negative width.
    const int right = width() - 20 - (marked_ ? 30 : 0);
    // Restores the row font, because the flag branch leaves the emoji size set on the painter. The
    // eliding below measures with the widget's own font, so the two must agree.
    p.setFont(font());
    p.setPen(c.textPrimary);
    const QRect titleBox(lead.right() + 14, 0, std::max(0, right - lead.right() - 14), height());
    drawRowText(p, placedInRow(this, titleBox), fontMetrics().elidedText(text(), Qt::ElideRight, titleBox.width()),
                layoutDirection());
    if (marked_)
        paintIcon(p, placedInRow(this, QRectF(width() - 20 - 24, 0, 24, height())), m::glyphs::check, 22, c.primary);
}

// Lists the languages in a scroll area, with the title outside it so that it stays in place. The
// row whose code equals currentCode exactly is marked; if none matches, no row is. Each click
// handler holds its own copies of the callback and the code.
LanguagePickerView::LanguagePickerView(const QString& title, const QString& currentCode,
                                       std::function<void(QString)> onChosen, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("languagePicker"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 8);
    column->setSpacing(0);
    column->addWidget(sheetTitle(title, this));
    auto* scroll = new PlainScrollArea(this);
    auto* list = new QWidget;
    list->setAutoFillBackground(false);
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    for (const SettingsLanguage& language : settingsLanguages()) {
        const QString code = language.codeString();
        auto* row = new SettingsPickerRow(language.flagString(), 0, language.nativeNameString(), code == currentCode);
        row->setObjectName(QStringLiteral("language_") + code);
        connect(row, &QAbstractButton::clicked, this, [onChosen, code] { onChosen(code); });
        rows->addWidget(row);
    }
    // Takes up spare height, so a short list stays packed at the top instead of having its
    // fixed-height rows spread apart.
    rows->addStretch();
    scroll->setWidget(list);
    column->addWidget(scroll, 1);
}

// The search is recursive, which is what reaches rows nested inside the scroll area's list widget.
QList<SettingsPickerRow*> LanguagePickerView::rows() const { return findChildren<SettingsPickerRow*>(); }

ThemePickerView::ThemePickerView(const QString& title, const QStringList& labels, const QString& currentValue,
                                 std::function<void(QString)> onChosen, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("themePicker"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 12);
    column->setSpacing(0);
    column->addWidget(sheetTitle(title, this));
    // Matched by index to themeValues(), so the order here must follow that list, and the list
    // must not grow past these three entries without a new glyph. Labels pair up the same way, but
    // a missing label just gives an empty title.
    const char32_t glyphs[] = {m::glyphs::lightMode, m::glyphs::darkMode, m::glyphs::device};
    for (int i = 0; i < themeValues().size(); ++i) {
        const QString value = themeValues()[i];
        auto* row = new SettingsPickerRow({}, glyphs[i], labels.value(i), value == currentValue);
        row->setObjectName(QStringLiteral("theme_") + value);
        connect(row, &QAbstractButton::clicked, this, [onChosen, value] { onChosen(value); });
        column->addWidget(row);
    }
}

QList<SettingsPickerRow*> ThemePickerView::rows() const { return findChildren<SettingsPickerRow*>(); }

// Offers the presets and a field for a phrase of the user's own. Both end in the same callback,
// kept as a member because submitField() needs it after construction.
WakePhrasePickerView::WakePhrasePickerView(const VoiceAssistantTexts& texts, const QString& storedPhrase,
                                           const QString& effectivePhrase, std::function<void(QString)> onChosen,
                                           QWidget* parent)
    : QWidget(parent), onChosen_(std::move(onChosen))
{
    setObjectName(QStringLiteral("wakePhrasePicker"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 16);
    column->setSpacing(0);
    column->addWidget(sheetTitle(texts.wakePhrase, this));
    // An empty result marks no row, since an empty optional compares unequal to every index.
    const std::optional<int> marked = markedWakePreset(storedPhrase, effectivePhrase);
    for (int i = 0; i < wakePhrasePresets().size(); ++i) {
        const QString preset = wakePhrasePresets()[i];
        auto* row = new SettingsPickerRow({}, m::glyphs::recordVoice, preset, marked == i);
        row->setObjectName(QStringLiteral("preset%1").arg(i));
        connect(row, &QAbstractButton::clicked, this, [this, preset] { onChosen_(preset); });
        column->addWidget(row);
    }
    column->addSpacing(6);
    column->addWidget(new Divider);
    column->addWidget(plainLine(texts.ownPhraseLine, 14, this));

    auto* confirm = new HoverIconButton(m::glyphs::checkCircle, &AppColorsExtension::primary, 36);
    confirm->setObjectName(QStringLiteral("confirmPhrase"));
    // Without focus of its own, the button leaves the keyboard focus in the text field when
    // clicked.
    confirm->setFocusPolicy(Qt::NoFocus);
    field_ = makeDesktopTextField(m::glyphs::recordVoice, QString(), texts.ownPhraseHint, confirm);
    field_->setObjectName(QStringLiteral("customPhrase"));
    // Prefills the field only for a stored phrase that counts as custom; otherwise it starts
    // empty.
    if (isCustomWakePhrase(storedPhrase))
        field_->setText(storedPhrase);
    auto* fieldRow = new QHBoxLayout;
    fieldRow->setContentsMargins(20, 4, 20, 0);
    fieldRow->addWidget(field_);
    column->addLayout(fieldRow);
    connect(confirm, &QAbstractButton::clicked, this, [this] { submitField(); });
    connect(field_->edit(), &QLineEdit::returnPressed, this, [this] { submitField(); });
}

QList<SettingsPickerRow*> WakePhrasePickerView::rows() const { return findChildren<SettingsPickerRow*>(); }

// Passes on the phrase as acceptedWakePhrase() returns it, not the raw field text. When that
// returns nothing, the callback is not called and the typed text stays for further editing.
void WakePhrasePickerView::submitField()
{
    if (const std::optional<QString> phrase = acceptedWakePhrase(field_->text()))
        onChosen_(*phrase);
}

// The hub, when given, supplies the texts and icon colour and anchors the transient bar; without
// one the view itself stands in. Labels are read once here and are empty if no localizations are
// found.
ChangePasswordView::ChangePasswordView(Change change, QWidget* hub, Clock* clock, QWidget* parent)
    : QWidget(parent), change_(std::move(change)), hub_(hub), clock_(clock)
{
    setObjectName(QStringLiteral("changePasswordSheet"));
    const AppLocalizations* t = AppLocalizations::of(hub ? hub : this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 12, 24, 24);
    column->setSpacing(14);

    // An empty spacer that keeps the title row clear of the small handle bar, which paintEvent()
    // draws at heights 10 to 14.
    auto* handle = new QWidget(this);
    handle->setFixedHeight(10);
    column->addWidget(handle);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(10);
    auto* lockIcon = new QLabel(this);
    lockIcon->setFixedSize(28, 28);
    lockIcon->setPixmap(materialIcon(m::glyphs::lock, AppColors::of(hub ? hub : this).primary, 26).pixmap(28, 28));
    titleRow->addWidget(lockIcon);
    auto* title = new QLabel(t ? t->changePassword() : QString(), this);
    title->setTextFormat(Qt::PlainText);
    title->setFont(AppFonts::inter(20, 700));
    titleRow->addWidget(title, 1);
    column->addLayout(titleRow);

    const QString labels[] = {t ? t->currentPassword() : QString(), t ? t->newPassword() : QString(),
                              t ? t->confirmNewPassword() : QString()};
    // Labels, names and the stored fields share one index: 0 is the current password, 1 the new
    // one and 2 its confirmation. Reordering one list means reordering the others.
    const char* names[] = {"currentPassword", "newPassword", "confirmNewPassword"};
    for (int i = 0; i < 3; ++i) {
        auto* eye = new HoverIconButton(m::glyphs::visibility, &AppColorsExtension::textSecondary, 36);
        eye->setObjectName(QStringLiteral("eye_") + QLatin1String(names[i]));
        eye->setFocusPolicy(Qt::NoFocus);
        auto* field = makeDesktopTextField(m::glyphs::lock, labels[i], std::nullopt, eye);
        field->setObjectName(QLatin1String(names[i]));
        QLineEdit* edit = field->edit();
        edit->setEchoMode(QLineEdit::Password);
        // No completion, prediction or autofill may keep a password.
        edit->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText
                                  | Qt::ImhNoAutoUppercase);
        // Each eye flips its own field: an open eye while the text is hidden, a crossed-out one while
        // it shows.
        connect(eye, &QAbstractButton::clicked, this, [edit, eye] {
            // The echo mode itself is the state, so no separate flag can drift from what the field
            // shows.
            const bool hide = edit->echoMode() == QLineEdit::Normal;
            edit->setEchoMode(hide ? QLineEdit::Password : QLineEdit::Normal);
            eye->setGlyph(hide ? m::glyphs::visibility : m::glyphs::visibilityOff);
        });
        fields_[i] = field;
        eyes_[i] = eye;
        column->addWidget(field);
    }
    save_ = new LoadingButton(t ? t->save() : QString(), this);
    save_->setObjectName(QStringLiteral("saveButton"));
    save_->setPressHandler([this] { startDetached(save(), kSheetsTag); });
    // Enter in any field is the save button, as in every desktop form; the busy check keeps a
    // second Enter from sending a second change.
    for (AppTextField* field : fields_)
        connect(field->edit(), &QLineEdit::returnPressed, this, [this] { startDetached(save(), kSheetsTag); });
    column->addSpacing(4);
    column->addWidget(save_);
}

// The save button holds the only busy state this view consults; save() sets it and tests it
// through here.
bool ChangePasswordView::isBusy() const { return save_->isBusy(); }

void ChangePasswordView::clearFields()
{
    for (AppTextField* field : fields_)
        field->edit()->clear();
}

// Draws the sheet's background with rounded top corners and a square bottom edge, using each top
// corner as the control point of its curve. The handle bar is centred: at a width of 400 it spans
// 180 to 220.
void ChangePasswordView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal r = m::kPasswordSheetRadius;
    QPainterPath path;
    const QRectF box(rect());
    path.moveTo(box.left(), box.bottom());
    path.lineTo(box.left(), box.top() + r);
    path.quadTo(box.topLeft(), QPointF(box.left() + r, box.top()));
    path.lineTo(box.right() - r, box.top());
    path.quadTo(box.topRight(), QPointF(box.right(), box.top() + r));
    path.lineTo(box.bottomRight());
    path.closeSubpath();
    const auto& c = AppColors::of(this);
    p.fillPath(path, c.card);
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(c.textSecondary, 0.4));
    p.drawRoundedRect(QRectF(width() / 2.0 - 20, 10, 40, 4), 2, 2);
}

void ChangePasswordView::showError(const QString& text)
{
    TransientBar::show(hub_ ? hub_.data() : this, text, &AppColorsExtension::error, clock_);
}

// Checks the input, runs the change and reports the result. A busy button, missing localizations
// or an incomplete form end it without a message. The view may be destroyed while the change is
// awaited, so the steps after that point depend on the self check.
QCoro::Task<> ChangePasswordView::save()
{
    if (isBusy())
        co_return;
    const AppLocalizations* t = AppLocalizations::of(hub_ ? hub_.data() : this);
    if (!t)
        co_return;
    // Copied before the wait, so the check and the call see the same text whatever happens to the
    // fields meanwhile.
    const QString current = currentField()->text();
    const QString next = newField()->text();
    switch (checkPasswordChange(current, next, confirmField()->text())) {
    case PasswordCheck::Incomplete: co_return;
    case PasswordCheck::Mismatch: showError(t->passwordMismatch()); co_return;
    case PasswordCheck::TooWeak: showError(t->passwordTooWeak()); co_return;
    case PasswordCheck::Ready: break;
    }
    // Nothing suspends between the busy test at the top and this line, so two presses cannot both
    // get through.
    save_->setBusy(true);
    QPointer<ChangePasswordView> self(this);
    std::optional<PasswordChangeFailure> failure;
    try {
        co_await change_(current, next);
    } catch (const std::exception& e) {
        // The failure is stored rather than shown here, because showing it touches members and the
        // view may already be gone.
        failure = classifyPasswordChangeFailure(e);
    }
    // Must come before any member access. If the view is gone, the outcome is dropped without a
    // message.
    if (!self)
        co_return;
    // Texts are read again: the language may have changed while the call ran.
    t = AppLocalizations::of(hub_ ? hub_.data() : this);
    if (!t)
        co_return;
    if (!failure) {
        // The anchor is picked before the overlay closes, and prefers the hub over the sheet that
        // is going away. The button is left busy on this path, so a late Enter sends nothing.
        QWidget* anchor = hub_ ? hub_.data() : this;
        if (ModalOverlay* layer = ModalOverlay::containing(this))
            layer->close();
        TransientBar::show(anchor, t->passwordChanged(), &AppColorsExtension::primary, clock_);
        co_return;
    }
    // Only a failed change gets here. The fields keep their text, so the user can correct it and
    // save again.
    save_->setBusy(false);
    using Kind = PasswordChangeFailure::Kind;
    switch (failure->kind) {
    case Kind::WrongCurrentPassword: showError(t->wrongCurrentPassword()); break;
    case Kind::TooWeak: showError(t->passwordTooWeak()); break;
    // A reason the services are known to give reads in the reader's words; any other as it came.
    case Kind::ServerText: showError(localizedErrorMessage(this, failure->serverText)); break;
    case Kind::Failed: showError(t->passwordChangeFailed()); break;
    }
}

}  // namespace zorva
