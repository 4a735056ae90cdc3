/*
 * Builds the page's widgets once in the constructor and from then on pushes the state of bloc_
 * into them. Clicks go out as events to bloc_; its stateChanged signal comes back, rebuilds the
 * device rows if the records differ from devices_, and then calls render() for everything else.
 * Texts take a second path: retranslate() sets them at construction and on a language change, and
 * rebuilds the rows as well, since their subtitles are localized. The first show event asks for
 * the data, and a confirmed revocation goes through bloc_ too.
 */
#include "app/features/sessions/presentation/trusted_devices_screen.h"

#include "app/core/desktop/approval_widgets.h"
#include "app/core/theme/hover_icon_button.h"
#include "app/core/theme/plain_scroll_area.h"
#include "app/core/theme/text_block.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/theme/toggle_switch.h"
#include "app/core/utils/async.h"
#include "app/core/utils/reader_numbers.h"
#include "app/features/sessions/presentation/page_header.h"
#include "app/features/sessions/presentation/session_format.h"
#include "app/features/sessions/presentation/sessions_metrics.h"
#include "app/features/sessions/presentation/trusted_device_row.h"
#include "app/features/sessions/presentation/trusted_devices_bloc.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/localization_scope.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedLayout>

namespace zorva {

namespace m = sessions_metrics;

namespace {
const QString kTag = QStringLiteral("[trusted-devices]");

// A thin line across the column.
class Divider final : public QWidget {
public:
    Divider() { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), AppColors::of(this).border); }
};

// The rounded panel behind the setting and behind the device list.
class Panel final : public QWidget {
public:
    Panel() = default;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const auto& c = AppColors::of(this);
        p.setPen(QPen(withOpacity(c.border, 0.7), 1));
        p.setBrush(c.card);
        // The half-pixel inset keeps the 1-pixel outline whole: on a panel 200 wide the line runs
        // from 0.5 to 199.5 and its stroke covers 0 to 200, where an outline on the bare edge
        // would lose its outer half to clipping.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m::kCardRadius, m::kCardRadius);
    }
};
}  // namespace

TrustedDevicesScreen::TrustedDevicesScreen(std::shared_ptr<TrustedDevicesBloc> bloc, Hooks hooks, QWidget* parent)
    : QWidget(parent), bloc_(std::move(bloc)), hooks_(std::move(hooks))
{
    setObjectName(QStringLiteral("TrustedDevicesScreen"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    header_ = new PageHeader(this);
    refresh_ = new HoverIconButton(m::kRefreshGlyph, &AppColorsExtension::textSecondary, 40);
    refresh_->setObjectName(QStringLiteral("refreshButton"));
    connect(refresh_, &QAbstractButton::clicked, this, [this] { load(); });
    header_->addAction(refresh_);
    outer->addWidget(header_);

    auto* body = new QWidget(this);
    // render() picks pages by index, so the order of adding counts: 0 is the spinner page, 1 the
    // list page.
    pages_ = new QStackedLayout(body);
    outer->addWidget(body, 1);

    auto* progressPage = new QWidget;
    auto* progress = new QVBoxLayout(progressPage);
    spinner_ = new SmallSpinner(32);
    progress->addWidget(spinner_, 0, Qt::AlignCenter);
    pages_->addWidget(progressPage);

    listPage_ = new QWidget;
    auto* listLayout = new QVBoxLayout(listPage_);
    listLayout->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new PlainScrollArea(listPage_);
    listLayout->addWidget(scroll);
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    auto* centring = new QHBoxLayout(content);
    centring->setContentsMargins(m::kPagePadding, 8, m::kPagePadding, m::kPagePadding);
    auto* columnWidget = new QWidget(content);
    columnWidget->setMaximumWidth(m::kContentMaxWidth);
    auto* column = new QVBoxLayout(columnWidget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    centring->addStretch();
    // The factor of 100 against the spacers' 0 gives the column the width first; once it reaches
    // kContentMaxWidth, the two spacers share what is left and keep it centred.
    centring->addWidget(columnWidget, 100);
    centring->addStretch();

    // The setting.
    auto* settingPanel = new Panel;
    auto* setting = new QHBoxLayout(settingPanel);
    setting->setContentsMargins(m::kCardPaddingX, m::kCardPaddingY, m::kCardPaddingX, m::kCardPaddingY);
    setting->setSpacing(16);
    auto* settingTexts = new QVBoxLayout;
    settingTexts->setSpacing(4);
    toggleTitle_ = new TextBlock({}, TextStyle{15, 600, 1.3, {}});
    toggleTitle_->setColor(&AppColorsExtension::textPrimary);
    toggleHint_ = new TextBlock({}, TextStyle{13, 400, 1.4, {}});
    toggleHint_->setColor(&AppColorsExtension::textSecondary);
    settingTexts->addWidget(toggleTitle_);
    settingTexts->addWidget(toggleHint_);
    setting->addLayout(settingTexts, 1);
    switch_ = new ToggleSwitch;
    switch_->setObjectName(QStringLiteral("approvalSwitch"));
    switch_->setCheckable(true);
    // Listens to clicked, not toggled: render() calls setChecked() on each state change, which can
    // emit toggled but never clicked, so a state shown on the switch does not come back as a new
    // event.
    connect(switch_, &QAbstractButton::clicked, this,
            [this](bool checked) { bloc_->add(TrustedDevicesApprovalChanged{checked}); });
    setting->addWidget(switch_, 0, Qt::AlignVCenter);
    column->addWidget(settingPanel);

    errorLabel_ = new TextBlock({}, TextStyle{13, 500, 1.4, {}});
    errorLabel_->setObjectName(QStringLiteral("errorText"));
    errorLabel_->setColor(&AppColorsExtension::error);
    column->addWidget(errorLabel_);
    column->addWidget(new Divider);

    emptyText_ = new TextBlock({}, TextStyle{14, 500, 1.4, {}}, Qt::AlignHCenter);
    emptyText_->setColor(&AppColorsExtension::textSecondary);
    column->addSpacing(16);
    column->addWidget(emptyText_);
    auto* rowsPanel = new Panel;
    rowsPanel->setObjectName(QStringLiteral("devicesPanel"));
    // The layout sits directly on the panel, so rowsColumn_->parentWidget() is that panel; rows()
    // and render() reach it this way, and wrapping the layout in another widget would break both.
    rowsColumn_ = new QVBoxLayout(rowsPanel);
    rowsColumn_->setContentsMargins(0, 4, 0, 4);
    rowsColumn_->setSpacing(0);
    column->addWidget(rowsPanel);
    column->addStretch();
    scroll->setWidget(content);
    pages_->addWidget(listPage_);

    // Desktop stand-in for pulling the list down: F5 and the header's refresh button.
    auto* reload = new QShortcut(QKeySequence::Refresh, this);
    // The button is disabled by render() during a load, but the shortcut is not tied to the
    // button, so it has to check for a running load itself.
    connect(reload, &QShortcut::activated, this, [this] {
        if (!isLoading())
            load();
    });
    // devices_ is brought up to date before render(), which uses it to choose between the empty
    // text and the panel. Comparing first keeps the rows in place when only the switch, the error
    // or the loading flag changed.
    connect(bloc_.get(), &BlocBase::stateChanged, this, [this] {
        if (bloc_->state().devices != devices_) {
            devices_ = bloc_->state().devices;
            rebuildRows();
        }
        render();
    });
    retranslate();
}

TrustedDevicesScreen::~TrustedDevicesScreen() = default;

void TrustedDevicesScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Qt sends a show event each time the page is shown again, for instance after being hidden;
    // the flag limits the automatic load to the first one.
    if (loadRequested_)
        return;
    loadRequested_ = true;
    load();
}

void TrustedDevicesScreen::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

void TrustedDevicesScreen::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), AppColors::of(this).background); }

// Ends early when no localization table is found, leaving texts, rows and state display as they
// were. With a table, the rows are rebuilt before render() runs.
void TrustedDevicesScreen::retranslate()
{
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t)
        return;
    header_->setTitle(t->trustedDevicesTitle());
    // Looked up in Qt's own catalogue by context and source text, so it depends on the installed
    // Qt translation; without one the tooltip is the English word.
    header_->setBackTooltip(QCoreApplication::translate("QFileDialog", "Back"));
    toggleTitle_->setText(t->trustedDevicesToggle());
    toggleHint_->setText(t->trustedDevicesToggleHint());
    emptyText_->setText(t->trustedDevicesEmpty());
    rebuildRows();
    render();
}

// Collects the rows from the panel's children instead of keeping a list. rebuildRows() deletes old
// rows at once and adds new ones in record order, so the result has no stale rows, but its
// pointers are valid only until the next rebuild.
QList<TrustedDeviceRow*> TrustedDevicesScreen::rows() const
{
    return rowsColumn_->parentWidget()->findChildren<TrustedDeviceRow*>();
}

// isHidden() reads the label's own flag, so the answer holds even while the window is not shown or
// the spinner page covers the list; isVisible() would be false in both cases.
bool TrustedDevicesScreen::showsEmptyText() const { return !emptyText_->isHidden(); }

bool TrustedDevicesScreen::isLoading() const { return bloc_->state().loading; }

bool TrustedDevicesScreen::isSaving() const { return bloc_->state().saving; }

bool TrustedDevicesScreen::approvalShown() const { return bloc_->state().approval; }

// The state holds a message or a key; the wording is looked up at each call, so no translated text
// is stored here.
std::optional<QString> TrustedDevicesScreen::errorText() const
{
    const std::optional<QString>& error = bloc_->state().error;
    return error ? std::optional<QString>(localizedErrorMessage(this, *error)) : std::nullopt;
}

void TrustedDevicesScreen::load() { bloc_->add(TrustedDevicesLoadRequested{}); }

void TrustedDevicesScreen::render()
{
    const TrustedDevicesState& state = bloc_->state();
    pages_->setCurrentIndex(state.loading ? 0 : 1);
    spinner_->setSpinning(state.loading);
    refresh_->setEnabled(!state.loading);
    // A click has already flipped the button by itself. Setting it from the state makes it follow
    // the holder, so it flips back when the holder returns to the old value after a failed save.
    switch_->setChecked(state.approval);
    switch_->setEnabled(!state.saving);
    const std::optional<QString> error = errorText();
    errorLabel_->setText(error.value_or(QString()));
    errorLabel_->setVisible(error.has_value());
    emptyText_->setVisible(devices_.isEmpty());
    rowsColumn_->parentWidget()->setVisible(!devices_.isEmpty());
}

void TrustedDevicesScreen::rebuildRows()
{
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t)
        return;
    // takeAt() hands over the layout item but deleting the item does not delete its widget, so
    // both are deleted here. It returns null once the layout is empty, which ends the loop.
    while (QLayoutItem* item = rowsColumn_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // Dividers go between rows only: three devices give three rows and two dividers.
    bool first = true;
    for (const QJsonValue& element : devices_) {
        const QJsonObject record = element.toObject();
        if (!first)
            rowsColumn_->addWidget(new Divider);
        first = false;
        auto* row = new TrustedDeviceRow(record);
        QStringList parts;
        if (TrustedDeviceRow::isCurrent(record))
            parts << t->trustedDevicesThisDevice();
        // A missing key or a value that is not a string reads as empty text and is skipped. A
        // current device with "Riga" and no address gets three parts: this device, Riga, last
        // seen.
        for (const char* key : {"lastLocation", "lastIp"}) {
            const QString text = record.value(QLatin1String(key)).toString();
            if (!text.isEmpty())
                parts << text;
        }
        const QJsonValue seen = record.value(QStringLiteral("lastSeenAt"));
        parts << t->trustedDevicesLastSeen(
            readerDigits(formatDeviceSeenAt(seen.isString() ? std::optional<QString>(seen.toString()) : std::nullopt),
                         t->localeName()));
        row->setSubtitle(parts.join(QStringLiteral(" · ")));
        row->setRevokeTooltip(t->trustedDevicesRevoke());
        // The record is copied into the coroutine's parameter when revoke() is called, so the
        // question may stay open while a reload deletes the row that sent it.
        connect(row, &TrustedDeviceRow::revokeRequested, this,
                [this](const QJsonObject& r) { startDetached(revoke(r), kTag); });
        rowsColumn_->addWidget(row);
    }
}

QCoro::Task<> TrustedDevicesScreen::revoke(QJsonObject record)
{
    const QString id = record.value(QStringLiteral("id")).toString();
    const AppLocalizations* t = AppLocalizations::of(this);
    // Without an id, a localization table or a confirm hook nothing is asked and nothing is
    // revoked.
    if (id.isEmpty() || !t || !hooks_.confirm)
        co_return;
    QPointer<TrustedDevicesScreen> self(this);
    // The toolkit's own localized word for cancelling.
    const bool yes =
        co_await hooks_.confirm(this, t->trustedDevicesRevokeConfirm(),
                                QCoreApplication::translate("QPlatformTheme", "Cancel"), t->trustedDevicesRevoke());
    // The screen may have been destroyed while the question was open. self has to be tested before
    // bloc_ is touched, because after the co_await this may no longer point to a living object.
    if (!self || !yes)
        co_return;
    bloc_->add(TrustedDeviceRevokeRequested{id});
}

}  // namespace zorva
