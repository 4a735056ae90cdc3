/*
 * Shows the notes as a searchable list of cards, with an editor, dialogs and a dictation control
 * around it. The repository's watches feed showNotes and the two banner counts; showNotes keeps
 * the whole list, applySearch puts the matching rows in the model, and updateBody picks the page.
 * Edits go the other way: the editor and the dialogs call the repository, and the rows change when
 * the next list is delivered. The floating buttons sit above the pages, so showDictation weighs
 * both the dictation phase and an open editor. The screen's coroutines hold it through a QPointer,
 * as it may be gone when they resume.
 */
#include "app/features/notes/presentation/notes_screen.h"

#include "app/core/api/api_exception.h"
#include "app/core/theme/app_fonts.h"
#include "app/core/theme/app_text_field.h"
#include "app/core/theme/empty_state_view.h"
#include "app/core/theme/glyph_tool_button.h"
#include "app/core/theme/progress_spinner.h"
#include "app/core/theme/pull_to_refresh.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/theme/transient_bar.h"
#include "app/core/utils/async.h"
#include "app/core/widgets/confirmation_dialog.h"
#include "app/features/notes/domain/i_notes_repository.h"
#include "app/features/notes/presentation/conflict_resolution_dialog.h"
#include "app/features/notes/presentation/note_card_delegate.h"
#include "app/features/notes/presentation/note_edit_screen.h"
#include "app/features/notes/presentation/notes_list_model.h"
#include "app/features/notes/presentation/notes_metrics.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/localization_scope.h"

#include <QAbstractButton>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QListView>
#include <QLoggingCategory>
#include <QPainter>
#include <QPointer>
#include <QRegularExpression>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace zorva {

Q_LOGGING_CATEGORY(lcNotesScreen, "zorva.notes.screen")

namespace m = notes_metrics;

namespace {

// The values are indexes into body_, so they must follow the order in which the constructor adds
// its pages. updateBody passes them straight to setCurrentIndex.
enum Page { SpinnerPage, ListPage, EmptyPage, SearchEmptyPage };

const QColor kBannerText(0xE6, 0x51, 0x00);
const QColor kBannerFill(0xFF, 0xF3, 0xE0);

QString screenFailureText(const std::exception& error)
{
    // The cast finds an ApiException behind the base reference and uses its own text; other
    // exceptions give what(), read as UTF-8.
    if (const auto* api = dynamic_cast<const ApiException*>(&error))
        return api->toString();
    return QString::fromUtf8(error.what());
}

// A strip in orange on a light orange ground, with a glyph and a line of text that wraps.
QWidget* makeBanner(const char* name, char32_t glyph, QLabel** text, QWidget* parent)
{
    auto* banner = new QWidget(parent);
    banner->setObjectName(QString::fromLatin1(name));
    // A child widget leaves its Window colour unpainted unless this is set, and the banner would
    // lose its ground.
    banner->setAutoFillBackground(true);
    QPalette bannerPalette = banner->palette();
    bannerPalette.setColor(QPalette::Window, kBannerFill);
    banner->setPalette(bannerPalette);
    auto* row = new QHBoxLayout(banner);
    row->setContentsMargins(m::kPagePadding, 10, m::kPagePadding, 10);
    row->setSpacing(10);
    auto* icon = new QLabel(banner);
    icon->setPixmap(materialIcon(glyph, kBannerText, 20).pixmap(20, 20));
    *text = new QLabel(banner);
    (*text)->setTextFormat(Qt::PlainText);
    (*text)->setWordWrap(true);
    (*text)->setFont(AppFonts::inter(14, 600));
    QPalette textPalette = (*text)->palette();
    textPalette.setColor(QPalette::WindowText, kBannerText);
    (*text)->setPalette(textPalette);
    row->addWidget(icon, 0, Qt::AlignTop);
    row->addWidget(*text, 1);
    banner->hide();
    return banner;
}

// A round button filled with a two-colour gradient, a white glyph and a soft shadow; red while it
// stands for stopping something.
class GradientFab : public QAbstractButton {
public:
    GradientFab(char32_t glyph, int diameter, QWidget* parent) : QAbstractButton(parent), glyph_(glyph)
    {
        setFixedSize(diameter, diameter);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        // With WA_Hover Qt repaints the button as the pointer enters and leaves, which the
        // underMouse() test in paintEvent relies on.
        setAttribute(Qt::WA_Hover);
        auto* shadow = new QGraphicsDropShadowEffect(this);
        shadow->setBlurRadius(18);
        shadow->setOffset(0, 4);
        shadow->setColor(QColor(0, 0, 0, 70));
        setGraphicsEffect(shadow);
    }

    void setLook(char32_t glyph, bool danger)
    {
        if (glyph_ == glyph && danger_ == danger)
            return;
        glyph_ = glyph;
        danger_ = danger;
        update();
    }
    bool isDanger() const { return danger_; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const auto& c = AppColors::of(this);
        const QColor from = danger_ ? c.error : c.primary;
        const QColor to = danger_ ? c.error.darker(125) : c.primaryDark;
        QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
        gradient.setColorAt(0, underMouse() ? from.lighter(110) : from);
        gradient.setColorAt(1, to);
        p.setPen(Qt::NoPen);
        p.setBrush(gradient);
        // One pixel comes off each side so that the smoothed edge stays within the widget: a
        // diameter of 60 draws a circle of 58. The glyph takes half the full width, 30.
        p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        paintIcon(p, rect(), glyph_, width() * 0.5, Qt::white);
    }

private:
    char32_t glyph_;
    bool danger_ = false;
};

// The floating buttons' stand-in while a dictation connects: the same circle with a spinner,
// which answers no tap.
class BusyFab : public QWidget {
public:
    BusyFab(int diameter, QWidget* parent) : QWidget(parent)
    {
        setFixedSize(diameter, diameter);
        auto* shadow = new QGraphicsDropShadowEffect(this);
        shadow->setBlurRadius(18);
        shadow->setOffset(0, 4);
        shadow->setColor(QColor(0, 0, 0, 70));
        setGraphicsEffect(shadow);
        auto* row = new QVBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        auto* spinner = new ProgressSpinner(diameter / 2, this);
        spinner->setColor(QColor(Qt::white));
        row->addWidget(spinner, 0, Qt::AlignCenter);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const auto& c = AppColors::of(this);
        QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
        gradient.setColorAt(0, c.primary);
        gradient.setColorAt(1, c.primaryDark);
        p.setPen(Qt::NoPen);
        p.setBrush(gradient);
        p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
};

// The dictation strip: a light wash of the primary colour.
class DictationStrip : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter(this).fillRect(rect(), withOpacity(AppColors::of(this).primary, 0.12));
    }
};

}  // namespace

// The order matters: widgets come first, then dictation_, then retranslate() for texts and
// colours, and the watches last, so that a callback which fires at once finds what it touches in
// place. services_.repository is dereferenced here and must not be null.
NotesScreen::NotesScreen(Services services, QWidget* parent)
    : QWidget(parent), services_(std::move(services)), model_(new NotesListModel(this))
{
    setObjectName(QStringLiteral("NotesScreen"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    pages_ = new QStackedWidget(this);
    outer->addWidget(pages_);

    listPage_ = new QWidget(pages_);
    pages_->addWidget(listPage_);
    auto* page = new QVBoxLayout(listPage_);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    auto* column = new QWidget(listPage_);
    // The column grows to 760 pixels and no further; a window 1000 wide leaves 120 free on either
    // side.
    column->setMaximumWidth(m::kContentMaxWidth);
    auto* centre = new QHBoxLayout;
    centre->setContentsMargins(0, 0, 0, 0);
    centre->addWidget(column, 1);
    page->addLayout(centre);
    auto* col = new QVBoxLayout(column);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    title_ = new QLabel(column);
    title_->setFixedHeight(m::kHeaderHeight);
    title_->setTextFormat(Qt::PlainText);
    title_->setAlignment(Qt::AlignCenter);
    title_->setFont(AppFonts::inter(m::kTitleFontSize, 700));
    col->addWidget(title_);

    strip_ = new DictationStrip(column);
    strip_->setObjectName(QStringLiteral("notesDictationStrip"));
    auto* stripRow = new QHBoxLayout(strip_);
    stripRow->setContentsMargins(m::kPagePadding, 10, m::kPagePadding, 10);
    stripRow->setSpacing(10);
    stripIcon_ = new QLabel(strip_);
    stripIcon_->setFixedSize(m::kStripIconSize, m::kStripIconSize);
    stripText_ = new QLabel(strip_);
    stripText_->setTextFormat(Qt::PlainText);
    stripText_->setFont(AppFonts::inter(14, 600));
    stripRow->addWidget(stripIcon_);
    stripRow->addWidget(stripText_, 1);
    strip_->hide();
    col->addWidget(strip_);

    banner_ = makeBanner("notesConflictBanner", m::kWarningGlyph, &bannerText_, column);
    col->addWidget(banner_);
    sessionBanner_ = makeBanner("notesSessionBanner", m::kSessionGlyph, &sessionBannerText_, column);
    col->addWidget(sessionBanner_);

    searchBar_ = new QWidget(column);
    searchBar_->setObjectName(QStringLiteral("notesSearchBar"));
    clearSearch_ = new GlyphToolButton(m::kClearGlyph, &AppColorsExtension::textSecondary, 18, searchBar_);
    clearSearch_->setObjectName(QStringLiteral("notesClearSearch"));
    clearSearch_->hide();
    // The button and the field share a parent, and one is destroyed before the other. A QPointer
    // in the lambda then turns null, where a raw pointer would dangle.
    QPointer<QWidget> clear = clearSearch_;
    search_ = new AppTextField(
        [clear](const QWidget* w) {
            InputDecoration d = InputDecoration::fromTheme(themeOf(w));
            d.icon = m::kSearchGlyph;
            d.suffix = clear;
            return d;
        },
        searchBar_);
    search_->setObjectName(QStringLiteral("notesSearch"));
    auto* searchRow = new QHBoxLayout(searchBar_);
    searchRow->setContentsMargins(m::kPagePadding, 8, m::kPagePadding, 8);
    searchRow->addWidget(search_);
    searchBar_->hide();
    col->addWidget(searchBar_);
    connect(search_->edit(), &QLineEdit::textChanged, this, [this](const QString& text) {
        // Blank text neither filters nor shows the clear button, since applySearch trims the query
        // in the same way.
        clearSearch_->setVisible(!text.trimmed().isEmpty());
        applySearch();
    });
    connect(clearSearch_, &QAbstractButton::clicked, this, [this] {
        search_->edit()->clear();
        search_->edit()->setFocus();
    });
    // Ctrl+F finds, Escape in the field clears it.
    auto* find = new QShortcut(QKeySequence::Find, this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    // The shortcut also works from child widgets, the editor among them, so the test on editor_
    // keeps Ctrl+F from sending focus to a field hidden behind it.
    connect(find, &QShortcut::activated, this, [this] {
        if (!editor_ && searchBar_->isVisible()) {
            search_->edit()->setFocus();
            search_->edit()->selectAll();
        }
    });
    search_->edit()->installEventFilter(this);

    body_ = new QStackedWidget(column);
    auto* spinnerPage = new QWidget(body_);
    auto* spinnerRow = new QVBoxLayout(spinnerPage);
    spinner_ = new ProgressSpinner(28, spinnerPage);
    spinnerRow->addWidget(spinner_, 0, Qt::AlignCenter);
    body_->addWidget(spinnerPage);

    list_ = new QListView(body_);
    list_->setObjectName(QStringLiteral("notesList"));
    list_->setFrameShape(QFrame::NoFrame);
    list_->setMouseTracking(true);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setFocusPolicy(Qt::NoFocus);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setResizeMode(QListView::Adjust);
    list_->viewport()->setAutoFillBackground(false);
    list_->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    list_->setModel(model_);
    delegate_ = new NoteCardDelegate(list_);
    list_->setItemDelegate(delegate_);
    body_->addWidget(list_);
    connect(delegate_, &NoteCardDelegate::openRequested, this, [this](const NoteEntity& note) { openEditor(note); });
    connect(delegate_, &NoteCardDelegate::deleteRequested, this,
            [this](const NoteEntity& note) { startDetached(confirmDelete(note), QStringLiteral("[notes]")); });
    connect(delegate_, &NoteCardDelegate::conflictRequested, this,
            [this](const NoteEntity& note) { startDetached(settleConflict(note), QStringLiteral("[notes]")); });
    // A changed note is measured again; only a card whose height changed lays the list out anew.
    connect(model_, &QAbstractItemModel::dataChanged, list_, [this](const QModelIndex& first, const QModelIndex& last) {
        // One row with a new height is enough, so the loop stops at the first. The height on
        // record is read before sizeHint gives the fresh one to compare. initFrom copies the
        // viewport's rectangle and font into the option, so the card is measured for its present
        // width.
        bool resized = false;
        QStyleOptionViewItem option;
        option.initFrom(list_->viewport());
        for (int row = first.row(); row <= last.row() && !resized; ++row) {
            const int before = delegate_->measuredHeight(model_->noteAt(row).id);
            resized = delegate_->sizeHint(option, model_->index(row)).height() != before;
        }
        if (resized)
            list_->doItemsLayout();
        else
            list_->viewport()->update();
    });

    emptyHolder_ = new QWidget(body_);
    emptyHolder_->setObjectName(QStringLiteral("notesEmptyHolder"));
    // The layout stays empty until updateBody adds the view. The holder keeps its index in body_
    // when retranslate deletes that view.
    new QVBoxLayout(emptyHolder_);
    body_->addWidget(emptyHolder_);

    searchEmptyHolder_ = new QWidget(body_);
    searchEmptyHolder_->setObjectName(QStringLiteral("notesSearchEmptyHolder"));
    new QVBoxLayout(searchEmptyHolder_);
    body_->addWidget(searchEmptyHolder_);

    // Offered on the list only: the empty page has nothing to pull.
    pull_ = new PullToRefresh(list_, listPage_, column);
    connect(pull_, &PullToRefresh::refreshRequested, this, [this] {
        if (model_->rowCount() > 0)
            startDetached(pullToRefresh(), QStringLiteral("[notes]"));
    });
    col->addWidget(pull_);
    col->addWidget(body_, 1);

    // The buttons and the spinner are children of the screen and in no layout: they float over
    // pages_, placeFab sets their positions, and opening the editor has to hide them by hand.
    auto* add = new GradientFab(m::kAddGlyph, m::kFabSmall, this);
    add->setObjectName(QStringLiteral("notesAdd"));
    connect(add, &QAbstractButton::clicked, this, [this] { openEditor(); });
    add_ = add;

    auto* mic = new GradientFab(m::kMicGlyph, m::kFabLarge, this);
    mic->setObjectName(QStringLiteral("notesDictate"));
    mic_ = mic;
    busy_ = new BusyFab(m::kFabLarge, this);
    busy_->setObjectName(QStringLiteral("notesDictationConnecting"));
    busy_->hide();

    INotesRepository* repository = services_.repository;
    // The dictation service moves into NotesDictation, so services_.dictation must not be used
    // after this line.
    dictation_ = new NotesDictation(std::move(services_.dictation), *repository, this);
    connect(mic, &QAbstractButton::clicked, this, [this] {
        // The language is looked up at each tap, so a switch made meanwhile counts; without a
        // scope it falls back to en.
        const LocalizationScope* scope = LocalizationScope::of(this);
        dictation_->toggle(scope ? scope->languageCode() : QStringLiteral("en"));
    });
    connect(dictation_, &NotesDictation::phaseChanged, this, &NotesScreen::showDictation);
    connect(dictation_, &NotesDictation::startFailed, this, &NotesScreen::showError);

    retranslate();

    // The callbacks hold a bare this and must not fire once the screen is gone, so the handles are
    // kept as members and share its lifetime.
    listWatch_ = repository->watchAll([this](const QList<NoteEntity>& notes) { showNotes(notes); });
    countWatch_ = repository->watchConflictCount([this](int count) { showConflictCount(count); });
    sessionWatch_ = repository->watchWaitingForSession([this](int count) { showWaitingForSession(count); });
    startDetached(repository->refresh(), QStringLiteral("[notes]"));
}

NotesScreen::~NotesScreen() = default;

QWidget* NotesScreen::emptyState() const { return empty_; }

QWidget* NotesScreen::searchEmptyState() const { return searchEmpty_; }

// Runs from the constructor and again on a language or palette change, since it renews colours as
// well as texts. The stored counts go back through their own methods, so the banners are reworded
// without waiting for a new count.
void NotesScreen::retranslate()
{
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t)
        return;
    title_->setText(t->notesTitle());
    QPalette palette = title_->palette();
    palette.setColor(QPalette::WindowText, AppColors::of(this).textPrimary);
    title_->setPalette(palette);
    add_->setToolTip(t->notesNew());
    showDictation();
    showConflictCount(conflicts_);
    showWaitingForSession(waitingForSession_);
    // A search box shows its hint whenever it is empty, focused or not.
    search_->edit()->setPlaceholderText(t->notesSearchHint());
    search_->setDecoration(search_->decoration());
    // Both views get their wording when they are built, so they are deleted here and updateBody
    // builds the one it needs. It builds on a null pointer, so the pointers must be cleared first.
    delete empty_;
    empty_ = nullptr;
    delete searchEmpty_;
    searchEmpty_ = nullptr;
    updateBody();
    list_->viewport()->update();
}

void NotesScreen::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange)
        retranslate();
    QWidget::changeEvent(event);
}

bool NotesScreen::eventFilter(QObject* watched, QEvent* event)
{
    // Returning true keeps a used Escape from going further; with the field already empty the key
    // passes on. The test is on the untrimmed text, so Escape also clears a field that holds
    // nothing but spaces.
    if (watched == search_->edit() && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && !search_->edit()->text().isEmpty()) {
        search_->edit()->clear();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void NotesScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeFab();
}

void NotesScreen::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), AppColors::of(this).background);
}

void NotesScreen::placeFab()
{
    // The large dictation button over the small add button, both centred on one vertical line at
    // the trailing edge; the spinner takes the dictation button's place.
    if (!mic_)
        return;
    // In a 400 by 700 screen laid out left to right, right() is 399 and bottom() 699: left is 399
    // - 20 - 60 = 319 and addTop 699 - 20 - 48 = 631. The add button is inset by (60 - 48) / 2 to
    // x 325, and the large one lands at y 631 - 12 - 60 = 559.
    const QRect area = rect();
    const int large = mic_->width();
    const int left =
        layoutDirection() == Qt::RightToLeft ? area.left() + m::kFabMargin : area.right() - m::kFabMargin - large;
    const int addTop = area.bottom() - m::kFabMargin - add_->height();
    add_->move(left + (large - add_->width()) / 2, addTop);
    mic_->move(left, addTop - m::kFabGap - mic_->height());
    busy_->move(left, addTop - m::kFabGap - busy_->height());
    add_->raise();
    mic_->raise();
    busy_->raise();
}

// Works out the whole look afresh from the dictation state and editor_, so callers need not say
// what changed. It runs on a phase change, from retranslate and after the editor closes.
void NotesScreen::showDictation()
{
    if (!dictation_)
        return;
    const bool connecting = dictation_->isConnecting();
    const bool active = dictation_->isActive();
    // While connecting, the spinner replaces both buttons, so no tap on them can start a second
    // toggle or a new note. With the editor open all three stay hidden, even if the phase changes
    // meanwhile.
    const bool buttons = !editor_ && !connecting;
    add_->setVisible(buttons);
    mic_->setVisible(buttons);
    busy_->setVisible(!editor_ && connecting);
    // The cast holds because the constructor puts a GradientFab in mic_; another kind of button
    // there would break it.
    static_cast<GradientFab*>(mic_)->setLook(active ? m::kStopGlyph : m::kMicGlyph, active);

    strip_->setVisible(active);
    const AppLocalizations* t = AppLocalizations::of(this);
    const bool speaking = dictation_->isSpeaking();
    const QColor colour = AppColors::of(this).primary;
    stripIcon_->setPixmap(materialIcon(speaking ? m::kSpeakerGlyph : m::kHearingGlyph, colour, m::kStripIconSize)
                              .pixmap(m::kStripIconSize, m::kStripIconSize));
    QPalette palette = stripText_->palette();
    palette.setColor(QPalette::WindowText, colour);
    stripText_->setPalette(palette);
    if (t) {
        stripText_->setText(speaking ? t->notesAssistantSpeaking() : t->notesListening());
        mic_->setToolTip(active ? t->voiceStop() : t->voiceMicrophone());
    }
    placeFab();
}

void NotesScreen::showNotes(const QList<NoteEntity>& notes)
{
    // The full list is kept apart from the model, which may hold a filtered part of it. loading_
    // must be cleared before applySearch, or updateBody at its end would stay on the spinner.
    allNotes_ = notes;
    loading_ = false;
    applySearch();
}

// Each word may be found in either field, in any order and inside a longer word: the query "milk
// list" matches a note titled "Shopping list" whose content is "Milk, eggs". A query without words
// matches, as the loop has nothing to reject.
bool noteMatchesQuery(const NoteEntity& note, const QString& query)
{
    const QStringList words = query.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    for (const QString& word : words)
        if (!note.title.contains(word, Qt::CaseInsensitive) && !note.content.contains(word, Qt::CaseInsensitive))
            return false;
    return true;
}

// Runs on each change of the search text and each delivery, so a new list from the store is
// filtered by the query still in the field.
void NotesScreen::applySearch()
{
    const QString query = search_->edit()->text().trimmed();
    if (query.isEmpty()) {
        model_->setNotes(allNotes_);
    } else {
        QList<NoteEntity> shown;
        for (const NoteEntity& note : std::as_const(allNotes_))
            if (noteMatchesQuery(note, query))
                shown.append(note);
        model_->setNotes(std::move(shown));
    }
    // The view of an earlier query names that query.
    if (searchEmpty_ && searchEmptyQuery_ != query) {
        // With "mil" followed by "milk", both without a match, updateBody would keep the view
        // whose hint still quotes "mil"; clearing the pointer makes it build another.
        delete searchEmpty_;
        searchEmpty_ = nullptr;
    }
    updateBody();
}

void NotesScreen::showWaitingForSession(int count)
{
    // The count decides whether the banner shows, but its wording does not depend on it; it is
    // stored so that retranslate can pass it in again.
    waitingForSession_ = count;
    sessionBanner_->setVisible(count > 0);
    if (const AppLocalizations* t = AppLocalizations::of(this))
        sessionBannerText_->setText(t->notesSessionExpired());
}

void NotesScreen::showConflictCount(int count)
{
    conflicts_ = count;
    banner_->setVisible(count > 0);
    if (const AppLocalizations* t = AppLocalizations::of(this))
        bannerText_->setText(t->notesConflictBanner(count));
}

// Shows the page of the first case that holds: still loading, rows to show, a query that matches
// none of the notes, and last no notes at all. With an empty store and "milk" in the field the
// general empty page appears, but the search bar stays so that the text can be cleared.
void NotesScreen::updateBody()
{
    // Searching is offered once there is something to search.
    searchBar_->setVisible(!loading_ && (!allNotes_.isEmpty() || !search_->edit()->text().isEmpty()));
    if (loading_) {
        body_->setCurrentIndex(SpinnerPage);
        return;
    }
    if (model_->rowCount() > 0) {
        body_->setCurrentIndex(ListPage);
        return;
    }
    const QString query = search_->edit()->text().trimmed();
    if (!allNotes_.isEmpty() && !query.isEmpty()) {
        if (!searchEmpty_) {
            const AppLocalizations* t = AppLocalizations::of(this);
            searchEmpty_ = new EmptyStateView(m::kSearchOffGlyph, t ? t->notesSearchEmpty() : QString(),
                                              t ? std::optional(t->notesSearchEmptyHint(query)) : std::nullopt, nullptr,
                                              {&AppColorsExtension::primary, &AppColorsExtension::primaryDark},
                                              searchEmptyHolder_);
            searchEmptyHolder_->layout()->addWidget(searchEmpty_);
            searchEmptyQuery_ = query;
        }
        body_->setCurrentIndex(SearchEmptyPage);
        return;
    }
    // This view depends on no query, so once built it is reused until retranslate deletes it.
    if (!empty_) {
        const AppLocalizations* t = AppLocalizations::of(this);
        empty_ = new EmptyStateView(m::kEmptyGlyph, t ? t->notesEmpty() : QString(),
                                    t ? std::optional(t->notesEmptyHint()) : std::nullopt, nullptr,
                                    {&AppColorsExtension::primary, &AppColorsExtension::primaryDark}, emptyHolder_);
        emptyHolder_->layout()->addWidget(empty_);
    }
    body_->setCurrentIndex(EmptyPage);
}

// Without a note the editor starts a new one. The guard allows one editor at a time: a second
// would overwrite editor_, and closeEditor could no longer remove the first from pages_.
void NotesScreen::openEditor(const std::optional<NoteEntity>& note)
{
    if (editor_)
        return;
    // The save callbacks capture the repository and not the screen, so a save can finish after the
    // screen is gone. Captures live in the lambda, not in the coroutine frame, so the pointer is
    // read before the first suspension.
    INotesRepository* repository = services_.repository;
    NoteEditScreen::Callbacks callbacks;
    callbacks.onCreate = [repository](QString title, QString content) -> QCoro::Task<> {
        QCoro::Task<NoteEntity> created = repository->create(std::move(title), std::move(content));
        co_await std::move(created);
    };
    callbacks.onUpdate = [repository](QString id, QString title, QString content) -> QCoro::Task<> {
        // Both fields are passed as set, changed or not. As locals of the coroutine frame they
        // last while the update is suspended, even if it takes them by reference.
        const std::optional<QString> newTitle = std::move(title);
        const std::optional<QString> newContent = std::move(content);
        QCoro::Task<NoteEntity> updated = repository->update(std::move(id), newTitle, newContent);
        co_await std::move(updated);
    };
    QPointer<NotesScreen> self(this);
    callbacks.onClosed = [self](bool) {
        if (self)
            self->closeEditor();
    };
    editor_ = new NoteEditScreen(note, std::move(callbacks), pages_);
    pages_->addWidget(editor_);
    pages_->setCurrentWidget(editor_);
    add_->hide();
    mic_->hide();
    busy_->hide();
    editor_->titleField()->setFocus();
}

void NotesScreen::closeEditor()
{
    if (!editor_)
        return;
    pages_->setCurrentWidget(listPage_);
    pages_->removeWidget(editor_);
    // This is reached from the editor's own onClosed callback, so a plain delete would destroy an
    // object whose code is still on the stack; deleteLater waits for the event loop.
    editor_->deleteLater();
    // Cleared before showDictation, which would otherwise keep the buttons hidden.
    editor_ = nullptr;
    showDictation();
}

void NotesScreen::showError(const QString& text)
{
    const AppLocalizations* t = AppLocalizations::of(this);
    TransientBar::show(this, t ? t->errorWithMessage(text) : text, &AppColorsExtension::error);
}

// The note is taken by value because the coroutine goes on after the signal that passed a
// reference has returned. Success needs no step here: the rows change through showNotes.
QCoro::Task<> NotesScreen::confirmDelete(NoteEntity note)
{
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t)
        co_return;
    QPointer<NotesScreen> self(this);
    ConfirmationDialog::Spec spec{t->notesDeleteConfirm(), QString(), t->delete_(), t->cancel(), true};
    const bool confirmed = co_await ConfirmationDialog::ask(this, spec);
    // The screen may be destroyed while the dialog is open, so self is tested before services_ is
    // read; no suspension lies between the two.
    if (!confirmed || !self)
        co_return;
    INotesRepository* repository = services_.repository;
    std::optional<QString> failure;
    try {
        QCoro::Task<> removal = repository->remove(note.id);
        co_await std::move(removal);
    } catch (const std::exception& error) {
        failure = screenFailureText(error);
    }
    if (!failure)
        co_return;
    // The log line is written even if the screen is gone by now; the bar needs it alive.
    qCWarning(lcNotesScreen).noquote() << "[notes] delete failed:" << *failure;
    if (self)
        showError(*failure);
}

QCoro::Task<> NotesScreen::settleConflict(NoteEntity note)
{
    QPointer<NotesScreen> self(this);
    INotesRepository* repository = services_.repository;
    const QString id = note.id;
    // The dialog is given this to carry out the user's choice. It holds copies of the pointer and
    // the id, and is itself a local of the coroutine frame, so it lasts until the dialog's task is
    // done.
    const ConflictResolutionDialog::OnResolve onResolve = [repository, id](ConflictResolution choice) -> QCoro::Task<> {
        co_await repository->resolveConflict(id, choice);
    };
    std::optional<QString> failure;
    try {
        QCoro::Task<> dialog = ConflictResolutionDialog::run(this, note, onResolve);
        co_await std::move(dialog);
    } catch (const std::exception& error) {
        // Catches what the dialog's task rethrows at co_await, so that it is reported in the same
        // way as a failed delete.
        failure = screenFailureText(error);
    }
    if (!failure)
        co_return;
    qCWarning(lcNotesScreen).noquote() << "[notes] resolving the conflict failed:" << *failure;
    if (self)
        showError(*failure);
}

QCoro::Task<> NotesScreen::pullToRefresh()
{
    QPointer<NotesScreen> self(this);
    pull_->setRefreshing(true);
    INotesRepository* repository = services_.repository;
    // Copied before the first suspension: services_ goes with the screen, while the coroutine may
    // still have drain to call.
    const auto drain = services_.drain;
    co_await repository->refresh();
    // drain may be unset. It runs after the refresh, and its failure goes to the log alone, so
    // that execution still reaches the step that ends the indicator.
    if (drain) {
        try {
            co_await drain();
        } catch (const std::exception& error) {
            qCWarning(lcNotesScreen).noquote() << "[notes] outbox pass failed:" << error.what();
        }
    }
    if (self)
        pull_->setRefreshing(false);
}

}  // namespace zorva
