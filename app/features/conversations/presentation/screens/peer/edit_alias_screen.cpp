/*
 * Lets the user edit the alias of another user and sends it to the server. Leaving by the back
 * button pops the page with an empty QVariant, a successful save() pops it with true, so whoever
 * opened it can tell the two apart. While a request runs, saving_ is set and the spinner takes the
 * place of the save button; a failure puts both back. Texts, fonts and colours are all applied in
 * retranslate(), which runs again on a language or palette change.
 */
#include "app/features/conversations/presentation/screens/peer/edit_alias_screen.h"

#include "app/core/api/api_exception.h"
#include "app/core/theme/app_colors.h"
#include "app/core/theme/progress_spinner.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/theme/transient_bar.h"
#include "app/core/utils/async.h"
#include "app/features/conversations/presentation/screens/peer/peer_metrics.h"
#include "app/features/conversations/presentation/screens/peer/peer_widgets.h"
#include "app/features/messenger/data/peer_profile_api.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/localization_scope.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace zorva {

namespace m = peer_metrics;

EditAliasScreen::EditAliasScreen(QString userId, std::optional<QString> currentAlias, QString profileName,
                                 PeerProfileApi* api, Clock* clock, QWidget* parent)
    : QWidget(parent), userId_(std::move(userId)), profileName_(std::move(profileName)), api_(api), clock_(clock)
{
    setObjectName(QStringLiteral("EditAliasScreen"));
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    bar_ = new PeerAppBar(this);
    connect(bar_, &PeerAppBar::backRequested, this, [this] { close(QVariant()); });
    save_ = new QPushButton(bar_);
    save_->setObjectName(QStringLiteral("save"));
    save_->setProperty("buttonVariant", QStringLiteral("text"));
    save_->setCursor(Qt::PointingHandCursor);
    // save() is a coroutine and a click cannot await it, so it is started detached.
    connect(save_, &QPushButton::clicked, this, [this] { startDetached(save(), QStringLiteral("[UserProfile]")); });
    spinner_ = new ProgressSpinner(18, bar_);
    spinner_->hide();
    // Both sit in the bar, but just one is visible at a time: the spinner starts hidden and save()
    // swaps them.
    bar_->addAction(spinner_);
    bar_->addAction(save_);
    page->addWidget(bar_);

    auto* body = new QWidget(this);
    body->setMaximumWidth(m::kContentMaxWidth);
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(m::kPagePadding, m::kPagePadding, m::kPagePadding, m::kPagePadding);
    col->setSpacing(0);
    original_ = new QLabel(body);
    original_->setObjectName(QStringLiteral("originalName"));
    original_->setTextFormat(Qt::PlainText);
    original_->setWordWrap(true);
    col->addWidget(original_);
    col->addSpacing(16);
    label_ = new QLabel(body);
    label_->setTextFormat(Qt::PlainText);
    col->addWidget(label_);
    col->addSpacing(4);
    field_ = new QLineEdit(body);
    field_->setObjectName(QStringLiteral("aliasField"));
    // Reads the member because the parameter profileName was already moved from in the initialiser
    // list.
    field_->setText(currentAlias.value_or(profileName_));
    col->addWidget(field_);
    col->addStretch(1);
    page->addWidget(body, 1, Qt::AlignHCenter);
    // Centred in the page layout, the body gets the width of its size hint and not the whole page,
    // so this minimum keeps it from shrinking to its contents.
    body->setMinimumWidth(360);
    // Has to come last, as it touches the bar, the button, both labels and the field.
    retranslate();
}

void EditAliasScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Done on show and not in the constructor, so the field is ready for typing each time the page
    // appears.
    field_->setFocus();
}

QCoro::Task<> EditAliasScreen::save()
{
    // Enter in the field does nothing; only this action saves.
    const QString alias = field_->text().trimmed();
    // Blank text, a running request or a missing api all end here without a message.
    if (alias.isEmpty() || saving_ || !api_)
        co_return;
    // Set before the first await, so a second call during the request returns at the check above.
    saving_ = true;
    save_->setEnabled(false);
    save_->hide();
    spinner_->show();
    QPointer<EditAliasScreen> self(this);
    // Kept outside the try block so that the failure is shown only after the check that the page
    // still exists.
    std::optional<QString> failure;
    try {
        co_await api_->saveAlias(userId_, alias);
    } catch (const std::exception& e) {
        // In the reader's words: never an exception's name or a raw server text.
        failure = actionFailureMessage(e);
    }
    // The page may have been closed and destroyed during the request; no member may be used then.
    if (!self)
        co_return;
    if (!failure) {
        // saving_ is left set and the button hidden, as the page is on its way out.
        close(QVariant(true));
        co_return;
    }
    // The field keeps its text, so the user can try again once the button is back.
    TransientBar::show(this, localizedErrorMessage(this, *failure), QColor(Qt::red), clock_);
    saving_ = false;
    save_->setEnabled(true);
    save_->show();
    spinner_->hide();
}

// Does nothing when the page is not inside a PageStack.
void EditAliasScreen::close(const QVariant& result)
{
    if (PageStack* stack = PageStack::of(this))
        stack->pop(result);
}

void EditAliasScreen::retranslate()
{
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t)
        return;
    // Looked up on each run, so a palette change brings the new theme's secondary text colour.
    const AppColorsExtension& c = AppColors::of(this);
    bar_->setTitle(t->messengerContactName());
    save_->setText(t->save());
    QFont saveFont = save_->font();
    saveFont.setWeight(QFont::DemiBold);
    save_->setFont(saveFont);
    original_->setText(t->messengerOriginalName(profileName_));
    QFont small = original_->font();
    small.setPixelSize(13);
    original_->setFont(small);
    label_->setFont(small);
    QPalette secondary = original_->palette();
    secondary.setColor(QPalette::WindowText, c.textSecondary);
    original_->setPalette(secondary);
    label_->setPalette(secondary);
    label_->setText(t->messengerDisplayName());
    QFont big = field_->font();
    big.setPixelSize(18);
    field_->setFont(big);
}

void EditAliasScreen::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange)
        retranslate();
    QWidget::changeEvent(event);
}

}  // namespace zorva
