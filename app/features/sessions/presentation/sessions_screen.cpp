/*
 * Draws the active sessions page from the bloc's state and sends the user's requests back to it as
 * events. Each state change runs render, which picks one of four stacked pages and rebuilds the
 * cards for a list that is not empty. Ending sessions goes through a question sheet managed by
 * present, and the delete events are added only after a confirmation. Card texts are localized
 * while the cards are built, so retranslate has to render again.
 */
#include "app/features/sessions/presentation/sessions_screen.h"

#include "app/core/desktop/approval_widgets.h"
#include "app/core/theme/hover_icon_button.h"
#include "app/core/theme/link_text_button.h"
#include "app/core/theme/plain_scroll_area.h"
#include "app/core/theme/text_block.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/theme/transient_bar.h"
#include "app/core/utils/clock.h"
#include "app/core/widgets/device_name.h"
#include "app/features/sessions/presentation/page_header.h"
#include "app/features/sessions/presentation/session_card.h"
#include "app/features/sessions/presentation/session_confirm_sheet.h"
#include "app/features/sessions/presentation/session_format.h"
#include "app/features/sessions/presentation/sessions_metrics.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/localization_scope.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedLayout>
#include <QTimer>

namespace zorva {

namespace m = sessions_metrics;

namespace {
constexpr char32_t kDevicesGlyph = 0xE1B1;  // devices

TextBlock* sectionLabel(const QString& text)
{
    auto* label = new TextBlock(text, TextStyle{13, 600, 1.3, {}});
    label->setColor(&AppColorsExtension::textSecondary);
    return label;
}
}  // namespace

SessionsScreen::SessionsScreen(std::shared_ptr<SessionsBloc> bloc, Clock& clock, Hooks hooks, QWidget* parent)
    : QWidget(parent), bloc_(std::move(bloc)), clock_(clock), hooks_(std::move(hooks))
{
    setObjectName(QStringLiteral("SessionsScreen"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    header_ = new PageHeader(this);
    refresh_ = new HoverIconButton(m::kRefreshGlyph, &AppColorsExtension::textSecondary, 40);
    refresh_->setObjectName(QStringLiteral("refreshButton"));
    connect(refresh_, &QAbstractButton::clicked, this, &SessionsScreen::refresh);
    header_->addAction(refresh_);
    outer->addWidget(header_);

    auto* content = new QWidget(this);
    pages_ = new QStackedLayout(content);
    outer->addWidget(content, 1);

    progressPage_ = new QWidget;
    auto* progress = new QVBoxLayout(progressPage_);
    spinner_ = new SmallSpinner(32);
    progress->addWidget(spinner_, 0, Qt::AlignCenter);
    pages_->addWidget(progressPage_);

    auto* noSessionsPage = new QWidget;
    auto* noSessions = new QVBoxLayout(noSessionsPage);
    // The text starts blank and is filled in by retranslate.
    noSessions_ = new TextBlock({}, TextStyle{15, 500, 1.4, {}}, Qt::AlignHCenter);
    noSessions_->setColor(&AppColorsExtension::textSecondary);
    noSessions->addStretch();
    noSessions->addWidget(noSessions_);
    noSessions->addStretch();
    // This page has to stay the second one added, because render selects it by index 1.
    pages_->addWidget(noSessionsPage);

    listPage_ = new QWidget;
    auto* listLayout = new QVBoxLayout(listPage_);
    listLayout->setContentsMargins(0, 0, 0, 0);
    scroll_ = new PlainScrollArea(listPage_);
    scroll_->setObjectName(QStringLiteral("sessionsScroll"));
    listLayout->addWidget(scroll_);
    pages_->addWidget(listPage_);

    emptyPage_ = new QWidget;
    pages_->addWidget(emptyPage_);

    // Desktop stand-in for pulling the list down: F5 and the header's refresh button.
    auto* reload = new QShortcut(QKeySequence::Refresh, this);
    // The shortcut works only while the list is up, in step with the refresh button, which render
    // hides in the other states.
    connect(reload, &QShortcut::activated, this, [this] {
        if (body() == Body::List)
            refresh();
    });

    // The bloc is shared and can outlive this screen; naming the screen as context ends the
    // connection when the screen is destroyed.
    connect(bloc_.get(), &BlocBase::stateChanged, this, [this] {
        render();
        if (const auto* error = std::get_if<SessionsError>(&bloc_->state()))
            TransientBar::show(this, localizedErrorMessage(this, error->message), &AppColorsExtension::error, &clock_);
    });
    // Besides setting the texts, this draws the state the bloc already holds, such as a list
    // loaded earlier, provided localizations are available.
    retranslate();
}

SessionsScreen::~SessionsScreen()
{
    // An open sheet is closed along with the screen, since its answers are connected to the screen
    // and would no longer reach anyone.
    if (closeSheet_)
        closeSheet_();
}

void SessionsScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A widget gets a show event each time it is shown again; the flag limits the automatic load
    // to the first one.
    if (loadRequested_)
        return;
    loadRequested_ = true;
    bloc_->add(SessionsLoadRequested{});
}

void SessionsScreen::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

void SessionsScreen::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), AppColors::of(this).background); }

void SessionsScreen::refresh() { bloc_->add(SessionsLoadRequested{}); }

void SessionsScreen::retranslate()
{
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t)
        return;
    header_->setTitle(t->sessions());
    header_->setBackTooltip(QCoreApplication::translate("QFileDialog", "Back"));
    noSessions_->setText(t->noSessions());
    render();
}

// Answers from the page on display, not from the bloc's state. The page without sessions has no
// member of its own, so it is what remains after the other three are ruled out.
SessionsScreen::Body SessionsScreen::body() const
{
    QWidget* page = pages_->currentWidget();
    if (page == progressPage_)
        return Body::Progress;
    if (page == listPage_)
        return Body::List;
    if (page == emptyPage_)
        return Body::Empty;
    return Body::NoSessions;
}

QList<SessionCard*> SessionsScreen::cards() const
{
    // The scroll area has no widget until the first list is built. The search is recursive, which
    // it must be because the cards sit in a column inside the content widget.
    return scroll_->widget() ? scroll_->widget()->findChildren<SessionCard*>() : QList<SessionCard*>{};
}

void SessionsScreen::render()
{
    const SessionsState& state = bloc_->state();
    const auto* loaded = std::get_if<SessionsLoaded>(&state);
    spinner_->setSpinning(std::holds_alternative<SessionsLoading>(state));
    refresh_->setVisible(loaded && !loaded->sessions.isEmpty());
    if (std::holds_alternative<SessionsLoading>(state)) {
        pages_->setCurrentWidget(progressPage_);
    } else if (loaded && loaded->sessions.isEmpty()) {
        pages_->setCurrentWidget(pages_->widget(1));
    } else if (loaded) {
        // The list is rebuilt before its page is raised, so the old cards are not shown again on
        // the way.
        rebuildList(loaded->sessions);
        pages_->setCurrentWidget(listPage_);
    } else {
        // SessionsInitial and SessionsError both end on this blank page; for an error the message
        // is in the transient bar.
        pages_->setCurrentWidget(emptyPage_);
    }
}

void SessionsScreen::rebuildList(const QList<SessionEntity>& sessions)
{
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t)
        return;
    // The position is remembered because the whole content is replaced below; without this, a
    // deletion would send the reader back to the top.
    const int scrolled = scroll_->verticalScrollBar() ? scroll_->verticalScrollBar()->value() : 0;
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    auto* centring = new QHBoxLayout(content);
    centring->setContentsMargins(m::kPagePadding, 8, m::kPagePadding, m::kPagePadding);
    auto* column = new QWidget(content);
    column->setMaximumWidth(m::kContentMaxWidth);
    listColumn_ = new QVBoxLayout(column);
    listColumn_->setContentsMargins(0, 0, 0, 0);
    listColumn_->setSpacing(m::kCardGap);
    centring->addStretch();
    // The column takes the width up to its maximum and the stretches on both sides split what is
    // left. At 1000 pixels, the padding leaves 952, the column takes 680 and each side gets 136.
    centring->addWidget(column, 100);
    centring->addStretch();
    // The old button goes away with the old content and a new one is made only when there are
    // other sessions, so the pointer must not keep its former value.
    endAll_ = nullptr;

    auto cardFor = [this, t](const SessionEntity& session) {
        auto* card = new SessionCard(session);
        // With both parts known they are joined by a dot, with one that part stands alone, and
        // with neither the card shows the "unknown" text.
        QStringList address;
        if (session.ip)
            address << *session.ip;
        if (session.location)
            address << *session.location;
        const QString addressText = address.join(QStringLiteral(" · "));
        // The relative time is worked out once per card, so it stays as it is until the list is
        // next rebuilt.
        card->setTexts({deviceDisplayName(session.device, *t), addressText.isEmpty() ? t->ipUnknown() : addressText,
                        formatSessionDate(session.createdAt, clock_.now(), *t), t->currentSessionLabel()});
        connect(card, &SessionCard::endRequested, this, &SessionsScreen::confirmTerminate);
        return card;
    };

    // Only the first current session is listed; a second one marked current is shown nowhere.
    const auto current =
        std::find_if(sessions.begin(), sessions.end(), [](const SessionEntity& s) { return s.isCurrent; });
    if (current != sessions.end()) {
        listColumn_->addWidget(sectionLabel(t->sessionsCurrent()));
        listColumn_->addWidget(cardFor(*current));
    }
    // Checked ahead so that the heading and the end-all button do not appear above an empty
    // section.
    const bool anyOther =
        std::any_of(sessions.begin(), sessions.end(), [](const SessionEntity& s) { return !s.isCurrent; });
    if (anyOther) {
        // The column already puts 10 pixels between its items, so only 24 - 10 = 14 are added to
        // reach the section gap. With no current session the row comes first and needs no gap.
        if (current != sessions.end())
            listColumn_->addSpacing(m::kSectionGap - m::kCardGap);
        auto* row = new QHBoxLayout;
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(sectionLabel(t->sessionsOtherDevices()), 1, Qt::AlignVCenter);
        endAll_ = new LinkTextButton(&AppColorsExtension::error, 13, 600);
        endAll_->setObjectName(QStringLiteral("endAllButton"));
        endAll_->setText(t->sessionsEndAll());
        connect(endAll_, &QAbstractButton::clicked, this, &SessionsScreen::confirmTerminateAll);
        row->addWidget(endAll_, 0, Qt::AlignVCenter);
        listColumn_->addLayout(row);
        for (const SessionEntity& session : sessions)
            if (!session.isCurrent)
                listColumn_->addWidget(cardFor(session));
    }
    // Takes up the spare height, so a short list stays at the top instead of spreading out.
    listColumn_->addStretch();
    scroll_->setWidget(content);  // deletes the previous content
    // The scroll bar limits the value to its range, so an old position beyond the end of a shorter
    // list is cut back.
    scroll_->verticalScrollBar()->setValue(scrolled);
}

void SessionsScreen::present(SessionConfirmSheet* sheet, std::function<void()> onConfirm)
{
    // One question at a time: a sheet still open is closed before the new one takes its place.
    if (closeSheet_)
        closeSheet_();
    sheet_ = sheet;
    // Whoever shows the sheet owns it and lets it go once closed; a sheet shown nowhere is ours.
    auto close = [this] {
        // closeSheet_ is emptied before the closer runs, so a second answer arriving meanwhile
        // cannot run the same closer again.
        if (auto closer = std::exchange(closeSheet_, {}))
            closer();
        else if (sheet_)
            sheet_->deleteLater();
        sheet_ = nullptr;
    };
    connect(sheet, &SessionConfirmSheet::cancelled, this, close);
    // The sheet is closed before the action runs, so the state changes that the action causes do
    // not meet an open question.
    connect(sheet, &SessionConfirmSheet::confirmed, this, [close, onConfirm = std::move(onConfirm)] {
        close();
        onConfirm();
    });
    // The answers are connected before the sheet is shown. Without a hook closeSheet_ stays empty,
    // and an answer then takes the branch above that deletes the sheet.
    closeSheet_ = hooks_.showSheet ? hooks_.showSheet(this, sheet) : std::function<void()>{};
}

void SessionsScreen::confirmTerminate(const QString& sessionId)
{
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t)
        return;
    auto* sheet = new SessionConfirmSheet(m::kLogoutGlyph, t->deleteSessionConfirm(), t->deviceLoggedOut(), t->cancel(),
                                          t->endSessionAction());
    // The action holds the bloc itself rather than the screen, so it needs nothing from the screen
    // when it runs.
    present(sheet, [bloc = bloc_, sessionId] { bloc->add(SessionDeleteRequested{sessionId}); });
}

void SessionsScreen::confirmTerminateAll()
{
    const AppLocalizations* t = AppLocalizations::of(this);
    const auto* loaded = std::get_if<SessionsLoaded>(&bloc_->state());
    // The ids come from the loaded list, so in any other state there is nothing to ask about.
    if (!t || !loaded)
        return;
    // The ids are fixed when the question is asked. If it speaks of three sessions, those three
    // are deleted, even if the list changes while the sheet is open.
    QStringList others;
    for (const SessionEntity& session : loaded->sessions)
        if (!session.isCurrent)
            others << session.id;
    auto* sheet = new SessionConfirmSheet(kDevicesGlyph, t->sessionsEndAllTitle(), t->sessionsEndAllBody(others.size()),
                                          t->cancel(), t->sessionsEndAll());
    present(sheet, [bloc = bloc_, others] {
        // Each session gets its own event and its own answer, so one failed deletion does not undo
        // the others.
        for (const QString& id : others)
            bloc->add(SessionDeleteRequested{id});
    });
}

}  // namespace zorva
