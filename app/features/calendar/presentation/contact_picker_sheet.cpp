/*
 * Lists the contacts that are not yet chosen and whose name matches the search text, and reports
 * the one the user taps. Every row is rebuilt from the stored contacts on each edit of the search
 * text and on each language or palette change, so the model holds no state of its own. A tap
 * passes its row to pick(), which reads the user id from the model, emits picked and then closes
 * the enclosing bottom sheet with that id as the result.
 */
#include "app/features/calendar/presentation/contact_picker_sheet.h"

#include "app/core/theme/app_fonts.h"
#include "app/core/theme/reading_direction.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/utils/bidi_text.h"
#include "app/core/widgets/bottom_sheet.h"
#include "app/features/calendar/presentation/calendar_metrics.h"
#include "app/l10n/app_localizations.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPixmap>
#include <QStandardItemModel>
#include <QVBoxLayout>

namespace zorva {

namespace m = calendar_metrics;

namespace {

// The id travels in its own role because the visible text is a processed name, and two contacts
// may share one.
enum { UserIdRole = Qt::UserRole + 1 };

QIcon letterAvatar(const QString& name, const QColor& fill)
{
    // Drawn at 64 pixels while the list shows icons at 36, so the avatar is scaled down, not up.
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(pixmap.rect());
    p.setPen(Qt::white);
    p.setFont(AppFonts::inter(26, 700));
    p.drawText(pixmap.rect(), Qt::AlignCenter, name.isEmpty() ? QStringLiteral("?") : name.left(1).toUpper());
    return QIcon(pixmap);
}

}  // namespace

ContactPickerSheet::ContactPickerSheet(QList<QJsonObject> contacts, QStringList chosen, QWidget* parent)
    : QWidget(parent), contacts_(std::move(contacts)), chosen_(std::move(chosen))
{
    setObjectName(QStringLiteral("ContactPickerSheet"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(m::kPagePadding, 8, m::kPagePadding, m::kPagePadding);
    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("calendarContactSearch"));
    search_->setMinimumHeight(40);
    connect(search_, &QLineEdit::textChanged, this, &ContactPickerSheet::refill);
    layout->addWidget(search_);
    model_ = new QStandardItemModel(this);
    list_ = new QListView(this);
    list_->setObjectName(QStringLiteral("calendarContactList"));
    list_->setModel(model_);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setIconSize(QSize(36, 36));
    list_->setSpacing(4);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) { pick(index.row()); });
    layout->addWidget(list_, 1);
    empty_ = new QLabel(this);
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setTextFormat(Qt::PlainText);
    layout->addWidget(empty_, 1);
    // Must come last: it ends in refill(), which uses the search field, model, list and label
    // created above.
    retranslate();
}

QStringList ContactPickerSheet::shownIds() const
{
    QStringList ids;
    for (int row = 0; row < model_->rowCount(); ++row)
        ids << model_->item(row)->data(UserIdRole).toString();
    return ids;
}

void ContactPickerSheet::focusSearch() { search_->setFocus(); }

void ContactPickerSheet::pick(int row)
{
    // Callers can pass any row, and item() returns null outside the model, so such a row is
    // ignored.
    if (row < 0 || row >= model_->rowCount())
        return;
    // A local copy, so the id stays valid even if a slot connected to picked rebuilds the rows.
    const QString userId = model_->item(row)->data(UserIdRole).toString();
    emit picked(userId);
    if (BottomSheet* sheet = BottomSheet::of(this))
        sheet->close(QVariant(userId));
}

void ContactPickerSheet::refill()
{
    const QString query = search_->text().trimmed();
    const QColor fill = AppColors::of(this).primary;
    model_->clear();
    for (const QJsonObject& contact : contacts_) {
        const QString userId = contact.value(QStringLiteral("userId")).toString();
        const QString name = contact.value(QStringLiteral("name")).toString();
        // An empty query matches every name, leaving only the chosen ids out. Typing " an " is
        // trimmed to "an" and keeps both "Hanna" and "Ivan".
        if (chosen_.contains(userId) || !name.contains(query, Qt::CaseInsensitive))
            continue;
        auto* item = new QStandardItem(letterAvatar(name, fill), isolatedName(name));
        item->setData(userId, UserIdRole);
        // Beside the avatar whatever script the name is written in.
        item->setTextAlignment(readingStart(layoutDirection()) | Qt::AlignVCenter);
        model_->appendRow(item);
    }
    // Exactly one of the two is visible, so it gets all the space below the search field. The
    // label also appears when contacts remain but none matches the query.
    const bool none = model_->rowCount() == 0;
    list_->setVisible(!none);
    empty_->setVisible(none);
}

void ContactPickerSheet::retranslate()
{
    if (const AppLocalizations* t = AppLocalizations::of(this)) {
        search_->setPlaceholderText(t->calendarSearchContacts());
        empty_->setText(t->calendarNoContacts());
    }
    // Without this, each language or palette change would add another search icon beside the old
    // one.
    for (QAction* action : search_->actions())
        search_->removeAction(action);
    search_->addAction(materialIcon(m::kSearchGlyph, AppColors::of(this).textSecondary, 18),
                       QLineEdit::LeadingPosition);
    // Rows carry the avatar colour and reading direction, and setting the placeholder does not
    // emit textChanged, so they are rebuilt explicitly.
    refill();
}

void ContactPickerSheet::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange)
        retranslate();
    QWidget::changeEvent(event);
}

}  // namespace zorva
