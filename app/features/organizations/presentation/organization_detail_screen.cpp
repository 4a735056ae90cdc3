/*
 * Draws one organisation as a page that is rebuilt from the state of a shared TenantBloc, and
 * turns button, menu and sheet actions into events on that bloc. The constructor builds a fixed
 * frame of bar and stacked pages, the first show requests the detail, and each state change runs
 * through onState to render, which replaces the scrolled panels as a whole. Panels therefore hold
 * no state of their own; only the member model, the bar and the pages last from one build to the
 * next. Dialogs, business verification and calls run as detached coroutines, which must check that
 * the page still exists after waiting before they touch it.
 */
#include "app/features/organizations/presentation/organization_detail_screen.h"

#include "app/core/api/api_exception.h"
#include "app/core/platform/kyc_launcher.h"
#include "app/core/router/navigator.h"
#include "app/core/router/route_paths.h"
#include "app/core/theme/app_fonts.h"
#include "app/core/theme/glass_card.h"
#include "app/core/theme/glyph_icon.h"
#include "app/core/theme/hover_icon_button.h"
#include "app/core/theme/link_text_button.h"
#include "app/core/theme/loading_button.h"
#include "app/core/theme/progress_spinner.h"
#include "app/core/theme/status_badge.h"
#include "app/core/theme/text_block.h"
#include "app/core/theme/transient_bar.h"
#include "app/core/utils/async.h"
#include "app/core/utils/bidi_text.h"
#include "app/core/utils/url_escape.h"
#include "app/core/widgets/bottom_sheet.h"
#include "app/core/widgets/confirmation_dialog.h"
#include "app/features/organizations/presentation/member_list.h"
#include "app/features/organizations/presentation/organization_format.h"
#include "app/features/organizations/presentation/organization_widgets.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/localization_scope.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>

#include <chrono>

namespace zorva {

namespace m = organization_metrics;
namespace f = organization_format;

namespace {

TextBlock* panelTitle(const QString& text)
{
    auto* title = new TextBlock(text, TextStyle{15, 700, 1.3, {}});
    title->setColor(&AppColorsExtension::textPrimary);
    return title;
}

// The colour is passed on as a ThemedColor, so callers can name a theme member and leave its
// lookup to the block.
TextBlock* bodyText(const QString& text, const ThemedColor& color, qreal size = 13)
{
    auto* block = new TextBlock(text, TextStyle{size, 400, 1.4, {}});
    block->setColor(color);
    return block;
}

// The members' panel: the glass card's fill and border without its backdrop blur.
class MembersPanel : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const AppColorsExtension& colors = AppColors::of(this);
        QColor fill = colors.contrast;
        fill.setAlphaF(0.05);
        QColor line = colors.contrast;
        line.setAlphaF(0.10);
        p.setPen(QPen(line, 1));
        p.setBrush(fill);
        // A pen one pixel wide is centred on its path, so the rectangle is drawn half a pixel
        // inside the edge. On a panel 100 wide the path runs from 0.5 to 99.5 and the stroke fills
        // 0 to 100; without the inset the outer half of the border would be clipped.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), GlassCard::kRadius, GlassCard::kRadius);
    }
};

// Renders one character of the icon font into a transparent 32 by 32 pixmap, for places that take
// a QIcon and not a GlyphIcon widget. The colour is baked in, so an icon made here does not follow
// a later theme change until its owner is built again.
QIcon glyphIcon(char32_t glyph, const QColor& color)
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setFont(AppFonts::icons(24));
    p.setPen(color);
    // The length of 1 is required: glyph is a single value with no terminator after it, and
    // without a length fromUcs4 would read on past it.
    p.drawText(pixmap.rect(), Qt::AlignCenter, QString::fromUcs4(&glyph, 1));
    return QIcon(pixmap);
}

}  // namespace

// Builds only what stays for the life of the page. The bloc is shared with other holders, so it
// may already have a state when the page is made, and the closing retranslate call draws that
// state at once.
OrganizationDetailScreen::OrganizationDetailScreen(QString id, std::shared_ptr<TenantBloc> bloc, Services services,
                                                   QWidget* parent)
    : QWidget(parent), id_(std::move(id)), bloc_(std::move(bloc)), services_(std::move(services))
{
    setObjectName(QStringLiteral("OrganizationDetailScreen"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    bar_ = new OrgAppBar(true, this);
    auto* invite = new HoverIconButton(f::kPersonAddGlyph, &AppColorsExtension::primary, 40);
    invite->setObjectName(QStringLiteral("barInviteButton"));
    connect(invite, &QAbstractButton::clicked, this, &OrganizationDetailScreen::showInviteSheet);
    bar_->addAction(invite);
    outer->addWidget(bar_);

    auto* content = new QWidget(this);
    pages_ = new QStackedLayout(content);
    outer->addWidget(content, 1);
    progressPage_ = new QWidget;
    auto* progress = new QVBoxLayout(progressPage_);
    spinner_ = new ProgressSpinner(32);
    progress->addWidget(spinner_, 0, Qt::AlignCenter);
    pages_->addWidget(progressPage_);
    scroll_ = new QScrollArea;
    scroll_->setObjectName(QStringLiteral("detailScroll"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The viewport leaves its background unfilled so that the colour painted by paintEvent shows
    // through between the panels.
    scroll_->viewport()->setAutoFillBackground(false);
    pages_->addWidget(scroll_);
    emptyPage_ = new QWidget;
    pages_->addWidget(emptyPage_);
    // Owned by the page and not by the content, because each render deletes the content while the
    // model is filled again and reused.
    model_ = new MemberListModel(this);

    // Passing this as the receiver ends the connection when the page is destroyed, which matters
    // because the shared bloc can live longer than the page.
    connect(bloc_.get(), &BlocBase::stateChanged, this, &OrganizationDetailScreen::onState);
    // Has to stay last: it calls render, which uses the bar, the pages, the scroll area and the
    // model created above.
    retranslate();
}

OrganizationDetailScreen::~OrganizationDetailScreen() = default;

void OrganizationDetailScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Built before it had a window, the page finds its language only now.
    if (!textsShown_)
        retranslate();
    // A widget gets a show event each time it becomes visible again, so the flag limits the first
    // request to one per page. Later reloads do not come from here.
    if (opened_)
        return;
    // Set before the event is added, so that another show event arriving while it is handled
    // cannot request the detail twice.
    opened_ = true;
    bloc_->add(TenantDetailRequested{id_});
}

void OrganizationDetailScreen::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

void OrganizationDetailScreen::paintEvent(QPaintEvent*)
{
    // The colours are looked up at each paint, so a theme change needs only a repaint here.
    QPainter(this).fillRect(rect(), AppColors::of(this).background);
}

// Sets the bar title and then rebuilds the panels, since their texts are read from the
// localisations once, while they are built. Without localisations the title stays as it was, the
// panels get empty texts, and textsShown_ stays false so that showEvent tries again.
void OrganizationDetailScreen::retranslate()
{
    textsShown_ = AppLocalizations::of(this) != nullptr;
    if (const AppLocalizations* t = AppLocalizations::of(this))
        bar_->setTitle(t->organization());
    render();
}

// Returns a copy, so the caller's data stays valid when the bloc moves on to another state.
// Loading, errors and action results all give none.
std::optional<TenantEntity> OrganizationDetailScreen::shownTenant() const
{
    if (const auto* loaded = std::get_if<TenantDetailLoaded>(&bloc_->state()))
        return loaded->tenant;
    return std::nullopt;
}

// Draws the new state first, then handles the states that call for a one-time reaction: a message
// for a success or an error, and the launcher when verification is ready. These reactions belong
// here and not in render, because render also runs on a language change and would repeat them.
void OrganizationDetailScreen::onState()
{
    render();
    const TenantState& state = bloc_->state();
    if (const auto* success = std::get_if<TenantActionSuccess>(&state))
        TransientBar::show(this, localizedErrorMessage(this, success->message), &AppColorsExtension::primary,
                           services_.clock);
    else if (const auto* error = std::get_if<TenantError>(&state))
        showError(localizedErrorMessage(this, error->message));
    else if (const auto* ready = std::get_if<TenantKybSdkReady>(&state))
        startDetached(launchKyb(ready->webSdkUrl, ready->tenantId), QStringLiteral("[OrganizationDetail]"));
}

void OrganizationDetailScreen::showError(const QString& text)
{
    TransientBar::show(this, text, &AppColorsExtension::error, services_.clock);
}

// Chooses one of three pages from the current state and can be called at any time, as it only
// reads the bloc. While loading, the old content stays in the scroll area behind the progress
// page, so the scroll position can still be read when the reloaded detail arrives.
void OrganizationDetailScreen::render()
{
    const TenantState& state = bloc_->state();
    if (std::holds_alternative<TenantLoading>(state)) {
        pages_->setCurrentWidget(progressPage_);
    } else if (const auto* loaded = std::get_if<TenantDetailLoaded>(&state)) {
        // Read before setWidget, which deletes the old content and moves the bars back to zero. On
        // the first load there is no content yet and the position is 0.
        const int scrolled = scroll_->widget() ? scroll_->verticalScrollBar()->value() : 0;
        scroll_->setWidget(buildContent(loaded->tenant));
        scroll_->verticalScrollBar()->setValue(scrolled);
        pages_->setCurrentWidget(scroll_);
    } else {
        // Reached by every state other than loading and loaded detail, including action results,
        // errors and the verification launch.
        pages_->setCurrentWidget(emptyPage_);
    }
}

// Builds a new widget tree that the scroll area takes over in render. The tenant reference belongs
// to the bloc's state, so handlers connected in the panels must copy what they need and not keep
// the reference.
QWidget* OrganizationDetailScreen::buildContent(const TenantEntity& tenant)
{
    // myRole is optional, and an empty optional equals no role, so a user without one is neither
    // owner nor manager.
    const bool isOwner = tenant.myRole == TenantRole::Owner;
    const bool canManage = isOwner || tenant.myRole == TenantRole::Admin;
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    auto* centring = new QHBoxLayout(content);
    centring->setContentsMargins(m::kPagePadding, 8, m::kPagePadding, m::kPagePadding);
    auto* column = new QWidget(content);
    column->setMaximumWidth(m::kContentMaxWidth);
    auto* panels = new QVBoxLayout(column);
    panels->setContentsMargins(0, 0, 0, 0);
    panels->setSpacing(m::kPanelGap);
    panels->addWidget(headerPanel(tenant, canManage));
    panels->addWidget(kybPanel(tenant, isOwner));
    // contactsPanel returns null when there is nothing to list, and adding no widget also avoids a
    // doubled gap between its neighbours.
    if (QWidget* contacts = contactsPanel(tenant))
        panels->addWidget(contacts);
    panels->addWidget(membersPanel(tenant, canManage));
    panels->addStretch();
    centring->addStretch();
    // The column's stretch of 100 against 0 for the spacers gives it all the width until it
    // reaches its maximum. Only the width beyond that goes to the two spacers, which centres the
    // column on wide windows.
    centring->addWidget(column, 100);
    centring->addStretch();
    return content;
}

QWidget* OrganizationDetailScreen::headerPanel(const TenantEntity& tenant, bool canManage)
{
    const AppLocalizations* t = AppLocalizations::of(this);
    auto* inner = new QWidget;
    auto* layout = new QVBoxLayout(inner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto* row = new QHBoxLayout;
    row->setSpacing(14);
    row->addWidget(new GlyphIcon(f::kBusinessGlyph, 40, &AppColorsExtension::primary), 0, Qt::AlignTop);
    auto* text = new QVBoxLayout;
    text->setSpacing(6);
    auto* name = new TextBlock(isolatedName(tenant.name), TextStyle{19, 700, 1.3, {}});
    name->setObjectName(QStringLiteral("tenantName"));
    name->setColor(&AppColorsExtension::textPrimary);
    text->addWidget(name);
    auto* badges = new QHBoxLayout;
    badges->setSpacing(6);
    // Without localisations a default KybDetail stands in, so the badge is still built, with an
    // empty label.
    const f::KybDetail kyb = t ? f::kybDetail(*t, tenant.kybStatus) : f::KybDetail{};
    badges->addWidget(new StatusBadge(kyb.label, kyb.color));
    if (tenant.myRole && t) {
        auto* role = new OrgPill(f::roleLabel(*t, *tenant.myRole), &AppColorsExtension::accent, false, false);
        role->setObjectName(QStringLiteral("myRoleChip"));
        badges->addWidget(role);
    }
    badges->addStretch();
    text->addLayout(badges);
    row->addLayout(text, 1);
    if (canManage) {
        auto* edit = new HoverIconButton(f::kEditGlyph, &AppColorsExtension::textSecondary, 36);
        edit->setObjectName(QStringLiteral("editButton"));
        connect(edit, &QAbstractButton::clicked, this, &OrganizationDetailScreen::showEditSheet);
        row->addWidget(edit, 0, Qt::AlignTop);
    }
    layout->addLayout(row);
    if (tenant.description && !tenant.description->isEmpty()) {
        auto* description = bodyText(*tenant.description, &AppColorsExtension::textSecondary, 14);
        description->setObjectName(QStringLiteral("description"));
        layout->addWidget(description);
    }
    return new GlassCard(inner);
}

QWidget* OrganizationDetailScreen::kybPanel(const TenantEntity& tenant, bool isOwner)
{
    const AppLocalizations* t = AppLocalizations::of(this);
    const f::KybDetail kyb = t ? f::kybDetail(*t, tenant.kybStatus) : f::KybDetail{};
    auto* inner = new QWidget;
    auto* layout = new QVBoxLayout(inner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(panelTitle(t ? t->kybBusinessVerificationTitle() : QString()));
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(new GlyphIcon(kyb.glyph, 28, kyb.color), 0, Qt::AlignTop);
    auto* text = new QVBoxLayout;
    text->setSpacing(6);
    auto* badge = new StatusBadge(kyb.label, kyb.color);
    badge->setObjectName(QStringLiteral("kybBadge"));
    text->addWidget(badge, 0, Qt::AlignLeft);
    text->addWidget(bodyText(kyb.description, &AppColorsExtension::textSecondary));
    row->addLayout(text, 1);
    layout->addLayout(row);
    // The button is offered only where a start makes sense: before any verification or after a
    // rejection. An owner whose status is Pending or Verified sees the badge and text alone.
    if (isOwner && (tenant.kybStatus == KybStatus::None || tenant.kybStatus == KybStatus::Rejected)) {
        auto* start = new LoadingButton(t ? t->kybVerification() : QString());
        start->setObjectName(QStringLiteral("kybStartButton"));
        start->setIcon(glyphIcon(f::kShieldGlyph, Qt::white));
        const QString id = id_;
        std::shared_ptr<TenantBloc> bloc = bloc_;
        // The handler holds its own copies of the bloc pointer and the id, so it depends neither
        // on the page nor on the tenant reference used for this build.
        start->setPressHandler([bloc, id] { bloc->add(TenantKybStartRequested{id}); });
        layout->addWidget(start);
    }
    return new GlassCard(inner);
}

QWidget* OrganizationDetailScreen::contactsPanel(const TenantEntity& tenant)
{
    if (!tenant.website && !tenant.email && !tenant.phone)
        return nullptr;
    const AppLocalizations* t = AppLocalizations::of(this);
    auto* inner = new QWidget;
    auto* layout = new QVBoxLayout(inner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(panelTitle(t ? t->aboutMeVisibilityContacts() : QString()));
    // Points at the tenant's fields instead of copying them, which is fine because the array does
    // not outlive this call. With only an e-mail set, the loop skips the first and third entries
    // and adds one row.
    const std::pair<char32_t, const std::optional<QString>*> rows[] = {
        {f::kGlobeGlyph, &tenant.website}, {f::kMailGlyph, &tenant.email}, {f::kPhoneGlyph, &tenant.phone}};
    for (const auto& [glyph, value] : rows) {
        if (!*value)
            continue;
        auto* line = new QHBoxLayout;
        line->setSpacing(10);
        line->addWidget(new GlyphIcon(glyph, 20, &AppColorsExtension::accent));
        auto* text = bodyText(**value, &AppColorsExtension::textPrimary, 14);
        text->setObjectName(QStringLiteral("contactRow"));
        line->addWidget(text, 1);
        layout->addLayout(line);
    }
    auto* card = new GlassCard(inner);
    card->setObjectName(QStringLiteral("contactsPanel"));
    return card;
}

// Fills the page's model and puts a new view on it. Signals from the view carry only a row number,
// which is looked up in the model when the signal arrives.
QWidget* OrganizationDetailScreen::membersPanel(const TenantEntity& tenant, bool canManage)
{
    const AppLocalizations* t = AppLocalizations::of(this);
    auto* inner = new QWidget;
    auto* layout = new QVBoxLayout(inner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* header = new QHBoxLayout;
    header->addWidget(panelTitle(t ? t->groupMembers(tenant.members.size()) : QString()), 1);
    if (canManage) {
        auto* invite = new LinkTextButton(&AppColorsExtension::primary, 14, 600);
        invite->setObjectName(QStringLiteral("invitePlusButton"));
        invite->setText(t ? t->invitePlus() : QString());
        connect(invite, &QAbstractButton::clicked, this, &OrganizationDetailScreen::showInviteSheet);
        header->addWidget(invite);
    }
    layout->addLayout(header);
    // During a rebuild the previous view is still attached to this model, as render deletes the
    // old content only after the new one is complete.
    model_->setMembers(tenant.members, canManage);
    auto* list = new MemberListView(model_);
    // The view belongs to the content, so this pointer has to be replaced at each build; the old
    // view is deleted once render swaps the content.
    members_ = list;
    connect(list, &MemberListView::callRequested, this, [this](int row) {
        // callMember takes the member by value, so a reload that refills the model during the call
        // setup does not change it.
        startDetached(callMember(model_->member(row)), QStringLiteral("[OrganizationDetail]"));
    });
    connect(list, &MemberListView::roleMenuRequested, this,
            [this](int row, const QPoint& at) { memberMenu(model_->member(row))->popup(at); });
    layout->addWidget(list);
    // Not a glass card: the card blurs everything behind it, which for a list of a thousand rows is
    // a picture tens of thousands of pixels tall.
    auto* panel = new MembersPanel;
    auto* frame = new QVBoxLayout(panel);
    frame->setContentsMargins(16, 16, 16, 16);
    frame->addWidget(inner);
    return panel;
}

// Builds a menu for one member, which the caller pops up. Its actions copy the member's data,
// because a reload can refill the model while the menu is open.
QMenu* OrganizationDetailScreen::memberMenu(const TenantMemberEntity& member)
{
    const AppLocalizations* t = AppLocalizations::of(this);
    // The parent is the page and not the row's view, so the menu survives when a state change
    // replaces the content.
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("memberMenu"));
    // Each request creates a new menu, so a closed one deletes itself instead of piling up under
    // the page.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const AppColorsExtension& colors = AppColors::of(this);
    const QString target = f::memberTargetId(member);
    // Owner is not among the choices, so for a member with that role no entry carries the check
    // mark.
    for (TenantRole role : {TenantRole::Admin, TenantRole::Operator, TenantRole::Viewer}) {
        const bool current = role == member.role;
        QAction* action = menu->addAction(t ? f::roleLabel(*t, role) : QString());
        // An empty icon of the same size keeps the labels in line with the checked one.
        action->setIcon(current ? glyphIcon(f::kCheckGlyph, colors.primary) : glyphIcon(U' ', Qt::transparent));
        action->setData(int(role));
        connect(action, &QAction::triggered, this, [this, target, role] {
            bloc_->add(TenantMemberRoleChanged{id_, target, role});
        });
    }
    menu->addSeparator();
    QAction* remove = menu->addAction(glyphIcon(f::kPersonRemoveGlyph, colors.error), t ? t->delete_() : QString());
    remove->setObjectName(QStringLiteral("deleteAction"));
    connect(remove, &QAction::triggered, this,
            [this, member] { startDetached(confirmRemoveMember(member), QStringLiteral("[OrganizationDetail]")); });
    menu->setStyleSheet(QStringLiteral("QMenu::item:last { color: %1; }").arg(colors.error.name()));
    return menu;
}

// Asks first and adds the removal event only on a yes. The member is taken by value because the
// coroutine goes on after the caller's data may be gone.
QCoro::Task<> OrganizationDetailScreen::confirmRemoveMember(TenantMemberEntity member)
{
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t)
        co_return;
    ConfirmationDialog::Spec spec{t->removeMember(), t->removeMemberConfirm(f::memberDisplayName(member)), t->delete_(),
                                  t->cancel(), true};
    QPointer<OrganizationDetailScreen> self(this);
    const bool confirmed = co_await ConfirmationDialog::ask(this, spec);
    // The page can be closed while the dialog is open, so self is tested before bloc_ and id_ are
    // read.
    if (!self || !confirmed)
        co_return;
    bloc_->add(TenantMemberRemoved{id_, f::memberTargetId(member)});
}

// The submit callback captures the bloc and the id instead of this, so sending an invitation does
// not depend on the page still being there.
void OrganizationDetailScreen::showInviteSheet()
{
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t)
        return;
    std::shared_ptr<TenantBloc> bloc = bloc_;
    const QString id = id_;
    BottomSheet::show(this, new InviteMemberSheet(*t, [bloc, id](QString email, TenantRole role) {
                          bloc->add(TenantMemberInvited{id, email, role});
                      }));
}

// Does nothing unless a loaded detail is the current state, because the form is filled from it.
void OrganizationDetailScreen::showEditSheet()
{
    const AppLocalizations* t = AppLocalizations::of(this);
    const std::optional<TenantEntity> tenant = shownTenant();
    if (!t || !tenant)
        return;
    std::shared_ptr<TenantBloc> bloc = bloc_;
    const QString id = id_;
    BottomSheet::show(
        this,
        new OrganizationFormSheet(*t, t->editOrganizationTitle(), t->save(), &*tenant, [bloc, id](QJsonObject body) {
            bloc->add(TenantUpdateSubmitted{id, body});
        }));
}

// Runs the verification at the given address and then reloads the organisation, whether or not the
// user completed it, because its status may have changed. Completion adds its own event first,
// ahead of the reload.
QCoro::Task<> OrganizationDetailScreen::launchKyb(QString url, QString tenantId)
{
    QPointer<OrganizationDetailScreen> self(this);
    // Starts as unsupported, so a page without a launcher takes the same path as a launcher that
    // reports it cannot run.
    KycLaunchResult result{false, true};
    // The local shared pointer keeps the launcher alive during the wait even if the page and its
    // Services are destroyed.
    if (std::shared_ptr<KycLauncherPlatform> launcher = services_.launcher)
        result = co_await launcher->launch(url);
    if (!self)
        co_return;
    if (result.unsupported) {
        // The server gave no address to open.
        const AppLocalizations* t = AppLocalizations::of(this);
        const QString noAddress = t ? t->verificationNoAddress() : QString();
        TransientBar::show(this, noAddress, &AppColorsExtension::error,
                           TransientBar::Options{std::chrono::seconds(4), std::nullopt, services_.clock});
        co_return;
    }
    if (result.completed)
        bloc_->add(TenantKybSdkCompleted{tenantId});
    bloc_->add(TenantDetailRequested{tenantId});
}

// Sets up a call in order: check for a free line, get the conversation, create a room in it, send
// the invitation, then open the voice route. Each step needs the result of the one before. A
// missing canAddLine means no limit is applied here, while openConversation and createRoom are
// called without a check and have to be set.
QCoro::Task<> OrganizationDetailScreen::callMember(TenantMemberEntity member)
{
    const AppLocalizations* t = AppLocalizations::of(this);
    const QString memberId = f::memberTargetId(member);
    if (services_.canAddLine && !services_.canAddLine()) {
        showError(t ? t->chatAlreadyInCall() : QString());
        co_return;
    }
    QPointer<OrganizationDetailScreen> self(this);
    // The services outlive the page only through these copies.
    const Services services = services_;
    try {
        // The page is tested before the room is created, so closing it during this wait ends the
        // call setup without a room or an invitation. No conversation also ends it without a
        // further message.
        const std::optional<QString> conversation = co_await services.openConversation(memberId);
        if (!self || !conversation)
            co_return;
        const QString conversationId = *conversation;
        const QString room = co_await services.createRoom(conversationId);
        // Uses the local copies only, since the page may have gone while the room was being
        // created.
        if (services.sendCallInvite)
            services.sendCallInvite(conversationId, room);
        // Values are escaped so that a character such as "&" inside one cannot start a new
        // parameter. Room "r1", conversation "c7" and callee "Ann" give the voice path followed by
        // "?room=r1&convId=c7&callee=Ann".
        QString location = QString::fromLatin1(routes::kVoice) + QStringLiteral("?room=") + escapeQueryValue(room)
            + QStringLiteral("&convId=") + escapeQueryValue(conversationId);
        // Takes the plain full name and not the display name, which falls back to the e-mail and
        // is prepared for showing. A member without a name gets no callee parameter.
        const QString callee = f::memberFullName(member);
        if (!callee.isEmpty())
            location += QStringLiteral("&callee=") + escapeQueryValue(callee);
        if (!self)
            co_return;
        if (Navigator* navigator = Navigator::of(this))
            navigator->push(location);
    } catch (const std::exception& error) {
        // Without the page there is nowhere to show the message, so the error is dropped.
        if (self) {
            // Looked up again because the pointer taken at the start may no longer be current
            // after the waits.
            const AppLocalizations* now = AppLocalizations::of(this);
            // An ApiException carries its own message, which is preferred; other exceptions supply
            // what(), read as UTF-8.
            const auto* api = dynamic_cast<const ApiException*>(&error);
            const QString reason = localizedErrorMessage(this, api ? api->message() : QString::fromUtf8(error.what()));
            showError(now ? now->chatCallError(reason) : reason);
        }
    }
}

}  // namespace zorva
