/*
 * Draws the widgets around sending attachments: the attach menu, the strip of pending files, the
 * rows shown while a file is prepared or uploaded, and the contact picker. They keep no sending
 * logic: data comes in through constructors, setFiles() and setProgress(), and clicks go out
 * through callbacks, which may be empty and are tested before the call. Texts depend on
 * AppLocalizations::of(), which can return null, so most widgets set them once when built and
 * again from changeEvent(). In the picker the model supplies names, initials and avatar addresses,
 * the delegate paints them, and pick() reports the choice.
 */
#include "app/features/chat_room/presentation/chat_attach/attachment_widgets.h"

#include "app/core/files/image_cache.h"
#include "app/core/files/incoming_files.h"
#include "app/core/theme/app_fonts.h"
#include "app/core/theme/glyph_icon.h"
#include "app/core/theme/hover_button.h"
#include "app/core/theme/progress_spinner.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/utils/async.h"
#include "app/features/chat_room/presentation/chat_attach/attach_metrics.h"
#include "app/features/messenger/presentation/chat_kit/chat_glyphs.h"
#include "app/features/messenger/presentation/chat_kit/glyph_button.h"
#include "app/features/messenger/presentation/chat_kit/sheet_row.h"
#include "app/l10n/app_localizations.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace zorva {

namespace M = AttachMetrics;

namespace {

// One round, coloured item of the attach menu with its label below.
class MenuItem : public HoverButton {
public:
    // The widget is 24 wider than its circle, and clicks count over the whole rectangle, not just
    // inside the circle.
    MenuItem(char32_t glyph, QColor color, QWidget* parent) : HoverButton(parent), glyph_(glyph), color_(color)
    {
        setCursor(Qt::PointingHandCursor);
        setFixedSize(M::kMenuItemCircle + 24, M::kMenuItemCircle);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Centred in the width: with 24 to spare the circle starts at x = 12.
        const QRectF circle((width() - M::kMenuItemCircle) / 2.0, 0, M::kMenuItemCircle, M::kMenuItemCircle);
        p.setPen(Qt::NoPen);
        p.setBrush(isHovered() ? color_.darker(110) : color_);
        p.drawEllipse(circle);
        p.setFont(AppFonts::icons(M::kMenuItemGlyph));
        p.setPen(Qt::white);
        // The length 1 is needed because `glyph_` is a single code point with no terminating zero
        // behind it. fromUcs4() also makes the surrogate pair for glyphs above U+FFFF.
        p.drawText(circle, Qt::AlignCenter, QString::fromUcs4(&glyph_, 1));
    }

private:
    char32_t glyph_;
    QColor color_;
};

// A pending file's tile: the picture, a video mark or a file icon and name; the remove badge
// overlaps its top-right corner.
class PendingTile : public QWidget {
public:
    PendingTile(const PendingFile& file, std::function<void()> onRemove, QWidget* parent) : QWidget(parent), file_(file)
    {
        // Half a badge more than the tile in both directions. The remove badge sticks out by that
        // much at the top and right, and a child widget is clipped at its parent's edge.
        setFixedSize(M::kTile + M::kBadge / 2, M::kTile + M::kBadge / 2);
        // The picture is loaded in the background and the constructor does not wait for it. Until
        // it arrives, paintEvent() draws the file icon.
        if (file.mediaKind == QLatin1String("image"))
            startDetached(loadPicture(), QStringLiteral("[Attachments]"));
        auto* badge = new GlyphButton(ChatGlyphs::close, QColor(Qt::white), M::kBadge, 14, this);
        badge->setObjectName(QStringLiteral("pendingRemove"));
        badge->setFill(ThemedColor(&AppColorsExtension::error));
        // Puts the middle of the badge on the tile's top-right corner, since the tile itself
        // starts half a badge below the widget's top.
        badge->move(M::kTile - M::kBadge / 2, 0);
        connect(badge, &GlyphButton::clicked, this, [onRemove] {
            if (onRemove)
                onRemove();
        });
    }

    // Files with a known media kind show no name, so the result is empty for them. Both the
    // painting and PendingStrip::tileTexts() use this, which keeps the reported texts equal to the
    // drawn ones.
    QString shownName() const { return file_.mediaKind ? QString() : attachments::tileName(file_.name); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const auto& c = AppColors::of(this);
        const QRectF tile(0, M::kBadge / 2, M::kTile, M::kTile);
        QPainterPath shape;
        shape.addRoundedRect(tile, M::kTileRadius, M::kTileRadius);
        // The clip rounds the corners of whatever is drawn next, be it picture or plain fill.
        p.setClipPath(shape);
        if (!picture_.isNull()) {
            // The picture is enlarged or shrunk until it covers the tile, and the overhang is
            // clipped evenly. On a tile of 100×100 a picture of 400×200 becomes 200×100 and starts
            // at x = 50 − 100 = −50, so 50 is lost on either side.
            const QSizeF scaled = QSizeF(picture_.size()).scaled(tile.size(), Qt::KeepAspectRatioByExpanding);
            const QRectF target(tile.center().x() - scaled.width() / 2, tile.center().y() - scaled.height() / 2,
                                scaled.width(), scaled.height());
            p.drawImage(target, picture_);
        } else if (file_.mediaKind == QLatin1String("video")) {
            p.fillRect(tile, QColor(0x22, 0x22, 0x28));
            p.setFont(AppFonts::icons(30));
            p.setPen(Qt::white);
            const char32_t glyph = ChatGlyphs::videocam;
            p.drawText(tile, Qt::AlignCenter, QString::fromUcs4(&glyph, 1));
        } else {
            // Serves files of other kinds and also images whose picture is still loading or could
            // not be read. For those images shownName() is empty, so just the icon appears.
            p.fillRect(tile, withOpacity(c.primary, 0.12));
            p.setFont(AppFonts::icons(28));
            p.setPen(c.primary);
            const char32_t glyph = ChatGlyphs::file;
            // The icon is centred in the area above the lowest 26 pixels, which are left for the
            // name.
            p.drawText(tile.adjusted(0, 8, 0, -26), Qt::AlignCenter, QString::fromUcs4(&glyph, 1));
            p.setFont(AppFonts::inter(M::kTileNamePx));
            p.setPen(c.textPrimary);
            p.drawText(tile.adjusted(4, 0, -4, -8), Qt::AlignHCenter | Qt::AlignBottom, shownName());
        }
    }

private:
    // Read on a worker, so a picture on a slow disk never holds the room; the tile shows it when it
    // is there.
    QCoro::Task<> loadPicture()
    {
        // setFiles() deletes the tiles, possibly while a picture is still being read, so the tile
        // must be checked before the result is stored.
        QPointer<PendingTile> self(this);
        // A copy in the coroutine frame, which stays valid even if the tile and its `file_` go
        // away during the wait.
        const QString path = file_.path;
        // Twice the tile in each direction, which leaves enough pixels for a display with a scale
        // factor of 2.
        const QSize cover(M::kTile * 2, M::kTile * 2);
        QImage picture = co_await incoming_files::loadPicture(path, cover);
        if (!self)
            co_return;
        picture_ = std::move(picture);
        // Nothing else triggers a repaint here; without it the icon would stay until the tile is
        // next redrawn for another reason.
        update();
    }

    PendingFile file_;
    QImage picture_;
};

// The add tile at the end of the strip.
class AddTile : public HoverButton {
public:
    explicit AddTile(QWidget* parent) : HoverButton(parent)
    {
        setObjectName(QStringLiteral("pendingAdd"));
        setCursor(Qt::PointingHandCursor);
        // As high as a PendingTile, with the same empty half badge on top, so that the drawn
        // squares line up in the row. The width needs no such extra because this tile has no
        // badge.
        setFixedSize(M::kTile, M::kTile + M::kBadge / 2);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const auto& c = AppColors::of(this);
        // A pen one pixel wide is centred on its path. The inset of half a pixel puts the line on
        // whole pixels; on whole coordinates antialiasing would smear it over two.
        const QRectF tile(0.5, M::kBadge / 2 + 0.5, M::kTile - 1, M::kTile - 1);
        p.setPen(QPen(withOpacity(c.primary, 0.5), 1, Qt::DashLine));
        p.setBrush(isHovered() ? withOpacity(c.primary, 0.08) : Qt::transparent);
        p.drawRoundedRect(tile, M::kTileRadius, M::kTileRadius);
        p.setPen(c.primary);
        p.setFont(AppFonts::icons(26));
        const char32_t glyph = ChatGlyphs::add;
        p.drawText(tile.adjusted(0, 6, 0, -22), Qt::AlignCenter, QString::fromUcs4(&glyph, 1));
        p.setFont(AppFonts::inter(11, 600));
        const AppLocalizations* t = AppLocalizations::of(this);
        p.drawText(tile.adjusted(0, 0, 0, -10), Qt::AlignHCenter | Qt::AlignBottom, t ? t->attachMore() : QString());
    }
};

// A text action in the error colour ("Cancel").
class ErrorTextButton : public HoverButton {
public:
    explicit ErrorTextButton(QWidget* parent) : HoverButton(parent) { setCursor(Qt::PointingHandCursor); }
    // QAbstractButton::setText() is not virtual, so this version runs only when called through
    // ErrorTextButton. That is why PendingStrip casts its pointer before setting the text.
    void setText(const QString& text)
    {
        QAbstractButton::setText(text);
        // sizeHint() measures the text, so the layout has to ask again: a translation may be
        // longer than the old word.
        updateGeometry();
    }
    QSize sizeHint() const override
    {
        // Measured in the same font and weight that paintEvent() uses; a change to one has to be
        // made in the other, or the text gets cut. The 12 leaves 6 on either side.
        return {QFontMetrics(AppFonts::inter(AttachMetrics::kStripHeaderPx, 600)).horizontalAdvance(text()) + 12, 24};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const auto& c = AppColors::of(this);
        if (isHovered())
            p.fillRect(rect(), withOpacity(c.error, 0.08));
        p.setPen(c.error);
        p.setFont(AppFonts::inter(AttachMetrics::kStripHeaderPx, 600));
        p.drawText(rect(), Qt::AlignCenter, text());
    }
};

QLabel* plainLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    // A QLabel guesses by default whether its text is rich text. Plain format shows characters
    // such as "<" as they are.
    label->setTextFormat(Qt::PlainText);
    return label;
}

void paintBarBackground(QWidget* w)
{
    // This painter ends when the function returns. A caller such as UploadRow::paintEvent() must
    // call this before opening its own, because a widget takes one active painter at a time.
    QPainter p(w);
    const auto& c = AppColors::of(w);
    p.fillRect(w->rect(), c.card);
    // A line one pixel high along the top edge sets the bar off from what lies above it.
    p.fillRect(QRect(0, 0, w->width(), 1), c.border);
}

}  // namespace

// ---- attach menu -----------------------------------------------------------------------------

AttachMenu::AttachMenu(std::function<void(Item)> onChosen, QWidget* parent)
    : QWidget(parent), onChosen_(std::move(onChosen))
{
    setObjectName(QStringLiteral("attachMenu"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, M::kMenuPaddingV, 12, M::kMenuPaddingV + 8);
    struct Spec {
        Item item;
        char32_t glyph;
        QColor color;
        const char* name;
    };
    // The order here decides the order on screen, and `labels_` is filled in the same order.
    // retranslate() matches texts to labels by index alone, so a new or moved entry must be
    // changed there too.
    const Spec specs[] = {
        {Item::PhotoVideo, ChatGlyphs::photoLibrary, QColor(0x7C, 0x4D, 0xFF), "attachPhotoVideo"},
        {Item::Camera, ChatGlyphs::photoCamera, QColor(0xE9, 0x1E, 0x63), "attachCamera"},
        {Item::File, ChatGlyphs::file, QColor(0x21, 0x96, 0xF3), "attachFile"},
        {Item::Contact, ChatGlyphs::person, QColor(0xFF, 0x98, 0x00), "attachContact"},
        {Item::Poll, ChatGlyphs::poll, QColor(0x00, 0x96, 0x88), "attachPoll"},
    };
    for (const Spec& spec : specs) {
        auto* column = new QVBoxLayout;
        column->setSpacing(6);
        auto* button = new MenuItem(spec.glyph, spec.color, this);
        button->setObjectName(QString::fromLatin1(spec.name));
        // Copied for the lambda: `spec` refers to a local array that is gone by the time of a
        // click.
        const Item item = spec.item;
        connect(button, &HoverButton::clicked, this, [this, item] {
            if (onChosen_)
                onChosen_(item);
        });
        auto* label = plainLabel(this);
        label->setAlignment(Qt::AlignHCenter);
        label->setFont(AppFonts::inter(M::kMenuLabelPx, 500));
        column->addWidget(button, 0, Qt::AlignHCenter);
        column->addWidget(label, 0, Qt::AlignHCenter);
        // The equal stretch gives the columns the same share of the width, however long their
        // labels are.
        row->addLayout(column, 1);
        items_ << button;
        labels_ << label;
    }
    retranslate();
}

void AttachMenu::retranslate()
{
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t)
        return;
    // One text per entry of `specs`, in the same order. With fewer texts than labels the loop
    // below would read past the end of the list.
    const QStringList texts{t->chatPhotoVideo(), t->chatCamera(), t->chatFile(), t->chatContact(), t->messengerPoll()};
    for (int i = 0; i < labels_.size(); ++i)
        labels_[i]->setText(texts[i]);
}

void AttachMenu::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // A change of parent counts too, because localizations that were not found during construction
    // may be within reach once the menu has been placed.
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::ParentChange)
        retranslate();
}

// ---- pending strip ---------------------------------------------------------------------------

PendingStrip::PendingStrip(Hooks hooks, QWidget* parent) : QWidget(parent), hooks_(std::move(hooks))
{
    setObjectName(QStringLiteral("pendingStrip"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(M::kStripPadding, M::kStripPadding, M::kStripPadding, M::kStripPadding);
    column->setSpacing(6);
    auto* head = new QHBoxLayout;
    head->setSpacing(6);
    head->addWidget(new GlyphIcon(ChatGlyphs::attachFile, 18, &AppColorsExtension::textSecondary, this));
    header_ = plainLabel(this);
    header_->setObjectName(QStringLiteral("pendingHeader"));
    header_->setFont(AppFonts::inter(M::kStripHeaderPx, 600));
    head->addWidget(header_, 1);
    auto* cancel = new ErrorTextButton(this);
    cancel->setObjectName(QStringLiteral("pendingCancel"));
    connect(cancel, &HoverButton::clicked, this, [this] {
        if (hooks_.onCancelAll)
            hooks_.onCancelAll();
    });
    // Kept for retranslate(), which sets the button's text.
    cancel_ = cancel;
    head->addWidget(cancel);
    column->addLayout(head);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the inner widget grow to the width of the scroll area, so that the stretch behind the
    // tiles has room to fill.
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Room for a tile and the half badge above it, plus 4. The height is fixed because the strip
    // scrolls sideways only.
    scroll->setFixedHeight(M::kTile + M::kBadge / 2 + 4);
    scroll->setStyleSheet(QStringLiteral("background: transparent;"));
    auto* inner = new QWidget(scroll);
    tiles_ = new QHBoxLayout(inner);
    tiles_->setContentsMargins(0, 0, 0, 0);
    tiles_->setSpacing(M::kTileSpacing);
    // Stays as the last item and pushes the tiles to the left. setFiles() inserts its widgets in
    // front of it.
    tiles_->addStretch(1);
    scroll->setWidget(inner);
    column->addWidget(scroll);
    retranslate();
}

// Rebuilds the whole row from the list, including the add tile; nothing is kept from the tiles
// before, so pictures are loaded again.
void PendingStrip::setFiles(const std::vector<PendingFile>& files)
{
    // Deleting a widget also takes it out of its layout. After the loop just the stretch is left,
    // and the insert positions below start at 0 again.
    for (QWidget* w : std::as_const(tileWidgets_))
        delete w;
    tileWidgets_.clear();
    QWidget* inner = tiles_->parentWidget();
    for (int i = 0; i < int(files.size()); ++i) {
        // The tile reports the position it had when it was built. After the first of a, b, c is
        // removed from the owner's list, the tile of b would still report 1, so the owner has to
        // call setFiles() with the new list to renew the positions.
        auto* tile = new PendingTile(
            files[size_t(i)],
            [this, i] {
                if (hooks_.onRemove)
                    hooks_.onRemove(i);
            },
            inner);
        tiles_->insertWidget(i, tile);
        tileWidgets_ << tile;
    }
    auto* add = new AddTile(inner);
    connect(add, &HoverButton::clicked, this, [this] {
        if (hooks_.onAdd)
            hooks_.onAdd();
    });
    // With three files the tiles take positions 0 to 2 and the add tile position 3, just before
    // the stretch.
    tiles_->insertWidget(int(files.size()), add);
    tileWidgets_ << add;
    count_ = int(files.size());
    const AppLocalizations* t = AppLocalizations::of(this);
    header_->setText(t ? t->attachFileCount(count_) : QString());
}

QString PendingStrip::headerText() const { return header_->text(); }

// The cast passes over the add tile. Images and videos yield empty strings, so an image followed
// by "b.pdf" gives {"", "b.pdf"} and the positions still match the files.
QStringList PendingStrip::tileTexts() const
{
    QStringList texts;
    for (QWidget* w : tileWidgets_)
        if (auto* tile = dynamic_cast<PendingTile*>(w))
            texts << tile->shownName();
    return texts;
}

void PendingStrip::retranslate()
{
    const AppLocalizations* t = AppLocalizations::of(this);
    // The cast holds because the constructor stores an ErrorTextButton in `cancel_`, and its own
    // setText() is needed here.
    if (t)
        static_cast<ErrorTextButton*>(cancel_)->setText(t->cancel());
    const auto& c = AppColors::of(this);
    QPalette palette = header_->palette();
    palette.setColor(QPalette::WindowText, c.textPrimary);
    // The colour goes into the label's palette, not the strip's, so setting it does not send the
    // strip another PaletteChange and call this method again.
    header_->setPalette(palette);
}

void PendingStrip::paintEvent(QPaintEvent*) { paintBarBackground(this); }

void PendingStrip::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The palette event is handled along with the language because the label holds a fixed colour,
    // which would otherwise stay that of the old theme.
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange
        || event->type() == QEvent::ParentChange)
        retranslate();
}

// ---- preparing and upload rows ---------------------------------------------------------------

PreparingRow::PreparingRow(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("preparingRow"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(M::kRowPaddingH, M::kRowPaddingV, M::kRowPaddingH, M::kRowPaddingV);
    row->setSpacing(10);
    row->addWidget(new ProgressSpinner(M::kSpinner, this));
    text_ = plainLabel(this);
    text_->setFont(AppFonts::inter(13));
    row->addWidget(text_, 1);
    // Asks the parent where there is one, since the row itself is just being built. If nothing is
    // found the text stays empty until changeEvent() fills it.
    if (const AppLocalizations* t = AppLocalizations::of(parent ? parent : this))
        text_->setText(t->chatPreparingFile());
}

void PreparingRow::paintEvent(QPaintEvent*) { paintBarBackground(this); }

void PreparingRow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::ParentChange)
        if (const AppLocalizations* t = AppLocalizations::of(this))
            text_->setText(t->chatPreparingFile());
}

UploadRow::UploadRow(std::function<void()> onCancel, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("uploadRow"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(M::kRowPaddingH, M::kRowPaddingV, 6, M::kRowPaddingV);
    auto* column = new QVBoxLayout;
    column->setSpacing(6);
    text_ = plainLabel(this);
    text_->setObjectName(QStringLiteral("uploadText"));
    text_->setFont(AppFonts::inter(13));
    column->addWidget(text_);
    // An empty widget that merely reserves the place of the progress bar in the layout.
    // paintEvent() of the row draws the bar where this widget lies.
    bar_ = new QWidget(this);
    bar_->setFixedHeight(M::kProgressHeight);
    column->addWidget(bar_);
    row->addLayout(column, 1);
    cancel_ = new GlyphButton(ChatGlyphs::close, &AppColorsExtension::error, 32, 20, this);
    cancel_->setObjectName(QStringLiteral("uploadCancel"));
    connect(cancel_, &GlyphButton::clicked, this, [onCancel] {
        if (onCancel)
            onCancel();
    });
    row->addWidget(cancel_);
    retranslate();
}

// Clamped first, then cut to a whole number: 0.999 gives 99, −0.2 gives 0 and 1.7 gives 100.
int UploadRow::percentOf(double fraction) { return int(std::clamp(fraction, 0.0, 1.0) * 100.0); }

void UploadRow::setProgress(double fraction)
{
    // Clamped here as well because paintEvent() uses the fraction directly; a value above 1 would
    // draw the bar beyond its track.
    fraction_ = std::clamp(fraction, 0.0, 1.0);
    retranslate();
    // The new text repaints the label, but the bar is drawn by the row itself and needs its own
    // repaint.
    update();
}

QString UploadRow::text() const { return text_->text(); }

void UploadRow::retranslate()
{
    if (const AppLocalizations* t = AppLocalizations::of(this))
        text_->setText(t->chatUploading(percentOf(fraction_)));
}

void UploadRow::paintEvent(QPaintEvent*)
{
    paintBarBackground(this);
    QPainter p(this);
    const auto& c = AppColors::of(this);
    // `bar_` is a direct child, so its geometry is already in the coordinates this painter uses.
    const QRect track = bar_->geometry();
    p.fillRect(track, withOpacity(c.primary, 0.15));
    // On a track 200 wide a fraction of 0.5 fills 100 pixels from the left.
    p.fillRect(QRect(track.left(), track.top(), int(track.width() * fraction_), track.height()), c.primary);
}

void UploadRow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::ParentChange)
        retranslate();
}

// ---- contact picker --------------------------------------------------------------------------

ContactCandidatesModel::ContactCandidatesModel(std::vector<ConversationEntity> candidates, QString userText,
                                               QObject* parent)
    : QAbstractListModel(parent), candidates_(std::move(candidates)), userText_(std::move(userText))
{
}

int ContactCandidatesModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent means a question about children of a row. A flat list has none and must
    // answer 0.
    return parent.isValid() ? 0 : int(candidates_.size());
}

// A missing and an empty name both give the fallback text. The row is not checked here; data() and
// pick() test it before they call.
QString ContactCandidatesModel::nameAt(int row) const
{
    const auto& name = candidates_[size_t(row)].otherUserName;
    return name && !name->isEmpty() ? *name : userText_;
}

QString ContactCandidatesModel::initialOf(const QString& name)
{
    if (name.isEmpty())
        return QStringLiteral("?");
    // An emoji at the start takes two UTF-16 units, and taking one would leave half a character.
    // The size test covers a name that consists of a lone first half.
    const int length = name.at(0).isHighSurrogate() && name.size() > 1 ? 2 : 1;
    return name.left(length).toUpper();
}

QVariant ContactCandidatesModel::data(const QModelIndex& index, int role) const
{
    // Guards the vector access below against an invalid index or one past the end.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const ConversationEntity& c = candidates_[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case NameRole: return nameAt(index.row());
    case AvatarRole: return c.otherUserAvatar.value_or(QString());
    // Built from the stored name, not from nameAt(). A contact without a name therefore shows "?"
    // next to the fallback text, not the first letter of that text.
    case InitialRole: return initialOf(c.otherUserName.value_or(QString()));
    default: return {};
    }
}

namespace {

// A candidate row: the round avatar (picture, or the initial on the primary colour) and the name.
class CandidateDelegate : public QStyledItemDelegate {
public:
    // `images` may be null, in which case the rows show initials. The delegate does not own it, so
    // the cache has to outlive the list.
    CandidateDelegate(ImageCache* images, QObject* parent) : QStyledItemDelegate(parent), images_(images) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        return {option.rect.width(), M::kPickerRowHeight};
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The view uses one painter for its rows, so pen, font and clip are restored at the end to
        // keep them out of the next row.
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const auto& c = AppColors::of(option.widget);
        if (option.state & QStyle::State_MouseOver)
            p->fillRect(option.rect, withOpacity(c.primary, 0.06));
        const QRectF avatar(option.rect.left() + 16, option.rect.center().y() - M::kPickerAvatar / 2.0,
                            M::kPickerAvatar, M::kPickerAvatar);
        const QString url = index.data(ContactCandidatesModel::AvatarRole).toString();
        // No address, no cache and no picture yet all end in a null image, and the initial is
        // drawn in its place.
        QImage picture = !url.isEmpty() && images_ ? images_->image(url) : QImage();
        if (!picture.isNull()) {
            QPainterPath clip;
            clip.addEllipse(avatar);
            p->setClipPath(clip);
            p->drawImage(avatar, picture);
            // With the circle still as clip, the name beside the avatar would not be drawn.
            p->setClipping(false);
        } else {
            p->setPen(Qt::NoPen);
            p->setBrush(c.primary);
            p->drawEllipse(avatar);
            p->setPen(Qt::white);
            p->setFont(AppFonts::inter(16, 600));
            p->drawText(avatar, Qt::AlignCenter, index.data(ContactCandidatesModel::InitialRole).toString());
        }
        p->setPen(c.textPrimary);
        p->setFont(AppFonts::inter(15, 500));
        // The name starts 14 right of the avatar, and the 30 leaves 16 free at the row's end. With
        // the avatar ending at 56 and the row at 299, the text starts at 70, is 213 wide and ends
        // at 283.
        const QRect text(int(avatar.right()) + 14, option.rect.top(), option.rect.right() - int(avatar.right()) - 30,
                         option.rect.height());
        p->drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                    p->fontMetrics().elidedText(index.data(ContactCandidatesModel::NameRole).toString(), Qt::ElideRight,
                                                text.width()));
        p->restore();
    }

private:
    ImageCache* images_;
};

}  // namespace

ContactPickerView::ContactPickerView(std::vector<ConversationEntity> candidates, ImageCache* images,
                                     std::function<void(const ConversationEntity&, const QString&)> onPicked,
                                     QWidget* parent)
    : QWidget(parent), onPicked_(std::move(onPicked))
{
    setObjectName(QStringLiteral("contactPicker"));
    const AppLocalizations* t = AppLocalizations::of(parent ? parent : this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 8);
    column->setSpacing(4);
    column->addWidget(sheetTitle(t ? t->chatSelectContact() : QString(), this));
    // Made even when there are no candidates, because pick() asks it for the row count. Contacts
    // without a name get the localized word, or "User" when there are no localizations.
    model_ = new ContactCandidatesModel(std::move(candidates), t ? t->chatUser() : QStringLiteral("User"), this);
    // Without candidates the view shows a message and ends here, so no list, delegate or picture
    // connection is created.
    if (model_->rowCount() == 0) {
        auto* empty = plainLabel(this);
        empty->setObjectName(QStringLiteral("contactPickerEmpty"));
        empty->setAlignment(Qt::AlignCenter);
        empty->setFont(AppFonts::inter(14));
        empty->setText(t ? t->chatNoContacts() : QString());
        column->addWidget(empty, 1);
        return;
    }
    list_ = new QListView(this);
    list_->setObjectName(QStringLiteral("contactPickerList"));
    list_->setFrameShape(QFrame::NoFrame);
    // Reports mouse moves with no button held, which the hover tint in the delegate depends on.
    list_->setMouseTracking(true);
    // Holds because the delegate gives rows one fixed height; the view may then measure a single
    // row for all. Rows of varying height would need this turned off.
    list_->setUniformItemSizes(true);
    list_->setModel(model_);
    list_->setItemDelegate(new CandidateDelegate(images, list_));
    list_->viewport()->setAutoFillBackground(false);
    list_->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) { pick(index.row()); });
    // The delegate reads the cache only while painting, so a picture that arrives later needs a
    // repaint to replace the initial. With the viewport as context the connection ends together
    // with it.
    if (images)
        connect(images, &ImageCache::ready, list_->viewport(), [this] { list_->viewport()->update(); });
    column->addWidget(list_, 1);
}

void ContactPickerView::pick(int row)
{
    // A row outside the model is ignored, as the lookups below do not check it.
    if (row < 0 || row >= model_->rowCount() || !onPicked_)
        return;
    // The name is passed beside the entity so that the receiver gets the text the row showed,
    // including the fallback for a contact without a name.
    onPicked_(model_->at(row), model_->nameAt(row));
}

}  // namespace zorva
