/*
 * Builds the poll creation sheet, and draws and drives the live poll shown in a message. In the
 * sheet, rows_, options_ and removeButtons_ share one index, and adding or removing a row ends in
 * relayoutOptions(), which renumbers the labels and sets which buttons show; create() gathers the
 * texts, has them validated and hands the draft to the callback. PollWidget keeps its state in
 * poll_ and loading_: load() and vote() run as detached coroutines, store the reply there and call
 * rebuild(), which makes the child widgets anew. A PollOptionRow paints one option and reports a
 * tap, which leads back to vote().
 */
#include "app/features/chat_room/presentation/chat_polls/poll_widgets.h"

#include "app/core/theme/app_fonts.h"
#include "app/core/theme/app_text_field.h"
#include "app/core/theme/glyph_icon.h"
#include "app/core/theme/hover_button.h"
#include "app/core/theme/loading_button.h"
#include "app/core/theme/progress_spinner.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/theme/toggle_switch.h"
#include "app/core/utils/async.h"
#include "app/core/utils/reader_numbers.h"
#include "app/features/chat_room/presentation/chat_polls/poll_metrics.h"
#include "app/features/messenger/data/poll_api.h"
#include "app/features/messenger/presentation/chat_kit/chat_glyphs.h"
#include "app/features/messenger/presentation/chat_kit/glyph_button.h"
#include "app/features/messenger/presentation/chat_kit/sheet_row.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/localization_scope.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace zorva {

namespace M = PollMetrics;

namespace {

QLabel* plainLabel(const QString& text, const QFont& font, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // QLabel otherwise guesses the format from the text and would render anything that looks like
    // markup.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    return label;
}

void setTextColor(QLabel* label, const QColor& color)
{
    // Works on a copy of the label's own palette, so its other colour roles stay as they are.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

// A poll's line of text in an ink resolved as it is painted: the own bubble's white, or a colour of
// the theme on screen. A palette set on a label over the message list did not hold (the question
// showed near black on the own dark-blue bubble), and the ink follows a theme switch by itself.
class InkLabel : public QLabel {
public:
    InkLabel(const QString& text, const QFont& font, ThemedColor ink, QWidget* parent)
        : QLabel(text, parent), ink_(std::move(ink))
    {
        // The question comes from a user, so it is shown as typed and never read as rich text.
        setTextFormat(Qt::PlainText);
        setFont(font);
    }
    QColor ink() const { return ink_.resolve(this); }

protected:
    // Replaces QLabel's painting altogether, while the size still comes from QLabel; the font and
    // the wrapping used here must therefore match the label's own, or the text would not fit its
    // rectangle.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setPen(ink());
        p.setFont(font());
        // QPainter knows nothing of the label's properties, so alignment and wrapping are passed
        // by hand. visualAlignment mirrors the side for right-to-left layouts: AlignLeft becomes
        // AlignRight there.
        const int flags =
            int(QStyle::visualAlignment(layoutDirection(), alignment())) | (wordWrap() ? int(Qt::TextWordWrap) : 0);
        p.drawText(contentsRect(), flags, text());
    }

private:
    ThemedColor ink_;
};

// A text button in the primary colour with a leading glyph ("Add option").
class GlyphTextButton : public HoverButton {
public:
    GlyphTextButton(char32_t glyph, QWidget* parent) : HoverButton(parent), glyph_(glyph)
    {
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(M::kAddButtonHeight);
    }
    void setText(const QString& text)
    {
        text_ = text;
        // The text is painted by hand in paintEvent, so a change shows only after a repaint is
        // asked for.
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const auto& c = AppColors::of(this);
        if (isHovered())
            p.fillRect(rect(), withOpacity(c.primary, 0.06));
        p.setPen(c.primary);
        p.setFont(AppFonts::icons(20));
        // The glyph's box spans x 4 to 28 and the text starts at 34, which leaves 6 px between
        // them.
        p.drawText(QRect(4, 0, 24, height()), Qt::AlignCenter, QString::fromUcs4(&glyph_, 1));
        p.setFont(AppFonts::inter(14, 600));
        p.drawText(QRect(34, 0, width() - 34, height()), Qt::AlignVCenter | Qt::AlignLeft, text_);
    }

private:
    char32_t glyph_;
    QString text_;
};

}  // namespace

// ---- creation sheet --------------------------------------------------------------------------

PollCreateSheet::PollCreateSheet(OnCreate onCreate, QWidget* parent) : QWidget(parent), onCreate_(std::move(onCreate))
{
    setObjectName(QStringLiteral("pollCreateSheet"));
    const AppLocalizations* t = AppLocalizations::of(parent ? parent : this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(M::kSheetPadding, 0, M::kSheetPadding, M::kSheetPadding);
    column->setSpacing(8);
    column->addWidget(sheetTitle(t ? t->messengerCreatePoll() : QString(), this));
    // Captured by value below, so the decoration function stays valid after the constructor's
    // locals are gone.
    const QString questionLabel = t ? t->messengerPollQuestion() : QString();
    question_ = new AppTextField(
        [questionLabel](const QWidget* w) { return InputDecoration::fromTheme(themeOf(w), questionLabel); }, this);
    question_->setObjectName(QStringLiteral("pollQuestion"));
    column->addWidget(question_);
    // A layout of its own holds the option rows between the question and the add button, so
    // addOption() can append to it without knowing any position in the column.
    optionRows_ = new QVBoxLayout;
    optionRows_->setSpacing(8);
    column->addLayout(optionRows_);
    auto* add = new GlyphTextButton(ChatGlyphs::add, this);
    add->setObjectName(QStringLiteral("pollAddOption"));
    add->setText(t ? t->messengerPollAddOption() : QString());
    connect(add, &HoverButton::clicked, this, &PollCreateSheet::addOption);
    add_ = add;
    column->addWidget(add_);

    // Adds one labelled switch to the column and returns the switch; the label takes the stretch,
    // which pushes the switch to the row's far end.
    auto switchRow = [this, column](const QString& text, const QString& name) {
        auto* row = new QHBoxLayout;
        auto* label = plainLabel(text, AppFonts::inter(14), this);
        setTextColor(label, AppColors::of(this).textPrimary);
        row->addWidget(label, 1);
        auto* toggle = new ToggleSwitch(this);
        toggle->setObjectName(name);
        row->addWidget(toggle);
        column->addLayout(row);
        return toggle;
    };
    anonymous_ = switchRow(t ? t->messengerPollAnonymous() : QString(), QStringLiteral("pollAnonymous"));
    multiple_ = switchRow(t ? t->messengerPollMultiple() : QString(), QStringLiteral("pollMultiple"));

    auto* create = new LoadingButton(t ? t->create() : QString(), this);
    create->setObjectName(QStringLiteral("pollCreate"));
    // The explicit this-> is needed: a bare create would name the local button, not the method.
    create->setPressHandler([this] { this->create(); });
    column->addSpacing(4);
    column->addWidget(create);

    // The sheet starts with two empty options. They are added last because addOption() ends in
    // relayoutOptions(), which uses add_ and optionRows_ set above.
    addOption();
    addOption();
}

void PollCreateSheet::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Focus waits for the next turn of the event loop, after the show has been handled. The line
    // edit is the timer's context and is also held weakly, so nothing happens if it is gone by
    // then.
    QTimer::singleShot(0, question_->edit(), [edit = QPointer<QLineEdit>(question_->edit())] {
        if (edit)
            edit->setFocus(Qt::OtherFocusReason);
    });
}

bool PollCreateSheet::canRemove(int index) const
{
    // isHidden() tells whether the button itself was hidden, so the answer also holds before the
    // sheet is on screen, when isVisible() would be false for every button.
    return index >= 0 && index < removeButtons_.size() && !removeButtons_[index]->isHidden();
}

void PollCreateSheet::addOption()
{
    if (options_.size() >= polls::kMaxOptions)
        return;
    auto* row = new QWidget(this);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(4);
    auto* field = new AppTextField(InputDecoration::fromTheme(themeOf(this)), row);
    field->setObjectName(QStringLiteral("pollOption"));
    line->addWidget(field, 1);
    auto* remove = new GlyphButton(ChatGlyphs::close, &AppColorsExtension::textSecondary, 32, 18, row);
    remove->setObjectName(QStringLiteral("pollRemoveOption"));
    // The row is captured and its index looked up at the click, since indexes shift: with rows A,
    // B and C, removing A moves B from 1 to 0. A row no longer listed gives -1, which
    // removeOption() turns away.
    connect(remove, &GlyphButton::clicked, this, [this, row] { removeOption(int(rows_.indexOf(row))); });
    line->addWidget(remove);
    // The three lists grow together here and shrink together in removeOption(); an entry missing
    // from one would pair a field with another row's button.
    rows_ << row;
    options_ << field;
    removeButtons_ << remove;
    optionRows_->addWidget(row);
    relayoutOptions();
}

void PollCreateSheet::removeOption(int index)
{
    if (index < 0 || index >= rows_.size() || rows_.size() <= polls::kMinOptions)
        return;
    QWidget* row = rows_.takeAt(index);
    options_.removeAt(index);
    removeButtons_.removeAt(index);
    // The call may come from the click of a button inside this row, so the row must outlive the
    // signal. Hiding it at once takes it out of the layout before the event loop deletes it.
    row->deleteLater();
    row->hide();
    relayoutOptions();
}

void PollCreateSheet::relayoutOptions()
{
    // The remove buttons show or hide together: at the minimum no row can go, and one row more
    // brings all of them back.
    for (int i = 0; i < rows_.size(); ++i) {
        removeButtons_[i]->setVisible(rows_.size() > polls::kMinOptions);
    }
    // The labels count from 1 in field order, also after a removal.
    const AppLocalizations* t = AppLocalizations::of(this);
    for (int i = 0; i < options_.size(); ++i)
        options_[i]->setDecoration(InputDecoration::fromTheme(
            themeOf(options_[i]), t ? t->messengerPollOption(i + 1) : QString::number(i + 1)));
    add_->setVisible(options_.size() < polls::kMaxOptions);
    // The sheet follows the new height; resizing here would fight the sheet's scroll area.
    updateGeometry();
}

void PollCreateSheet::create()
{
    // Blank fields are passed on too; validatePoll() decides whether the rest makes a poll, and an
    // empty result ends the call with the sheet unchanged.
    QStringList fields;
    for (AppTextField* field : std::as_const(options_))
        fields << field->text();
    std::optional<polls::PollDraft> draft = polls::validatePoll(question_->text(), fields);
    if (!draft || !onCreate_)
        return;
    // Kept as the last step: the callback's owner closes the sheet, so no member should be touched
    // after it.
    onCreate_(std::move(*draft), anonymous_->isChecked(), multiple_->isChecked());
}

// ---- option row ------------------------------------------------------------------------------

PollOptionRow::PollOptionRow(Poll::Option option, double share, bool mine, bool onOwnBubble, QWidget* parent)
    : QWidget(parent), option_(std::move(option)), share_(share), mine_(mine), onOwnBubble_(onOwnBubble)
{
    setObjectName(QStringLiteral("pollOptionRow"));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize PollOptionRow::sizeHint() const { return {160, M::kOptionHeight}; }

double PollOptionRow::barWidth() const
{
    // The bar is scaled by the window, not the row, then capped at the row. With a window 500 px
    // wide and a share of 0.5, 0.6 * 500 * 0.5 gives 150; a row only 120 px wide gets 120.
    const QWidget* top = window();
    const double wanted = polls::barWidth(top ? top->width() : width(), share_);
    return std::min(wanted, double(width()));
}

void PollOptionRow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor tint = onOwnBubble_ ? QColor(Qt::white) : AppColors::of(this).primary;
    const QColor text = onOwnBubble_ ? QColor(Qt::white) : AppColors::of(this).textPrimary;
    // The inset is half the 1.5 px border: the pen is centred on the path, so its outer edge just
    // meets the widget's edge and is not cut off.
    const QRectF tile = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    QPainterPath shape;
    shape.addRoundedRect(tile, M::kOptionRadius, M::kOptionRadius);
    p.fillPath(shape, withOpacity(tint, 0.10));
    p.save();
    // The clip gives the square bar the tile's rounded corners. It is lifted again before the
    // border is drawn, as it would cut away the outer half of that line.
    p.setClipPath(shape);
    p.fillRect(QRectF(tile.left(), tile.top(), barWidth(), tile.height()), withOpacity(tint, 0.15));
    p.restore();
    if (mine_) {
        p.setPen(QPen(tint, M::kMineBorder));
        p.drawPath(shape);
    }
    p.setPen(text);
    p.setFont(AppFonts::inter(13.5));
    const QString count = readerNumber(qint64(option_.voterIds.size()), languageCodeOf(this));
    const QRect inner = rect().adjusted(10, 0, -10, 0);
    // The count's room is set aside before the text is elided, with 8 px as a gap. In a row 320 px
    // wide, inner is 300; a count measuring 14 px reserves 22 and leaves 278 for the option's
    // text.
    const int countWidth = p.fontMetrics().horizontalAdvance(count) + 8;
    p.drawText(inner.adjusted(0, 0, -countWidth, 0), Qt::AlignVCenter | Qt::AlignLeft,
               p.fontMetrics().elidedText(option_.text, Qt::ElideRight, inner.width() - countWidth));
    p.setFont(AppFonts::inter(13, 600));
    p.drawText(inner, Qt::AlignVCenter | Qt::AlignRight, count);
}

void PollOptionRow::mousePressEvent(QMouseEvent* event)
{
    // Taken here, a press on an option is a vote only: left to bubble up, the message list
    // under the live view would also open the message's action sheet.
    event->accept();
}

void PollOptionRow::mouseReleaseEvent(QMouseEvent* event)
{
    // The widget that took the press also gets the release when the pointer has left it, so the
    // position is checked: dragging off the row before letting go cancels the vote.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit tapped();
}

// ---- live view -------------------------------------------------------------------------------

PollWidget::PollWidget(QString messageId, bool isMe, PollApi& api,
                       std::function<std::optional<QString>()> currentUserId, QWidget* parent)
    : QWidget(parent), messageId_(std::move(messageId)), isMe_(isMe), api_(api),
      currentUserId_(std::move(currentUserId))
{
    setObjectName(QStringLiteral("pollWidget"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(M::kRowSpacing);
    // loading_ starts out true, so this first build shows the spinner until load() replaces it.
    // The API object is held by reference and must outlive the view.
    rebuild();
    load(false);
}

void PollWidget::reload() { load(true); }

void PollWidget::load(bool keepShownOnFailure)
{
    // The lambda captures nothing on purpose: parameters are copied into the coroutine's frame,
    // while captures would die with the lambda object when load() returns, before the reply
    // arrives.
    auto run = [](QPointer<PollWidget> self, PollApi* api, QString id, bool keep) -> QCoro::Task<> {
        std::optional<Poll> poll;
        try {
            Poll answer = co_await api->load(id);
            poll = std::move(answer);
        } catch (const std::exception&) {
            // A failed reload leaves poll_ and loading_ alone, so the content on screen, or a
            // spinner still waiting for the first load, stays.
            if (keep)
                co_return;
            poll.reset();  // "Poll unavailable" for as long as the view lives
        }
        // The view may be gone after the wait. An unchanged poll skips the rebuild, except while
        // loading: a failed first load leaves poll_ empty as it was, yet the spinner still has to
        // give way to the notice.
        if (!self || (self->poll_ == poll && !self->loading_))
            co_return;
        self->poll_ = std::move(poll);
        self->loading_ = false;
        self->rebuild();
    };
    startDetached(run(QPointer<PollWidget>(this), &api_, messageId_, keepShownOnFailure), QStringLiteral("[Poll]"));
}

void PollWidget::vote(int index)
{
    // poll_ is set only once loading has ended, so past this check loading_ is false and vote()
    // need not touch it.
    if (!poll_ || index < 0 || index >= int(poll_->options.size()))
        return;
    auto run = [](QPointer<PollWidget> self, PollApi* api, QString optionId) -> QCoro::Task<> {
        std::optional<Poll> answer;
        try {
            Poll poll = co_await api->vote(optionId);
            answer = std::move(poll);
        } catch (const std::exception&) {
            co_return;  // a failed vote keeps the last poll, silently
        }
        if (!self)
            co_return;
        self->poll_ = std::move(answer);
        self->rebuild();
    };
    // The option's id is read now, so the request names the tapped option even if a reload
    // replaces poll_ before the reply.
    startDetached(run(QPointer<PollWidget>(this), &api_, poll_->options[size_t(index)].id), QStringLiteral("[Poll]"));
}

QList<PollOptionRow*> PollWidget::optionRows() const
{
    // Finds only direct children, so rebuild() must give the rows this view as parent and not a
    // container.
    return findChildren<PollOptionRow*>(Qt::FindDirectChildrenOnly);
}

QString PollWidget::footerText() const { return footer_ ? footer_->text() : QString(); }

void PollWidget::rebuild()
{
    // takeAt() hands over the layout item but leaves its widget a child of the view. The widget is
    // hidden at once, so old content does not show beside the new until the event loop deletes it.
    while (QLayoutItem* item = column_->takeAt(0)) {
        if (QWidget* w = item->widget())
            w->deleteLater(), w->hide();
        delete item->layout();
        delete item;
    }
    // The old footer is about to be deleted. The two early returns below leave this null, and
    // footerText() is then empty.
    footer_ = nullptr;
    const AppLocalizations* t = AppLocalizations::of(this);
    const ThemedColor text = isMe_ ? ThemedColor(QColor(Qt::white)) : ThemedColor(&AppColorsExtension::textPrimary);
    const ThemedColor secondary =
        isMe_ ? ThemedColor(QColor(255, 255, 255, 190)) : ThemedColor(&AppColorsExtension::textSecondary);
    if (loading_) {
        auto* spinner = new ProgressSpinner(M::kSpinner, this);
        if (isMe_)
            spinner->setColor(QColor(Qt::white));
        column_->addWidget(spinner, 0, Qt::AlignLeft);
        // Each way out of rebuild() emits this after the column is filled, so listeners can
        // measure the new content.
        emit contentChanged();
        return;
    }
    if (!poll_) {
        auto* label =
            new InkLabel(t ? t->messengerPollUnavailable() : QString(), AppFonts::inter(13.5), secondary, this);
        label->setObjectName(QStringLiteral("pollUnavailable"));
        column_->addWidget(label);
        emit contentChanged();
        return;
    }
    // Icon and question share a widget rather than a bare layout, so the clearing loop above
    // removes both with it.
    auto* header = new QWidget(this);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(6);
    headerRow->addWidget(
        new GlyphIcon(ChatGlyphs::poll, 18,
                      isMe_ ? ThemedColor(QColor(Qt::white)) : ThemedColor(&AppColorsExtension::primary), header));
    auto* question = new InkLabel(poll_->question, AppFonts::inter(14, 600), text, header);
    question->setObjectName(QStringLiteral("pollQuestionText"));
    question->setWordWrap(true);
    headerRow->addWidget(question, 1);
    column_->addWidget(header);
    if (poll_->isMultiple) {
        auto* note = new InkLabel(t ? t->messengerPollMultipleNote() : QString(), AppFonts::inter(12), secondary, this);
        note->setObjectName(QStringLiteral("pollMultipleNote"));
        column_->addWidget(note);
    }
    // Asked anew at each rebuild. Without a callback or a signed-in user it is empty, and no row
    // is marked as the user's own.
    const std::optional<QString> me = currentUserId_ ? currentUserId_() : std::nullopt;
    for (int i = 0; i < int(poll_->options.size()); ++i) {
        const Poll::Option& option = poll_->options[size_t(i)];
        const bool mine = me && option.voterIds.contains(*me);
        auto* row = new PollOptionRow(option, poll_->shareOf(option), mine, isMe_, this);
        // Capturing the index is enough, as the rows are made anew whenever poll_ is replaced;
        // vote() checks the range again.
        connect(row, &PollOptionRow::tapped, this, [this, i] { vote(i); });
        column_->addWidget(row);
    }
    footer_ =
        new InkLabel(t ? t->messengerPollVotes(poll_->voterCount()) : QString(), AppFonts::inter(12), secondary, this);
    footer_->setObjectName(QStringLiteral("pollFooter"));
    column_->addWidget(footer_);
    emit contentChanged();
}

void PollWidget::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Texts are fetched while building, so a language switch needs a rebuild; it works from poll_
    // and sends no request. rebuild() must not set this view's own palette, as that would bring it
    // back here.
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange)
        rebuild();
}

}  // namespace zorva
