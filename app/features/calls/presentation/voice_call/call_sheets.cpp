/*
 * Builds four pieces of a call's interface: two modal overlays that answer with a bool through
 * close(), and two search views that answer through the chosen signal. An overlay is created and
 * opened by its show(), and layoutPanel() turns progress() into the panel's position. The search
 * views fill a list from the typed text: languages at once, users through a coroutine that can
 * outlast the view. Colours are written into style sheets, palettes and pixmaps as fixed values,
 * so each class has a restyle() that runs again when the palette changes.
 */
#include "app/features/calls/presentation/voice_call/call_sheets.h"

#include "app/core/theme/app_fonts.h"
#include "app/core/theme/glyph_icon.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/utils/async.h"
#include "app/core/utils/bidi_text.h"
#include "app/features/calls/domain/translation_languages.h"
#include "app/features/calls/presentation/voice_call/call_glyphs.h"
#include "app/features/calls/presentation/voice_call/voice_call_metrics.h"
#include "app/l10n/app_localizations.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace zorva {

namespace {
constexpr int kCallCardRadius = 20;
}  // namespace

namespace call_sheet_style {

// The rule selects by object name, so the background and the rounding stay on the card and do not
// spread to its children. The widget must carry the same name: "consentCard" gives "#consentCard {
// ... }".
QString card(const QWidget* w, const QString& objectName)
{
    const auto& c = AppColors::of(w);
    return QStringLiteral("#%1 { background: %2; border-radius: %3px; }")
        .arg(objectName, c.surface.name(QColor::HexArgb))
        .arg(kCallCardRadius);
}

// The text is white in either theme, so the background has to be dark enough to carry it. Hovering
// shows the same colour 10% brighter.
QString filledButton(const QColor& background)
{
    return QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 12px; "
                          "padding: 10px 18px; font-weight: 600; } QPushButton:hover { background: %2; }")
        .arg(background.name(QColor::HexArgb), background.lighter(110).name(QColor::HexArgb));
}

// For the quieter choice beside a filled button: nothing is drawn behind the text until the
// pointer is over it, then a faint tint of the text's own colour. Padding and radius match
// filledButton(), so the two line up.
QString textButton(const QColor& color)
{
    return QStringLiteral("QPushButton { background: transparent; color: %1; border: none; border-radius: 12px; "
                          "padding: 10px 18px; font-weight: 600; } QPushButton:hover { background: %2; }")
        .arg(color.name(QColor::HexArgb), withOpacity(color, 0.1).name(QColor::HexArgb));
}

QString field(const QWidget* w)
{
    const auto& c = AppColors::of(w);
    return QStringLiteral("QLineEdit { background: %1; color: %2; border: 1px solid %3; border-radius: 12px; "
                          "padding: 8px 12px; }")
        .arg(c.card.name(QColor::HexArgb), c.textPrimary.name(QColor::HexArgb), c.border.name(QColor::HexArgb));
}

}  // namespace call_sheet_style

namespace {

// Gives "#AARRGGBB", alpha first, which Qt style sheets read. The plain name() would drop the
// alpha and make the tints opaque: black at alpha 0x80 is "#80000000" here and "#000000" there.
QString rgba(const QColor& c) { return c.name(QColor::HexArgb); }

QString listStyle(const QWidget* w)
{
    const auto& c = AppColors::of(w);
    return QStringLiteral(
               "QListWidget { background: transparent; border: none; color: %1; outline: none; } "
               "QListWidget::item { padding: 10px 6px; border-radius: 10px; } "
               "QListWidget::item:hover { background: %2; } QListWidget::item:selected { background: %2; color: %1; }")
        .arg(rgba(c.textPrimary), rgba(withOpacity(c.primary, 0.12)));
}

// Plain text is set explicitly because a QLabel otherwise guesses the format, and a text with tags
// in it, such as a user's name, would be drawn as markup.
QLabel* plainLabel(QWidget* parent, const QString& text, int size, int weight)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(AppFonts::inter(size, weight));
    return label;
}

// Draws one icon of the Material Icons font as a picture, so it can go where a QIcon or a label's
// pixmap is wanted. The colour is baked in: a theme change needs a new pixmap.
QPixmap glyphPixmap(char32_t glyph, int size, const QColor& color)
{
    QPixmap pixmap(size, size);
    // A new QPixmap has undefined content, so it is cleared before the glyph is drawn over it.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    QFont font(QStringLiteral("Material Icons"));
    font.setPixelSize(size);
    p.setFont(font);
    p.setPen(color);
    // The glyph is a full code point; fromUcs4 makes a surrogate pair of it when it lies above
    // U+FFFF.
    p.drawText(pixmap.rect(), Qt::AlignCenter, QString::fromUcs4(&glyph, 1));
    return pixmap;
}

}  // namespace

// ---- the consent dialog ---------------------------------------------------------------------------

ConsentDialog* ConsentDialog::show(QWidget* anchor, const ConsentDialogRequest& request, const AppLocalizations& t)
{
    auto* dialog = new ConsentDialog(anchor, request, t);
    dialog->open();
    // The focus goes to the agree button once the overlay is open, so the keyboard can answer
    // without the mouse: Space presses it.
    dialog->agree_->setFocus(Qt::OtherFocusReason);
    return dialog;
}

ConsentDialog::ConsentDialog(QWidget* anchor, const ConsentDialogRequest& request, const AppLocalizations& t)
    : ModalOverlay(anchor, false)
{
    setObjectName(QStringLiteral("consent_dialog"));
    card_ = new QWidget(panel());
    card_->setObjectName(QStringLiteral("consentCard"));
    // Lets a plain QWidget paint the background that restyle() gives it through the style sheet.
    card_->setAttribute(Qt::WA_StyledBackground);
    auto* outer = new QVBoxLayout(panel());
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(card_);
    auto* column = new QVBoxLayout(card_);
    column->setContentsMargins(24, 22, 24, 16);
    column->setSpacing(12);

    auto* head = new QHBoxLayout;
    head->setSpacing(10);
    auto* dot = new QLabel(card_);
    dot->setFixedSize(12, 12);
    dot->setStyleSheet(QStringLiteral("background: #E53935; border-radius: 6px;"));
    head->addWidget(dot, 0, Qt::AlignVCenter);
    // A recording that already runs decides the title before the kind of request does: with both
    // flags set the title is the one for a recording in progress, while the word below still
    // follows forTranscription alone.
    const QString title = request.recordingActive ? t.voiceRecordingInProgress()
        : request.forTranscription                ? t.voiceTranscriptionRequest()
                                                  : t.voiceRecordingRequest();
    title_ = plainLabel(card_, title, 18, 600);
    head->addWidget(title_, 1);
    column->addLayout(head);

    const QString word = request.forTranscription ? t.voiceTranscriptionWord() : t.voiceRecordingWord();
    // The sentence is laid out with a marker where the name goes, so that the name, someone else's
    // text, can be escaped and set in bold inside the one rich-text label.
    const QString marker(QChar(0x1));
    // This one sentence, marker included, is used twice below: as escaped markup for the label and
    // as plain text for the accessible name.
    const QString sentence = request.recordingActive ? t.voiceConsentRecordingRunning(marker, word)
                                                     : t.voiceConsentRecordingStart(marker, word);
    // A line breaks only between words: a long name without spaces is cut to the card's width, so it
    // cannot push the sentence out of the card.
    const QString name = isolatedName(
        QFontMetrics(AppFonts::inter(14, 700))
            .elidedText(withoutBidiControls(request.initiatorName), Qt::ElideRight, voice_call_metrics::kColumnWidth));
    body_ = new QLabel(card_);
    body_->setObjectName(QStringLiteral("consentBody"));
    body_->setTextFormat(Qt::RichText);
    body_->setWordWrap(true);
    body_->setFont(AppFonts::inter(14));
    // The sentence reads in the language's direction: left alone, a sentence that opens with a
    // right-to-left name would take the name's.
    const QString direction = isRightToLeft() ? QStringLiteral("rtl") : QStringLiteral("ltr");
    // The order matters. Escaping comes first, or the <br> and <b> added afterwards would show as
    // text; it leaves the marker alone, since only markup characters are changed. The name is
    // escaped on its own as it goes in: a name "A<B" ends up as "A&lt;B" between the bold tags.
    body_->setText(QStringLiteral("<div dir=\"%1\">").arg(direction)
                   + sentence.toHtmlEscaped()
                         .replace(QLatin1Char('\n'), QStringLiteral("<br>"))
                         .replace(marker, QStringLiteral("<b>") + name.toHtmlEscaped() + QStringLiteral("</b>"))
                   + QStringLiteral("</div>"));
    // The accessible name is the sentence without tags or entities, so a screen reader gets words
    // only. The copy is needed because replace() changes the string it is called on.
    body_->setAccessibleName(QString(sentence).replace(marker, name));
    column->addWidget(body_);
    column->addSpacing(6);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    // When a recording already runs, declining also means leaving, and the button says so. The
    // answer is false in both cases; the leaving itself is up to whoever receives it.
    decline_ = new QPushButton(request.recordingActive ? t.voiceDeclineAndLeave() : t.notifDecline(), card_);
    decline_->setObjectName(QStringLiteral("consentDecline"));
    agree_ = new QPushButton(t.voiceAgree(), card_);
    agree_->setObjectName(QStringLiteral("consentAgree"));
    for (QPushButton* b : {decline_, agree_}) {
        b->setCursor(Qt::PointingHandCursor);
        b->setFont(AppFonts::inter(14, 600));
        buttons->addWidget(b);
    }
    column->addLayout(buttons);
    // The two buttons give the dialog's answer: false for decline, true for agree.
    connect(decline_, &QPushButton::clicked, this, [this] { close(QVariant(false)); });
    connect(agree_, &QPushButton::clicked, this, [this] { close(QVariant(true)); });
    restyle();
}

// Read from the accessible name, because the label's own text() holds the HTML.
QString ConsentDialog::bodyText() const { return body_->accessibleName(); }

// Runs at the end of the constructor and on each theme change. It styles only child widgets, so
// the change events it causes go to them and do not come back to this dialog's changeEvent().
void ConsentDialog::restyle()
{
    const auto& c = AppColors::of(this);
    card_->setStyleSheet(call_sheet_style::card(this, QStringLiteral("consentCard")));
    for (QLabel* label : {title_, body_}) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, c.textPrimary);
        label->setPalette(palette);
    }
    decline_->setStyleSheet(call_sheet_style::textButton(c.textSecondary));
    agree_->setStyleSheet(call_sheet_style::filledButton(c.primary));
}

void ConsentDialog::layoutPanel()
{
    // At least 24 pixels stay free on either side: an overlay 400 wide gives a panel of 352, one
    // 1000 wide gives the full 420.
    const int width = std::min(420, this->width() - 48);
    panel()->setFixedWidth(width);
    panel()->adjustSize();
    const int height = panel()->sizeHint().height();
    // Centred, with a rise of 24 pixels while opening. In an overlay 800 high a panel of 300
    // starts at 274, is at 262 halfway and rests at 250.
    const int y = (this->height() - height) / 2 + int((1 - progress()) * 24);
    panel()->setGeometry((this->width() - width) / 2, y, width, height);
}

// Escape is swallowed: the event stays accepted, so it does not travel on to a parent widget
// either. Other keys get the overlay's usual handling.
void ConsentDialog::keyPressEvent(QKeyEvent* event)
{
    // Only the buttons answer: Escape would be an answer nobody gave.
    if (event->key() == Qt::Key_Escape)
        return;
    ModalOverlay::keyPressEvent(event);
}

void ConsentDialog::changeEvent(QEvent* event)
{
    ModalOverlay::changeEvent(event);
    // The style sheets hold colours as literal values and would keep the old theme's until they
    // are built again.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        restyle();
}

// ---- the AI twin's offer --------------------------------------------------------------------------

AiTwinOfferSheet* AiTwinOfferSheet::show(QWidget* anchor, const QString& name, const AppLocalizations& t)
{
    auto* sheet = new AiTwinOfferSheet(anchor, name, t);
    sheet->open();
    return sheet;
}

AiTwinOfferSheet::AiTwinOfferSheet(QWidget* anchor, const QString& name, const AppLocalizations& t)
    : ModalOverlay(anchor, false)
{
    setObjectName(QStringLiteral("aiTwinOfferSheet"));
    card_ = new QWidget(panel());
    card_->setObjectName(QStringLiteral("aiTwinCard"));
    card_->setAttribute(Qt::WA_StyledBackground);
    // The sheet watches the card's mouse events to follow a downward drag. The buttons take their
    // own presses, so a drag does not begin on them.
    card_->installEventFilter(this);
    auto* outer = new QVBoxLayout(panel());
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(card_);
    auto* column = new QVBoxLayout(card_);
    column->setContentsMargins(24, 14, 24, 20);
    column->setSpacing(12);

    auto* handle = new QWidget(card_);
    handle->setObjectName(QStringLiteral("aiTwinHandle"));
    handle->setFixedSize(40, 4);
    handle->setAttribute(Qt::WA_StyledBackground);
    // A half-transparent grey shows on light and dark surfaces alike, so restyle() has no need to
    // touch the handle.
    handle->setStyleSheet(QStringLiteral("#aiTwinHandle { background: rgba(128,128,128,120); border-radius: 2px; }"));
    column->addWidget(handle, 0, Qt::AlignHCenter);

    auto* icon = new QLabel(card_);
    icon->setObjectName(QStringLiteral("aiTwinIcon"));
    icon->setFixedSize(72, 72);
    icon->setAlignment(Qt::AlignCenter);
    icon->setPixmap(glyphPixmap(call_glyphs::robot, 36, Qt::white));
    column->addWidget(icon, 0, Qt::AlignHCenter);

    title_ = plainLabel(card_, t.aiTwinOfferTitle(), 19, 700);
    title_->setAlignment(Qt::AlignHCenter);
    column->addWidget(title_);
    // The name comes from outside, so this label too is plain text and shows any tags in it as
    // typed.
    body_ = plainLabel(card_, t.aiTwinOfferBody(name), 14, 400);
    body_->setAlignment(Qt::AlignHCenter);
    column->addWidget(body_);
    column->addSpacing(4);

    // The sparkle is white like the filled button's text, which is the same in each theme, so the
    // icon is not redrawn in restyle().
    accept_ = new QPushButton(QIcon(glyphPixmap(call_glyphs::sparkle, 18, Qt::white)), t.aiTwinOfferAccept(), card_);
    accept_->setObjectName(QStringLiteral("aiTwinAccept"));
    keepWaiting_ = new QPushButton(t.aiTwinOfferKeepWaiting(), card_);
    keepWaiting_->setObjectName(QStringLiteral("aiTwinKeepWaiting"));
    for (QPushButton* b : {accept_, keepWaiting_}) {
        b->setCursor(Qt::PointingHandCursor);
        b->setFont(AppFonts::inter(15, 600));
        b->setMinimumHeight(46);
        column->addWidget(b);
    }
    connect(accept_, &QPushButton::clicked, this, [this] { close(QVariant(true)); });
    // Keeping on waiting answers false, the same answer that dragging the sheet away gives in
    // endDrag().
    connect(keepWaiting_, &QPushButton::clicked, this, [this] { close(QVariant(false)); });
    restyle();
}

void AiTwinOfferSheet::restyle()
{
    const auto& c = AppColors::of(this);
    // One style sheet on the card serves the icon too, since children see their parent's rules.
    // Only the top corners are round because the sheet stands on the bottom edge; the icon's
    // radius of 36 is half its 72 pixels, which makes it a circle.
    card_->setStyleSheet(QStringLiteral("#aiTwinCard { background: %1; border-top-left-radius: 24px; "
                                        "border-top-right-radius: 24px; } #aiTwinIcon { background: %2; "
                                        "border-radius: 36px; border: 6px solid %3; }")
                             .arg(rgba(c.surface), rgba(c.primary), rgba(withOpacity(c.primary, 0.35))));
    for (QLabel* label : {title_, body_}) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, label == title_ ? c.textPrimary : c.textSecondary);
        label->setPalette(palette);
    }
    accept_->setStyleSheet(call_sheet_style::filledButton(c.primary));
    keepWaiting_->setStyleSheet(call_sheet_style::textButton(c.textSecondary));
}

void AiTwinOfferSheet::layoutPanel()
{
    const int width = std::min(520, this->width());
    panel()->setFixedWidth(width);
    const int height = panel()->sizeHint().height();
    // The sheet slides up from below the bottom edge, and a drag pushes it down again. In an
    // overlay 800 high a panel of 300 starts at 800, is at 650 halfway and rests at 500; dragged
    // by 40 it stands at 540.
    const int y = this->height() - int(height * progress()) + std::max(0, drag_);
    panel()->setGeometry((this->width() - width) / 2, y, width, height);
}

// Darkens what lies behind the sheet in step with progress(), so the scrim fades in and out with
// the slide.
void AiTwinOfferSheet::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QColor scrim(Qt::black);
    scrim.setAlphaF(float(kScrimOpacity * progress()));
    p.fillRect(rect(), scrim);
}

void AiTwinOfferSheet::mousePressEvent(QMouseEvent* event)
{
    // A click on the scrim keeps the offer open.
    event->accept();
}

// The offset stops at zero, so the sheet cannot be pulled above its resting place. Upward movement
// beyond that is not saved up: from 10, a step of -30 gives 0, and a following +5 gives 5.
void AiTwinOfferSheet::dragBy(int dy)
{
    drag_ = std::max(0, drag_ + dy);
    layoutPanel();
}

void AiTwinOfferSheet::endDrag()
{
    // Decided before drag_ is cleared, as the distance is gone afterwards. A drag of exactly
    // kDismissDrag already closes the sheet; a shorter one puts it back in its place.
    const bool away = drag_ >= kDismissDrag;
    drag_ = 0;
    if (away)
        close(QVariant(false));
    else
        layoutPanel();
}

// Turns press, move and release on the card into dragBy() and endDrag(). Events are only observed
// here: each is still passed to the base class and its result returned.
bool AiTwinOfferSheet::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == card_) {
        if (event->type() == QEvent::MouseButtonPress) {
            // Global coordinates are needed because the card moves under the pointer: a position
            // relative to the card would shift with each step of the drag.
            pressY_ = int(static_cast<QMouseEvent*>(event)->globalPosition().y());
        } else if (event->type() == QEvent::MouseMove && pressY_) {
            const int y = int(static_cast<QMouseEvent*>(event)->globalPosition().y());
            dragBy(y - *pressY_);
            // pressY_ holds the last position seen, so each move passes on only its own step.
            // Pressed at 500, moves to 520 and 515 give +20 and -5, leaving the sheet 15 lower.
            pressY_ = y;
        } else if (event->type() == QEvent::MouseButtonRelease && pressY_) {
            // Cleared before the drag ends, so moves that come after the release are not taken for
            // part of it.
            pressY_.reset();
            endDrag();
        }
    }
    return ModalOverlay::eventFilter(watched, event);
}

void AiTwinOfferSheet::changeEvent(QEvent* event)
{
    ModalOverlay::changeEvent(event);
    // As in the consent dialog, colours fixed in the style sheets and label palettes have to be
    // set anew for the new theme.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        restyle();
}

// ---- the language picker --------------------------------------------------------------------------

TranslationLanguagePicker::TranslationLanguagePicker(QString preferredLang, bool translationOn,
                                                     const AppLocalizations& t, QWidget* parent)
    : QWidget(parent), preferred_(std::move(preferredLang)), on_(translationOn)
{
    setObjectName(QStringLiteral("languagePicker"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 4, 16, 12);
    column->setSpacing(10);
    auto* title = plainLabel(this, t.voiceTranslateTo(), 18, 600);
    column->addWidget(title);
    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("languageSearch"));
    search_->setPlaceholderText(t.voiceSearchLanguage());
    search_->addAction(QIcon(glyphPixmap(call_glyphs::search, 18, AppColors::of(this).textSecondary)),
                       QLineEdit::LeadingPosition);
    search_->setStyleSheet(call_sheet_style::field(this));
    column->addWidget(search_);
    // Turning translation off is offered only while it is on; otherwise the search field is
    // followed directly by the list.
    if (on_) {
        off_ = new QPushButton(QIcon(glyphPixmap(call_glyphs::translate, 18, AppColors::of(this).error)),
                               t.voiceTurnOffTranslation(), this);
        off_->setObjectName(QStringLiteral("translationOff"));
        // The second rule has the same selector and adds only the alignment, so what textButton()
        // sets stays in force.
        off_->setStyleSheet(call_sheet_style::textButton(AppColors::of(this).error)
                            + QStringLiteral("QPushButton { text-align: left; }"));
        // An empty code stands for "no translation"; a click in the list sends the language's code
        // through the same signal.
        connect(off_, &QPushButton::clicked, this, [this] { emit chosen(QString()); });
        column->addWidget(off_);
        auto* divider = new QFrame(this);
        divider->setFrameShape(QFrame::HLine);
        column->addWidget(divider);
    }
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("languageList"));
    list_->setStyleSheet(listStyle(this));
    list_->setFont(AppFonts::inter(15));
    column->addWidget(list_, 1);
    // Connected before the first refill() below; from then on each change of the text builds the
    // list again.
    connect(search_, &QLineEdit::textChanged, this, [this] { refill(); });
    connect(list_, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { emit chosen(item->data(Qt::UserRole).toString()); });
    refill();
}

void TranslationLanguagePicker::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Colours are looked up again on showing, since the theme or the parent may have changed after
    // the constructor took them.
    restyle();
}

void TranslationLanguagePicker::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        restyle();
}

void TranslationLanguagePicker::restyle()
{
    const auto& c = AppColors::of(this);
    search_->setStyleSheet(call_sheet_style::field(this));
    list_->setStyleSheet(listStyle(this));
    for (QLabel* label : findChildren<QLabel*>()) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, c.textPrimary);
        label->setPalette(palette);
    }
    // The rows are rebuilt rather than recoloured, because their icons are pixmaps drawn in the
    // old colour and their text colour is stored in each item.
    refill();
}

// Builds the list from scratch for the text in the search field. clear() deletes the items, so no
// item pointer may be kept across a call, and a selection is lost.
void TranslationLanguagePicker::refill()
{
    list_->clear();
    const auto& c = AppColors::of(this);
    for (const TranslationLanguage& language : translation_languages::filtered(search_->text())) {
        // Compared exactly, by code: the matching row gets the check mark, the primary colour and
        // a heavier font. If the preferred language is filtered out or unknown, no row is marked.
        const bool current = language.code == preferred_;
        auto* item = new QListWidgetItem(QIcon(glyphPixmap(current ? call_glyphs::check : call_glyphs::language, 20,
                                                           current ? c.primary : c.textSecondary)),
                                         language.name, list_);
        // The code travels with the row, so a click and shownCodes() do not depend on the
        // displayed name or on the row's position.
        item->setData(Qt::UserRole, language.code);
        item->setForeground(c.textPrimary);
        if (current) {
            item->setForeground(c.primary);
            QFont font = AppFonts::inter(15, 600);
            item->setFont(font);
        }
    }
}

// Reads the codes back from the rows themselves, in their order on screen, so it reflects the
// filter as last applied by refill().
QStringList TranslationLanguagePicker::shownCodes() const
{
    QStringList codes;
    for (int i = 0; i < list_->count(); ++i)
        codes << list_->item(i)->data(Qt::UserRole).toString();
    return codes;
}

// ---- the user search ------------------------------------------------------------------------------

UserSearchView::UserSearchView(Search search, const AppLocalizations& t, QWidget* parent)
    : QWidget(parent), searchFn_(std::move(search))
{
    setObjectName(QStringLiteral("userSearch"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 4, 16, 12);
    column->setSpacing(10);
    column->addWidget(plainLabel(this, t.voiceAddParticipant(), 18, 600));
    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("userSearchField"));
    search_->setPlaceholderText(t.voiceSearchNickname());
    search_->addAction(QIcon(glyphPixmap(call_glyphs::search, 18, AppColors::of(this).textSecondary)),
                       QLineEdit::LeadingPosition);
    search_->setStyleSheet(call_sheet_style::field(this));
    column->addWidget(search_);
    // The busy sign is a text label, not an animation. runSearch() swaps it with the list, so one
    // of the two is shown at a time.
    spinner_ = plainLabel(this, QStringLiteral("…"), 22, 600);
    spinner_->setAlignment(Qt::AlignCenter);
    spinner_->hide();
    column->addWidget(spinner_);
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("userResults"));
    list_->setStyleSheet(listStyle(this));
    list_->setFont(AppFonts::inter(15));
    list_->setIconSize(QSize(36, 36));
    column->addWidget(list_, 1);
    // Each edit starts a search of its own, with no delay between typing and asking. The coroutine
    // runs detached, as a signal handler cannot wait for it.
    connect(search_, &QLineEdit::textChanged, this,
            [this](const QString& text) { startDetached(runSearch(text), QStringLiteral("[VoiceCall]")); });
    connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        // The row carries an index into results_, not the user. The range is checked before use,
        // so an index that no longer fits is ignored.
        const int row = item->data(Qt::UserRole).toInt();
        if (row >= 0 && row < int(results_.size()))
            emit chosen(results_[size_t(row)]);
    });
    // Queued, so the focus is set when control is back in the event loop and the view can have
    // been placed and shown; a widget cannot take the keyboard while it is hidden.
    QMetaObject::invokeMethod(search_, qOverload<>(&QWidget::setFocus), Qt::QueuedConnection);
}

void UserSearchView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    restyle();
}

void UserSearchView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        restyle();
}

void UserSearchView::restyle()
{
    const auto& c = AppColors::of(this);
    search_->setStyleSheet(call_sheet_style::field(this));
    list_->setStyleSheet(listStyle(this));
    // Finds the title and the busy sign alike, as both are labels under this view.
    for (QLabel* label : findChildren<QLabel*>()) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, c.textPrimary);
        label->setPalette(palette);
    }
    // The avatar and the text colours are stored in the rows, so these are built again from
    // results_; no new search is made.
    showResults();
}

// Joins the name parts that are present with a space and falls back to the email when there are
// none: first name "Ann" without a last name gives "Ann", not "Ann " with a trailing space.
QString UserSearchView::titleOf(const UserSearchEntity& user)
{
    QStringList parts;
    for (const auto& part : {user.firstName, user.lastName})
        if (part && !part->isEmpty())
            parts << *part;
    return parts.isEmpty() ? user.email : parts.join(QLatin1Char(' '));
}

// Empty when the user has no username, which showResults() takes as the sign to leave out the
// second line; "ann" gives "@ann".
QString UserSearchView::subtitleOf(const UserSearchEntity& user)
{
    return user.username && !user.username->isEmpty() ? QStringLiteral("@") + *user.username : QString();
}

// The text is taken by value: a reference to the signal's argument would dangle once the coroutine
// is suspended and the signal has returned.
QCoro::Task<> UserSearchView::runSearch(QString text)
{
    const QString query = text.trimmed();
    // Counted after trimming, so " a " has length 1: it asks nothing and empties the list.
    if (query.size() < 2) {
        results_.clear();
        showResults();
        co_return;
    }
    // The view can be destroyed while the search is awaited. After resuming, this pointer has to
    // be checked before any member is touched.
    QPointer<UserSearchView> self(this);
    loading_ = true;
    spinner_->show();
    list_->hide();
    try {
        std::vector<UserSearchEntity> found = co_await searchFn_(query);
        if (!self)
            co_return;
        // From here to showResults() the coroutine is not suspended again, so no click can meet
        // new results with the old rows' indexes.
        results_ = std::move(found);
    } catch (const std::exception&) {
        // A failed search keeps what was shown.
    }
    // The check inside the try is skipped when the search throws, and the view may be gone in that
    // case too.
    if (!self)
        co_return;
    loading_ = false;
    spinner_->hide();
    list_->show();
    showResults();
}

// Makes one row per entry of results_, in the same order, and is safe to repeat since it starts by
// clearing the list. With no results the list is simply empty.
void UserSearchView::showResults()
{
    list_->clear();
    // Drawn once and shared by the rows, as each has the same placeholder picture.
    const QPixmap avatar = glyphPixmap(call_glyphs::person, 28, AppColors::of(this).textSecondary);
    for (size_t i = 0; i < results_.size(); ++i) {
        const QString subtitle = subtitleOf(results_[i]);
        auto* item = new QListWidgetItem(
            QIcon(avatar),
            subtitle.isEmpty() ? titleOf(results_[i]) : titleOf(results_[i]) + QLatin1Char('\n') + subtitle, list_);
        // The index that the click handler looks up; it holds only as long as results_ is not
        // replaced without building the rows again.
        item->setData(Qt::UserRole, int(i));
        item->setForeground(AppColors::of(this).textPrimary);
    }
}

}  // namespace zorva
