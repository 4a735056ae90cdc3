/*
 * Builds the searchable country list and reports the chosen country's code. Each change of the
 * search text, the language or the parent ends in refill(), which empties the list and creates a
 * row for each match. A row carries its name as display text and its code as item data; the
 * delegate paints from both, and the click and activation handlers emit the code. Closing the
 * sheet and storing the choice are left to whoever listens to picked.
 */
#include "app/features/profile/presentation/country_picker.h"

#include "app/core/theme/app_fonts.h"
#include "app/core/theme/app_text_field.h"
#include "app/core/theme/text_block.h"
#include "app/core/theme/theme_controller.h"
#include "app/features/profile/presentation/country_search.h"
#include "app/features/profile/presentation/edit_profile_metrics.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/localization_scope.h"

#include <QEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace zorva {

namespace m = edit_profile_metrics;

namespace {
// The item data slot that holds the country code, written in refill() and read by the delegate,
// listedCodes() and the picked handlers.
constexpr int kCodeRole = Qt::UserRole;

// One country row: the name at the start; at the end the check mark for the selected country,
// otherwise the code.
class CountryRowDelegate final : public QStyledItemDelegate {
public:
    // The view becomes the delegate's parent, so it deletes the delegate, and it is also where the
    // colours are looked up at paint time.
    CountryRowDelegate(QString selected, QWidget* view)
        : QStyledItemDelegate(view), selected_(std::move(selected)), view_(view)
    {
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        return {option.rect.width(), m::kCountryRowHeight};
    }

    // Paints the row without the base class, so the view's own selection highlight is not drawn.
    // The row marked as selected is the one whose code equals selected_, whatever the list's
    // current item is.
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const AppColorsExtension& colors = AppColors::of(view_);
        const QString code = index.data(kCodeRole).toString();
        const bool selected = code == selected_;
        p->save();
        if (option.state & QStyle::State_MouseOver)
            p->fillRect(option.rect, withOpacity(colors.primary, 0.08));
        const bool rtl = option.direction == Qt::RightToLeft;
        const QRect inner = option.rect.adjusted(m::kCountryRowPadding, 0, -m::kCountryRowPadding, 0);
        // The trailing mark's width plus a gap of 12 is kept free of the name. In a row 360 wide,
        // the padding of 20 leaves 320 and a check mark of 20 leaves 288 for the name; right to
        // left, the same 32 come off the left side.
        const int trailing = selected ? m::kCheckSize : option.fontMetrics.horizontalAdvance(code);
        QRect nameRect = inner.adjusted(rtl ? trailing + 12 : 0, 0, rtl ? 0 : -(trailing + 12), 0);
        p->setFont(AppFonts::inter(15, selected ? 600 : 400));
        p->setPen(selected ? colors.primary : colors.textPrimary);
        // Absolute sides: the name at the reading start, the code or check mark at its end.
        const Qt::Alignment start = Qt::AlignVCenter | Qt::AlignAbsolute | (rtl ? Qt::AlignRight : Qt::AlignLeft);
        // The font is set before this call, so the name is shortened by the metrics of the weight
        // it is drawn in; semi-bold text is wider.
        p->drawText(
            nameRect, start | Qt::TextSingleLine,
            p->fontMetrics().elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, nameRect.width()));
        const Qt::Alignment end = Qt::AlignVCenter | Qt::AlignAbsolute | (rtl ? Qt::AlignLeft : Qt::AlignRight);
        if (selected) {
            p->setFont(AppFonts::icons(m::kCheckSize));
            p->setPen(colors.primary);
            p->drawText(inner, end, QString::fromUcs4(&m::kCheckGlyph, 1));
        } else {
            p->setFont(AppFonts::inter(13));
            p->setPen(colors.textSecondary);
            p->drawText(inner, end, code);
        }
        p->restore();
    }

private:
    QString selected_;
    QWidget* view_;
};
}  // namespace

CountryPicker::CountryPicker(QString selectedCode, QWidget* parent)
    : QWidget(parent), selected_(std::move(selectedCode))
{
    setObjectName(QStringLiteral("CountryPicker"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    // Created without a parent; adding it to the column makes this widget its parent.
    title_ = new TextBlock({}, TextStyle{18, 700, 1.3, {}}, Qt::AlignHCenter);
    title_->setColor(&AppColorsExtension::textPrimary);
    column->addWidget(title_);
    search_ = new AppTextField([this](const QWidget* w) { return searchDecoration(w); }, this);
    search_->setObjectName(QStringLiteral("countrySearch"));
    auto* searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(m::kPagePadding, 0, m::kPagePadding, 0);
    searchRow->addWidget(search_);
    column->addLayout(searchRow);
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("countryList"));
    list_->setFrameShape(QFrame::NoFrame);
    // Delivers mouse moves without a pressed button, so the row under the pointer can be tinted.
    list_->setMouseTracking(true);
    // Lets the list measure one row for all of them, which holds because the delegate gives each
    // row the same height.
    list_->setUniformItemSizes(true);
    list_->viewport()->setAutoFillBackground(false);
    // The delegate keeps its own copy of the code, so the check mark stays on the country the
    // picker was opened with.
    list_->setItemDelegate(new CountryRowDelegate(selected_, list_));
    column->addWidget(list_, 1);
    connect(search_->edit(), &QLineEdit::textChanged, this, [this] { refill(); });
    connect(list_, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { emit picked(item->data(kCodeRole).toString()); });
    // Covers the keyboard as well: activating the current row reports it just as a click does.
    connect(list_, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { emit picked(item->data(kCodeRole).toString()); });
    // If no localizations can be found yet, this leaves the list empty, and the parent change on
    // entering the sheet fills it.
    retranslate();
}

QStringList CountryPicker::listedCodes() const
{
    QStringList codes;
    for (int i = 0; i < list_->count(); ++i)
        codes << list_->item(i)->data(kCodeRole).toString();
    return codes;
}

// Rebuilds all rows, so item pointers taken before the call are no longer valid afterwards.
void CountryPicker::refill()
{
    const LocalizationScope* scope = LocalizationScope::of(this);
    const QString language = scope ? scope->languageCode() : QString();
    list_->clear();
    for (const CountryData* country : countriesMatching(search_->text())) {
        // Passing the list to the constructor appends the item and gives the list ownership of it;
        // clear() deletes it later.
        auto* item = new QListWidgetItem(country->name(language), list_);
        item->setData(kCodeRole, QString::fromLatin1(country->code));
    }
}

// The theme is taken from the field that asks, the hint text from this widget. Without
// localizations the hint is left as the theme gives it.
InputDecoration CountryPicker::searchDecoration(const QWidget* field) const
{
    InputDecoration d = InputDecoration::fromTheme(themeOf(field));
    d.icon = MaterialIcons::search;
    if (const AppLocalizations* t = AppLocalizations::of(this))
        d.hint = t->search();
    return d;
}

void CountryPicker::retranslate()
{
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t)
        return;
    title_->setText(t->country());
    search_->setDecoration(searchDecoration(search_));
    // The rows hold names in one language, so they are created again; the search text stays and
    // still filters them.
    refill();
}

void CountryPicker::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Localizations are found through the parents, so moving the picker into a sheet can change
    // them just as a language switch does.
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::ParentChange)
        retranslate();
}

}  // namespace zorva
