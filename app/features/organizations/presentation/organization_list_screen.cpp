/*
 * Shows one of three stacked pages, progress, cards or empty view, picked from the state of the
 * shared bloc. Control runs in a circle: the first show, a pull or the closing of a detail page
 * adds a load event, the bloc changes its state, and that change calls render(), which rebuilds
 * the cards and turns the page. The screen keeps no copy of the tenants. Texts are set apart from
 * the widgets, in retranslate(), because the language is found through the window the screen sits
 * in, and that may come after construction.
 */
#include "app/features/organizations/presentation/organization_list_screen.h"

#include "app/core/router/navigator.h"
#include "app/core/router/route_paths.h"
#include "app/core/theme/app_fonts.h"
#include "app/core/theme/empty_state_view.h"
#include "app/core/theme/glyph_icon.h"
#include "app/core/theme/hover_button.h"
#include "app/core/theme/plain_scroll_area.h"
#include "app/core/theme/progress_spinner.h"
#include "app/core/theme/pull_to_refresh.h"
#include "app/core/theme/text_block.h"
#include "app/core/theme/transient_bar.h"
#include "app/core/utils/bidi_text.h"
#include "app/core/utils/url_escape.h"
#include "app/core/widgets/bottom_sheet.h"
#include "app/features/organizations/presentation/organization_format.h"
#include "app/features/organizations/presentation/organization_widgets.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/localization_scope.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QStackedLayout>

namespace zorva {

namespace m = organization_metrics;
namespace f = organization_format;

namespace {

// A card that is one big button: children leave their clicks to it.
class OrgCard : public HoverButton {
public:
    explicit OrgCard(QWidget* parent = nullptr) : HoverButton(parent)
    {
        setCursor(Qt::PointingHandCursor);
        // The card keeps the height of its layout; the stretch at the end of the column takes
        // whatever space is left.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    // The size comes from the layout that buildCard() installs. Without one it is an invalid
    // QSize, which Qt reads as no preference.
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const AppColorsExtension& colors = AppColors::of(this);
        QColor fill = colors.contrast;
        // The fill is a thin veil of the contrast colour, so the screen's background shows
        // through; hovering doubles its strength.
        fill.setAlphaF(isHovered() ? 0.08 : 0.04);
        QColor line = colors.contrast;
        line.setAlphaF(0.10);
        p.setPen(QPen(line, 1));
        p.setBrush(fill);
        // The half-pixel inset puts the 1 px outline on pixel centres and inside the widget: on a
        // card 300 wide it runs from 0.5 to 299.5, where an outline on the bare rect would be cut
        // at the edges.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    }
};

// A button with a glyph and a label, in the primary colour on a faint fill of it.
class GlyphLabelButton : public HoverButton {
public:
    // The prominent form is taller, filled solid and inked in white; the plain one is tinted and
    // inked in the primary colour.
    GlyphLabelButton(char32_t glyph, bool prominent, QWidget* parent = nullptr)
        : HoverButton(parent), glyph_(glyph), prominent_(prominent)
    {
        setCursor(Qt::PointingHandCursor);
    }
    QSize sizeHint() const override
    {
        const int h = prominent_ ? 44 : 34;
        // The width must cover what paintEvent() lays out around the label. The prominent form
        // adds 44 + 24 = 68 px, of which 12 + 20 + 8 + 12 = 52 go to paddings, icon and gap; the
        // plain one adds 58 and uses 50. A larger icon or pad there needs more room here.
        return {QFontMetrics(labelFont()).horizontalAdvance(text()) + h + 24, h};
    }

protected:
    // Both sizeHint() and paintEvent() take the font from here, so the label is drawn in the font
    // it was measured in.
    QFont labelFont() const
    {
        QFont font = this->font();
        font.setPixelSize(prominent_ ? 15 : 13);
        font.setWeight(QFont::DemiBold);
        return font;
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor primary = AppColors::of(this).primary;
        QColor fill = primary;
        // Hovering deepens the tint of the plain form, but a solid fill has no opacity to raise,
        // so it is lightened by a tenth instead.
        if (!prominent_)
            fill.setAlphaF(isHovered() ? 0.22 : 0.14);
        else if (isHovered())
            fill = fill.lighter(110);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(rect(), 10, 10);
        const QColor ink = prominent_ ? QColor(Qt::white) : primary;
        const QFont icons = AppFonts::icons(prominent_ ? 20 : 18);
        p.setFont(icons);
        p.setPen(ink);
        const int pad = 12;
        const QRect iconBox(pad, 0, icons.pixelSize(), height());
        // A code point above U+FFFF needs two QChars, which fromUcs4() produces; a plain QChar
        // could not hold it.
        p.drawText(iconBox, Qt::AlignCenter, QString::fromUcs4(&glyph_, 1));
        p.setFont(labelFont());
        p.drawText(rect().adjusted(pad + icons.pixelSize() + 8, 0, -pad, 0), Qt::AlignVCenter | Qt::AlignLeft, text());
    }

private:
    char32_t glyph_;
    bool prominent_;
};

}  // namespace

// The pages are built once, and later only the cards and the empty view are replaced. The bloc is
// co-owned, but the clock is kept as a reference and has to outlive the screen.
OrganizationListScreen::OrganizationListScreen(std::shared_ptr<TenantBloc> bloc, Clock& clock, QWidget* parent)
    : QWidget(parent), bloc_(std::move(bloc)), clock_(clock)
{
    setObjectName(QStringLiteral("OrganizationListScreen"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    bar_ = new OrgAppBar(true, this);
    auto* create = new GlyphLabelButton(f::kAddGlyph, false);
    create->setObjectName(QStringLiteral("createButton"));
    create_ = create;
    connect(create_, &QAbstractButton::clicked, this, &OrganizationListScreen::openCreateSheet);
    bar_->addAction(create_);
    outer->addWidget(bar_);

    auto* content = new QWidget(this);
    pages_ = new QStackedLayout(content);
    outer->addWidget(content, 1);

    progressPage_ = new QWidget;
    auto* progress = new QVBoxLayout(progressPage_);
    spinner_ = new ProgressSpinner(32);
    progress->addWidget(spinner_, 0, Qt::AlignCenter);
    pages_->addWidget(progressPage_);

    listPage_ = new QWidget;
    auto* listLayout = new QVBoxLayout(listPage_);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(0);
    scroll_ = new PlainScrollArea(listPage_);
    scroll_->setObjectName(QStringLiteral("organizationsScroll"));
    pull_ = new PullToRefresh(scroll_, this, listPage_);
    listLayout->addWidget(pull_);
    listLayout->addWidget(scroll_, 1);
    // The pull ends at once; the states show the reload.
    connect(pull_, &PullToRefresh::refreshRequested, this, [this] { bloc_->add(TenantsLoadRequested{}); });
    pages_->addWidget(listPage_);

    emptyPage_ = new QWidget;
    emptyLayout_ = new QVBoxLayout(emptyPage_);
    pages_->addWidget(emptyPage_);

    // An error is neither loading nor a loaded list, so render() has already turned to the empty
    // view when the bar names the cause. As the bloc is shared, an error from another screen's
    // request is shown here too.
    connect(bloc_.get(), &BlocBase::stateChanged, this, [this] {
        render();
        if (const auto* error = std::get_if<TenantError>(&bloc_->state()))
            TransientBar::show(this, localizedErrorMessage(this, error->message), &AppColorsExtension::error, &clock_);
    });
    // This fills the texts when the parent already offers a language; otherwise it returns early
    // and showEvent() tries again.
    retranslate();
}

OrganizationListScreen::~OrganizationListScreen() = default;

void OrganizationListScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Built before it had a window, the page finds its language only now.
    if (!textsShown_)
        retranslate();
    // The depth of the navigation stack can differ from one show to the next, so the back button
    // is settled on each of them.
    if (Navigator* navigator = Navigator::of(this); bar_->backButton())
        bar_->backButton()->setVisible(navigator && navigator->canPop());
    // Only the first show loads. Coming back to a screen that was merely hidden keeps the list it
    // has.
    if (loadRequested_)
        return;
    loadRequested_ = true;
    bloc_->add(TenantsLoadRequested{});
}

void OrganizationListScreen::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

void OrganizationListScreen::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), AppColors::of(this).background);
}

// Sets the texts and ends in render(), so it may run at any time after the pages exist. With no
// language in reach it changes nothing on screen and leaves textsShown_ false, which makes the
// next show try again.
void OrganizationListScreen::retranslate()
{
    textsShown_ = AppLocalizations::of(this) != nullptr;
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t)
        return;
    bar_->setTitle(t->organizations());
    create_->setText(t->createOrganization());
    // The button's hint follows the width of its label, so the bar has to lay it out afresh.
    create_->updateGeometry();
    // The empty view is rebuilt in the new language.
    delete empty_;
    auto* action = new GlyphLabelButton(f::kAddGlyph, true);
    action->setObjectName(QStringLiteral("emptyCreateButton"));
    action->setText(t->createOrganization());
    connect(action, &QAbstractButton::clicked, this, &OrganizationListScreen::openCreateSheet);
    // A language change puts a new button here, so a pointer taken from emptyCreateButton() is not
    // to be kept across one.
    emptyCreate_ = action;
    empty_ = new EmptyStateView(f::kBusinessGlyph, t->noOrganizations(), t->noOrganizationsDesc(), action);
    empty_->setObjectName(QStringLiteral("emptyView"));
    emptyLayout_->addWidget(empty_);
    // Cards hold finished strings in the language they were built in; with a list loaded, this
    // builds them again.
    render();
}

// Answers from the page on show, not from the bloc. Before the first render() that is the progress
// page, which was added first and so became current.
OrganizationListScreen::Body OrganizationListScreen::body() const
{
    QWidget* page = pages_->currentWidget();
    if (page == progressPage_)
        return Body::Progress;
    return page == listPage_ ? Body::List : Body::Empty;
}

// Finds the cards by the object name buildCard() gives them, in the order they were added, which
// is that of the loaded list. The pointers hold only until the next rebuildList().
QList<QWidget*> OrganizationListScreen::cards() const
{
    QList<QWidget*> out;
    if (QWidget* content = scroll_->widget())
        for (QWidget* card : content->findChildren<QWidget*>(QStringLiteral("organizationCard")))
            out << card;
    return out;
}

// Can be called again without harm, as it depends on the bloc's state alone. A loaded list with no
// entries goes to the empty view just like a state that holds no list.
void OrganizationListScreen::render()
{
    const TenantState& state = bloc_->state();
    const auto* loaded = std::get_if<TenantsLoaded>(&state);
    if (std::holds_alternative<TenantLoading>(state)) {
        pages_->setCurrentWidget(progressPage_);
    } else if (loaded && !loaded->tenants.isEmpty()) {
        // The cards are replaced before the page is turned, so the old ones do not flash up after
        // a reload.
        rebuildList(loaded->tenants);
        pages_->setCurrentWidget(listPage_);
    } else {
        pages_->setCurrentWidget(emptyPage_);
    }
}

void OrganizationListScreen::rebuildList(const QList<TenantEntity>& tenants)
{
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    auto* centring = new QHBoxLayout(content);
    centring->setContentsMargins(m::kPagePadding, 8, m::kPagePadding, m::kPagePadding);
    auto* column = new QWidget(content);
    column->setMaximumWidth(m::kContentMaxWidth);
    auto* list = new QVBoxLayout(column);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(m::kCardGap);
    for (const TenantEntity& tenant : tenants)
        list->addWidget(buildCard(tenant));
    list->addStretch();
    centring->addStretch();
    // The column has a stretch of 100 against 0 for the spacers, so it grows first. Once it
    // reaches its maximum width, the two spacers share the rest and keep it centred.
    centring->addWidget(column, 100);
    centring->addStretch();
    // The scroll area deletes its previous widget here, and all the earlier cards with it.
    scroll_->setWidget(content);
}

QWidget* OrganizationListScreen::buildCard(const TenantEntity& tenant)
{
    const AppLocalizations* t = AppLocalizations::of(this);
    auto* card = new OrgCard;
    card->setObjectName(QStringLiteral("organizationCard"));
    card->setProperty("tenantId", tenant.id);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(14);
    row->addWidget(new OrgAvatar(tenant.id, tenant.name, card), 0, Qt::AlignTop);
    auto* text = new QVBoxLayout;
    text->setSpacing(6);
    // Only the visible text goes through isolatedName(); the avatar gets the name as it was
    // written and finds its letter itself.
    auto* name = new TextBlock(isolatedName(tenant.name), TextStyle{16, 700, 1.3, {}});
    name->setObjectName(QStringLiteral("name"));
    name->setColor(&AppColorsExtension::textPrimary);
    text->addWidget(name);
    auto* pills = new QHBoxLayout;
    pills->setSpacing(6);
    // A state can arrive before a language is in reach. The pill then has an empty label until
    // retranslate() builds the card again.
    auto* status = new OrgPill(t ? f::kybPillLabel(*t, tenant.kybStatus) : QString(), f::kybPillColor(tenant.kybStatus),
                               true, true, card);
    status->setObjectName(QStringLiteral("statusPill"));
    pills->addWidget(status);
    if (tenant.myRole) {
        auto* role = new OrgPill(t ? f::roleLabel(*t, *tenant.myRole) : QString(), &AppColorsExtension::accent, false,
                                 false, card);
        role->setObjectName(QStringLiteral("rolePill"));
        pills->addWidget(role);
    }
    pills->addStretch();
    text->addLayout(pills);
    row->addLayout(text, 1);
    row->addWidget(new GlyphIcon(f::kChevronGlyph, 22, &AppColorsExtension::textSecondary, card), 0, Qt::AlignVCenter);
    // The id is copied because `tenant` refers into the bloc's state, which may have been replaced
    // by the time of a click.
    const QString id = tenant.id;
    connect(card, &QAbstractButton::clicked, this, [this, id] { openDetail(id); });
    return card;
}

void OrganizationListScreen::openDetail(const QString& tenantId)
{
    Navigator* navigator = Navigator::of(this);
    if (!navigator)
        return;
    // The result callback can run after this screen is gone; the QPointer then reads null and the
    // reload is dropped.
    QPointer<OrganizationListScreen> self(this);
    navigator->push(QStringLiteral("/dashboard/organization/") + escapePathSegment(tenantId), {},
                    [self](const QVariant&) {
                        // The shared holder showed the detail meanwhile: load the list again.
                        if (self)
                            self->bloc_->add(TenantsLoadRequested{});
                    });
}

void OrganizationListScreen::openCreateSheet()
{
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t)
        return;
    // The sheet's callback holds the bloc rather than the screen, so a submit does not depend on
    // the screen still being there. No reload is asked for here.
    std::shared_ptr<TenantBloc> bloc = bloc_;
    auto* form = new OrganizationFormSheet(*t, t->newOrganization(), t->create(), nullptr,
                                           [bloc](QJsonObject body) { bloc->add(TenantCreateSubmitted{body}); });
    BottomSheet::show(this, form);
}

}  // namespace zorva
