/*
 * Shows a spinner page or a card with one switch row per entry of kBillingFeatureOrder, and keeps
 * the card in step with the bloc. A change of a switch goes out as a ToggleFeature event, after
 * which render() writes the bloc's state back into the switches, so that state has the last word
 * on what they show. Each stateChanged runs render() again, and an error state also raises a
 * transient bar. Texts are kept apart from the layout: retranslate() fills them at construction
 * and again on each language change.
 */
#include "app/features/billing/presentation/ai_toggles_screen.h"

#include "app/core/router/navigator.h"
#include "app/core/router/route_paths.h"
#include "app/core/theme/app_colors.h"
#include "app/core/theme/progress_spinner.h"
#include "app/core/theme/text_block.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/theme/toggle_switch.h"
#include "app/core/theme/transient_bar.h"
#include "app/features/billing/domain/billing_display.h"
#include "app/features/billing/presentation/billing_metrics.h"
#include "app/features/billing/presentation/billing_widgets.h"
#include "app/features/billing/presentation/toggles_bloc.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/localization_scope.h"

#include <QEvent>
#include <QFont>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace zorva {

namespace m = billing_metrics;

AiTogglesScreen::AiTogglesScreen(std::shared_ptr<TogglesBloc> bloc, QWidget* parent)
    : QWidget(parent), bloc_(std::move(bloc))
{
    setObjectName(QStringLiteral("AiTogglesScreen"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    bar_ = new BillingAppBar(this);
    outer->addWidget(bar_);
    auto* content = new QWidget(this);
    pages_ = new QStackedLayout(content);
    outer->addWidget(content, 1);

    // The spinner page is added first and so has index 0, the card page index 1. isLoading() and
    // render() use these numbers, so the order of the two addWidget() calls on pages_ matters.
    auto* loading = new QWidget;
    auto* loadingColumn = new QVBoxLayout(loading);
    spinner_ = new ProgressSpinner(32);
    loadingColumn->addWidget(spinner_, 0, Qt::AlignCenter);
    pages_->addWidget(loading);

    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto* list = new QWidget;
    auto* centring = new QHBoxLayout(list);
    centring->setContentsMargins(m::kPagePadding, 8, m::kPagePadding, m::kPagePadding);
    auto* card = new BillingCard;
    card->setMaximumWidth(m::kContentMaxWidth);
    card->column()->setContentsMargins(0, 4, 0, 4);
    for (const char* name : kBillingFeatureOrder) {
        const QString key = QString::fromLatin1(name);
        // The column is empty only on the first pass, so a divider stands between rows and not
        // above the first.
        if (card->column()->count() > 0)
            card->column()->addWidget(new ThinDivider);
        auto* row = new QWidget;
        row->setMinimumHeight(m::kSwitchRowHeight);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(m::kTxSidePadding, 10, m::kTxSidePadding, 10);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* title = new TextBlock({}, TextStyle{15, 600, 1.3, {}});
        title->setColor(&AppColorsExtension::textPrimary);
        titles_.insert(key, title);
        texts->addWidget(title);
        if (key == QLatin1String("web_search")) {
            webSearchSubtitle_ = new TextBlock({}, TextStyle{13, 400, 1.3, {}});
            webSearchSubtitle_->setColor(&AppColorsExtension::textSecondary);
            texts->addWidget(webSearchSubtitle_);
        } else if (key == QLatin1String("ai_twin")) {
            configureAiTwin_ = new UnderlinedLink(13);
            configureAiTwin_->setObjectName(QStringLiteral("configureAiTwin"));
            connect(configureAiTwin_, &QAbstractButton::clicked, this, [this] {
                // The navigator is looked up at the click, not at construction, when the screen
                // may not have a parent yet. Without one the click does nothing.
                if (Navigator* navigator = Navigator::of(this))
                    navigator->push(QString::fromLatin1(routes::kAiTwinFullWindow));
            });
            texts->addWidget(configureAiTwin_, 0, Qt::AlignLeft);
        }
        line->addLayout(texts, 1);
        auto* toggle = new ToggleSwitch;
        toggle->setObjectName(key);
        toggle->setCheckable(true);
        // Set before the connection below, so that this first change does not reach the bloc as a
        // ToggleFeature event.
        toggle->setChecked(true);
        // The switch shows the holder's state, not its own: a change the holder ignores (nothing
        // loaded) or cannot apply (no entry for the key) leaves it as it was.
        connect(toggle, &QAbstractButton::toggled, this, [this, key](bool enabled) {
            bloc_->add(ToggleFeature{key, enabled});
            render();
        });
        switches_.insert(key, toggle);
        line->addWidget(toggle, 0, Qt::AlignVCenter);
        card->column()->addWidget(row);
    }
    auto* column = new QVBoxLayout;
    column->addWidget(card);
    column->addStretch();
    centring->addStretch();
    // Stretch 100 against 0 lets the column take the width until the card reaches
    // kContentMaxWidth. What is left goes to the two side stretches, which centres the card.
    centring->addLayout(column, 100);
    centring->addStretch();
    scroll->setWidget(list);
    pages_->addWidget(scroll);

    connect(bloc_.get(), &BlocBase::stateChanged, this, [this] {
        render();
        // The bar shows over the window, one at a time: a new one replaces the one showing.
        if (const auto* error = std::get_if<TogglesError>(&bloc_->state()))
            TransientBar::show(this, localizedErrorMessage(this, error->message), &AppColorsExtension::error);
    });
    // The labels were made empty and get their texts here. The load is asked for last, when the
    // connection, the switches and the first view are in place, so no state it leads to is missed.
    retranslate();
    render();
    bloc_->add(LoadToggles{});
}

// The bloc is shared and may have other holders, so it is closed explicitly and not left to the
// last pointer. The widgets are still alive at this point if close() emits a state.
AiTogglesScreen::~AiTogglesScreen() { bloc_->close(); }

bool AiTogglesScreen::isLoading() const { return pages_->currentIndex() == 0; }

void AiTogglesScreen::render()
{
    const TogglesState& state = bloc_->state();
    // The initial state counts as loading, so the spinner already shows before LoadToggles is
    // handled.
    if (std::holds_alternative<TogglesInitial>(state) || std::holds_alternative<TogglesLoading>(state)) {
        pages_->setCurrentIndex(0);
        return;
    }
    // Every other state shows the six switches: from the list when there is one (the last entry of a
    // key counts), all on otherwise.
    QMap<QString, bool> enabled;
    // insert() overwrites the value of a key it already has: ai_twin on followed by ai_twin off
    // leaves off.
    if (const auto* loaded = std::get_if<TogglesLoaded>(&state))
        for (const FeatureToggleEntity& toggle : loaded->toggles)
            enabled.insert(toggle.featureKey, toggle.enabled);
    for (auto it = switches_.cbegin(); it != switches_.cend(); ++it) {
        // setChecked() emits toggled when the value changes. Unblocked, that would send the bloc's
        // own state back to it as a new ToggleFeature and call render() again from inside itself.
        const QSignalBlocker quiet(it.value());
        it.value()->setChecked(enabled.value(it.key(), true));
    }
    pages_->setCurrentIndex(1);
}

void AiTogglesScreen::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

void AiTogglesScreen::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), AppColors::of(this).background); }

void AiTogglesScreen::retranslate()
{
    // Without localizations the texts stay as they are until the next LanguageChange event.
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t)
        return;
    bar_->setTitle(t->billingAiFeaturesTitle());
    for (auto it = titles_.cbegin(); it != titles_.cend(); ++it)
        it.value()->setText(featureLabelLong(*t, it.key()));
    // Both pointers are set only when the constructor's loop meets "web_search" and "ai_twin", so
    // these keys have to stay in kBillingFeatureOrder.
    webSearchSubtitle_->setText(t->billingWebSearchSubtitle());
    configureAiTwin_->setText(t->billingConfigureAiTwin());
}

}  // namespace zorva
