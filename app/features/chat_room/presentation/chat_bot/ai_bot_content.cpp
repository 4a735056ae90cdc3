/*
 * Shows a bot answer as a column: its Markdown text, then a player per recording, then the action
 * cards, all taken from one content string by parseBotBody. The text view gets its document from
 * BotMarkdown and has it built again when the theme's brightness flips. Heights are worked out
 * from the inside out: the container asks the text view for its height at a width and adds the
 * players, cards and gaps, so its sums must match the spacings its constructor lays out. Link
 * clicks travel through onLink to openLink, and card taps through tapAction to the sink as a
 * SendMessage.
 */
#include "app/features/chat_room/presentation/chat_bot/ai_bot_content.h"

#include "app/core/theme/app_fonts.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/utils/clock.h"
#include "app/core/widgets/linkified_text.h"
#include "app/features/chat_room/presentation/chat_bot/bot_markdown.h"
#include "app/features/chat_room/presentation/chat_media/media_widgets.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextDocument>
#include <QVBoxLayout>

namespace zorva {

BotTextView::BotTextView(const QString& markdown, QWidget* parent) : QTextBrowser(parent), markdown_(markdown)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // QTextBrowser would otherwise follow the link itself and replace the shown document; with
    // this off it still emits anchorClicked.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    viewport()->setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    setStyleSheet(QStringLiteral("QTextBrowser { background: transparent; }"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
        // Looked up at the click, because onLink is filled in after construction.
        if (onLink)
            onLink(url.toString(QUrl::FullyEncoded));
    });
    rebuild();
}

// Serves both the first build and a change of theme. The colours are written into the document's
// formats, so new colours mean a new document from markdown_.
void BotTextView::rebuild()
{
    const AppColorsExtension& colors = AppColors::of(this);
    dark_ = (ThemeController::of(this).brightness() == Brightness::Dark);
    std::unique_ptr<QTextDocument> doc = BotMarkdown::build(markdown_, colors);
    QTextDocument* raw = doc.release();
    // The view deletes the document it made itself when it gets another, so whether the old one
    // is ours to delete is asked before.
    QTextDocument* old = document();
    QTextDocument* ours = old && old->parent() == this ? old : nullptr;
    raw->setParent(this);
    setDocument(raw);
    BotMarkdown::registerBadges(*raw);
    if (ours)
        ours->deleteLater();
    // The cached height belongs to the old document, and the parent layout has to ask again.
    cachedWidth_ = -1;
    updateGeometry();
}

// Lays the real document out at the asked width, reads the height and puts the former width back.
// A text 100.2 high gives 101 + 2 = 103. One width is remembered, until another is asked for or
// rebuild() drops it.
int BotTextView::heightForWidth(int width) const
{
    if (width == cachedWidth_)
        return cachedHeight_;
    QTextDocument* doc = document();
    const qreal before = doc->textWidth();
    doc->setTextWidth(width);
    cachedHeight_ = int(std::ceil(doc->size().height())) + 2;
    cachedWidth_ = width;
    // A document that was never given a width reports -1; then the probed width simply stays.
    if (before != width && before > 0)
        doc->setTextWidth(before);
    return cachedHeight_;
}

QSize BotTextView::sizeHint() const
{
    const int w = width() > 0 ? width() : 300;
    return {w, heightForWidth(w)};
}

QVariant BotTextView::loadResource(int, const QUrl&) { return {}; }

void BotTextView::changeEvent(QEvent* event)
{
    QTextBrowser::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        // Palette and style events also come without a change of brightness, and those need no new
        // document.
        if ((ThemeController::of(this).brightness() == Brightness::Dark) != dark_)
            rebuild();
    }
}

void BotTextView::resizeEvent(QResizeEvent* event)
{
    QTextBrowser::resizeEvent(event);
    // Sets the width that is really shown, whatever width heightForWidth probed last.
    document()->setTextWidth(viewport()->width());
}

ActionCardButton::ActionCardButton(QString label, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), label_(std::move(label)), onTap_(std::move(onTap))
{
    setCursor(Qt::PointingHandCursor);
    // AiBotContent::heightForWidth counts 46 for each card, so the two numbers must change
    // together.
    setFixedHeight(46);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setToolTip(label_);
}

void ActionCardButton::tap()
{
    if (onTap_)
        onTap_();
}

void ActionCardButton::mouseReleaseEvent(QMouseEvent* event)
{
    // Letting go of the button outside the card cancels the tap.
    if (event->button() == Qt::LeftButton && rect().contains(event->pos()))
        tap();
}

void ActionCardButton::paintEvent(QPaintEvent*)
{
    const botmarkup::ActionStyle style = botmarkup::pickActionStyle(label_);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(rect().topLeft(), rect().bottomRight());
    g.setColorAt(0, style.color);
    g.setColorAt(1, style.color.darker(125));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(QRectF(rect()), 12, 12);
    const QRectF circle(10, (height() - 28) / 2.0, 28, 28);
    p.setBrush(QColor(255, 255, 255, 64));
    p.drawEllipse(circle);
    paintIcon(p, circle, style.icon, 18, Qt::white);
    paintIcon(p, QRectF(width() - 30, 0, 24, height()), 0xE5CC, 22, QColor(255, 255, 255, 220));
    p.setPen(Qt::white);
    p.setFont(AppFonts::inter(14, 600));
    // The circle ends at 10 + 28 = 38, so the label starts at 48. On a card 240 wide it gets 240 -
    // 38 - 44 = 158 and ends at 206, just short of the right-hand icon at 210.
    const QRectF text(circle.right() + 10, 0, width() - circle.right() - 44, height());
    p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(p.font()).elidedText(label_, Qt::ElideRight, int(text.width())));
}

// body_ is parsed from setup_ after the move, so setup_ must stay declared before body_. When the
// answer has no text, text_ stays null and its users check for that.
AiBotContent::AiBotContent(Setup setup, QWidget* parent)
    : QWidget(parent), setup_(std::move(setup)), body_(botmarkup::parseBotBody(setup_.content))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (!body_.text.isEmpty()) {
        text_ = new BotTextView(body_.text, this);
        text_->onLink = [this](const QString& href) { openLink(href); };
        column->addWidget(text_);
    }
    for (const QString& url : body_.recordings) {
        auto* player = new RecordingPlayer(url, setup_.media, this);
        players_ << player;
        column->addSpacing(6);
        column->addWidget(player);
    }
    if (!body_.actions.isEmpty())
        column->addSpacing(12);
    for (int i = 0; i < body_.actions.size(); ++i) {
        if (i > 0)
            column->addSpacing(10);
        auto* card = new ActionCardButton(
            body_.actions[i], [this, i] { tapAction(i); }, this);
        cards_ << card;
        column->addWidget(card);
    }
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// Repeats the constructor's spacings by hand: 6 above each player, 12 above the first card, 10
// between cards. Three cards add 12 + 3 * 46 + 2 * 10 = 170.
int AiBotContent::heightForWidth(int width) const
{
    int h = text_ ? text_->heightForWidth(width) : 0;
    for (QWidget* p : players_)
        h += 6 + p->sizeHint().height();
    if (!cards_.isEmpty())
        h += 12 + int(cards_.size()) * 46 + (int(cards_.size()) - 1) * 10;
    return h;
}

QSize AiBotContent::sizeHint() const
{
    const int w = width() > 0 ? width() : 300;
    return {w, heightForWidth(w)};
}

QString AiBotContent::shownLinkText(const QUrl& target) const
{
    if (!text_)
        return {};
    // The texts of the links to this target, each link's runs joined; the one the question is
    // about (its text is not its target) wins, so two links to one target cannot cover each other.
    QStringList shown;
    bool inLink = false;
    for (const BotMarkdown::Run& run : BotMarkdown::runs(*text_->document())) {
        // Both sides go through linkTarget, so the comparison is between parsed addresses and not
        // between spellings. Formatting splits a link into runs: "see " and a bold "this" are
        // joined to "see this".
        const bool here = !run.href.isEmpty() && botmarkup::linkTarget(run.href) == target;
        if (here && inLink)
            shown.last() += run.text;
        else if (here)
            shown << run.text;
        inLink = here;
    }
    for (const QString& text : shown)
        if (linkOpenNeedsQuestion(text, target))
            return text;
    // No text calls for the question, so the first will do; it is empty when no link matches.
    return shown.value(0);
}

void AiBotContent::openLink(const QString& href)
{
    const std::optional<QUrl> url = botmarkup::linkTarget(href);
    // An href that linkTarget turns down does nothing, and so does a click when no opener was
    // given.
    if (!url || !setup_.openUrl)
        return;
    // Markdown lets a link show one address and open another: the question compares the two.
    startOpeningExternalLink(this, shownLinkText(*url), *url, [open = setup_.openUrl](const QUrl& target) {
        // The callback holds its own copy of openUrl, so it needs nothing from this widget when it
        // runs.
        open(target);
        return true;
    });
}

void AiBotContent::tapAction(int index)
{
    if (index < 0 || index >= body_.actions.size())
        return;
    botmarkup::ActionTapThrottle& throttle =
        setup_.throttle ? *setup_.throttle : botmarkup::ActionTapThrottle::shared();
    const Clock& clock = setup_.clock ? *setup_.clock : Clock::system();
    // A tap the throttle refuses is dropped, not queued for later.
    if (!throttle.accept(clock.now()))
        return;
    if (!setup_.sink)
        return;
    SendMessage message;
    message.conversationId = setup_.conversationId;
    message.content = body_.actions[index];
    message.topicId = setup_.topicId;
    setup_.sink(std::move(message));
}

}  // namespace zorva
