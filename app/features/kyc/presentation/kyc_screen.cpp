/*
 * Turns the state of the shared bloc into one of five stacked pages, and clicks back into bloc
 * events. Each state change goes through onState, which draws the page first and then handles what
 * a page cannot: a ready address goes to the launcher, and an error also raises a transient bar.
 * When a supported flow returns, launch asks for the status again, which closes the circle. The
 * page widgets live as long as the screen, while the contents of the error, done and status pages
 * are rebuilt at every render of their state. Drawing needs a language, so render does nothing
 * until the screen can find one.
 */
#include "app/features/kyc/presentation/kyc_screen.h"

#include "app/core/platform/kyc_launcher.h"
#include "app/core/router/navigator.h"
#include "app/core/theme/app_fonts.h"
#include "app/core/theme/glass_card.h"
#include "app/core/theme/glyph_icon.h"
#include "app/core/theme/hover_button.h"
#include "app/core/theme/hover_icon_button.h"
#include "app/core/theme/plain_scroll_area.h"
#include "app/core/theme/progress_spinner.h"
#include "app/core/theme/pull_to_refresh.h"
#include "app/core/theme/text_block.h"
#include "app/core/theme/transient_bar.h"
#include "app/core/utils/async.h"
#include "app/features/kyc/presentation/kyc_format.h"
#include "app/features/kyc/presentation/sumsub_data_card.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/localization_scope.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>

#include <chrono>

namespace zorva {

namespace k = kyc_format;

namespace {

constexpr char32_t kBackGlyph = 0xE5C4;
constexpr int kPagePadding = 20;
constexpr int kPageMaxWidth = 640;

// A button drawn as a glyph and a label: filled with its colour, outlined in it, or as a link.
class KycButton : public HoverButton {
public:
    // Filled is as wide as its row allows and 48 high; the other two keep the width of their hint
    // and are 40 high.
    enum class Kind { Filled, Outlined, Link };
    KycButton(char32_t glyph, const QString& label, QColor color, Kind kind, QWidget* parent = nullptr)
        : HoverButton(parent), glyph_(glyph), color_(color), kind_(kind)
    {
        // The label is kept as the button's own text, so sizeHint, paintEvent and
        // KycScreen::statusTexts read one and the same string.
        setText(label);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(kind == Kind::Filled ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override
    {
        const int h = kind_ == Kind::Filled ? 48 : 40;
        // Of the 60 extra pixels, 20 are the glyph, 8 the gap after it and 32 the side margins. A
        // label 100 wide gives a hint of 160, and painting then leaves 16 free on each side.
        return {QFontMetrics(labelFont()).horizontalAdvance(text()) + 60, h};
    }

protected:
    // Measuring and painting both take the font from here. With two different fonts the hint and
    // the centring would no longer match the drawn label.
    QFont labelFont() const
    {
        QFont font = this->font();
        font.setPixelSize(15);
        font.setWeight(QFont::DemiBold);
        return font;
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The ink for glyph and label is the button's colour, except on a filled button, whose
        // background already has that colour.
        QColor ink = color_;
        if (kind_ == Kind::Filled) {
            p.setPen(Qt::NoPen);
            p.setBrush(isHovered() ? color_.lighter(110) : color_);
            p.drawRoundedRect(rect(), 12, 12);
            ink = Qt::white;
        } else if (kind_ == Kind::Outlined) {
            p.setPen(QPen(color_, 1.2));
            p.setBrush(Qt::NoBrush);
            // Half of the 1.2 wide pen falls outside the path it follows, so the path is moved in
            // by 0.6 to keep the outline within the widget.
            p.drawRoundedRect(QRectF(rect()).adjusted(0.6, 0.6, -0.6, -0.6), 10, 10);
        }
        const QFontMetrics metrics(labelFont());
        const int width = 20 + 8 + metrics.horizontalAdvance(text());
        // Glyph and label are centred as one group. In a button 200 wide with a label of 100 the
        // group takes 128, so the glyph starts at 36 and the label at 64.
        const int x = (this->width() - width) / 2;
        p.setFont(AppFonts::icons(20));
        p.setPen(ink);
        // The glyph is a single code point without a terminator, hence the explicit length of 1.
        p.drawText(QRect(x, 0, 20, height()), Qt::AlignCenter, QString::fromUcs4(&glyph_, 1));
        p.setFont(labelFont());
        // The rectangle is 28 wider than the label needs; with left alignment the surplus lies to
        // the right and moves nothing.
        p.drawText(QRect(x + 28, 0, width, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }

private:
    char32_t glyph_;
    QColor color_;
    Kind kind_;
};

// The three steps in a row: a circle (checked when done) with its label, lines between them.
class StepsRow : public QWidget {
public:
    // The steps and the colour are fixed at construction. A new status gets a new row, as
    // statusBody builds the whole page afresh.
    explicit StepsRow(std::array<bool, 3> done, QColor color, QWidget* parent = nullptr)
        : QWidget(parent), done_(done), color_(color)
    {
        // The circles take y 2 to 30 and the labels 36 to 56, so 64 leaves a little room below.
        setMinimumHeight(64);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // The labels are looked up at each paint. Without a language they are empty and the
        // circles are still drawn.
        const AppLocalizations* t = AppLocalizations::of(this);
        const QString labels[] = {t ? t->documents() : QString(), t ? t->kycStepReview() : QString(),
                                  t ? t->kycStepDone() : QString()};
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const AppColorsExtension& colors = AppColors::of(this);
        const int d = 28;
        // Each step is centred in a third of the width: at 300 wide the centres lie at 50, 150 and
        // 250.
        const qreal slot = width() / 3.0;
        for (int i = 0; i < 3; ++i) {
            const QPointF centre(slot * i + slot / 2, d / 2.0 + 2);
            // The line before step i takes its look from step i - 1, so "110" gives two full lines
            // although the last circle is open. With centres at 50 and 150 it runs from 68 to 132,
            // which is the radius of 14 plus a gap of 4 at both ends.
            if (i > 0) {
                QColor line = done_[i - 1] ? color_ : colors.textSecondary;
                line.setAlphaF(done_[i - 1] ? 1.0 : 0.3);
                p.setPen(QPen(line, 2));
                p.drawLine(QPointF(slot * (i - 1) + slot / 2 + d / 2.0 + 4, centre.y()),
                           QPointF(centre.x() - d / 2.0 - 4, centre.y()));
            }
            const QRectF circle(centre.x() - d / 2.0, centre.y() - d / 2.0, d, d);
            if (done_[i]) {
                p.setPen(Qt::NoPen);
                p.setBrush(color_);
                p.drawEllipse(circle);
                p.setFont(AppFonts::icons(18));
                p.setPen(Qt::white);
                const char32_t check = k::kCheckGlyph;
                p.drawText(circle, Qt::AlignCenter, QString::fromUcs4(&check, 1));
            } else {
                QColor ring = colors.textSecondary;
                ring.setAlphaF(0.5);
                p.setPen(QPen(ring, 2));
                p.setBrush(Qt::NoBrush);
                // The ring's pen is 2 wide, so moving the ellipse in by 1 makes its outer edge as
                // large as a filled circle.
                p.drawEllipse(circle.adjusted(1, 1, -1, -1));
            }
            QFont font = this->font();
            font.setPixelSize(12);
            font.setWeight(done_[i] ? QFont::DemiBold : QFont::Normal);
            p.setFont(font);
            p.setPen(done_[i] ? colors.textPrimary : colors.textSecondary);
            p.drawText(QRectF(slot * i, d + 8, slot, 20), Qt::AlignHCenter | Qt::AlignTop, labels[i]);
        }
    }

private:
    std::array<bool, 3> done_;
    QColor color_;
};

// The status icon in a circle tinted with the status colour.
class StatusEmblem : public QWidget {
public:
    StatusEmblem(char32_t glyph, QColor color, QWidget* parent = nullptr)
        : QWidget(parent), glyph_(glyph), color_(color)
    {
        setFixedSize(84, 84);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = color_;
        // The disc is the status colour at 15 percent, which lets the glyph in the full colour
        // stand out on it.
        fill.setAlphaF(0.15);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawEllipse(rect());
        p.setFont(AppFonts::icons(42));
        p.setPen(color_);
        p.drawText(rect(), Qt::AlignCenter, QString::fromUcs4(&glyph_, 1));
    }

private:
    char32_t glyph_;
    QColor color_;
};

// Makes a label without a parent, so the caller has to put it into a layout that will own it. The
// colour may be a member of the theme's colours or a fixed QColor, such as that of a status.
TextBlock* block(const QString& text, qreal size, int weight, const ThemedColor& color,
                 Qt::Alignment alignment = Qt::AlignLeft)
{
    auto* label = new TextBlock(text, TextStyle{size, weight, 1.4, {}}, alignment);
    label->setColor(color);
    return label;
}

// Wraps a layout that no widget owns yet; setLayout hands its widgets over to the column. The
// stretches of 1 above and 2 below put the column above the middle: with 300 pixels to spare, 100
// go above it and 200 below. The returned page has no parent, so the caller's layout must take it.
QWidget* centredColumn(QLayout* content)
{
    auto* page = new QWidget;
    auto* outer = new QVBoxLayout(page);
    outer->addStretch(1);
    auto* column = new QWidget(page);
    column->setMaximumWidth(420);
    column->setLayout(content);
    outer->addWidget(column, 0, Qt::AlignHCenter);
    outer->addStretch(2);
    return page;
}

}  // namespace

// Builds the fixed frame and the five pages, then draws. The clock is kept by reference and must
// outlive the screen. The call to retranslate stands last because it uses the title and the page
// stack.
KycScreen::KycScreen(std::shared_ptr<KycBloc> bloc, std::shared_ptr<KycLauncherPlatform> launcher, Clock& clock,
                     QWidget* parent)
    : QWidget(parent), bloc_(std::move(bloc)), launcher_(std::move(launcher)), clock_(clock)
{
    setObjectName(QStringLiteral("KycScreen"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(12, 10, 16, 6);
    auto* back = new HoverIconButton(kBackGlyph, &AppColorsExtension::textPrimary, 40);
    back->setObjectName(QStringLiteral("backButton"));
    connect(back, &QAbstractButton::clicked, this, [this] {
        // Without a navigator, or with nothing beneath this screen to return to, the click does
        // nothing.
        if (Navigator* navigator = Navigator::of(this); navigator && navigator->canPop())
            navigator->pop();
    });
    bar->addWidget(back);
    title_ = block({}, 20, 700, &AppColorsExtension::textPrimary);
    title_->setObjectName(QStringLiteral("title"));
    bar->addWidget(title_, 1);
    outer->addLayout(bar);

    auto* content = new QWidget(this);
    // A stacked layout shows the first page added to it, so the empty page is what stands there
    // until a render picks another.
    pages_ = new QStackedLayout(content);
    outer->addWidget(content, 1);
    nothingPage_ = new QWidget;
    pages_->addWidget(nothingPage_);
    loadingPage_ = new QWidget;
    auto* loading = new QVBoxLayout(loadingPage_);
    loading->addWidget(new ProgressSpinner(32), 0, Qt::AlignCenter);
    pages_->addWidget(loadingPage_);
    errorPage_ = new QWidget;
    // The layout installs itself on the page and is found again through errorPage_->layout(). It
    // stays empty until render fills it, and the done page works the same way.
    new QVBoxLayout(errorPage_);
    pages_->addWidget(errorPage_);
    donePage_ = new QWidget;
    new QVBoxLayout(donePage_);
    pages_->addWidget(donePage_);
    statusPage_ = new QWidget;
    auto* statusLayout = new QVBoxLayout(statusPage_);
    statusLayout->setContentsMargins(0, 0, 0, 0);
    statusLayout->setSpacing(0);
    scroll_ = new PlainScrollArea(statusPage_);
    scroll_->setObjectName(QStringLiteral("kycScroll"));
    pull_ = new PullToRefresh(scroll_, this, statusPage_);
    statusLayout->addWidget(pull_);
    statusLayout->addWidget(scroll_, 1);
    // Pulling down sends the same event as the first opening and the retry button.
    connect(pull_, &PullToRefresh::refreshRequested, this, [this] { bloc_->add(KycStatusRequested{}); });
    pages_->addWidget(statusPage_);

    // The bloc is shared and may outlive the screen. Naming this as the receiver ends the
    // connection when the screen is destroyed.
    connect(bloc_.get(), &BlocBase::stateChanged, this, &KycScreen::onState);
    retranslate();
}

void KycScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Built before it had a window, the page finds its language only now.
    if (!textsShown_)
        retranslate();
    // The first show asks for the status. Hiding and showing the screen again keeps what it has,
    // without another request.
    if (opened_)
        return;
    opened_ = true;
    bloc_->add(KycStatusRequested{});
}

void KycScreen::changeEvent(QEvent* event)
{
    // Texts are copied into the labels when a page is built, so a new language means building the
    // current page again.
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

void KycScreen::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), AppColors::of(this).background); }

void KycScreen::retranslate()
{
    // Remembers whether a language was found. If not, showEvent tries again once the screen stands
    // in a window that has one.
    textsShown_ = AppLocalizations::of(this) != nullptr;
    if (const AppLocalizations* t = AppLocalizations::of(this))
        title_->setText(t->kycTitle());
    render();
}

// Answers from the page on top, not from the bloc's state. States without a page of their own,
// such as KycSdkReady, therefore read as Nothing.
KycScreen::Body KycScreen::body() const
{
    QWidget* page = pages_->currentWidget();
    if (page == loadingPage_)
        return Body::Loading;
    if (page == errorPage_)
        return Body::Error;
    if (page == donePage_)
        return Body::Done;
    return page == statusPage_ ? Body::Status : Body::Nothing;
}

// Collects the text blocks first and the buttons after them, these in brackets, as in "[Retry
// Verification]". It reads the content of the scroll area whichever page is on top, and gives an
// empty list before the first status was drawn.
QStringList KycScreen::statusTexts() const
{
    QStringList out;
    if (QWidget* content = scroll_->widget())
        for (const TextBlock* text : content->findChildren<TextBlock*>())
            out << text->text();
    if (QWidget* content = scroll_->widget())
        for (const QAbstractButton* button : content->findChildren<QAbstractButton*>())
            out << QStringLiteral("[") + button->text() + QStringLiteral("]");
    return out;
}

// Launching and the error bar belong here and not in render, because render also runs on a
// language change and would then open the flow or show the bar a second time.
void KycScreen::onState()
{
    render();
    const KycState& state = bloc_->state();
    // The address is passed by value, so the coroutine has its own copy even if the bloc moves on
    // to another state while the flow is open.
    if (const auto* ready = std::get_if<KycSdkReady>(&state))
        startDetached(launch(ready->url), QStringLiteral("[KycScreen]"));
    else if (const auto* error = std::get_if<KycError>(&state))
        TransientBar::show(this, localizedErrorMessage(this, error->message), &AppColorsExtension::error, &clock_);
}

QCoro::Task<> KycScreen::launch(QString url)
{
    // The user may leave while the flow is open. The guarded pointer turns null when the screen is
    // destroyed and tells the code after the await whether it may still touch members.
    QPointer<KycScreen> self(this);
    // This value stands when there is no launcher: not completed and unsupported, which leads to
    // the message below.
    KycLaunchResult result{false, true};
    // The local copy keeps the launcher alive until its call returns, even if the screen that held
    // it is gone by then.
    if (std::shared_ptr<KycLauncherPlatform> launcher = launcher_)
        result = co_await launcher->launch(url);
    if (!self)
        co_return;
    // This branch adds no event, so the bloc is left in the state it has and the bar is the whole
    // answer.
    if (result.unsupported) {
        // The server gave no address to open.
        const AppLocalizations* t = AppLocalizations::of(this);
        const QString noAddress = t ? t->verificationNoAddress() : QString();
        TransientBar::show(this, noAddress, &AppColorsExtension::error,
                           TransientBar::Options{std::chrono::seconds(4), std::nullopt, &clock_});
        co_return;
    }
    // Completion is reported before the status is asked for, so the bloc receives the two events
    // in that order.
    if (result.completed)
        bloc_->add(KycSdkCompleted{});
    // Asked after an unfinished flow too, since closing it says nothing about what the server
    // knows by now.
    bloc_->add(KycStatusRequested{});
}

void KycScreen::render()
{
    const AppLocalizations* t = AppLocalizations::of(this);
    // Without a language the page on top stays as it is; retranslate calls again later.
    if (!t)
        return;
    const KycState& state = bloc_->state();
    if (std::holds_alternative<KycLoading>(state)) {
        pages_->setCurrentWidget(loadingPage_);
    } else if (const auto* error = std::get_if<KycError>(&state)) {
        QLayout* layout = errorPage_->layout();
        // takeAt hands over the item but leaves its widget a child of the page, so both are
        // deleted. Otherwise each further error would leave its old column behind the new one.
        while (QLayoutItem* item = layout->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        auto* column = new QVBoxLayout;
        column->setSpacing(14);
        column->addWidget(new GlyphIcon(k::kErrorGlyph, 48, &AppColorsExtension::error), 0, Qt::AlignHCenter);
        // The pointer is renewed at each build, as the label before it was deleted together with
        // its column.
        errorText_ = block(localizedErrorMessage(this, error->message), 15, 500, &AppColorsExtension::textPrimary,
                           Qt::AlignHCenter);
        errorText_->setObjectName(QStringLiteral("errorMessage"));
        column->addWidget(errorText_);
        // KycButton stores a plain colour, so it shows the primary colour in force when the page
        // was built.
        auto* retry =
            new KycButton(k::kRefreshGlyph, t->retry(), AppColors::of(this).primary, KycButton::Kind::Outlined);
        retry->setObjectName(QStringLiteral("retryButton"));
        connect(retry, &QAbstractButton::clicked, this, [this] { bloc_->add(KycStatusRequested{}); });
        column->addWidget(retry, 0, Qt::AlignHCenter);
        layout->addWidget(centredColumn(column));
        pages_->setCurrentWidget(errorPage_);
    } else if (std::holds_alternative<KycSdkDone>(state)) {
        QLayout* layout = donePage_->layout();
        while (QLayoutItem* item = layout->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        auto* column = new QVBoxLayout;
        column->setSpacing(12);
        // A QColor made from a bare RGB number is opaque. This is the same #f59e0b that a pending
        // status gets.
        column->addWidget(new GlyphIcon(k::kHourglassGlyph, 56, QColor(0xF59E0B)), 0, Qt::AlignHCenter);
        column->addWidget(block(t->documentsSubmitted(), 18, 700, &AppColorsExtension::textPrimary, Qt::AlignHCenter));
        column->addWidget(
            block(t->documentsSubmittedDesc(), 14, 400, &AppColorsExtension::textSecondary, Qt::AlignHCenter));
        layout->addWidget(centredColumn(column));
        pages_->setCurrentWidget(donePage_);
    } else if (const auto* dataLoading = std::get_if<KycApplicantDataLoading>(&state)) {
        // While the applicant data is on its way only the status and its date are known. Passing
        // no loaded state leaves out the rejection reason and the data card, and the flag adds the
        // spinner row. The scroll area deletes its former content when it is given a new one.
        scroll_->setWidget(statusBody(dataLoading->status, dataLoading->verifiedAt, nullptr, true));
        pages_->setCurrentWidget(statusPage_);
    } else if (const auto* loaded = std::get_if<KycStatusLoaded>(&state)) {
        scroll_->setWidget(statusBody(loaded->status, loaded->verifiedAt, loaded, false));
        pages_->setCurrentWidget(statusPage_);
    } else {
        // Reached by the states without a page, among them KycSdkReady while the launcher runs the
        // flow.
        pages_->setCurrentWidget(nothingPage_);
    }
}

// Builds the whole status page as a widget without a parent, which the scroll area then owns. The
// loaded pointer may be null and is read during the call alone; the button handlers capture
// nothing but the screen.
QWidget* KycScreen::statusBody(const QString& status, const std::optional<QString>& verifiedAt,
                               const KycStatusLoaded* loaded, bool dataLoading)
{
    // The dereference relies on render, which returns before this call when there is no language.
    const AppLocalizations& t = *AppLocalizations::of(this);
    const bool inProgress = loaded && loaded->inProgress;
    const k::StatusConfig config = k::statusConfig(t, status, inProgress);
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    auto* centring = new QHBoxLayout(content);
    centring->setContentsMargins(kPagePadding, 8, kPagePadding, kPagePadding);
    auto* column = new QWidget(content);
    column->setMaximumWidth(kPageMaxWidth);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    centring->addStretch();
    // The column has all the stretch, so it takes the full width up to 640, and what is left goes
    // to the two sides. In a view 900 wide the padding leaves 860, which puts 110 on either side
    // of the column.
    centring->addWidget(column, 100);
    centring->addStretch();

    // Header: emblem, pill, description, verification date.
    auto* header = new QVBoxLayout;
    header->setSpacing(10);
    header->addWidget(new StatusEmblem(config.glyph, config.color), 0, Qt::AlignHCenter);
    auto* pill = block(QStringLiteral("● ") + config.label, 14, 600, config.color, Qt::AlignHCenter);
    pill->setObjectName(QStringLiteral("statusLabel"));
    header->addWidget(pill);
    auto* description = block(config.description, 14, 400, &AppColorsExtension::textSecondary, Qt::AlignHCenter);
    description->setObjectName(QStringLiteral("statusDescription"));
    header->addWidget(description);
    // A status without a verification date gets no line at all, not an empty one.
    if (verifiedAt) {
        auto* date = block(t.verifiedAt(k::formatDate(*verifiedAt)), 13, 500, config.color, Qt::AlignHCenter);
        date->setObjectName(QStringLiteral("verifiedAt"));
        header->addWidget(date);
    }
    auto* headerBox = new QWidget;
    headerBox->setLayout(header);
    layout->addWidget(new GlassCard(headerBox));

    // The ticks depend on the status alone, while the colour also depends on inProgress: an
    // unverified user in progress has no tick but the amber of a pending one.
    layout->addWidget(new GlassCard(new StepsRow(k::stepsDone(status), config.color)));

    if (loaded && loaded->rejectionReason) {
        auto* box = new QWidget;
        auto* row = new QHBoxLayout(box);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(new GlyphIcon(k::kWarningGlyph, 22, QColor(0xEF4444)), 0, Qt::AlignTop);
        auto* reason = block(*loaded->rejectionReason, 14, 400, &AppColorsExtension::textPrimary);
        reason->setObjectName(QStringLiteral("rejectionReason"));
        row->addWidget(reason, 1);
        layout->addWidget(new GlassCard(box));
    }

    // No action means no button, as for a verified user. Start, continue and retry differ in glyph
    // and label and send the same event.
    if (const std::optional<k::Action> act = k::action(t, status, inProgress)) {
        auto* button = new KycButton(act->glyph, act->label, config.color, KycButton::Kind::Filled);
        button->setObjectName(QStringLiteral("actionButton"));
        connect(button, &QAbstractButton::clicked, this, [this] { bloc_->add(KycStartRequested{}); });
        layout->addWidget(button);
    }

    if (dataLoading) {
        auto* row = new QHBoxLayout;
        row->addStretch();
        row->addWidget(new ProgressSpinner(18));
        auto* text = block(t.sumsubDataLoading(), 13, 400, &AppColorsExtension::textSecondary);
        text->setObjectName(QStringLiteral("dataLoading"));
        row->addWidget(text);
        row->addStretch();
        layout->addLayout(row);
    }

    // The card needs all three: a loaded state, the exact status VERIFIED and data that has
    // arrived. Data that comes with another status is not shown.
    if (loaded && status == QLatin1String("VERIFIED") && loaded->applicantData) {
        layout->addWidget(new SumsubDataCard(t, *loaded->applicantData));
        auto* refresh =
            new KycButton(k::kRefreshGlyph, t.refreshData(), AppColors::of(this).primary, KycButton::Kind::Link);
        refresh->setObjectName(QStringLiteral("refreshDataButton"));
        // Asks for the applicant data alone, not for the status.
        connect(refresh, &QAbstractButton::clicked, this, [this] { bloc_->add(KycApplicantDataRequested{}); });
        layout->addWidget(refresh, 0, Qt::AlignHCenter);
    }

    auto* info = new QWidget;
    auto* infoRows = new QVBoxLayout(info);
    infoRows->setContentsMargins(0, 0, 0, 0);
    infoRows->setSpacing(12);
    // These three notes close the page in every status.
    const std::pair<char32_t, QString> rows[] = {{k::kShieldGlyph, t.securityAes()},
                                                 {k::kClockGlyph, t.verificationTime()},
                                                 {k::kBellGlyph, t.pushNotification()}};
    for (const auto& [glyph, text] : rows) {
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        row->addWidget(new GlyphIcon(glyph, 20, &AppColorsExtension::primary));
        row->addWidget(block(text, 13, 400, &AppColorsExtension::textSecondary), 1);
        infoRows->addLayout(row);
    }
    layout->addWidget(new GlassCard(info));
    // Takes up the spare height in a tall window, so the cards stay at the top instead of
    // spreading out.
    layout->addStretch();
    return content;
}

}  // namespace zorva
