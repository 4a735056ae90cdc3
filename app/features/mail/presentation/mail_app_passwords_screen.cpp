/*
 * Shows the account's app passwords and runs three coroutines over them: load, create and revoke.
 * load() writes the repository's answers into account_, passwords_ and loading_, and render()
 * builds a fresh widget tree from those members, so no row is edited in place. Create and revoke
 * ask the user first, then call the repository, and on success finish with load(). A newly created
 * password takes a separate path: it goes from create() straight into a bottom sheet and does not
 * enter passwords_.
 */
#include "app/features/mail/presentation/mail_app_passwords_screen.h"

#include "app/core/theme/app_fonts.h"
#include "app/core/theme/glyph_icon.h"
#include "app/core/theme/hover_icon_button.h"
#include "app/core/theme/loading_button.h"
#include "app/core/theme/progress_spinner.h"
#include "app/core/theme/text_block.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/theme/transient_bar.h"
#include "app/core/utils/async.h"
#include "app/core/utils/reader_numbers.h"
#include "app/core/widgets/bottom_sheet.h"
#include "app/core/widgets/confirmation_dialog.h"
#include "app/features/mail/presentation/mail_app_bar.h"
#include "app/features/mail/presentation/mail_fab.h"
#include "app/features/mail/presentation/mail_format.h"
#include "app/features/mail/presentation/mail_metrics.h"
#include "app/features/mail/presentation/mail_text_prompt.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/localization_scope.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QShowEvent>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace zorva {

namespace m = mail_metrics;

namespace {

// A rounded card in the card colour.
class SettingsCard : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const AppColorsExtension& c = AppColors::of(this);
        p.setPen(QPen(c.border, 1));
        p.setBrush(c.card);
        // The half-pixel inset centres the one-pixel pen on the pixel grid: a card 100 wide is
        // outlined from 0.5 to 99.5. Without it half of the border would fall outside the widget
        // and be clipped.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    }
};

TextBlock* block(const QString& text, const TextStyle& style, const ThemedColor& color,
                 Qt::Alignment align = Qt::AlignLeft)
{
    auto* label = new TextBlock(text, style, align);
    label->setColor(color);
    return label;
}

}  // namespace

void copySecretToClipboard(const QString& secret)
{
    auto* data = new QMimeData;
    data->setText(secret);
    // Clipboard managers that know this KDE hint leave the entry out of their history. Others see
    // ordinary text, so the hint is a request and not a guarantee.
    data->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
    // The clipboard takes ownership of the data object, so it must not be deleted or reused here.
    QGuiApplication::clipboard()->setMimeData(data);
}

MailAppPasswordsScreen::MailAppPasswordsScreen(std::shared_ptr<IMailRepository> repository, Clock& clock,
                                               QWidget* parent)
    : QWidget(parent), repository_(std::move(repository)), clock_(clock)
{
    setObjectName(QStringLiteral("MailAppPasswordsScreen"));
    // Lets the screen itself take keyboard focus, which keyPressEvent needs in order to receive
    // Escape.
    setFocusPolicy(Qt::StrongFocus);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    bar_ = new MailAppBar(true, this);
    connect(bar_, &MailAppBar::backRequested, this, [this] { popMailPage(this); });
    outer->addWidget(bar_);
    auto* content = new QWidget(this);
    pages_ = new QStackedLayout(content);
    outer->addWidget(content, 1);
    loadingPage_ = new QWidget;
    auto* loading = new QVBoxLayout(loadingPage_);
    loading->addWidget(new ProgressSpinner(32), 0, Qt::AlignCenter);
    pages_->addWidget(loadingPage_);
    scroll_ = new QScrollArea;
    scroll_->setObjectName(QStringLiteral("appPasswordsScroll"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->viewport()->setAutoFillBackground(false);
    pages_->addWidget(scroll_);

    // The button is a child of the screen but belongs to no layout, so that it can float over the
    // list. render() and paintEvent() therefore place it by hand.
    auto* add = new MailFab(m::kAddGlyph, this);
    add->setObjectName(QStringLiteral("addPasswordButton"));
    connect(add, &QAbstractButton::clicked, this,
            [this] { startDetached(create(), QStringLiteral("[MailAppPasswords]")); });
    add_ = add;

    // Without a localization above the screen this call returns at once and leaves the page
    // unbuilt. showEvent() repeats it once the screen has been placed.
    render();
    startDetached(load(), QStringLiteral("[MailAppPasswords]"));
}

// Fetches the account and then the list, and stores them only when both arrived. If the second
// call throws, the account just found is dropped too and the earlier data stays, so the settings
// and the rows come from the same load.
QCoro::Task<> MailAppPasswordsScreen::load()
{
    // The screen can be destroyed while a request is pending. The guarded pointer reveals that
    // after each wait, and the local shared pointer keeps the repository alive without reading a
    // member of the screen.
    QPointer<MailAppPasswordsScreen> self(this);
    std::shared_ptr<IMailRepository> repository = repository_;
    std::optional<MailAccountEntity> account;
    std::optional<QList<MailAppPasswordEntity>> passwords;
    try {
        auto accountTask = repository->getAccount();
        MailAccountEntity found = co_await std::move(accountTask);
        account = std::move(found);
        auto listTask = repository->listAppPasswords();
        QList<MailAppPasswordEntity> listed = co_await std::move(listTask);
        passwords = std::move(listed);
    } catch (const std::exception&) {
    }
    if (!self)
        co_return;
    if (account && passwords) {
        account_ = std::move(account);
        passwords_ = std::move(*passwords);
        // The list never carries a password, whatever the server sent with it.
        for (MailAppPasswordEntity& entry : passwords_)
            entry.password.reset();
    }
    // Cleared after a failure as well, so the spinner ends either way. When the first load fails,
    // the page shows the hint with no rows under it.
    loading_ = false;
    render();
}

QList<QWidget*> MailAppPasswordsScreen::rows() const
{
    // Rows are found by object name in the current content, so the result is empty until render()
    // has built a page. The pointers last only until the next render(), which replaces that
    // content.
    QList<QWidget*> out;
    if (scroll_->widget())
        for (QWidget* row : scroll_->widget()->findChildren<QWidget*>(QStringLiteral("appPasswordRow")))
            out << row;
    return out;
}

QWidget* MailAppPasswordsScreen::settingsCard() const
{
    return scroll_->widget() ? scroll_->widget()->findChild<QWidget*>(QStringLiteral("clientSettingsCard")) : nullptr;
}

// Rebuilds everything that depends on the texts or the data, and can be called at any time: it
// does nothing without a localization and shows just the spinner while loading_ is set. The old
// content is deleted at the end, so pointers to its widgets must not be kept across a call.
void MailAppPasswordsScreen::render()
{
    const AppLocalizations* t = mailTextsOf(this);
    if (!t)
        return;
    bar_->setTitle(t->mailAppPasswords());
    bar_->backButton()->setToolTip(QCoreApplication::translate("QFileDialog", "Back"));
    add_->setToolTip(t->mailAppPasswordCreate());
    add_->move(layoutDirection() == Qt::RightToLeft ? m::kFabMargin : width() - m::kFab - m::kFabMargin,
               height() - m::kFab - m::kFabMargin);
    // Keeps the button above the page area, which shares the same parent and would otherwise be
    // able to cover it.
    add_->raise();
    if (loading_) {
        pages_->setCurrentWidget(loadingPage_);
        return;
    }
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    auto* centring = new QHBoxLayout(content);
    // The extra bottom margin, as high as the button, lets the last row scroll out from under it
    // so that its revoke button can be reached.
    centring->setContentsMargins(m::kPagePadding, m::kPagePadding, m::kPagePadding, m::kPagePadding + m::kFab);
    auto* column = new QWidget(content);
    column->setMaximumWidth(m::kContentMaxWidth);
    centring->addStretch(1);
    // The column takes 100 of 102 stretch shares, about 1000 of 1020 free pixels, until it reaches
    // its maximum width. Beyond that the two side stretches split the rest evenly, which centres
    // it.
    centring->addWidget(column, 100);
    centring->addStretch(1);
    auto* list = new QVBoxLayout(column);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(8);
    list->addWidget(block(t->mailAppPasswordsHint(), TextStyle{13, 400, 1.4, {}}, &AppColorsExtension::textSecondary));
    if (account_ && account_->clientSettings) {
        auto* card = new SettingsCard(column);
        card->setObjectName(QStringLiteral("clientSettingsCard"));
        auto* cardColumn = new QVBoxLayout(card);
        cardColumn->setContentsMargins(16, 14, 16, 14);
        auto* text = block(t->mailClientSettingsTitle() + QLatin1Char('\n')
                               + mail_format::clientSettingsText(*account_->clientSettings),
                           TextStyle{14, 500, 1.5, {}}, &AppColorsExtension::textPrimary);
        text->setObjectName(QStringLiteral("clientSettingsText"));
        cardColumn->addWidget(text);
        list->addWidget(card);
    }
    list->addSpacing(8);
    for (const MailAppPasswordEntity& entry : std::as_const(passwords_)) {
        auto* row = new QWidget(column);
        row->setObjectName(QStringLiteral("appPasswordRow"));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(4, 6, 0, 6);
        line->setSpacing(14);
        line->addWidget(new GlyphIcon(m::kKeyGlyph, 24, &AppColorsExtension::textSecondary));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* label = block(entry.label, TextStyle{15, 600, 1.3, {}}, &AppColorsExtension::textPrimary);
        label->setObjectName(QStringLiteral("appPasswordLabel"));
        texts->addWidget(label);
        // The creation time is optional; a row without one shows its label alone.
        if (entry.createdAt) {
            auto* created = block(
                readerDateTime(entry.createdAt->toLocal().toDateTime(), u"yyyy-MM-dd HH:mm", languageCodeOf(this)),
                TextStyle{12, 400, 1.3, {}}, &AppColorsExtension::textSecondary);
            created->setObjectName(QStringLiteral("appPasswordDate"));
            texts->addWidget(created);
        }
        line->addLayout(texts, 1);
        auto* revokeButton = new HoverIconButton(m::kDeleteGlyph, &AppColorsExtension::error, 36, row);
        revokeButton->setObjectName(QStringLiteral("revokeButton"));
        revokeButton->setToolTip(t->mailAppPasswordRevoke());
        // The entry is captured by value because passwords_ is replaced on every successful load.
        // revoke() takes its own copy as well, since the reload at its end deletes this button
        // together with the captured entry.
        connect(revokeButton, &QAbstractButton::clicked, this,
                [this, entry] { startDetached(revoke(entry), QStringLiteral("[MailAppPasswords]")); });
        line->addWidget(revokeButton, 0, Qt::AlignVCenter);
        list->addWidget(row);
    }
    // Takes up the spare height, so a short list stays at the top instead of spreading over the
    // page.
    list->addStretch(1);
    // Setting a new widget makes the scroll area delete the previous one, which frees the old rows
    // and their connections.
    scroll_->setWidget(content);
    pages_->setCurrentWidget(scroll_);
}

// Asks for a name, creates the password, reloads the list and then opens the sheet. A cancelled
// prompt, an empty name or a failed request ends the flow early and leaves the list as it was.
QCoro::Task<> MailAppPasswordsScreen::create()
{
    const AppLocalizations* t = mailTextsOf(this);
    if (!t)
        co_return;
    QPointer<MailAppPasswordsScreen> self(this);
    std::shared_ptr<IMailRepository> repository = repository_;
    MailTextPrompt::Spec spec{t->mailAppPasswordCreate(), t->mailAppPasswordLabel(), QStringLiteral("Cancel"),
                              t->mailAppPasswordCreate()};
    auto asking = MailTextPrompt::ask(this, std::move(spec));
    const std::optional<QString> label = co_await std::move(asking);
    if (!self || !label || label->isEmpty())
        co_return;
    std::optional<MailAppPasswordEntity> created;
    try {
        auto task = repository->createAppPassword(*label);
        MailAppPasswordEntity answer = co_await std::move(task);
        created = std::move(answer);
    } catch (const std::exception&) {
        co_return;
    }
    if (!self)
        co_return;
    // The reload comes first so that the new row is already behind the sheet. load() catches
    // request failures itself, so a failed reload does not keep the password from being shown.
    auto reload = self->load();
    co_await std::move(reload);
    // The screen has to be checked again because the reload suspended once more. The password is
    // optional in the entity, and without one no sheet opens.
    if (self && created->password)
        self->showPasswordOnce(created->label, *created->password);
    // The password lives on only in the sheet.
    created.reset();
}

void MailAppPasswordsScreen::showPasswordOnce(const QString& label, const QString& password)
{
    const AppLocalizations* t = mailTextsOf(this);
    if (!t)
        return;
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("passwordSheet"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);
    column->addWidget(block(label, TextStyle{18, 700, 1.3, {}}, &AppColorsExtension::textPrimary, Qt::AlignHCenter));
    auto* secret = new QLabel(password, content);
    secret->setObjectName(QStringLiteral("passwordText"));
    // A label guesses its format by default and could take characters such as "<" for markup.
    // Plain text shows the password exactly as it is.
    secret->setTextFormat(Qt::PlainText);
    secret->setAlignment(Qt::AlignCenter);
    secret->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QFont mono(QStringLiteral("monospace"));
    // The hint makes Qt choose another fixed-width font where no family named "monospace" exists.
    mono.setStyleHint(QFont::Monospace);
    mono.setPixelSize(20);
    mono.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
    secret->setFont(mono);
    QPalette palette = secret->palette();
    palette.setColor(QPalette::WindowText, AppColors::of(this).textPrimary);
    secret->setPalette(palette);
    column->addWidget(secret);
    column->addWidget(block(t->mailAppPasswordShownOnce(), TextStyle{13, 400, 1.4, {}},
                            &AppColorsExtension::textSecondary, Qt::AlignHCenter));
    auto* copy = new LoadingButton(t->mailAppPasswordCopied(), content);
    copy->setObjectName(QStringLiteral("copyPasswordButton"));
    QPointer<MailAppPasswordsScreen> self(this);
    QPointer<QLabel> shown(secret);
    // The handler reads the password from the label when pressed, so the closure holds no copy of
    // it. Both pointers are guarded separately: copying needs only the label, while the notice
    // also needs the screen and its clock.
    copy->setPressHandler([self, shown] {
        if (!shown)
            return;
        copySecretToClipboard(shown->text());
        if (self)
            if (const AppLocalizations* tr = mailTextsOf(self))
                TransientBar::show(self, tr->mailAppPasswordCopied(), &AppColorsExtension::primary, &self->clock_);
    });
    column->addWidget(copy);
    if (account_ && account_->clientSettings) {
        column->addSpacing(4);
        column->addWidget(
            block(t->mailClientSettingsTitle(), TextStyle{15, 700, 1.3, {}}, &AppColorsExtension::textPrimary));
        auto* settings = block(mail_format::clientSettingsText(*account_->clientSettings), TextStyle{14, 400, 1.5, {}},
                               &AppColorsExtension::textSecondary);
        settings->setObjectName(QStringLiteral("sheetSettingsText"));
        column->addWidget(settings);
    }
    BottomSheet::show(this, content);
}

// Asks first, then revokes on the server and reloads the list instead of removing the row locally.
// A refusal or a failed request leaves the row in place.
QCoro::Task<> MailAppPasswordsScreen::revoke(MailAppPasswordEntity entry)
{
    const AppLocalizations* t = mailTextsOf(this);
    if (!t)
        co_return;
    QPointer<MailAppPasswordsScreen> self(this);
    std::shared_ptr<IMailRepository> repository = repository_;
    ConfirmationDialog::Spec spec;
    // The question names the entry: for a label "Phone" the title is the revoke text followed by
    // ": Phone?".
    spec.title = t->mailAppPasswordRevoke() + QStringLiteral(": ") + entry.label + QLatin1Char('?');
    spec.cancelLabel = QStringLiteral("Cancel");
    spec.confirmLabel = t->mailAppPasswordRevoke();
    spec.destructive = true;
    auto asking = ConfirmationDialog::ask(this, std::move(spec));
    const bool yes = co_await std::move(asking);
    if (!self || !yes)
        co_return;
    try {
        auto task = repository->revokeAppPassword(entry.id);
        co_await std::move(task);
    } catch (const std::exception&) {
        co_return;
    }
    if (!self)
        co_return;
    auto reload = self->load();
    co_await std::move(reload);
}

// The texts come from the localization above the screen, which it meets only once placed.
void MailAppPasswordsScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    render();
}

void MailAppPasswordsScreen::changeEvent(QEvent* event)
{
    // The texts are copied into the widgets when they are built, so a change of language needs a
    // full rebuild.
    if (event->type() == QEvent::LanguageChange)
        render();
    QWidget::changeEvent(event);
}

void MailAppPasswordsScreen::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), AppColors::of(this).background);
    // Repeated here because a resize repaints the screen without calling render(), and the button
    // has to follow the new corner. In right-to-left layouts that is the left one.
    add_->move(layoutDirection() == Qt::RightToLeft ? m::kFabMargin : width() - m::kFab - m::kFabMargin,
               height() - m::kFab - m::kFabMargin);
}

void MailAppPasswordsScreen::keyPressEvent(QKeyEvent* event)
{
    // Escape leaves the page just as the back button does; other keys go on to the base class.
    if (event->key() == Qt::Key_Escape) {
        popMailPage(this);
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace zorva
