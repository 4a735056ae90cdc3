/*
 * Builds, fills and paints the top bar of a chat room, with a normal page and a search page
 * stacked on each other. A new conversation goes through render, where describeChatHeader turns it
 * into texts and picture choices for the labels and the avatar. Search state lives in the
 * ChatSearch object: its changed signal picks the page and refreshes the counter and arrows.
 * Typing, menu choices and navigation leave through the hooks. The badge, call button and presence
 * line are handed in from outside and deleted by the bar when replaced.
 */
#include "app/features/chat_room/presentation/chat_header/chat_app_bar.h"

#include "app/core/theme/app_fonts.h"
#include "app/core/theme/app_style.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/utils/reader_numbers.h"
#include "app/core/widgets/presence_label.h"
#include "app/features/chat_room/presentation/chat_header/chat_search.h"
#include "app/features/messenger/presentation/chat_kit/chat_glyphs.h"
#include "app/features/messenger/presentation/chat_kit/chat_metrics.h"
#include "app/features/messenger/presentation/chat_kit/elided_label.h"
#include "app/features/messenger/presentation/chat_kit/glyph_button.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/localization_scope.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProxyStyle>
#include <QStackedLayout>
#include <QStyleOptionMenuItem>
#include <QVBoxLayout>

namespace zorva {

namespace {

// Fixed colours outside the theme's set, so the saved-messages and informer pictures keep them
// whichever theme is active.
const QColor kSavedViolet{0x8B, 0x5C, 0xF6};
const QColor kSavedVioletDeep{0x6D, 0x28, 0xD9};
const QColor kInformerAmber{0xF5, 0x9E, 0x0B};
const QColor kInformerOrange{0xEA, 0x58, 0x0C};

// QMenu paints every entry's text in one colour; this paints the named entries in `color`.
class DangerMenuStyle : public QProxyStyle {
public:
    // The proxy takes ownership of the new AppStyle. The texts must equal the strings given to the
    // menu's actions, since drawControl knows an entry by its text alone.
    DangerMenuStyle(QStringList texts, QColor color)
        : QProxyStyle(new AppStyle), texts_(std::move(texts)), color_(color)
    {
    }

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override
    {
        // The cast gives null for an option of another type, so item is tested before its text is
        // read.
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        // Menu item text may carry a shortcut after a tab: "Delete\tDel" is compared as "Delete".
        if (element == CE_MenuItem && item && texts_.contains(item->text.section(QLatin1Char('\t'), 0, 0))) {
            // The option is const, so a copy gets the new palette. Several roles are set because
            // which one colours the text depends on the base style and on whether the entry is
            // highlighted.
            QStyleOptionMenuItem danger(*item);
            for (const auto role :
                 {QPalette::Text, QPalette::WindowText, QPalette::ButtonText, QPalette::HighlightedText})
                danger.palette.setColor(role, color_);
            QProxyStyle::drawControl(element, &danger, painter, widget);
            return;
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }

private:
    QStringList texts_;
    QColor color_;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
ChatHeaderAvatar::ChatHeaderAvatar(QWidget* parent) : QWidget(parent)
{
    // Leaves room on both sides for the ring and one more pixel. With an avatar of 40 and a ring
    // of 2, for example, the side is 40 + 2 * 3 = 46.
    const int side = ChatMetrics::kHeaderAvatar + 2 * (ChatMetrics::kHeaderRing + 1);
    setFixedSize(side, side);
}

// Info and picture arrive separately and in either order; each setter stores its part and
// schedules a repaint, and paintEvent combines them.
void ChatHeaderAvatar::setInfo(const ChatHeaderInfo& info)
{
    info_ = info;
    update();
}

void ChatHeaderAvatar::setPicture(const QPixmap& picture)
{
    picture_ = picture;
    update();
}

// Paints from back to front: glow, ring, filled circle, then a glyph, the picture or a letter. The
// three special avatars return from the first switch; only Picture goes on to the tinted circle
// below it.
void ChatHeaderAvatar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const auto& c = AppColors::of(this);
    const QRectF outer = QRectF(rect()).adjusted(1, 1, -1, -1);
    const bool saved = info_.avatar == ChatHeaderInfo::Avatar::Saved;
    const QColor ringColor = saved ? kSavedViolet : c.primary;
    if (saved) {
        // A soft glow around the violet ring.
        QRadialGradient glow(outer.center(), outer.width() / 2 + 1);
        // The radius equals half the widget's width, so the glow fades to nothing exactly at the
        // edge. Inside the 0.8 stop it stays at 0.35, where the opaque inner circle covers most of
        // it.
        glow.setColorAt(0.8, withOpacity(kSavedViolet, 0.35));
        glow.setColorAt(1.0, withOpacity(kSavedViolet, 0.0));
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawEllipse(QRectF(rect()));
    }
    p.setPen(QPen(ringColor, ChatMetrics::kHeaderRing));
    p.setBrush(Qt::NoBrush);
    // A pen is centred on its path, so the ellipse is inset by half the ring's width. With a ring
    // of 2 the inset is 1 and the stroke stays within outer.
    p.drawEllipse(outer.adjusted(ChatMetrics::kHeaderRing / 2.0, ChatMetrics::kHeaderRing / 2.0,
                                 -ChatMetrics::kHeaderRing / 2.0, -ChatMetrics::kHeaderRing / 2.0));
    const QRectF inner = outer.adjusted(ChatMetrics::kHeaderRing + 1, ChatMetrics::kHeaderRing + 1,
                                        -ChatMetrics::kHeaderRing - 1, -ChatMetrics::kHeaderRing - 1);
    p.setPen(Qt::NoPen);
    const qreal glyphPx = inner.width() * 0.55;
    switch (info_.avatar) {
    case ChatHeaderInfo::Avatar::Saved: {
        QLinearGradient g(inner.topLeft(), inner.bottomRight());
        g.setColorAt(0, kSavedViolet);
        g.setColorAt(1, kSavedVioletDeep);
        p.setBrush(g);
        p.drawEllipse(inner);
        paintIcon(p, inner, ChatGlyphs::bookmark, glyphPx, Qt::white);
        return;
    }
    case ChatHeaderInfo::Avatar::Analyst: {
        QLinearGradient g(inner.topLeft(), inner.bottomRight());
        g.setColorAt(0, c.primary);
        g.setColorAt(1, withOpacity(c.primary, 0.7));
        p.setBrush(g);
        p.drawEllipse(inner);
        paintIcon(p, inner, ChatGlyphs::sparkle, glyphPx, Qt::white);
        return;
    }
    case ChatHeaderInfo::Avatar::Informer: {
        QLinearGradient g(inner.topLeft(), inner.bottomRight());
        g.setColorAt(0, kInformerAmber);
        g.setColorAt(1, kInformerOrange);
        p.setBrush(g);
        p.drawEllipse(inner);
        paintIcon(p, inner, ChatGlyphs::radar, glyphPx, Qt::white);
        return;
    }
    case ChatHeaderInfo::Avatar::Picture: break;
    }
    // The tint is painted before the picture, so it also shows through the transparent parts of
    // one.
    p.setBrush(withOpacity(c.primary, info_.groupTint ? 0.4 : 0.2));
    p.drawEllipse(inner);
    if (!picture_.isNull()) {
        QPainterPath clip;
        clip.addEllipse(inner);
        p.setClipPath(clip);
        // Scales to device pixels so the picture stays sharp on dense screens, and by expanding so
        // it covers the circle. For a circle of 40 at ratio 2, a 400 x 200 picture becomes 160 x
        // 80.
        const QPixmap scaled = picture_.scaled(inner.size().toSize() * devicePixelRatioF(),
                                               Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        QRectF source(QPointF(0, 0), QSizeF(scaled.size()));
        const QSizeF want = inner.size() * devicePixelRatioF();
        // Cuts the middle out of the scaled picture. In the 160 x 80 case 80 x 80 is wanted, so
        // the cut starts at x = (160 - 80) / 2 = 40 and y = 0.
        source = QRectF((scaled.width() - want.width()) / 2, (scaled.height() - want.height()) / 2, want.width(),
                        want.height());
        p.drawPixmap(inner, scaled, source);
        return;
    }
    switch (info_.fallback) {
    case ChatHeaderInfo::Fallback::Channel: paintIcon(p, inner, ChatGlyphs::megaphone, glyphPx, c.primary); break;
    case ChatHeaderInfo::Fallback::Group: paintIcon(p, inner, ChatGlyphs::group, glyphPx, c.primary); break;
    case ChatHeaderInfo::Fallback::Letter:
        // Text is drawn with the pen, which was switched off for the filled circles, so it has to
        // be set again here.
        p.setPen(c.primary);
        p.setFont(AppFonts::inter(inner.height() * 0.42, 700));
        p.drawText(inner, Qt::AlignCenter, info_.letter);
        break;
    }
}

// ---------------------------------------------------------------------------------------------
ChatAppBar::ChatAppBar(std::optional<QString> topicTitle, ChatSearch& search, Hooks hooks, QWidget* parent)
    : QWidget(parent), topicTitle_(std::move(topicTitle)), search_(search), hooks_(std::move(hooks))
{
    setObjectName(QStringLiteral("chatAppBar"));
    setFixedHeight(ChatMetrics::kAppBarHeight);
    // Page order matters: the normal page is added first and gets index 0, the search page index
    // 1, and renderSearch switches by these numbers.
    modes_ = new QStackedLayout(this);

    // Normal mode.
    auto* normal = new QWidget(this);
    auto* row = new QHBoxLayout(normal);
    row->setContentsMargins(6, 0, 8, 0);
    row->setSpacing(4);
    back_ = new GlyphButton(ChatGlyphs::arrowBack, &AppColorsExtension::textPrimary, ChatMetrics::kIconButton,
                            ChatMetrics::kIconGlyph, normal);
    back_->setObjectName(QStringLiteral("back"));
    connect(back_, &GlyphButton::clicked, this, [this] {
        // Hooks may be left unset, and calling an empty std::function throws, so each call is
        // guarded.
        if (hooks_.onBack)
            hooks_.onBack();
    });
    row->addWidget(back_);

    header_ = new QWidget(normal);
    header_->setObjectName(QStringLiteral("header"));
    header_->setCursor(Qt::PointingHandCursor);
    // A plain QWidget has no clicked signal, so taps on the header are picked up in eventFilter.
    header_->installEventFilter(this);
    auto* headerRow = new QHBoxLayout(header_);
    headerRow->setContentsMargins(4, 0, 4, 0);
    headerRow->setSpacing(10);
    avatar_ = new ChatHeaderAvatar(header_);
    headerRow->addWidget(avatar_);
    linesLayout_ = new QVBoxLayout;
    linesLayout_->setSpacing(1);
    // This stretch and the one after the labels keep the visible lines centred vertically, however
    // many are shown.
    linesLayout_->addStretch();
    mainLine_ = new ElidedLabel(header_);
    mainLine_->setObjectName(QStringLiteral("mainLine"));
    mainLine_->setFont(AppFonts::inter(ChatMetrics::kHeaderTitlePx, 600));
    secondLine_ = new ElidedLabel(header_);
    secondLine_->setObjectName(QStringLiteral("secondLine"));
    secondLine_->setFont(AppFonts::inter(ChatMetrics::kHeaderSubPx));
    statusLine_ = new ElidedLabel(header_);
    statusLine_->setObjectName(QStringLiteral("statusLine"));
    statusLine_->setFont(AppFonts::inter(ChatMetrics::kHeaderSubPx));
    linesLayout_->addWidget(mainLine_);
    linesLayout_->addWidget(secondLine_);
    linesLayout_->addWidget(statusLine_);
    linesLayout_->addStretch();
    headerRow->addLayout(linesLayout_, 1);
    // The stretch of 1 gives the header the spare width, which keeps the actions at the far end of
    // the row.
    row->addWidget(header_, 1);

    actions_ = new QHBoxLayout;
    actions_->setSpacing(2);
    searchButton_ =
        new GlyphButton(ChatGlyphs::search, &AppColorsExtension::textSecondary, ChatMetrics::kIconButton, 22, normal);
    searchButton_->setObjectName(QStringLiteral("searchButton"));
    connect(searchButton_, &GlyphButton::clicked, this, [this] {
        // The search is entered before the focus is set because the field sits on the search page,
        // and a hidden widget gets the focus only once it is shown.
        search_.enter();
        searchField_->setFocus();
    });
    actions_->addWidget(searchButton_);
    menu_ =
        new GlyphButton(ChatGlyphs::moreVert, &AppColorsExtension::textSecondary, ChatMetrics::kIconButton, 22, normal);
    menu_->setObjectName(QStringLiteral("menuButton"));
    connect(menu_, &GlyphButton::clicked, this, &ChatAppBar::openMenu);
    actions_->addWidget(menu_);
    row->addLayout(actions_);
    modes_->addWidget(normal);

    // Search mode.
    auto* searching = new QWidget(this);
    auto* searchRow = new QHBoxLayout(searching);
    searchRow->setContentsMargins(6, 0, 8, 0);
    searchRow->setSpacing(4);
    closeSearch_ = new GlyphButton(ChatGlyphs::close, &AppColorsExtension::textPrimary, ChatMetrics::kIconButton,
                                   ChatMetrics::kIconGlyph, searching);
    closeSearch_->setObjectName(QStringLiteral("closeSearch"));
    connect(closeSearch_, &GlyphButton::clicked, this, [this] {
        // Clearing before leaving lets textChanged report the empty text through onSearchText
        // while the search is still on. renderSearch would clear the field too, but without
        // telling the hook.
        searchField_->clear();
        search_.exit();
    });
    searchRow->addWidget(closeSearch_);
    searchField_ = new QLineEdit(searching);
    searchField_->setObjectName(QStringLiteral("searchField"));
    searchField_->setFrame(false);
    searchField_->setFont(AppFonts::inter(ChatMetrics::kHeaderTitlePx));
    // With no frame and no background of its own, the field lets the bar's card colour show
    // through.
    searchField_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    connect(searchField_, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (hooks_.onSearchText)
            hooks_.onSearchText(text);
    });
    searchRow->addWidget(searchField_, 1);
    counter_ = new QLabel(searching);
    counter_->setObjectName(QStringLiteral("counter"));
    counter_->setTextFormat(Qt::PlainText);
    counter_->setFont(AppFonts::inter(13, 500));
    searchRow->addWidget(counter_);
    older_ = new GlyphButton(ChatGlyphs::arrowUp, &AppColorsExtension::textSecondary, ChatMetrics::kIconButton,
                             ChatMetrics::kIconGlyph, searching);
    older_->setObjectName(QStringLiteral("older"));
    connect(older_, &GlyphButton::clicked, this, [this] { search_.goToOlder(); });
    searchRow->addWidget(older_);
    newer_ = new GlyphButton(ChatGlyphs::arrowDown, &AppColorsExtension::textSecondary, ChatMetrics::kIconButton,
                             ChatMetrics::kIconGlyph, searching);
    newer_->setObjectName(QStringLiteral("newer"));
    connect(newer_, &GlyphButton::clicked, this, [this] { search_.goToNewer(); });
    searchRow->addWidget(newer_);
    modes_->addWidget(searching);

    connect(&search_, &ChatSearch::changed, this, &ChatAppBar::renderSearch);
    // These run last because they touch widgets of both pages. Without localizations the first two
    // return early, and a later LanguageChange event runs them again.
    retranslate();
    render();
    renderSearch();
}

QSize ChatAppBar::sizeHint() const { return {480, ChatMetrics::kAppBarHeight}; }

// Keeps its own copy, which render, openMenu and tapHeader read later. An empty optional is valid
// and leads to the general chat title.
void ChatAppBar::setConversation(const std::optional<ConversationEntity>& conversation)
{
    conversation_ = conversation;
    render();
}

// Replaces the badge in front of the search button; null just empties the slot. The widget must
// not be the one already held, since the old one is deleted first. The layout makes the new one a
// child of the normal page, so it goes away with the bar.
void ChatAppBar::setBadge(QWidget* badge)
{
    delete badge_;
    badge_ = badge;
    if (badge)
        actions_->insertWidget(0, badge, 0, Qt::AlignVCenter);
}

// Works like setBadge, with the same rule against passing the widget already held.
void ChatAppBar::setCallButton(QWidget* button)
{
    delete callButton_;
    callButton_ = button;
    // The menu's position is looked up because the badge shifts it: without a badge the button
    // goes in at index 1, with one at index 2, in both cases between search and menu.
    if (button)
        actions_->insertWidget(actions_->indexOf(menu_), button, 0, Qt::AlignVCenter);
}

// Puts the line right under the status line and follows its text changes, so the status word gives
// way as soon as the presence text arrives. With null the old line goes and the status word can
// come back.
void ChatAppBar::setPresenceLine(PresenceLabel* line)
{
    delete presence_;
    presence_ = line;
    if (line) {
        line->setParent(header_);
        line->setFont(AppFonts::inter(ChatMetrics::kHeaderSubPx));
        linesLayout_->insertWidget(linesLayout_->indexOf(statusLine_) + 1, line);
        connect(line, &PresenceLabel::textChanged, this, &ChatAppBar::updateStatusLine);
        // The new label has not had its colours yet, so they are applied now and not at the next
        // palette change.
        applyColors();
    }
    updateStatusLine();
}

// Reads info_ and presence_, so it has to run after either changes: render, setPresenceLine and
// the presence line's textChanged signal all lead here.
void ChatAppBar::updateStatusLine()
{
    // The server's status word ("offline") and the live last-seen line say the same thing; the
    // live one wins once it has answered, and the word stays while it has not (or cannot).
    const bool presenceShown = presence_ && !presence_->text().isEmpty();
    statusLine_->setText(info_.statusLine.value_or(QString()));
    statusLine_->setVisible(info_.statusLine.has_value() && !presenceShown);
}

void ChatAppBar::setPicture(const QPixmap& picture) { avatar_->setPicture(picture); }

// Lists the lines from top to bottom. It asks isHidden and not isVisible, because isVisible is
// false for every child of a window that has not been shown, while isHidden tells only whether the
// label itself is hidden.
QStringList ChatAppBar::lines() const
{
    QStringList out{mainLine_->text()};
    if (!secondLine_->isHidden())
        out << secondLine_->text();
    if (!statusLine_->isHidden())
        out << statusLine_->text();
    if (presence_ && !presence_->text().isEmpty())
        out << presence_->text();
    return out;
}

bool ChatAppBar::isSearchMode() const { return search_.isActive(); }

// Rebuilds info_ from the stored conversation and topic title and spreads it over the widgets.
// Without localizations it returns before changing anything, so the earlier texts stay.
void ChatAppBar::render()
{
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t)
        return;
    const ConversationEntity* conv = conversation_ ? &*conversation_ : nullptr;
    info_ = describeChatHeader(conv, topicTitle_, *t);
    avatar_->setInfo(info_);
    mainLine_->setText(info_.mainLine);
    secondLine_->setText(info_.secondLine.value_or(QString()));
    secondLine_->setVisible(info_.secondLine.has_value());
    // Comes after info_ is replaced, since the status line is taken from it.
    updateStatusLine();
    const bool muted = conv && conv->isMuted;
    // A muted chat shows the crossed-out speaker on the menu button itself, so the mute state is
    // visible without opening the menu.
    menu_->setGlyph(muted ? ChatGlyphs::volumeOff : ChatGlyphs::moreVert);
    menu_->setGlyphColor(&AppColorsExtension::textSecondary);
}

// Brings the search page in line with the ChatSearch state. It keeps no state of its own, so it
// can run at any time after the constructor has built the widgets.
void ChatAppBar::renderSearch()
{
    modes_->setCurrentIndex(search_.isActive() ? 1 : 0);
    // With no matches the counter and both arrows are hidden; with matches, an arrow that cannot
    // go further stays in place but is disabled.
    const bool any = !search_.matches().empty();
    counter_->setVisible(any);
    older_->setVisible(any);
    newer_->setVisible(any);
    counter_->setText(readerDigits(search_.counter(), languageCodeOf(this)));
    older_->setEnabled(search_.canGoOlder());
    newer_->setEnabled(search_.canGoNewer());
    // Covers a search that ended by some way other than the close button, with text still in the
    // field. Signals are blocked so that this clean-up does not reach onSearchText as if the user
    // had typed.
    if (!search_.isActive() && !searchField_->text().isEmpty()) {
        const QSignalBlocker block(searchField_);
        searchField_->clear();
    }
}

// Builds a new menu each time, so the entries fit the current role and mute state. popup returns
// at once: the choice arrives later through onMenuAction, and dismissing the menu calls nothing.
void ChatAppBar::openMenu()
{
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t)
        return;
    const ConversationEntity* conv = conversation_ ? &*conversation_ : nullptr;
    const bool muted = conv && conv->isMuted;
    auto* menu = new QMenu(this);
    // The bar is the menu's parent, so without this closed menus would pile up until the bar is
    // destroyed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const auto& c = AppColors::of(this);
    QStringList danger;
    for (const ChatMenuEntry& entry : chatMenuEntries(conv, *t)) {
        const QColor color = entry.danger ? c.error : c.textPrimary;
        QAction* action = menu->addAction(materialIcon(entry.glyph, color, ChatMetrics::kMenuIconPx), entry.text);
        action->setData(entry.value);
        if (entry.danger)
            danger << entry.text;
        // Value and mute state are captured by copy because the locals are gone when the action
        // fires. The hook therefore gets the mute state as it was when the menu opened.
        connect(action, &QAction::triggered, this, [this, value = entry.value, muted] {
            if (hooks_.onMenuAction)
                hooks_.onMenuAction(value, muted);
        });
    }
    if (!danger.isEmpty()) {
        auto* style = new DangerMenuStyle(danger, c.error);
        // setStyle does not take ownership, so the menu is made the style's parent and the two are
        // freed together.
        style->setParent(menu);
        menu->setStyle(style);
    }
    // Lines up the right edges of menu and button, just below the button. With a button 40 wide
    // and a menu 200 wide, x is 40 - 200 = -160.
    menu->popup(menu_->mapToGlobal(QPoint(menu_->width() - menu->sizeHint().width(), menu_->height())));
}

// Does nothing when headerTapLocation has no target, as for a channel the user does not manage, or
// when no navigate hook is set.
void ChatAppBar::tapHeader()
{
    const ConversationEntity* conv = conversation_ ? &*conversation_ : nullptr;
    if (const auto location = headerTapLocation(conv); location && hooks_.navigate)
        hooks_.navigate(*location);
}

// Counts a tap on release, and only inside the header: Qt sends the release to the widget that was
// pressed, so dragging away before letting go cancels it. Releases on the header are consumed
// whichever button they come from.
bool ChatAppBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == header_ && event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton && header_->rect().contains(mouse->position().toPoint()))
            tapHeader();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void ChatAppBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const auto& c = AppColors::of(this);
    p.fillRect(rect(), c.card);
    // The border is the bottom pixel row, painted over the card fill, so the order of the two
    // fills matters.
    p.fillRect(QRect(0, height() - 1, width(), 1), c.border);
}

// A language change needs render as well as retranslate, since titles, counts and presence words
// are translated too. applyColors sets palettes on the children and not on the bar, so it does not
// trigger this handler again.
void ChatAppBar::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        retranslate();
        render();
    } else if (event->type() == QEvent::PaletteChange) {
        applyColors();
    }
}

void ChatAppBar::retranslate()
{
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t)
        return;
    searchField_->setPlaceholderText(t->messengerSearchInChat());
    applyColors();
}

void ChatAppBar::applyColors()
{
    const auto& c = AppColors::of(this);
    // Starts from the widget's current palette so that its other roles are kept.
    const auto paint = [](QWidget* w, const QColor& color) {
        QPalette pal = w->palette();
        pal.setColor(QPalette::WindowText, color);
        pal.setColor(QPalette::Text, color);
        w->setPalette(pal);
    };
    paint(mainLine_, c.textPrimary);
    paint(secondLine_, c.textSecondary);
    paint(statusLine_, c.textSecondary);
    paint(counter_, c.textSecondary);
    // presence_ is a QPointer, so it is null both before a line is set and after the line has been
    // destroyed elsewhere.
    if (presence_)
        paint(presence_, c.textSecondary);
    QPalette pal = searchField_->palette();
    pal.setColor(QPalette::Text, c.textPrimary);
    pal.setColor(QPalette::PlaceholderText, c.textSecondary);
    searchField_->setPalette(pal);
}

}  // namespace zorva
