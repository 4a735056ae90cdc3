/*
 * Shows the agent conversation as a chat, with an input bar below and a banner above while
 * notification access is denied. The constructor builds the fixed widgets once; after that render
 * rebuilds the conversation rows from the bloc's state on every change. Input flows from submit to
 * the bloc and returns through stateChanged. The permission answer takes a separate path: it is
 * remembered in granted_ and drawn by the same render. Colours and texts are applied apart from
 * the state, so a theme or language change can repeat them.
 */
#include "app/features/assistant/presentation/agent_shell/agent_shell_home_screen.h"

#include "app/core/router/navigator.h"
#include "app/core/router/route_paths.h"
#include "app/core/theme/app_colors.h"
#include "app/core/theme/app_fonts.h"
#include "app/core/theme/glyph_icon.h"
#include "app/core/theme/glyph_tool_button.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/utils/async.h"
#include "app/features/assistant/data/agent_client.h"
#include "app/l10n/app_localizations.h"

#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace zorva {

namespace {
// Sizes of the screen, in logical pixels.
constexpr int kBubbleMaxWidth = 320;
constexpr int kHeaderHeight = 56;
constexpr int kPadding = 16;

// The developer screen's name and its input's hint stay fixed; what it says to the user comes from
// the table.
const char* const kTitle = "Zorva ID Agent (Phase 0 spike)";
const char* const kHint = "Echo this...";

// The alpha comes first, as in "#00000000" for the transparent colour, a form that style sheets
// read, so translucent colours keep their opacity.
QString css(const QColor& c) { return c.name(QColor::HexArgb); }
}  // namespace

// The agent and the clock are dereferenced here, so both must be set. The bloc keeps references to
// them; services_ is declared before bloc_, so the shared agent is built first and released only
// after the bloc is gone.
AgentShellHomeScreen::AgentShellHomeScreen(AgentShellServices services, QWidget* parent)
    : QWidget(parent), services_(std::move(services)),
      bloc_(std::make_unique<AgentShellBloc>(*services_.agent, *services_.clock))
{
    setObjectName(QStringLiteral("AgentShellHomeScreen"));
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    header_ = new QWidget(this);
    header_->setFixedHeight(kHeaderHeight);
    // A plain child widget paints its palette's window colour only with this on; recolor sets that
    // colour.
    header_->setAutoFillBackground(true);
    auto* bar = new QHBoxLayout(header_);
    bar->setContentsMargins(kPadding, 0, 8, 0);
    title_ = new QLabel(QString::fromUtf8(kTitle), header_);
    title_->setTextFormat(Qt::PlainText);
    title_->setFont(AppFonts::inter(18, 700));
    voice_ = new GlyphToolButton(MaterialIcons::mic, &AppColorsExtension::textPrimary, 22, header_);
    voice_->setObjectName(QStringLiteral("agentShellVoice"));
    voice_->setCursor(Qt::PointingHandCursor);
    bar->addWidget(title_, 1);
    bar->addWidget(voice_);
    page->addWidget(header_);

    banner_ = new QWidget(this);
    banner_->setObjectName(QStringLiteral("agentShellBanner"));
    banner_->setAutoFillBackground(true);
    auto* bannerRow = new QHBoxLayout(banner_);
    bannerRow->setContentsMargins(kPadding, 10, kPadding, 10);
    bannerRow->setSpacing(12);
    auto* bell = new GlyphIcon(MaterialIcons::notifications, 22, &AppColorsExtension::warning, banner_);
    bannerText_ = new QLabel(banner_);
    bannerText_->setTextFormat(Qt::PlainText);
    bannerText_->setWordWrap(true);
    bannerText_->setFont(AppFonts::inter(14));
    openSettings_ = new QPushButton(banner_);
    openSettings_->setCursor(Qt::PointingHandCursor);
    openSettings_->setFont(AppFonts::inter(14, 600));
    bannerRow->addWidget(bell);
    bannerRow->addWidget(bannerText_, 1);
    bannerRow->addWidget(openSettings_);
    // Hidden until a check has answered no, so the banner does not flash while the first answer is
    // awaited.
    banner_->hide();
    page->addWidget(banner_);

    auto* conversation = new QWidget(this);
    pages_ = new QStackedLayout(conversation);
    empty_ = new QLabel(conversation);
    empty_->setTextFormat(Qt::PlainText);
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setWordWrap(true);
    empty_->setFont(AppFonts::inter(15));
    scroll_ = new QScrollArea(conversation);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    column_ = new QWidget(scroll_);
    rows_ = new QVBoxLayout(column_);
    rows_->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    rows_->setSpacing(8);
    // This stretch stays the last item of the layout. It pushes the rows to the top, and render
    // relies on it when it clears and inserts rows.
    rows_->addStretch(1);
    scroll_->setWidget(column_);
    // The order matters: render selects the pages by index, 0 for the empty text and 1 for the
    // conversation.
    pages_->addWidget(empty_);
    pages_->addWidget(scroll_);
    page->addWidget(conversation, 1);

    inputBar_ = new QWidget(this);
    inputBar_->setAutoFillBackground(true);
    auto* inputColumn = new QVBoxLayout(inputBar_);
    inputColumn->setContentsMargins(kPadding, 10, kPadding, 12);
    inputColumn->setSpacing(6);
    auto* inputRow = new QHBoxLayout;
    inputRow->setSpacing(10);
    input_ = new QLineEdit(inputBar_);
    input_->setObjectName(QStringLiteral("agentShellInput"));
    input_->setPlaceholderText(QString::fromUtf8(kHint));
    input_->setFont(AppFonts::inter(15));
    input_->setMinimumHeight(44);
    send_ = new QPushButton(inputBar_);
    send_->setObjectName(QStringLiteral("agentShellSend"));
    send_->setCursor(Qt::PointingHandCursor);
    send_->setFixedSize(44, 44);
    inputRow->addWidget(input_, 1);
    inputRow->addWidget(send_);
    inputColumn->addLayout(inputRow);
    error_ = new QLabel(inputBar_);
    error_->setObjectName(QStringLiteral("agentShellError"));
    // Agent and server text can land in this label, so it is shown literally and not read as
    // markup.
    error_->setTextFormat(Qt::PlainText);
    error_->setWordWrap(true);
    error_->setFont(AppFonts::inter(13));
    error_->hide();
    inputColumn->addWidget(error_);
    page->addWidget(inputBar_);

    connect(input_, &QLineEdit::returnPressed, this, &AgentShellHomeScreen::submit);
    connect(send_, &QPushButton::clicked, this, &AgentShellHomeScreen::submit);
    connect(voice_, &QToolButton::clicked, this, [this] {
        // The navigator is looked up at the click, not at construction, when the screen may not be
        // in a window yet.
        if (Navigator* navigator = Navigator::of(this))
            navigator->go(QString::fromLatin1(routes::kAssistant));
    });
    connect(openSettings_, &QPushButton::clicked, this, [this] {
        if (!services_.openNotificationAccessSettings)
            return;
        // The function is copied and passed as a parameter, which the coroutine keeps in its own
        // frame. A capture would live in the temporary lambda and be gone after the first
        // suspension; a use of services_ would tie the call to the screen's lifetime.
        auto open = services_.openNotificationAccessSettings;
        // The outcome shows when the user comes back and the foreground check runs.
        startDetached(
            [](std::function<QCoro::Task<>()> open) -> QCoro::Task<> {
                // A failure to open the settings is dropped here and leaves the banner as it is.
                try {
                    co_await open();
                } catch (const std::exception&) {
                }
            }(std::move(open)),
            QStringLiteral("[AgentShell]"));
    });
    connect(bloc_.get(), &BlocBase::stateChanged, this, &AgentShellHomeScreen::render);
    // With this as the context object, the connection ends when the screen is destroyed, although
    // the application lives on.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                checkPermission();
        });

    // The check comes last because its answer leads to render, which needs all the widgets in
    // place.
    recolor();
    retranslate();
    render();
    checkPermission();
}

// Runs before the members and the child widgets are destroyed, so the bloc is closed while the
// labels render writes to still exist.
AgentShellHomeScreen::~AgentShellHomeScreen() { bloc_->close(); }

void AgentShellHomeScreen::checkPermission()
{
    // Without a check function granted_ stays unset, and the banner stays hidden.
    if (services_.isNotificationAccessGranted)
        startDetached(askPermission(), QStringLiteral("[AgentShell]"));
}

QCoro::Task<> AgentShellHomeScreen::askPermission()
{
    // The screen may be deleted while the device is answering. The guarded pointer shows that
    // after the await, and the local copy of the function keeps the callable alive until then.
    QPointer<AgentShellHomeScreen> self(this);
    auto ask = services_.isNotificationAccessGranted;
    try {
        const bool granted = co_await ask();
        // No member may be touched before this test.
        if (!self)
            co_return;
        granted_ = granted;
        render();
    } catch (const std::exception&) {
        // No listener on this device: the remembered answer stays as it was.
    }
}

void AgentShellHomeScreen::submit()
{
    // "  ping  " is sent as "ping". A blank text sends nothing and stays in the field.
    const QString text = input_->text().trimmed();
    if (text.isEmpty())
        return;
    bloc_->add(AgentShellSubmit{text});
    input_->clear();
}

// The labels are found in the order they were created. render creates the rows from top to bottom
// and deletes the old ones at once, so this order matches the screen.
QStringList AgentShellHomeScreen::rowTexts() const
{
    QStringList texts;
    for (QLabel* label : column_->findChildren<QLabel*>(QStringLiteral("agentShellBubble")))
        texts << label->text();
    return texts;
}

void AgentShellHomeScreen::render()
{
    const AgentShellState& s = bloc_->state();
    const AppColorsExtension& c = AppColors::of(this);
    // An unset answer does not equal false, so only an explicit no shows the banner.
    banner_->setVisible(granted_ == false);
    // This is what keeps a second goal from starting during a run: a disabled field takes no
    // Return key and a disabled button no click.
    input_->setEnabled(!s.busy);
    send_->setEnabled(!s.busy);
    error_->setVisible(s.error.has_value());
    error_->setText(s.error.value_or(QString()));

    // Stops at one item, the trailing stretch. takeAt hands the item over to the caller, so both
    // it and its widget are deleted here; deleting the widget later would let rowTexts still find
    // old bubbles.
    while (rows_->count() > 1) {
        QLayoutItem* item = rows_->takeAt(0);
        if (QWidget* w = item->widget())
            delete w;
        delete item;
    }
    auto addRow = [&](const QString& text, bool mine, bool thinking) {
        auto* row = new QWidget(column_);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        auto* bubble = new QLabel(text, row);
        bubble->setObjectName(QStringLiteral("agentShellBubble"));
        bubble->setTextFormat(Qt::PlainText);
        bubble->setWordWrap(true);
        bubble->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // Together with the minimum below this fixes the shape: a text 100 pixels wide gets a
        // minimum of 126, and from 294 pixels on the minimum meets the maximum of 320 and the text
        // wraps.
        bubble->setMaximumWidth(kBubbleMaxWidth);
        bubble->setFont(AppFonts::inter(15));
        // A wrapping label asks for little width; a short line keeps its own, a long one wraps at the
        // bubble's limit.
        bubble->setMinimumWidth(std::min(kBubbleMaxWidth, bubble->fontMetrics().horizontalAdvance(text) + 26));
        // The thinking row has no fill and muted ink, whichever side it is on.
        const QColor fill = thinking ? QColor(Qt::transparent) : mine ? c.primary : c.card;
        const QColor ink = thinking ? c.textSecondary : mine ? QColor(Qt::white) : c.textPrimary;
        bubble->setStyleSheet(
            QStringLiteral("QLabel { background: %1; color: %2; border-radius: 14px; padding: 8px 12px; }")
                .arg(css(fill), css(ink)));
        // A stretch before the bubble moves the user's rows to the right; one after it keeps the
        // agent's on the left.
        if (mine)
            line->addStretch(1);
        line->addWidget(bubble);
        if (!mine)
            line->addStretch(1);
        // The last index belongs to the stretch, so the new row goes just before it.
        rows_->insertWidget(rows_->count() - 1, row);
    };
    for (const AgentShellMessage& m : s.messages)
        addRow(m.text, m.role == QLatin1String("user"), false);
    // The table can be absent before the screen joins a window; the thinking row is then blank.
    const AppLocalizations* t = AppLocalizations::of(this);
    if (s.busy)
        addRow(t ? t->agentShellThinking() : QString(), false, true);
    pages_->setCurrentIndex(s.messages.isEmpty() && !s.busy ? 0 : 1);
    // The scroll bar's range still describes the old rows here. Waiting for the next turn of the
    // event loop lets the layout grow first, so the maximum reaches the newest row.
    QPointer<QScrollArea> scroll(scroll_);
    QTimer::singleShot(0, scroll_, [scroll] {
        if (scroll)
            scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    });
}

// Sets colours on child widgets only, so the palette events this causes go to them and do not call
// changeEvent of this screen again.
void AgentShellHomeScreen::recolor()
{
    const AppColorsExtension& c = AppColors::of(this);
    auto paint = [](QWidget* w, QPalette::ColorRole role, const QColor& color) {
        QPalette p = w->palette();
        p.setColor(role, color);
        w->setPalette(p);
    };
    paint(header_, QPalette::Window, c.surface);
    paint(inputBar_, QPalette::Window, c.surface);
    paint(title_, QPalette::WindowText, c.textPrimary);
    paint(empty_, QPalette::WindowText, c.textSecondary);
    paint(banner_, QPalette::Window, withOpacity(c.warning, 0.14));
    paint(bannerText_, QPalette::WindowText, c.textPrimary);
    paint(error_, QPalette::WindowText, c.error);
    // Makes the area, its viewport and the column transparent, so the background drawn by
    // paintEvent shows behind the bubbles.
    scroll_->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    openSettings_->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; background: transparent; border: 1px solid %1; "
                       "border-radius: 8px; padding: 6px 12px; }")
            .arg(css(c.primary)));
    input_->setStyleSheet(
        QStringLiteral("QLineEdit { background: %1; color: %2; border: 1px solid %3; border-radius: 12px; "
                       "padding: 0 12px; } QLineEdit:disabled { color: %4; }")
            .arg(css(c.card), css(c.textPrimary), css(c.border), css(c.textSecondary)));
    send_->setIcon(materialIcon(MaterialIcons::send, Qt::white, 22));
    send_->setIconSize(QSize(22, 22));
    send_->setStyleSheet(QStringLiteral("QPushButton { background: %1; border: none; border-radius: 22px; } "
                                        "QPushButton:disabled { background: %2; }")
                             .arg(css(c.primary), css(withOpacity(c.primary, 0.4))));
}

// Without a table the texts stay as they are; a later parent or language change tries again. The
// title and the input's hint are not touched here.
void AgentShellHomeScreen::retranslate()
{
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t)
        return;
    voice_->setToolTip(t->voiceAssistantSection());
    bannerText_->setText(t->agentShellBanner());
    openSettings_->setText(t->voiceOpenSettings());
    empty_->setText(t->agentShellEmpty());
}

void AgentShellHomeScreen::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), AppColors::of(this).background);
}

void AgentShellHomeScreen::changeEvent(QEvent* event)
{
    // The texts come from the window's table, which a screen made before it joins a window has not
    // reached yet.
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::ParentChange)
        retranslate();
    // Colours are written into style sheets and bubbles as fixed values, so they do not follow the
    // palette by themselves. render is needed as well, since it colours the bubbles and holds the
    // translated thinking text.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::LanguageChange) {
        recolor();
        render();
    }
    QWidget::changeEvent(event);
}

}  // namespace zorva
