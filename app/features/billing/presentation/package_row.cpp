/*
 * Builds one package's row as a column: a top line with the name, the optional badge and the
 * price, then a line per highlight, then the buy button. The constructor resolves the server's
 * texts once, for the language it is given. The badge and the button start without text and get
 * theirs from `retranslate`, so a new row needs that call before it reads properly.
 */
#include "app/features/billing/presentation/package_row.h"

#include "app/core/theme/app_colors.h"
#include "app/core/theme/app_fonts.h"
#include "app/core/theme/loading_button.h"
#include "app/core/theme/text_block.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/utils/bidi_text.h"
#include "app/features/billing/domain/billing_display.h"
#include "app/features/billing/presentation/billing_metrics.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace zorva {

namespace m = billing_metrics;

// The small pill after a recommended package's name.
class RecommendedBadge : public QWidget {
public:
    explicit RecommendedBadge(QWidget* parent = nullptr) : QWidget(parent)
    {
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    void setText(const QString& text)
    {
        text_ = text;
        // The size hint is measured from the text, so the layout has to ask for it again; a
        // repaint alone would draw the new text in the old pill's width.
        updateGeometry();
        update();
    }

    QSize sizeHint() const override
    {
        // Adds 8 px on each side and 3 px above and below the centred text: a text 40 wide and 14
        // high gives a pill of 56 by 20.
        const QFontMetrics metrics(font());
        return {metrics.horizontalAdvance(text_) + 16, metrics.height() + 6};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const AppColorsExtension& c = AppColors::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(c.primary, 0.16));
        p.drawRoundedRect(rect(), m::kBadgeRadius, m::kBadgeRadius);
        // The fill was drawn with no pen to avoid an outline; the text needs a pen again or it
        // would not appear.
        p.setPen(c.primary);
        p.setFont(font());
        p.drawText(rect(), Qt::AlignCenter, text_);
    }

    // Hides `QWidget::font()`, so `sizeHint` measures with the same font that `paintEvent` draws
    // with.
    QFont font() const { return AppFonts::inter(11, 700); }

private:
    QString text_;
};

PackageRow::PackageRow(BillingPackageEntity package, bool recommended, const QString& languageCode, QWidget* parent)
    : QWidget(parent), package_(std::move(package))
{
    setObjectName(QStringLiteral("packageRow"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 12, 0, 12);
    column->setSpacing(6);

    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    // Reads the member `package_`, because the `package` parameter has already been moved from.
    name_ = new TextBlock(packageName(package_, languageCode), TextStyle{16, 700, 1.3, {}});
    name_->setColor(&AppColorsExtension::textPrimary);
    // Keeps the name from growing past its size hint, so the badge sits directly after it and the
    // stretch below takes the spare width.
    name_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    top->addWidget(name_, 0, Qt::AlignVCenter);
    if (recommended) {
        badge_ = new RecommendedBadge(this);
        badge_->setObjectName(QStringLiteral("recommendedBadge"));
        top->addWidget(badge_, 0, Qt::AlignVCenter);
    }
    top->addStretch(1);
    // The `zorva::` qualifier is needed: inside the class, the member `priceText()` hides the free
    // function of that name.
    price_ = new TextBlock(QStringLiteral("€") + zorva::priceText(package_.priceEurCents), TextStyle{16, 700, 1.3, {}});
    price_->setColor(&AppColorsExtension::primary);
    price_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    top->addWidget(price_, 0, Qt::AlignVCenter);
    column->addLayout(top);

    // `value_or` returns a list of its own, which the loop keeps alive to its end; a package
    // without highlights adds no lines.
    for (const QString& highlight : packageHighlights(package_, languageCode).value_or(QStringList{})) {
        auto* line = new TextBlock(QStringLiteral("• ") + isolatedText(highlight), TextStyle{13, 400, 1.4, {}});
        line->setColor(&AppColorsExtension::textSecondary);
        highlights_ << line;
        column->addWidget(line);
    }
    buy_ = new LoadingButton({}, this);
    buy_->setObjectName(QStringLiteral("buyButton"));
    column->addSpacing(4);
    column->addWidget(buy_);
}

QString PackageRow::nameText() const { return name_->text(); }
QString PackageRow::priceText() const { return price_->text(); }

QStringList PackageRow::highlightTexts() const
{
    QStringList texts;
    for (const TextBlock* line : highlights_)
        texts << line->text();
    return texts;
}

void PackageRow::retranslate(const QString& badge, const QString& buyLabel)
{
    // `badge_` is null for a row that is not recommended. Name, price and highlights are left
    // alone here and keep the constructor's language.
    if (badge_)
        badge_->setText(badge);
    buy_->setText(buyLabel);
}

}  // namespace zorva
