/*
 * Builds the contact request confirmation and turns the user's choice into an awaitable yes or no.
 * The static ask() creates the widget, hands it to a BottomSheet and waits for that sheet's
 * result. The two button handlers supply it by closing the sheet around them with true or false.
 * The colours of the mark are looked up at each paint, while the texts and text styles are taken
 * once, in the constructor.
 */
#include "app/features/conversations/presentation/widgets/contact_request_sheet.h"

#include "app/core/theme/app_fonts.h"
#include "app/core/theme/people_icons.h"
#include "app/core/theme/text_block.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/widgets/bottom_sheet.h"
#include "app/l10n/app_localizations.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace zorva {

namespace {

constexpr int kMarkSize = 64;

// The person-with-plus mark in a circle of the primary colour at 15 %.
class RequestMark final : public QWidget {
public:
    explicit RequestMark(QWidget* parent) : QWidget(parent) { setFixedSize(kMarkSize, kMarkSize); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor primary = AppColors::of(this).primary;
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(primary, 0.15));
        p.drawEllipse(QRectF(rect()));
        paintIcon(p, QRectF(rect()), MaterialIcons::personAdd, 30, primary);
    }
};

}  // namespace

// Translations and the theme are looked up through the parent, since this widget is not yet inside
// a sheet while it is being built.
ContactRequestSheet::ContactRequestSheet(const QString& displayName, QWidget* parent) : QWidget(parent)
{
    const AppLocalizations* l10n = AppLocalizations::of(parent);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(24, 8, 24, 24);
    col->setSpacing(12);
    col->addWidget(new RequestMark(this), 0, Qt::AlignHCenter);
    const ThemeData& theme = themeOf(parent);
    TextStyle titleStyle = theme.appBarTitle;
    titleStyle.size = 18;
    titleStyle.weight = 700;
    auto* title = new TextBlock(l10n ? l10n->contactRequestTitle() : QString(), titleStyle, Qt::AlignHCenter, this);
    title->setColor(&AppColorsExtension::textPrimary);
    col->addWidget(title);
    // Starts from the title style, so whatever else the app bar style sets carries over; only size
    // and weight differ.
    TextStyle bodyStyle = titleStyle;
    bodyStyle.size = 14;
    bodyStyle.weight = 400;
    // With no translations at hand the body falls back to the bare name, while the title and
    // button texts stay empty.
    auto* body =
        new TextBlock(l10n ? l10n->contactRequestConfirm(displayName) : displayName, bodyStyle, Qt::AlignHCenter, this);
    body->setColor(&AppColorsExtension::textSecondary);
    col->addWidget(body);
    col->addSpacing(8);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    auto* cancel = new QPushButton(l10n ? l10n->cancel() : QString(), this);
    cancel->setObjectName(QStringLiteral("cancelRequest"));
    cancel->setProperty("buttonVariant", QStringLiteral("outlined"));
    auto* send = new QPushButton(l10n ? l10n->contactRequestSend() : QString(), this);
    send->setObjectName(QStringLiteral("confirmRequest"));
    send->setDefault(true);
    for (QPushButton* b : {cancel, send}) {
        b->setMinimumHeight(44);
        b->setCursor(Qt::PointingHandCursor);
        buttons->addWidget(b, 1);
    }
    col->addLayout(buttons);
    cancel_ = cancel;
    send_ = send;
    connect(cancel, &QPushButton::clicked, this, [this] {
        // The sheet is looked up at click time because ask() constructs this widget before
        // BottomSheet::show() receives it.
        if (auto* sheet = BottomSheet::of(this))
            sheet->close(QVariant(false));
    });
    connect(send, &QPushButton::clicked, this, [this] {
        if (auto* sheet = BottomSheet::of(this))
            sheet->close(QVariant(true));
    });
}

QCoro::Task<bool> ContactRequestSheet::ask(QWidget* anchor, QString displayName)
{
    BottomSheet::Options options;
    options.maxWidth = 480;
    QPointer<BottomSheet> sheet = BottomSheet::show(anchor, new ContactRequestSheet(displayName, anchor), options);
    const QVariant result = co_await sheet->result();
    // An invalid QVariant, meaning a result that carries no answer, counts as not sending.
    co_return result.isValid() && result.toBool();
}

}  // namespace zorva
