/*
 * Shows the user's profile as a list of cards and runs the changes started from it. The bloc's
 * state drives the view: render() picks the skeleton, the error page or the list, and buildList()
 * makes the list as a snapshot with its texts and colours fixed. shown_ holds the profile that
 * snapshot was built from, and clearing it forces a new build. Changes of picture or user name run
 * as coroutines that call a service and then load the profile again instead of editing the list.
 * They hold the screen through a QPointer, because it can be deleted while they wait.
 */
#include "app/features/profile/presentation/screens/profile_screen.h"

#include "app/core/api/api_exception.h"
#include "app/core/files/image_cache.h"
#include "app/core/router/navigator.h"
#include "app/core/router/route_paths.h"
#include "app/core/theme/app_colors.h"
#include "app/core/theme/app_fonts.h"
#include "app/core/theme/card_metrics.h"
#include "app/core/theme/effects.h"
#include "app/core/theme/glass_card.h"
#include "app/core/theme/hover_icon_button.h"
#include "app/core/theme/joined_tree.h"
#include "app/core/theme/plain_scroll_area.h"
#include "app/core/theme/pull_to_refresh.h"
#include "app/core/theme/pulsing_badge.h"
#include "app/core/theme/rainbow_color.h"
#include "app/core/theme/skeleton_box.h"
#include "app/core/theme/status_badge.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/theme/transient_bar.h"
#include "app/core/utils/async.h"
#include "app/core/utils/bidi_text.h"
#include "app/core/utils/country_table.h"
#include "app/core/widgets/bottom_sheet.h"
#include "app/features/profile/domain/profile_code.h"
#include "app/features/profile/presentation/screens/profile_scanner_page.h"
#include "app/features/profile/presentation/widgets/profile_avatar.h"
#include "app/features/profile/presentation/widgets/profile_icons.h"
#include "app/features/profile/presentation/widgets/profile_metrics.h"
#include "app/features/profile/presentation/widgets/profile_qr_card.h"
#include "app/features/profile/presentation/widgets/profile_texts.h"
#include "app/features/profile/presentation/widgets/username_dialog.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/localization_scope.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <tuple>

namespace zorva {

namespace {

// Why the server refused a user name, in the reader's words: taken and malformed names by their
// own texts, anything else as the general failure texts say it; never the exception itself.
QString usernameRefusalText(const QWidget* context, const std::exception& error)
{
    const AppLocalizations* t = AppLocalizations::of(context);
    // Both the status code and the texts are needed for the specific answers; an exception of
    // another type, or a screen without localizations, falls through to the general message.
    if (const auto* api = dynamic_cast<const ApiException*>(&error); api && t) {
        if (api->statusCode() == 409)
            return t->convNicknameTaken();
        if (api->statusCode() == 400 || api->statusCode() == 422)
            return t->usernameInvalid();
    }
    return localizedErrorMessage(context, actionFailureMessage(error));
}

// The dialog's submit step; the frame keeps its own copies, so the dialog may go first.
QCoro::Task<std::optional<QString>> submitThrough(QPointer<ProfileScreen> screen, QString name)
{
    // With the screen gone nothing is sent, and the answer is the same empty one that an accepted
    // name gives.
    if (!screen)
        co_return std::nullopt;
    QCoro::Task<std::optional<QString>> sending = screen->submitUsername(std::move(name));
    const std::optional<QString> refusal = co_await sending;
    co_return refusal;
}

}  // namespace

namespace m = profile_metrics;

namespace {

// Changes one role of the label's own palette and puts it back, so the other roles keep their
// colours. QLabel draws its text with WindowText.
void colorLabel(QLabel* label, const QColor& color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

// Names, status lines and e-mail addresses go through here, so the format is fixed to plain text:
// a name such as "<b>Ann</b>" appears with its brackets instead of being read as markup.
QLabel* plainLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    colorLabel(label, color);
    return label;
}

// A card of the list, the whole of it acting on a click when given an action: the glass card's fill
// and border around the given content. It does not blur what lies behind it: behind the list there
// is only the page's own background, and a backdrop blur per card would double the time to the
// screen's first frame.
class ListCard : public QWidget {
public:
    ListCard(QWidget* content, std::function<void()> onTap, QWidget* parent) : QWidget(parent), onTap_(std::move(onTap))
    {
        // An empty action leaves the ordinary cursor, so a card that does nothing does not look
        // clickable.
        if (onTap_)
            setCursor(Qt::PointingHandCursor);
        auto* layout = new QVBoxLayout(this);
        const int pad = CardMetrics::kPadding;
        layout->setContentsMargins(pad, pad, pad, pad);
        // The layout makes the card the parent of the content, so the content is deleted along
        // with the card.
        layout->addWidget(content);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const AppColorsExtension& c = AppColors::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // A pen paints half its width on either side of the path. Moving the path in by that half
        // keeps the border's outer edge within the widget, and the radius shrinks by the same
        // amount so that the outer corner still has kRadius.
        constexpr qreal half = CardMetrics::kBorderWidth / 2;
        const QRectF box = QRectF(rect()).adjusted(half, half, -half, -half);
        p.setPen(QPen(withOpacity(c.contrast, c.glassBorderOpacity), CardMetrics::kBorderWidth));
        p.setBrush(withOpacity(c.contrast, c.glassFillOpacity));
        p.drawPath(roundedRectPath(box, CornerRadii::all(CardMetrics::kRadius - half)));
    }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // The release has to fall inside the card: pressing, dragging out and letting go does
        // nothing. Labels without text interaction ignore mouse events, so a click on a card's
        // texts or glyph reaches the card as well.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap_)
            onTap_();
        QWidget::mouseReleaseEvent(event);
    }

private:
    std::function<void()> onTap_;
};

// A square tile with a glyph, in front of a navigation card's title.
QWidget* iconTile(char32_t glyph, const QColor& color, QWidget* parent)
{
    auto* tile = new QLabel(parent);
    tile->setFixedSize(m::kNavIconTile, m::kNavIconTile);
    tile->setAlignment(Qt::AlignCenter);
    tile->setPixmap(materialIcon(glyph, color, 22).pixmap(22, 22));
    // The background is the glyph's own colour at 14 percent opacity. HexArgb is needed because
    // the default colour name leaves out the alpha, which would make the tile solid.
    tile->setStyleSheet(
        QStringLiteral("background: %1; border-radius: 12px;").arg(withOpacity(color, 0.14).name(QColor::HexArgb)));
    return tile;
}

QLabel* chevron(const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setPixmap(materialIcon(MaterialIcons::chevronRight, color, 22).pixmap(22, 22));
    return label;
}

// The colour is given as a member of the theme's colours rather than a fixed value, so the badge
// that receives it can look it up in the current theme.
struct KycLook {
    QString text;
    ThemedColor color;
};

KycLook kycLook(KycStatus status, const AppLocalizations& t)
{
    // unverified leaves the switch and shares the return below it, which also catches a value that
    // matches none of the cases.
    switch (status) {
    case KycStatus::pending: return {t.kycPending(), &AppColorsExtension::warning};
    case KycStatus::verified: return {t.kycVerified(), &AppColorsExtension::primary};
    case KycStatus::rejected: return {t.kycRejected(), &AppColorsExtension::error};
    case KycStatus::unverified: break;
    }
    return {t.kycUnverified(), &AppColorsExtension::textSecondary};
}

}  // namespace

ProfileScreen::ProfileScreen(Services services, QWidget* parent) : QWidget(parent), services_(std::move(services))
{
    setObjectName(QStringLiteral("profileScreen"));
    // Holds the main page and, while it is open, the scanner page. The loading, error and list
    // pages are switched one level down, in body_, so the title bar stays visible above them.
    pages_ = new QStackedLayout(this);
    pages_->setContentsMargins(0, 0, 0, 0);

    auto* main = new QWidget(this);
    auto* column = new QVBoxLayout(main);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(m::kPagePadding, 8, 8, 8);
    title_ = new QLabel(main);
    title_->setTextFormat(Qt::PlainText);
    title_->setFont(AppFonts::inter(20, 700));
    auto* scan = new HoverIconButton(profile_icons::kQrScanner, &AppColorsExtension::textPrimary, 40, main);
    scan->setObjectName(QStringLiteral("profileScanQr"));
    connect(scan, &HoverIconButton::clicked, this, &ProfileScreen::openScanner);
    scanButton_ = scan;
    bar->addWidget(title_, 1);
    bar->addWidget(scan);
    column->addLayout(bar);

    body_ = new QStackedWidget(main);

    // Loading: one card with a picture block and two text lines, then a tall block.
    skeleton_ = new QWidget(body_);
    auto* skeletonColumn = new QVBoxLayout(skeleton_);
    skeletonColumn->setContentsMargins(m::kPagePadding, m::kPagePadding, m::kPagePadding, m::kPagePadding);
    skeletonColumn->setSpacing(m::kSectionSpacing);
    auto* skeletonCardContent = new QWidget;
    auto* skeletonRow = new QHBoxLayout(skeletonCardContent);
    skeletonRow->setContentsMargins(0, 0, 0, 0);
    skeletonRow->setSpacing(16);
    skeletonRow->addWidget(new SkeletonBox(64, 64));
    // This layout belongs to no widget yet. Its boxes get their parent when addLayout() below
    // joins it to the row.
    auto* lines = new QVBoxLayout;
    lines->setSpacing(8);
    lines->addWidget(new SkeletonBox(140, 18));
    lines->addWidget(new SkeletonBox(100, 14));
    skeletonRow->addLayout(lines);
    skeletonRow->addStretch(1);
    skeletonColumn->addWidget(new GlassCard(skeletonCardContent, std::nullopt, skeleton_));
    skeletonColumn->addWidget(new SkeletonBox(SkeletonBox::kFill, 120, skeleton_));
    skeletonColumn->addStretch(1);
    body_->addWidget(skeleton_);

    errorPage_ = new QWidget(body_);
    errorPage_->setObjectName(QStringLiteral("profileError"));
    auto* errorColumn = new QVBoxLayout(errorPage_);
    errorColumn->addStretch(1);
    auto* errorIcon = new QLabel(errorPage_);
    errorIcon->setObjectName(QStringLiteral("profileErrorIcon"));
    errorIcon->setAlignment(Qt::AlignCenter);
    errorColumn->addWidget(errorIcon);
    errorText_ = new QLabel(errorPage_);
    errorText_->setTextFormat(Qt::PlainText);
    errorText_->setWordWrap(true);
    errorText_->setAlignment(Qt::AlignCenter);
    errorText_->setFont(AppFonts::inter(15));
    errorColumn->addWidget(errorText_);
    auto* retry = new QPushButton(errorPage_);
    retry->setObjectName(QStringLiteral("profileRetry"));
    retry->setCursor(Qt::PointingHandCursor);
    connect(retry, &QPushButton::clicked, this, [this] { reload(); });
    // Has to remain a QPushButton, since retranslate() casts retry_ back to that type without a
    // check.
    retry_ = retry;
    errorColumn->addWidget(retry, 0, Qt::AlignCenter);
    errorColumn->addStretch(1);
    // The texts and colours of this page are not set here but in retranslate(), and its message in
    // showError().
    body_->addWidget(errorPage_);

    auto* listPage = new QWidget(body_);
    auto* listColumn = new QVBoxLayout(listPage);
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->setSpacing(0);
    scroll_ = new PlainScrollArea(listPage);
    scroll_->setObjectName(QStringLiteral("profileList"));
    // Pulling asks for the profile again; the strip is not kept up while it loads.
    pull_ = new PullToRefresh(scroll_, this, listPage);
    connect(pull_, &PullToRefresh::refreshRequested, this, [this] { reload(); });
    listColumn->addWidget(pull_);
    listColumn->addWidget(scroll_, 1);
    body_->addWidget(listPage);
    column->addWidget(body_, 1);
    // Added first and so at index 0, which closeScanner() relies on to return here.
    pages_->addWidget(main);

    if (services_.bloc) {
        // The slot takes nothing from the signal; render() reads the state from the bloc itself.
        // Connected before the load request, so that a change caused by the request is not missed.
        connect(services_.bloc.get(), &BlocBase::stateChanged, this, [this] { render(); });
        services_.bloc->add(ProfileLoadRequested{});
    }
    retranslate();
    // stateChanged tells of later changes, so the state at hand is drawn once directly. This also
    // gives a screen without a bloc its error page.
    render();
}

ProfileScreen::~ProfileScreen() = default;

// Null while no scanner page is open.
ProfileScannerPage* ProfileScreen::scannerPage() const { return scanner_.data(); }

void ProfileScreen::reload()
{
    // Used by the retry button, by pulling the list and after a successful change. The result
    // comes back through stateChanged and render(); without a bloc nothing happens.
    if (services_.bloc)
        services_.bloc->add(ProfileLoadRequested{});
}

void ProfileScreen::render()
{
    // A missing bloc counts as the initial state, which ends in the last branch below with the
    // general loading error.
    const ProfileState state = services_.bloc ? services_.bloc->state() : ProfileState{ProfileInitial{}};
    if (std::holds_alternative<ProfileLoading>(state)) {
        // Only the visible page changes. The list and shown_ are left alone, so a reload that
        // brings an equal profile can show the same list again.
        body_->setCurrentWidget(skeleton_);
    } else if (const auto* loaded = std::get_if<ProfileLoaded>(&state)) {
        showProfile(loaded->user);
    } else if (const auto* error = std::get_if<ProfileError>(&state)) {
        showError(localizedErrorMessage(this, error->message));
    } else {
        const AppLocalizations* t = AppLocalizations::of(this);
        showError(t ? t->loadError() : QString());
    }
}

void ProfileScreen::showError(const QString& message)
{
    // Forgets the profile, so the next one loaded gets a new list even if it equals the last, and
    // askUsername() starts with an empty name in the meantime.
    shown_.reset();
    errorText_->setText(message);
    body_->setCurrentWidget(errorPage_);
}

void ProfileScreen::showProfile(const UserEntity& user)
{
    // An equal profile keeps the list as it is, scroll position and all.
    if (shown_ == user && content_) {
        // The page in body_ is not scroll_ itself but the widget around it, which also holds the
        // pull strip.
        body_->setCurrentWidget(scroll_->parentWidget());
        return;
    }
    shown_ = user;
    // Building the list also points avatar_, badge_ and qrCard_ at the new widgets.
    QWidget* next = buildList(user);
    scroll_->setWidget(next);
    // Built apart from the tree: what reads its texts and colours itself does so now.
    tellJoinedTree(next);
    content_ = next;
    body_->setCurrentWidget(scroll_->parentWidget());
}

QWidget* ProfileScreen::buildList(const UserEntity& user)
{
    // Texts and colours are looked up from the screen, because the new page has no parent yet and
    // could not find them through its own ancestors.
    const AppLocalizations* t = AppLocalizations::of(this);
    const AppColorsExtension& c = AppColors::of(this);
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("profileListContent"));
    auto* outer = new QHBoxLayout(page);
    outer->setContentsMargins(m::kPagePadding, 4, m::kPagePadding, m::kPagePadding);
    auto* holder = new QWidget(page);
    holder->setMaximumWidth(m::kContentMaxWidth);
    outer->addStretch(0);
    // The holder takes the available width up to its maximum. What is left beyond that goes to the
    // empty stretches on both sides, which centres it in a wide window.
    outer->addWidget(holder, 1);
    outer->addStretch(0);
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(m::kSectionSpacing);
    // Takes a pointer to one of the text getters and calls it. Without localizations it gives an
    // empty string, so the list can still be built.
    auto text = [t](QString (AppLocalizations::*key)() const) { return t ? (t->*key)() : QString(); };

    // 1. The e-mail is not confirmed yet.
    if (!user.emailVerified) {
        auto* content = new QWidget;
        auto* row = new QHBoxLayout(content);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(12);
        row->addWidget(iconTile(profile_icons::kMail, c.warning, content));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(
            plainLabel(text(&AppLocalizations::verifyEmailBannerTitle), AppFonts::inter(15, 600), c.warning, content));
        auto* subtitle = plainLabel(text(&AppLocalizations::verifyEmailBannerSubtitle), AppFonts::inter(13),
                                    c.textSecondary, content);
        subtitle->setWordWrap(true);
        texts->addWidget(subtitle);
        row->addLayout(texts, 1);
        row->addWidget(chevron(c.warning, content));
        // The closure keeps its own copy, because user is a reference that need not live as long
        // as the banner. The address travels to the route as its extra data.
        const QString email = user.email;
        auto* banner = new ListCard(
            content,
            [this, email] {
                push(QString::fromLatin1(routes::kVerifyEmail), QVariantMap{{"email", email}});
            },
            holder);
        banner->setObjectName(QStringLiteral("verifyEmailBanner"));
        column->addWidget(banner);
    }

    // 2. Header: avatar, names, status and the verification badge.
    {
        auto* content = new QWidget;
        auto* row = new QHBoxLayout(content);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(12);
        avatar_ = new ProfileAvatar(services_.images, content);
        // Without a picture address the avatar gets an empty string, along with the initials and a
        // colour derived from the user's accent key.
        avatar_->setProfile(profile_texts::initials(user), rainbowColorFor(profile_texts::accentKey(user)),
                            user.avatarUrl.value_or(QString()));
        // The coroutine is detached: the click handler returns at once, and the sheet, the picking
        // and the upload go on from the event loop.
        connect(avatar_, &ProfileAvatar::clicked, this,
                [this] { startDetached(askAvatarSource(), QStringLiteral("[profile]")); });
        row->addWidget(avatar_, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(4);
        auto* name = plainLabel(profile_texts::displayName(user), AppFonts::inter(20, 700), c.textPrimary, content);
        name->setObjectName(QStringLiteral("profileName"));
        name->setWordWrap(true);
        texts->addWidget(name);
        texts->addWidget(plainLabel(user.email, AppFonts::inter(14), c.textSecondary, content));
        // A user without a name gets no handle line here, whereas the personal data card below
        // keeps its row and says that the name is not set.
        if (user.username) {
            auto* handle = plainLabel(userHandle(*user.username), AppFonts::inter(14, 600), c.primary, content);
            handle->setObjectName(QStringLiteral("profileHandle"));
            texts->addWidget(handle);
        }
        if (user.status && !user.status->isEmpty()) {
            QFont italic = AppFonts::inter(14);
            italic.setItalic(true);
            auto* status = plainLabel(*user.status, italic, c.textSecondary, content);
            status->setWordWrap(true);
            texts->addWidget(status);
        }
        // Without localizations the badge has no text and takes the secondary text colour,
        // whatever the status is.
        const KycLook look = t ? kycLook(user.kycStatus, *t) : KycLook{QString(), &AppColorsExtension::textSecondary};
        badge_ =
            new PulsingBadge(new StatusBadge(look.text, look.color), look.color, user.kycStatus == KycStatus::verified,
                             CornerRadii::all(m::kBadgeRadius), m::kBadgePulseMs, content);
        badge_->setObjectName(QStringLiteral("kycBadge"));
        texts->addSpacing(4);
        texts->addWidget(badge_, 0, Qt::AlignLeading);
        row->addLayout(texts, 1);
        // The header has no action of its own; a click on the avatar is handled by the avatar's
        // own signal.
        column->addWidget(new ListCard(content, {}, holder));
    }

    // 3. The QR code.
    qrCard_ = new ProfileQrCard(holder);
    qrCard_->setProfile(user.id, user.username.value_or(QString()));
    // Only the id is kept for sharing. The text around it is looked up at the moment of sharing,
    // and without a share service or localizations the request does nothing.
    const QString id = user.id;
    connect(qrCard_, &ProfileQrCard::shareRequested, this, [this, id] {
        const AppLocalizations* l10n = AppLocalizations::of(this);
        if (services_.share && l10n)
            services_.share(this, l10n->profileAddMeShare(id));
    });
    column->addWidget(qrCard_);

    // 4. The ways to the profile's sub-screens.
    struct Nav {
        char32_t glyph;
        QString title;
        QString subtitle;
        const char* route;
        bool twinBadge;
    };
    const QList<Nav> navs{
        {profile_icons::kEdit, text(&AppLocalizations::editProfile), text(&AppLocalizations::profileEditDesc),
         routes::kProfileEdit, false},
        {profile_icons::kAboutMe, text(&AppLocalizations::profileAboutMe), text(&AppLocalizations::profileAboutMeDesc),
         routes::kProfileSections, false},
        {profile_icons::kNotes, text(&AppLocalizations::profileNotes), text(&AppLocalizations::profileNotesDesc),
         routes::kNotes, false},
        {profile_icons::kTwin, text(&AppLocalizations::aiTwinProfileTitle), text(&AppLocalizations::aiTwinProfileDesc),
         routes::kProfileAiTwin, user.aiTwinEnabled},
    };
    for (const Nav& nav : navs) {
        auto* content = new QWidget;
        auto* row = new QHBoxLayout(content);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(12);
        row->addWidget(iconTile(nav.glyph, c.primary, content));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* titleRow = new QHBoxLayout;
        titleRow->setSpacing(8);
        titleRow->addWidget(plainLabel(nav.title, AppFonts::inter(15, 600), c.textPrimary, content));
        if (nav.twinBadge)
            titleRow->addWidget(new StatusBadge(text(&AppLocalizations::aiTwinBadgeOn), &AppColorsExtension::success));
        titleRow->addStretch(1);
        texts->addLayout(titleRow);
        auto* subtitle = plainLabel(nav.subtitle, AppFonts::inter(13), c.textSecondary, content);
        subtitle->setWordWrap(true);
        texts->addWidget(subtitle);
        row->addLayout(texts, 1);
        row->addWidget(chevron(c.textSecondary, content));
        // Copied for the closure, since navs ends with this function while the card lives on. The
        // same text gives the card its object name, the route after "nav:".
        const QString route = QString::fromLatin1(nav.route);
        auto* card = new ListCard(
            content, [this, route] { push(route); }, holder);
        card->setObjectName(QStringLiteral("nav:") + route);
        column->addWidget(card);
    }

    // 5. Personal data.
    {
        auto* content = new QWidget;
        auto* rows = new QVBoxLayout(content);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(10);
        rows->addWidget(
            plainLabel(text(&AppLocalizations::personalData), AppFonts::inter(16, 600), c.textPrimary, content));
        const QString language = LocalizationScope::of(this) ? LocalizationScope::of(this)->languageCode() : QString();
        // An empty country is treated like a missing one, and a country for which countryName()
        // gives no name ends the same way: the row then shows the "not specified" text.
        const std::optional<QString> country =
            user.country && !user.country->isEmpty() ? countryName(user.country, language) : std::nullopt;
        // One line of the card. An editable row gets a pencil button that opens the user name
        // dialog, so it fits the user name row and no other.
        struct Row {
            char32_t glyph;
            QString label;
            QString value;
            bool editable;
        };
        const QList<Row> data{
            {profile_icons::kAt, text(&AppLocalizations::profileNickname),
             user.username ? userHandle(*user.username) : text(&AppLocalizations::profileNotSet), true},
            {profile_icons::kPhone, text(&AppLocalizations::phone),
             user.phone.value_or(text(&AppLocalizations::notSpecified)), false},
            {profile_icons::kPublic, text(&AppLocalizations::country),
             country.value_or(text(&AppLocalizations::notSpecifiedFemale)), false},
            {profile_icons::kCake, text(&AppLocalizations::dateOfBirth),
             profile_texts::dateOfBirth(user.dateOfBirth).value_or(text(&AppLocalizations::notSpecifiedFemale)), false},
        };
        for (int i = 0; i < data.size(); ++i) {
            // Dividers go between rows and not above the first: four rows get three.
            if (i > 0) {
                auto* divider = new QWidget(content);
                divider->setFixedHeight(1);
                divider->setStyleSheet(
                    QStringLiteral("background: %1;").arg(withOpacity(c.border, 0.6).name(QColor::HexArgb)));
                rows->addWidget(divider);
            }
            const Row& r = data[i];
            auto* row = new QHBoxLayout;
            row->setSpacing(10);
            auto* icon = new QLabel(content);
            icon->setPixmap(materialIcon(r.glyph, c.textSecondary, 20).pixmap(20, 20));
            row->addWidget(icon);
            row->addWidget(plainLabel(r.label, AppFonts::inter(14), c.textSecondary, content));
            row->addStretch(1);
            auto* value = plainLabel(r.value, AppFonts::inter(14, 600), c.textPrimary, content);
            // Numbered by position, so reordering the rows changes the names: "personal:0" is the
            // user name and "personal:3" the date of birth.
            value->setObjectName(QStringLiteral("personal:%1").arg(i));
            row->addWidget(value);
            if (r.editable) {
                auto* edit = new HoverIconButton(profile_icons::kEdit, &AppColorsExtension::primary, 32, content);
                edit->setObjectName(QStringLiteral("editUsername"));
                connect(edit, &HoverIconButton::clicked, this,
                        [this] { startDetached(askUsername(), QStringLiteral("[profile]")); });
                row->addWidget(edit);
            }
            rows->addLayout(row);
        }
        column->addWidget(new ListCard(content, {}, holder));
    }
    // Takes up the spare height, so a short list keeps its cards together at the top.
    column->addStretch(1);
    // A label lays its text out in the text's own direction: a Latin name or e-mail in a
    // right-to-left interface would start at the left. Leading-aligned labels start at the
    // interface's leading edge instead.
    const Qt::Alignment leading = Qt::AlignAbsolute | (isRightToLeft() ? Qt::AlignRight : Qt::AlignLeft);
    // Reaches labels at any depth below the page, so it has to run after all the cards are in
    // place. Centred and right-aligned labels keep their setting, and the vertical part is carried
    // over: in a right-to-left interface left plus vertical centre becomes absolute right plus
    // vertical centre.
    for (QLabel* label : page->findChildren<QLabel*>())
        if (!(label->alignment() & (Qt::AlignHCenter | Qt::AlignRight | Qt::AlignAbsolute)))
            label->setAlignment(leading | (label->alignment() & Qt::AlignVertical_Mask));
    return page;
}

void ProfileScreen::push(const QString& location, const QVariant& extra)
{
    // Without a navigator above the screen the request is dropped.
    if (Navigator* navigator = Navigator::of(this))
        navigator->push(location, extra);
}

void ProfileScreen::openScanner()
{
    // One scanner page at a time; a second click while it is open changes nothing.
    if (scanner_)
        return;
    // A missing factory, or one that returns null, still opens the page, which accepts a null
    // scanner. The page takes ownership of the camera.
    engine::CodeScanner* camera = services_.makeScanner ? services_.makeScanner() : nullptr;
    scanner_ = new ProfileScannerPage(camera, this);
    connect(scanner_, &ProfileScannerPage::back, this, &ProfileScreen::closeScanner);
    // The scanner is closed before navigating, so the main page is in front again if the user
    // comes back to this screen.
    connect(scanner_, &ProfileScannerPage::accepted, this, [this](const QString& location) {
        closeScanner();
        if (Navigator* navigator = Navigator::of(this))
            navigator->go(location);
    });
    pages_->addWidget(scanner_);
    pages_->setCurrentWidget(scanner_);
    // The page needs the keyboard focus for Escape to close it; showing it does not ensure that.
    scanner_->setFocus();
}

void ProfileScreen::closeScanner()
{
    if (!scanner_)
        return;
    // Called from the back and accepted signals of the very page being closed, so that page must
    // survive until its signal has returned; hence deleteLater(). removeWidget() takes it out of
    // the layout but leaves it a child of the screen. scanner_ is cleared at once, so a new
    // scanner can be opened before the old page is deleted.
    pages_->setCurrentIndex(0);
    pages_->removeWidget(scanner_);
    scanner_->deleteLater();
    scanner_ = nullptr;
}

void ProfileScreen::showBar(const QString& text, bool failure)
{
    TransientBar::show(this, text, failure ? &AppColorsExtension::error : &AppColorsExtension::success,
                       services_.clock);
}

QCoro::Task<> ProfileScreen::askAvatarSource()
{
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t)
        co_return;
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 8, 16, 16);
    // A missing check counts as having no camera.
    const bool camera = services_.hasCamera && services_.hasCamera();
    const AppColorsExtension& c = AppColors::of(this);
    for (auto [source, glyph, label] :
         {std::tuple{ImageSource::Camera, profile_icons::kCamera, t->profilePhotoCamera()},
          std::tuple{ImageSource::Gallery, profile_icons::kGallery, t->profilePhotoGallery()}}) {
        // The gallery can be chosen in either case; the camera needs one to be present.
        const bool usable = source != ImageSource::Camera || camera;
        auto* choice = new QPushButton(materialIcon(glyph, usable ? c.primary : c.textSecondary, 22), label, content);
        choice->setObjectName(source == ImageSource::Camera ? QStringLiteral("photoCamera")
                                                            : QStringLiteral("photoGallery"));
        choice->setProperty("buttonVariant", QStringLiteral("text"));
        choice->setCursor(usable ? Qt::PointingHandCursor : Qt::ArrowCursor);
        choice->setEnabled(usable);
        // The sheet does not exist yet when the buttons are made, so it is looked up from the
        // content at the click. The choice is passed as an int and turned back into an ImageSource
        // at the end of this coroutine.
        connect(choice, &QPushButton::clicked, content, [content, source] {
            if (BottomSheet* sheet = BottomSheet::of(content))
                sheet->close(QVariant::fromValue(int(source)));
        });
        column->addWidget(choice);
        if (!usable) {
            // A choice that cannot work looks so and says why, instead of ending in silence.
            auto* dimmed = new QGraphicsOpacityEffect(choice);
            dimmed->setOpacity(0.45);
            choice->setGraphicsEffect(dimmed);
            choice->setToolTip(t->cameraNotFound());
            auto* reason = plainLabel(t->cameraNotFound(), AppFonts::inter(12), c.textSecondary, content);
            reason->setObjectName(QStringLiteral("photoCameraReason"));
            reason->setAlignment(Qt::AlignCenter);
            column->addWidget(reason);
        }
    }
    // Taken before the wait: afterwards the screen may be gone, and no member may be used until
    // self has been checked.
    QPointer<ProfileScreen> self(this);
    BottomSheet* sheet = BottomSheet::show(this, content);
    QCoro::Task<QVariant> closing = sheet->result();
    const QVariant choice = co_await closing;
    // Both choice buttons close the sheet with a valid number, so an invalid answer means that no
    // source was chosen.
    if (!self || !choice.isValid())
        co_return;
    co_await self->changeAvatar(ImageSource(choice.toInt()));
}

QCoro::Task<> ProfileScreen::changeAvatar(ImageSource source)
{
    QPointer<ProfileScreen> self(this);
    // Without both a picker and an uploader the change ends here, before a picture is asked for.
    if (!services_.pickImage || !services_.uploadAvatar)
        co_return;
    std::optional<PickedImage> picked;
    try {
        PickImageOptions options;
        if (const AppLocalizations* t = AppLocalizations::of(this))
            options.filterLabel = t->fileFilterImages();
        QCoro::Task<std::optional<PickedImage>> picking = services_.pickImage(source, options);
        picked = co_await picking;
    } catch (const std::exception&) {
        // A picker that cannot work here (no camera) ends the change without a word.
        co_return;
    }
    // Ends quietly when the screen went away during the picking or when no picture came back.
    if (!self || !picked)
        co_return;
    // The service is copied into the coroutine's frame, because services_ goes with the screen
    // while the upload may still be running.
    auto upload = services_.uploadAvatar;
    try {
        QCoro::Task<> sending = upload(picked->jpeg);
        co_await sending;
        if (!self)
            co_return;
        // The server may keep the address and replace the picture behind it.
        const QString old = self->services_.cachedAvatarUrl ? self->services_.cachedAvatarUrl() : QString();
        // Evicted before the reload, so that a later request for the same address does not get the
        // old picture from the cache.
        if (self->services_.images && !old.isEmpty())
            self->services_.images->evict(old);
        self->reload();
        if (const AppLocalizations* t = AppLocalizations::of(self))
            self->showBar(t->profileAvatarUpdated(), false);
    } catch (const std::exception& error) {
        if (!self)
            co_return;
        // A failed upload is reported in the bar, unlike a failed picker, because by now the user
        // has chosen a picture and expects it to change.
        self->showBar(localizedErrorMessage(self, actionFailureMessage(error)), true);
    }
}

QCoro::Task<> ProfileScreen::askUsername()
{
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t)
        co_return;
    QPointer<ProfileScreen> self(this);
    // The dialog starts with the name from the profile on show, or empty when there is none.
    const QString current = shown_ ? shown_->username.value_or(QString()) : QString();
    // The dialog sends the name itself and stays open with the typed name when it is refused.
    UsernameDialog::Submit submit = [self](QString name) { return submitThrough(self, std::move(name)); };
    QCoro::Task<std::optional<QString>> asking =
        UsernameDialog::ask(this, t->profileChangeNickname(), current, std::move(submit));
    // The answer is not used: submitUsername() has already saved the name, asked for a reload and
    // shown the bar. Nothing after this wait touches the screen, so no check is needed here.
    co_await asking;
}

// Sends the name and answers with the reason it was refused. An empty optional means it was
// accepted, or that there was nothing to send: no service or an empty name.
QCoro::Task<std::optional<QString>> ProfileScreen::submitUsername(QString name)
{
    QPointer<ProfileScreen> self(this);
    if (!services_.setUsername || name.isEmpty())
        co_return std::nullopt;
    // Copied for the same reason as the uploader: the call has to outlive a screen deleted while
    // it waits.
    auto setUsername = services_.setUsername;
    std::optional<QString> refusal;
    try {
        QCoro::Task<> sending = setUsername(name);
        co_await sending;
    } catch (const std::exception& error) {
        // With the screen gone there is no widget to look texts up from, so the refusal is an
        // empty string. It is still a set optional and does not pass for success.
        refusal = self ? usernameRefusalText(self, error) : QString();
    }
    if (!self || refusal)
        co_return refusal;
    // The new name reaches the list through the loaded profile; nothing is changed in the cards
    // directly.
    self->reload();
    if (const AppLocalizations* t = AppLocalizations::of(self))
        self->showBar(t->profileNicknameUpdated(), false);
    co_return std::nullopt;
}

// Sets a name without the dialog. As there is no dialog to show a refusal, it goes to the bar;
// success is already reported by submitUsername().
QCoro::Task<> ProfileScreen::changeUsername(QString name)
{
    QPointer<ProfileScreen> self(this);
    QCoro::Task<std::optional<QString>> sending = submitUsername(std::move(name));
    const std::optional<QString> refusal = co_await sending;
    if (self && refusal)
        self->showBar(*refusal, true);
}

void ProfileScreen::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange
        || event->type() == QEvent::LayoutDirectionChange) {
        // Renews the parts that outlive a list: title, buttons and error page. With a loaded
        // profile the render() below then rebuilds the cards; while loading it shows the skeleton,
        // and the cleared shown_ makes the next profile build a new list.
        retranslate();
        // The list's texts and colours are set when it is built: build it again.
        shown_.reset();
        render();
    }
    QWidget::changeEvent(event);
}

void ProfileScreen::retranslate()
{
    // Colours are set before the check for localizations, so they follow the theme even when there
    // are no texts.
    const AppColorsExtension& c = AppColors::of(this);
    colorLabel(title_, c.textPrimary);
    colorLabel(errorText_, c.textSecondary);
    // The glyph is a pixmap drawn in a fixed colour, so a theme change needs a new one.
    if (auto* icon = errorPage_->findChild<QLabel*>(QStringLiteral("profileErrorIcon")))
        icon->setPixmap(materialIcon(profile_icons::kError, c.error, 56).pixmap(56, 56));
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t)
        return;
    title_->setText(t->profile());
    scanButton_->setToolTip(t->profileScanQr());
    static_cast<QPushButton*>(retry_)->setText(t->retry());
}

}  // namespace zorva
