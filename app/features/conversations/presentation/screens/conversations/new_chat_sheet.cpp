/*
 * Puts two widgets on screen: a sheet of four entry buttons above a list of direct conversations,
 * and a form that collects a channel's name and description. Neither acts on a choice itself:
 * clicks and the Return key end in signals carrying an entry, a conversation id or the trimmed
 * texts. Both constructors lay out widgets without wording and leave that to retranslate(), which
 * runs again when a language change reaches them. In the sheet, position is the link: buttons
 * follow the order of the Entry enum and list rows follow contacts_, so an index alone identifies
 * what was clicked.
 */
#include "app/features/conversations/presentation/screens/conversations/new_chat_sheet.h"

#include "app/core/theme/app_fonts.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/utils/bidi_text.h"
#include "app/features/conversations/presentation/screens/conversations/conversations_icons.h"
#include "app/features/conversations/presentation/screens/conversations/tile_painting.h"
#include "app/l10n/app_localizations.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace zorva {

namespace icons = conversations_icons;

namespace {

constexpr int kEntryHeight = 52;
constexpr int kBadge = 38;
constexpr int kContactHeight = 52;
constexpr int kContactAvatar = 36;
constexpr int kIdRole = Qt::UserRole + 1;
constexpr int kAvatarRole = Qt::UserRole + 2;

// One of the four entries: a badge shading the entry's own colour, and its title.
class EntryButton : public QAbstractButton {
public:
    EntryButton(char32_t glyph, QColor color, QWidget* parent) : QAbstractButton(parent), glyph_(glyph), color_(color)
    {
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(kEntryHeight);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const AppColorsExtension& c = AppColors::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (underMouse()) {
            p.setPen(Qt::NoPen);
            p.setBrush(withOpacity(c.primary, 0.08));
            p.drawRoundedRect(QRectF(rect()).adjusted(4, 1, -4, -1), 12, 12);
        }
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        // In a left-to-right entry 400 wide the badge spans 16 to 54, with (52 - 38) / 2 = 7 above
        // and below. Right-to-left it starts at 400 - 16 - 38 = 346.
        const QRectF badge(rtl ? width() - 16 - kBadge : 16, (height() - kBadge) / 2.0, kBadge, kBadge);
        QLinearGradient fill(badge.topLeft(), badge.bottomRight());
        fill.setColorAt(0, color_.lighter(125));
        fill.setColorAt(1, color_.darker(115));
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawEllipse(badge);
        paintIcon(p, badge, glyph_, 20, Qt::white);
        p.setPen(c.textPrimary);
        p.setFont(AppFonts::inter(15, 600));
        // The 30 is the 14 gap beside the badge plus the 16 margin at the far edge. At a width of
        // 400 the title runs from 68 to 384, or from 16 to 332 when mirrored.
        const QRectF text = rtl ? QRectF(16, 0, badge.left() - 30, height())
                                : QRectF(badge.right() + 14, 0, width() - badge.right() - 30, height());
        // AlignAbsolute stops Qt from swapping left and right under a right-to-left layout; the
        // side is already chosen here, and a second swap would undo it.
        p.drawText(text, Qt::AlignVCenter | Qt::AlignAbsolute | (rtl ? Qt::AlignRight : Qt::AlignLeft), this->text());
    }

private:
    char32_t glyph_;
    QColor color_;
};

// Paints the whole row itself without calling the base class, so the style adds no selection or
// focus marks of its own.
class ContactDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // No width of its own: the list stretches rows to its viewport, and a row claiming the view's
    // whole width would push the contents past it into a horizontal scroll.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {0, kContactHeight}; }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const AppColorsExtension& c = AppColors::of(option.widget);
        QPainter& p = *painter;
        // The view lends the same painter to its other rows, so pen, brush, font and hints must be
        // put back by the restore() at the end.
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        const QRect r = option.rect;
        if (option.state & QStyle::State_MouseOver) {
            p.setPen(Qt::NoPen);
            p.setBrush(withOpacity(c.primary, 0.08));
            p.drawRoundedRect(QRectF(r).adjusted(4, 1, -4, -1), 12, 12);
        }
        const bool rtl = option.direction == Qt::RightToLeft;
        const QString name = index.data(Qt::DisplayRole).toString();
        // The isolated form is for the drawn title only; the initial in the circle is taken from
        // the plain name.
        const QString shownName = isolatedName(name);
        // Positions start from the row's rectangle, since rows lie at different heights in the
        // viewport. QRect::right() is the last pixel inside: for a row from 0 to 399 the mirrored
        // avatar starts at 399 - 16 - 36 = 347.
        const QRectF avatar(rtl ? r.right() - 16 - kContactAvatar : r.left() + 16,
                            r.top() + (r.height() - kContactAvatar) / 2.0, kContactAvatar, kContactAvatar);
        p.setPen(Qt::NoPen);
        p.setBrush(c.primary);
        p.drawEllipse(avatar);
        p.setPen(Qt::white);
        p.setFont(AppFonts::inter(15, 600));
        p.drawText(avatar, Qt::AlignCenter, nameInitial(name));
        p.setPen(c.textPrimary);
        p.setFont(AppFonts::inter(15, 500));
        // Same 14 and 16 spacing as in EntryButton: for a row from 0 to 399 the text runs from 66
        // to 383, or from 16 to 333 when mirrored.
        const QRectF text = rtl ? QRectF(r.left() + 16, r.top(), avatar.left() - r.left() - 30, r.height())
                                : QRectF(avatar.right() + 14, r.top(), r.right() - avatar.right() - 30, r.height());
        // Eliding measures with the painter's current font, so the title font has to be set before
        // this, not the heavier one used for the initial.
        p.drawText(text, Qt::AlignVCenter | Qt::AlignAbsolute | (rtl ? Qt::AlignRight : Qt::AlignLeft),
                   QFontMetrics(p.font()).elidedText(shownName, Qt::ElideRight, int(text.width())));
        p.restore();
    }
};

}  // namespace

std::vector<ConversationEntity> NewChatSheet::contactsOf(const std::vector<ConversationEntity>& conversations)
{
    std::vector<ConversationEntity> contacts;
    for (const ConversationEntity& c : conversations)
        if (c.type == ConversationEntity::kDirect)
            contacts.push_back(c);
    return contacts;
}

// The parameter is moved from in the initialiser list; the body must read contacts_, never
// contacts.
NewChatSheet::NewChatSheet(std::vector<ConversationEntity> contacts, QWidget* parent)
    : QWidget(parent), contacts_(std::move(contacts))
{
    setObjectName(QStringLiteral("messenger_new_chat_sheet"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 4, 8, 8);
    column->setSpacing(2);
    // The order here must match the Entry enum and the titles set in retranslate(): the loop index
    // becomes the Entry that is emitted, so index 2 is the megaphone and CreateChannel.
    const struct {
        char32_t glyph;
        QColor color;
    } looks[] = {{icons::personAdd, QColor(0x06, 0xB6, 0xD4)},
                 {icons::groupAdd, QColor(0x22, 0xC5, 0x5E)},
                 {icons::megaphone, QColor(0xA8, 0x55, 0xF7)},
                 {icons::compass, QColor(0xF5, 0x9E, 0x0B)}};
    for (int i = 0; i < 4; ++i) {
        auto* entry = new EntryButton(looks[i].glyph, looks[i].color, this);
        entries_ << entry;
        column->addWidget(entry);
        // The index is captured by value because the loop variable is gone by the time a click
        // arrives.
        connect(entry, &QAbstractButton::clicked, this, [this, i] { emit entryChosen(Entry(i)); });
    }
    // Without contacts the label, list and model stay null, so code that uses them later has to
    // check first.
    if (!contacts_.empty()) {
        contactsLabel_ = new QLabel(this);
        contactsLabel_->setFont(AppFonts::inter(13, 600));
        contactsLabel_->setContentsMargins(16, 10, 16, 4);
        contactsLabel_->setForegroundRole(QPalette::PlaceholderText);
        column->addWidget(contactsLabel_);
        model_ = new QStandardItemModel(this);
        list_ = new QListView(this);
        list_->setModel(model_);
        // setItemDelegate() does not take ownership, so the list is also made the delegate's
        // parent and deletes it.
        list_->setItemDelegate(new ContactDelegate(list_));
        list_->setFrameShape(QFrame::NoFrame);
        list_->setMouseTracking(true);
        // Hover events on the viewport let the view know which row is under the pointer, which is
        // where the delegate's State_MouseOver comes from.
        list_->viewport()->setAttribute(Qt::WA_Hover);
        // Rows act as buttons: clicked is still emitted without a selection, and no row stays
        // highlighted afterwards.
        list_->setSelectionMode(QAbstractItemView::NoSelection);
        list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
        list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        list_->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
        column->addWidget(list_, 1);
        connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) { chooseContact(index.row()); });
    } else {
        // Takes up the spare height in place of the list, keeping the entries together at the top.
        column->addStretch(1);
    }
    // Has to come last: retranslate() indexes all four entries and fills the label and model if
    // they exist.
    retranslate();
}

// QList::value() answers null for an index outside the list instead of asserting.
QWidget* NewChatSheet::entryButton(Entry entry) const { return entries_.value(int(entry)); }

// Takes a row of the list as an index into contacts_, which holds only while the model is filled
// in the same order and not sorted. Rows out of range, such as -1 from an invalid index, are
// ignored.
void NewChatSheet::chooseContact(int row)
{
    if (row >= 0 && row < int(contacts_.size()))
        emit contactChosen(contacts_[size_t(row)].id);
}

// Also the only place that fills the contact list. Without localizations it returns early and
// leaves titles and rows as they were.
void NewChatSheet::retranslate()
{
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t)
        return;
    static_cast<QAbstractButton*>(entries_[0])->setText(t->newChat());
    static_cast<QAbstractButton*>(entries_[1])->setText(t->newGroup());
    static_cast<QAbstractButton*>(entries_[2])->setText(t->messengerCreateChannel());
    static_cast<QAbstractButton*>(entries_[3])->setText(t->channelsDiscover());
    if (contactsLabel_)
        contactsLabel_->setText(t->convContactsLabel());
    if (model_) {
        model_->clear();
        for (const ConversationEntity& c : contacts_) {
            auto* item = new QStandardItem(c.otherUserName.value_or(t->convDefaultUser()));
            item->setData(c.id, kIdRole);
            item->setData(c.otherUserAvatar.value_or(QString()), kAvatarRole);
            model_->appendRow(item);
        }
    }
}

void NewChatSheet::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

// ---- CreateChannelForm ----

class CreateChannelForm::Private {
public:
    // The widgets belong to the form through Qt's parent link; these pointers only reach them and
    // are not deleted here.
    QLabel* title = nullptr;
    QLabel* nameLabel = nullptr;
    QLineEdit* name = nullptr;
    QLabel* descriptionLabel = nullptr;
    QPlainTextEdit* description = nullptr;
    QPushButton* cancel = nullptr;
    QPushButton* create = nullptr;
};

CreateChannelForm::CreateChannelForm(QWidget* parent) : QWidget(parent), d_(std::make_unique<Private>())
{
    setObjectName(QStringLiteral("messenger_create_channel_form"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 22, 24, 18);
    column->setSpacing(8);
    d_->title = new QLabel(this);
    d_->title->setFont(AppFonts::inter(18, 700));
    column->addWidget(d_->title);
    column->addSpacing(6);
    d_->nameLabel = new QLabel(this);
    d_->nameLabel->setFont(AppFonts::inter(12, 600));
    column->addWidget(d_->nameLabel);
    d_->name = new QLineEdit(this);
    d_->name->setFont(AppFonts::inter(15));
    d_->name->setMinimumHeight(40);
    column->addWidget(d_->name);
    d_->descriptionLabel = new QLabel(this);
    d_->descriptionLabel->setFont(AppFonts::inter(12, 600));
    column->addWidget(d_->descriptionLabel);
    d_->description = new QPlainTextEdit(this);
    d_->description->setFont(AppFonts::inter(15));
    // Tab moves on to the buttons instead of typing a tab character.
    d_->description->setTabChangesFocus(true);
    // Room for three lines in the field's own font: a line spacing of 20 gives 20 * 3 + 18 = 78.
    // This limits the height, not the text; longer descriptions scroll.
    const int lines = QFontMetrics(d_->description->font()).lineSpacing() * 3 + 18;
    d_->description->setFixedHeight(lines);
    column->addWidget(d_->description);
    column->addSpacing(8);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    d_->cancel = new QPushButton(this);
    d_->cancel->setFlat(true);
    d_->create = new QPushButton(this);
    d_->create->setDefault(true);
    buttons->addWidget(d_->cancel);
    buttons->addWidget(d_->create);
    column->addLayout(buttons);
    connect(d_->cancel, &QPushButton::clicked, this, &CreateChannelForm::cancelled);
    // The button and Return in the name field both go through create(), so the blank-name check
    // covers both.
    connect(d_->create, &QPushButton::clicked, this, &CreateChannelForm::create);
    connect(d_->name, &QLineEdit::returnPressed, this, &CreateChannelForm::create);
    // Giving focus to the form puts the cursor in the name field, so whoever shows it need not
    // know its insides.
    setFocusProxy(d_->name);
    retranslate();
}

// Defined here, where Private is complete; unique_ptr cannot delete the type that the header only
// declares.
CreateChannelForm::~CreateChannelForm() = default;

QWidget* CreateChannelForm::nameField() const { return d_->name; }
QWidget* CreateChannelForm::descriptionField() const { return d_->description; }
void CreateChannelForm::setName(const QString& name) { d_->name->setText(name); }
void CreateChannelForm::setDescription(const QString& description) { d_->description->setPlainText(description); }

// A name of only spaces trims to nothing and is dropped silently, while "  News " is submitted as
// "News". An empty description is allowed. The form neither closes nor clears itself; that is left
// to the receiver of submitted.
void CreateChannelForm::create()
{
    const QString name = d_->name->text().trimmed();
    if (name.isEmpty())
        return;
    emit submitted(name, d_->description->toPlainText().trimmed());
}

// Touches labels and buttons only, so text already typed survives a language change.
void CreateChannelForm::retranslate()
{
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t)
        return;
    d_->title->setText(t->messengerCreateChannel());
    d_->nameLabel->setText(t->channelsCreateName());
    d_->descriptionLabel->setText(t->messengerChannelDescription());
    d_->cancel->setText(t->cancel());
    d_->create->setText(t->create());
}

void CreateChannelForm::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

// The form draws its own rounded card, as its host may show it without any background.
void CreateChannelForm::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(AppColors::of(this).card);
    p.drawRoundedRect(QRectF(rect()), 20, 20);
}

}  // namespace zorva
