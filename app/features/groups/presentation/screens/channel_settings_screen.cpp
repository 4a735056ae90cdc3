/*
 * Loads a channel's details into an editable form, then saves or deletes the channel on request.
 * rebuild() derives what is visible from loading_, saving_, loadError_ and details_, and the
 * coroutines set these fields around their waits. details_ is filled only after a successful load
 * by a manager, and save() does nothing without it. Each coroutine holds a guarded pointer and
 * stops if the page was destroyed while it waited.
 */
#include "app/features/groups/presentation/screens/channel_settings_screen.h"

#include "app/core/api/api_exception.h"
#include "app/core/router/navigator.h"
#include "app/core/theme/app_colors.h"
#include "app/core/theme/app_fonts.h"
#include "app/core/theme/glyph_tool_button.h"
#include "app/core/theme/progress_spinner.h"
#include "app/core/theme/transient_bar.h"
#include "app/core/utils/async.h"
#include "app/core/widgets/confirmation_dialog.h"
#include "app/features/groups/domain/channels_repository.h"
#include "app/features/groups/domain/group_roles.h"
#include "app/features/groups/presentation/widgets/group_widgets.h"
#include "app/features/groups/presentation/widgets/groups_metrics.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/localization_scope.h"

#include <QEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace zorva {

namespace m = groups_metrics;
namespace icons = groups_icons;
using namespace group_widgets;

// The repository is held by reference and must outlive the page. The reload callback may be empty
// and is tested before each use.
ChannelSettingsScreen::ChannelSettingsScreen(QString channelId, ChannelsRepository& channels,
                                             std::function<void()> reloadConversations, Clock* clock, QWidget* parent)
    : QWidget(parent), channelId_(std::move(channelId)), repository_(channels),
      reloadConversations_(std::move(reloadConversations)), clock_(clock)
{
    setObjectName(QStringLiteral("ChannelSettingsScreen"));
    QVBoxLayout* col = pageColumn(this, bar_);
    auto* save = new GlyphToolButton(icons::check, &AppColorsExtension::primary, 24, bar_);
    save->setObjectName(QStringLiteral("saveButton"));
    connect(save, &QAbstractButton::clicked, this,
            [this] { startDetached(this->save(), QStringLiteral("[ChannelSettings] save")); });
    save_ = save;
    saveSpinner_ = new ProgressSpinner(20, bar_);
    // The button and the spinner sit side by side in the bar; rebuild() hides the button while a
    // save runs and shows the spinner instead.
    bar_->actions()->addWidget(save);
    bar_->actions()->addWidget(saveSpinner_);

    // rebuild() picks the pages by number, so they must be added in this order: 0 the spinner, 1
    // the load error, 2 the form.
    body_ = new QStackedWidget(this);
    auto* spinnerPage = new QWidget(body_);
    auto* spinnerBox = new QVBoxLayout(spinnerPage);
    spinnerBox->addWidget(new ProgressSpinner(32, spinnerPage), 0, Qt::AlignCenter);
    body_->addWidget(spinnerPage);
    error_ = new ThemedLabel({}, 15, 400, &AppColorsExtension::error, body_);
    error_->setObjectName(QStringLiteral("loadError"));
    error_->setAlignment(Qt::AlignCenter);
    error_->setWordWrap(true);
    body_->addWidget(error_);
    auto* form = new QWidget(body_);
    auto* formCol = new QVBoxLayout(form);
    formCol->setContentsMargins(m::kPagePadding, 8, m::kPagePadding, m::kPagePadding);
    formCol->setSpacing(8);
    nameLabel_ = new ThemedLabel({}, 13, 600, &AppColorsExtension::textSecondary, form);
    formCol->addWidget(nameLabel_);
    name_ = new QLineEdit(form);
    name_->setObjectName(QStringLiteral("channelNameField"));
    name_->setMaxLength(m::kChannelNameMax);
    name_->setFont(AppFonts::inter(15));
    name_->setMinimumHeight(44);
    formCol->addWidget(name_);
    descriptionLabel_ = new ThemedLabel({}, 13, 600, &AppColorsExtension::textSecondary, form);
    formCol->addWidget(descriptionLabel_);
    description_ = new QPlainTextEdit(form);
    description_->setObjectName(QStringLiteral("channelDescriptionField"));
    description_->setFont(AppFonts::inter(15));
    // Room for four lines plus 16 pixels: a line spacing of 18 gives a height of 88.
    description_->setFixedHeight(description_->fontMetrics().lineSpacing() * 4 + 16);
    formCol->addWidget(description_);
    // QPlainTextEdit has no length limit of its own: the text is cut back to it as it is typed.
    connect(description_, &QPlainTextEdit::textChanged, this, [this] {
        const QString text = description_->toPlainText();
        if (text.size() <= m::kChannelDescriptionMax)
            return;
        // setPlainText() below would emit textChanged and enter this handler again.
        const QSignalBlocker quiet(description_);
        QTextCursor cursor = description_->textCursor();
        // Replacing the text sends the caret to the start, so its place is kept, moved back only
        // if it lies past the cut. With a limit of 300, a caret at 310 ends up at 300 and one at
        // 50 stays there.
        const int at = std::min(cursor.position(), m::kChannelDescriptionMax);
        description_->setPlainText(text.left(m::kChannelDescriptionMax));
        // textCursor() returns a copy, so moving it has no visible effect until setTextCursor()
        // hands it back.
        cursor = description_->textCursor();
        cursor.setPosition(at);
        description_->setTextCursor(cursor);
    });
    auto* remove = new QPushButton(form);
    remove->setObjectName(QStringLiteral("deleteChannelButton"));
    remove->setCursor(Qt::PointingHandCursor);
    remove->setFont(AppFonts::inter(15, 600));
    remove->setMinimumHeight(44);
    remove->setIcon(materialIcon(0xE872, AppColors::of(this).error, 20));
    connect(remove, &QPushButton::clicked, this,
            [this] { startDetached(deleteChannel(), QStringLiteral("[ChannelSettings] delete")); });
    delete_ = remove;
    formCol->addSpacing(12);
    formCol->addWidget(remove);
    formCol->addStretch(1);
    body_->addWidget(form);
    col->addWidget(body_, 1);
    // The first call puts up the spinner page and the texts; the load then changes the state and
    // calls it again.
    rebuild();
    startDetached(load(), QStringLiteral("[ChannelSettings] load"));
}

// Fills the form and stores the details, or stores the error. Both ways end in the same two lines,
// which turn loading off and redraw.
QCoro::Task<> ChannelSettingsScreen::load()
{
    QPointer<ChannelSettingsScreen> self(this);
    try {
        ChannelDetails details = co_await repository_.details(channelId_);
        if (!self)
            co_return;
        // A missing role is checked as an empty text. This way out leaves loading_ set, so the
        // form isn't revealed while the page is being left.
        if (!group_roles::isManager(details.myRole.value_or(QString()))) {
            if (Navigator* navigator = Navigator::of(this))
                navigator->pop();
            co_return;
        }
        // The fields are filled before the details are moved into the member, since the local
        // value can't be relied on after that. A description over the limit is cut by the handler
        // connected in the constructor.
        name_->setText(details.name.value_or(QString()));
        description_->setPlainText(details.description.value_or(QString()));
        details_ = std::move(details);
    } catch (const std::exception& caught) {
        if (!self)
            co_return;
        // Kept as the message key, so the text follows the language.
        loadError_ = failureMessageKey(caught);
    }
    loading_ = false;
    rebuild();
}

QCoro::Task<> ChannelSettingsScreen::save()
{
    // Ignores a second click during a save, and a save before the details have arrived or after
    // they failed to load.
    if (saving_ || !details_)
        co_return;
    saving_ = true;
    rebuild();
    QPointer<ChannelSettingsScreen> self(this);
    // Both texts are read before the wait, so what is typed while the request runs isn't part of
    // it.
    const QString name = name_->text().trimmed();
    const QString description = description_->toPlainText().trimmed();
    try {
        co_await repository_.update(channelId_, name, description);
        if (!self)
            co_return;
        // On success saving_ stays true, so the page can't be saved again while it closes.
        if (reloadConversations_)
            reloadConversations_();
        if (Navigator* navigator = Navigator::of(this))
            navigator->pop();
    } catch (const std::exception& caught) {
        if (!self)
            co_return;
        // A failed save keeps the page open with the typed text intact; clearing saving_ brings
        // the button back for another try.
        TransientBar::show(this, localizedErrorMessage(this, failureMessageKey(caught)), &AppColorsExtension::error,
                           clock_);
        saving_ = false;
        rebuild();
    }
}

// Asks first and removes the channel only after a yes. Without localizations the question can't be
// worded, so nothing is deleted.
QCoro::Task<> ChannelSettingsScreen::deleteChannel()
{
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t)
        co_return;
    QPointer<ChannelSettingsScreen> self(this);
    ConfirmationDialog::Spec spec;
    spec.title = t->channelsDelete();
    spec.message = t->channelsDeleteConfirm();
    spec.confirmLabel = t->channelsDelete();
    spec.cancelLabel = t->cancel();
    spec.destructive = true;
    const bool yes = co_await ConfirmationDialog::ask(this, spec);
    // The page may have been closed while the dialog was open, so this is tested before the member
    // fields are used.
    if (!self || !yes)
        co_return;
    try {
        co_await repository_.remove(channelId_);
        if (!self)
            co_return;
        if (reloadConversations_)
            reloadConversations_();
        // Goes to the messenger route and not one page back as save() does, because the page
        // underneath may belong to the channel just removed.
        if (Navigator* navigator = Navigator::of(this))
            navigator->go(QStringLiteral("/dashboard/messenger"));
    } catch (const std::exception& caught) {
        if (self)
            TransientBar::show(this, localizedErrorMessage(this, failureMessageKey(caught)), &AppColorsExtension::error,
                               clock_);
    }
}

// Safe to repeat: it only reads the state fields and doesn't touch the text in the two input
// fields, so a language change loses no typing.
void ChannelSettingsScreen::rebuild()
{
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t)
        return;
    // While loading, the whole bar is hidden and not just its save button.
    bar_->setVisible(!loading_);
    bar_->title()->setText(t->channelsSettings());
    save_->setVisible(!loading_ && !loadError_ && !saving_);
    save_->setToolTip(t->save());
    saveSpinner_->setVisible(saving_);
    nameLabel_->setText(t->channelsNameLabel());
    descriptionLabel_->setText(t->channelsDescriptionLabel());
    static_cast<QPushButton*>(delete_)->setText(t->channelsDelete());
    const QColor error = AppColors::of(this).error;
    delete_->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid %1; color: %1; border-radius: 12px;"
                                          " background: transparent; }")
                               .arg(error.name()));
    // A role that wasn't sent compares unequal to the text, so the button stays hidden then, as it
    // does for managers who aren't the owner.
    delete_->setVisible(details_ && details_->myRole == QStringLiteral("OWNER"));
    // The order matters: loading wins over an error, and the form appears only when neither
    // applies.
    if (loading_)
        body_->setCurrentIndex(0);
    else if (loadError_) {
        error_->setText(localizedErrorMessage(this, *loadError_));
        body_->setCurrentIndex(1);
    } else
        body_->setCurrentIndex(2);
}

void ChannelSettingsScreen::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        rebuild();
    QWidget::changeEvent(event);
}

void ChannelSettingsScreen::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), AppColors::of(this).background);
}

}  // namespace zorva
