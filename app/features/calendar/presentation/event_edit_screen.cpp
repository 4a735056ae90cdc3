/*
 * Shows the form that creates a calendar event or task or changes a stored event, and sends the
 * result on. The constructor turns the event's JSON map into member state and build() makes the
 * widgets; retranslate(), refreshVisibility() and rebuildParticipants() then bring texts, colours,
 * rows and participants in line with that state, and they use the widgets freely, so build() has
 * to run first. Requests and dialogs run as coroutines, which check a QPointer before touching the
 * page after a wait, because it may be gone by then. A successful save, delete or answer, like
 * leaving, ends in close(), which reports through services_.onClosed at most once.
 */
#include "app/features/calendar/presentation/event_edit_screen.h"

#include "app/core/api/api_exception.h"
#include "app/core/router/navigator.h"
#include "app/core/theme/app_fonts.h"
#include "app/core/theme/glyph_tool_button.h"
#include "app/core/theme/progress_spinner.h"
#include "app/core/theme/reading_direction.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/theme/transient_bar.h"
#include "app/core/utils/async.h"
#include "app/core/utils/bidi_text.h"
#include "app/core/utils/clock.h"
#include "app/core/utils/reader_numbers.h"
#include "app/core/utils/url_escape.h"
#include "app/core/widgets/confirmation_dialog.h"
#include "app/core/widgets/draggable_sheet.h"
#include "app/features/calendar/data/calendar_remote_data_source.h"
#include "app/features/calendar/data/calendar_server_calls.h"
#include "app/features/calendar/domain/i_calendar_repository.h"
#include "app/features/calendar/presentation/calendar_format.h"
#include "app/features/calendar/presentation/calendar_metrics.h"
#include "app/features/calendar/presentation/contact_picker_sheet.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/localization_scope.h"

#include <QCalendarWidget>
#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QLoggingCategory>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace zorva {

Q_LOGGING_CATEGORY(lcEventEditor, "zorva.calendar.editor")

namespace m = calendar_metrics;
namespace f = calendar_format;

namespace {

// An ApiException is shown through its own toString(); other exceptions fall back to what(), read
// as UTF-8. save() and confirmDelete() put the result in front of the user.
QString editorFailureText(const std::exception& error)
{
    if (const auto* api = dynamic_cast<const ApiException*>(&error))
        return api->toString();
    return QString::fromUtf8(error.what());
}

QString mapText(const QJsonObject& object, const char* key)
{
    // A missing key, a JSON null and a value of another type all come out as an empty string, so
    // callers need just one test for "not given".
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() ? value.toString() : QString();
}

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setObjectName(QStringLiteral("calendarDivider"));
    return line;
}

// Builds one line of the form with the label taking the spare width and the field at the end. The
// label comes back through the reference so that the page can keep it in a member and give it its
// text in retranslate(). The field may arrive without a parent, since the row adopts it here.
QWidget* formRow(QWidget* parent, QLabel*& label, QWidget* field)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 4, 0, 4);
    label = new QLabel(row);
    label->setTextFormat(Qt::PlainText);
    label->setFont(AppFonts::inter(14, 500));
    layout->addWidget(label, 1);
    field->setParent(row);
    field->setMinimumWidth(180);
    // Tall enough for a line in the fallback font of Arabic-Indic digits, which is taller than the
    // Latin one: a shorter field draws that line from its top, so the digits sat high.
    field->setMinimumHeight(m::kFieldHeight);
    layout->addWidget(field);
    return row;
}

// The position in this list is the item index in typeBox_, and retranslate() sets the item texts
// by index. A change of order or length here needs the same change there, or a choice would show
// one name and store another value.
const char* const kTypes[] = {"EVENT", "CALL", "REMINDER"};
// Minutes before the start, with -1 for no reminder: save() treats a value below 1 as none. The
// order is tied to the item texts in retranslate() in the same way as the types.
const int kReminders[] = {-1, 15, 30, 60};
// These words are stored in frequency_ and sent as they stand in the recurrence object, except
// "none", which save() turns into no recurrence at all. Their order is tied to the item texts in
// retranslate() too.
const char* const kFrequencies[] = {"none", "daily", "weekly", "monthly", "yearly"};

// The avatar letter of a name: its first character upper-cased, "?" for none.
QString letterOf(const QString& name) { return name.isEmpty() ? QStringLiteral("?") : name.left(1).toUpper(); }

}  // namespace

// A new entry comes without an event, and the empty map that stands in for it lets the same
// reading code run for both cases. The had... flags note what the stored event carried, so that
// save() can later tell a part the user removed from one that was not there.
EventEditScreen::EventEditScreen(std::optional<QJsonObject> event, QDateTime initialDate, Services services,
                                 CalendarRoomLinks links, QWidget* parent)
    : QWidget(parent), event_(std::move(event)), services_(std::move(services)), links_(std::move(links))
{
    setObjectName(QStringLiteral("EventEditScreen"));
    const QJsonObject map = event_.value_or(QJsonObject());
    const QDateTime now = services_.clock->now().toDateTime().toLocalTime();

    // A type that is missing or not a string leaves the member's default in place. The value is
    // not checked against kTypes here: refreshVisibility() and save() each cope with an unknown
    // one.
    if (map.contains(QStringLiteral("type")) && map.value(QStringLiteral("type")).isString())
        type_ = map.value(QStringLiteral("type")).toString();
    const QString d = mapText(map, "description");
    hadDescription_ = !d.isEmpty();
    // The link is remembered apart from the description, because the form shows it in the location
    // field. Having one also keeps setType() from asking for another room.
    meetingLink_ = links_.firstLink(d);

    const std::optional<Instant> start = Instant::parse(mapText(map, "startAt"));
    if (!start) {
        // A new entry does not open in the past: tapping the 3rd on the 6th gives the 6th, while
        // tapping the 9th gives the 9th. Only the day of initialDate is used; the time comes from
        // the current time in both cases.
        startDate_ = (initialDate < now ? now : initialDate).date();
        startTime_ = f::nextWholeHour(now.time());
    } else {
        const QDateTime local = start->toDateTime().toLocalTime();
        startDate_ = local.date();
        // Seconds are dropped because the field shows hours and minutes only: a stored 09:30:45
        // becomes 09:30, which is also what a later save sends.
        startTime_ = QTime(local.time().hour(), local.time().minute());
    }
    const std::optional<Instant> end = Instant::parse(mapText(map, "endAt"));
    if (!event_ || !end) {
        // Without a readable end the form proposes one derived from the start, so the start time
        // has to be settled before this point.
        endTime_ = f::hourAfter(startTime_);
    } else {
        const QTime local = end->toDateTime().toLocalTime().time();
        endTime_ = QTime(local.hour(), local.minute());
    }
    // A reminder is kept as minutes before the start, not as a moment, so it can only be worked
    // out when both times are readable. With no usable start it is ignored and hadReminder_ is not
    // set.
    if (const std::optional<Instant> reminder = Instant::parse(mapText(map, "reminderAt")); reminder && start) {
        reminderMinutes_ = f::snappedReminderMinutes(*start, *reminder);
        hadReminder_ = true;
    }
    if (map.value(QStringLiteral("recurrence")).isObject()) {
        const QString frequency = mapText(map.value(QStringLiteral("recurrence")).toObject(), "frequency");
        // A recurrence object without a frequency counts as no repetition, and so does the word
        // "none" itself; in both cases hadRecurrence_ ends up false.
        frequency_ = frequency.isEmpty() ? QStringLiteral("none") : frequency;
        hadRecurrence_ = frequency_ != QLatin1String("none");
    }
    if (map.value(QStringLiteral("contactIds")).isArray()) {
        for (const QJsonValue& id : map.value(QStringLiteral("contactIds")).toArray())
            if (id.isString())
                contactIds_ << id.toString();
        hadContacts_ = !contactIds_.isEmpty();
    }
    // toArray() gives an empty array when the key is missing or holds something else, so the loop
    // simply does not run for an event without invitations.
    for (const QJsonValue& invite : map.value(QStringLiteral("invites")).toArray()) {
        const QJsonObject object = invite.toObject();
        const QJsonValue userId = object.value(QStringLiteral("user")).toObject().value(QStringLiteral("id"));
        if (userId.isString()) {
            const QString status = mapText(object, "status");
            // Keyed by user id, which is how rebuildParticipants() looks up the state of a
            // participant. An invitation that names no status counts as PENDING.
            inviteStatuses_.insert(userId.toString(), status.isEmpty() ? QStringLiteral("PENDING") : status);
        }
    }

    // The text fields are filled after build() has returned, because setting the location emits
    // textChanged, whose handler runs refreshVisibility(), and that touches widgets created as
    // late as the organizer row.
    build();
    title_->setText(mapText(map, "title"));
    // Links are taken out of the visible description, since the meeting link sits in the location
    // field; save() hands both fields to composedDescription() to make one text again.
    description_->setPlainText(links_.withoutLinks(d).trimmed());
    location_->setText(meetingLink_.value_or(QString()));
    retranslate();
    // retranslate() returns early when the page cannot find its localizations yet, and then skips
    // this step. Calling it here as well gives the rows their right visibility in that case too.
    refreshVisibility();

    startDetached(loadContacts(), QStringLiteral("[Calendar] contacts"));
    if (!event_ && type_ == QLatin1String("CALL"))
        startDetached(generateMeetingLink(), QStringLiteral("[Calendar] meeting link"));
}

EventEditScreen::~EventEditScreen() = default;

// Decides whether Save and Delete are offered. A new entry and an event without a userId key are
// editable; once the key is there, its value must be a string equal to the signed-in user's id, so
// an unknown user or a null owner means read-only.
bool EventEditScreen::canEdit() const
{
    if (!event_)
        return true;
    // A stored event carries no owner: it came from the user's own feed, so it is the user's.
    if (!event_->contains(QStringLiteral("userId")))
        return true;
    const std::optional<QString> me = services_.currentUserId ? services_.currentUserId() : std::nullopt;
    const QJsonValue owner = event_->value(QStringLiteral("userId"));
    return me && owner.isString() && *me == owner.toString();
}

// Creates the widgets and connects them, but leaves nearly all wording and colours to
// retranslate(), which can run again on a language or theme change without building anything
// twice.
void EventEditScreen::build()
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* bar = new QWidget(this);
    bar->setFixedHeight(m::kAppBarHeight);
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(8, 0, 12, 0);
    back_ = new GlyphToolButton(m::kBackGlyph, &AppColorsExtension::textPrimary, 22, bar);
    back_->setObjectName(QStringLiteral("calendarEditorBack"));
    // The handlers of the buttons that start a coroutine pass it to startDetached() with a label,
    // since a click handler cannot wait for the result itself.
    connect(back_, &QAbstractButton::clicked, this,
            [this] { startDetached(leave(), QStringLiteral("[Calendar] leave")); });
    barRow->addWidget(back_);
    heading_ = new QLabel(bar);
    heading_->setTextFormat(Qt::PlainText);
    heading_->setAlignment(Qt::AlignCenter);
    heading_->setFont(AppFonts::inter(m::kTitleFontSize, 700));
    barRow->addWidget(heading_, 1);
    auto* remove = new GlyphToolButton(m::kDeleteGlyph, &AppColorsExtension::error, 22, bar);
    remove->setObjectName(QStringLiteral("calendarEditorDelete"));
    delete_ = remove;
    connect(delete_, &QAbstractButton::clicked, this,
            [this] { startDetached(confirmDelete(), QStringLiteral("[Calendar] delete")); });
    barRow->addWidget(delete_);
    saveSpinner_ = new ProgressSpinner(18, bar);
    // The spinner sits next to the Save button and takes its place while saving_ is set;
    // refreshVisibility() shows one or the other.
    saveSpinner_->hide();
    barRow->addWidget(saveSpinner_);
    save_ = new QPushButton(bar);
    save_->setObjectName(QStringLiteral("calendarEditorSave"));
    save_->setCursor(Qt::PointingHandCursor);
    connect(save_, &QAbstractButton::clicked, this,
            [this] { startDetached(save(), QStringLiteral("[Calendar] save")); });
    barRow->addWidget(save_);
    outer->addWidget(bar);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("calendarEditorScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* holder = new QWidget(scroll);
    holder->setObjectName(QStringLiteral("calendarEditorBody"));
    holder->setAutoFillBackground(false);
    auto* centre = new QHBoxLayout(holder);
    centre->setContentsMargins(m::kPagePadding, 8, m::kPagePadding, 24);
    auto* column = new QWidget(holder);
    // On a wide window the form stops growing at this width instead of stretching its fields
    // across the whole page.
    column->setMaximumWidth(m::kEditorMaxWidth);
    centre->addWidget(column, 1);
    scroll->setWidget(holder);
    // The viewport, like the body inside it, must not fill its background, or it would cover the
    // page colour that paintEvent() draws.
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll, 1);
    auto* form = new QVBoxLayout(column);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(8);

    chips_ = new QWidget(column);
    auto* chipRow = new QHBoxLayout(chips_);
    chipRow->setContentsMargins(0, 0, 0, 0);
    eventChip_ = new QPushButton(chips_);
    taskChip_ = new QPushButton(chips_);
    // Both chips are checkable, so a click toggles the clicked one by itself. The click handler
    // goes through setKind() to refreshVisibility(), which sets both from kind_; that keeps
    // exactly one checked, even when the chosen chip is clicked again.
    for (QPushButton* chip : {eventChip_, taskChip_}) {
        chip->setCheckable(true);
        chip->setCursor(Qt::PointingHandCursor);
        chip->setMinimumHeight(36);
        chipRow->addWidget(chip, 1);
    }
    eventChip_->setObjectName(QStringLiteral("calendarKindEvent"));
    taskChip_->setObjectName(QStringLiteral("calendarKindTask"));
    connect(eventChip_, &QAbstractButton::clicked, this, [this] { setKind(QStringLiteral("event")); });
    connect(taskChip_, &QAbstractButton::clicked, this, [this] { setKind(QStringLiteral("task")); });
    form->addWidget(chips_);

    title_ = new QLineEdit(column);
    title_->setObjectName(QStringLiteral("calendarTitleField"));
    title_->setFont(AppFonts::inter(18, 600));
    title_->setMinimumHeight(44);
    form->addWidget(title_);
    description_ = new QPlainTextEdit(column);
    description_->setObjectName(QStringLiteral("calendarDescriptionField"));
    description_->setFont(AppFonts::inter(14));
    // Room for three lines of text plus 18 pixels for frame and padding: with a line spacing of 17
    // the height is 17 * 3 + 18 = 69.
    description_->setFixedHeight(QFontMetrics(description_->font()).lineSpacing() * 3 + 18);
    form->addWidget(description_);
    form->addWidget(divider(column));

    typeBox_ = new QComboBox;
    typeBox_->setObjectName(QStringLiteral("calendarTypeBox"));
    // Items start with an empty text and carry the stored value as data. The code reads and finds
    // items by that data, so a change of language can rewrite the texts without touching the
    // choice.
    for (const char* type : kTypes)
        typeBox_->addItem(QString(), QString::fromLatin1(type));
    // activated is sent for a choice made by the user and not for setCurrentIndex().
    // refreshVisibility() sets the index itself, so listening to index changes instead would lead
    // from there back into setType().
    connect(typeBox_, &QComboBox::activated, this,
            [this](int index) { setType(typeBox_->itemData(index).toString()); });
    typeRow_ = formRow(column, typeLabel_, typeBox_);
    form->addWidget(typeRow_);

    location_ = new QLineEdit(column);
    location_->setObjectName(QStringLiteral("calendarLocationField"));
    location_->setMinimumHeight(40);
    // Whether the copy and join buttons appear depends on the text starting with a meeting link,
    // so it is judged again on each change, typed or set by code.
    connect(location_, &QLineEdit::textChanged, this, [this] { refreshVisibility(); });
    form->addWidget(location_);
    linkRow_ = new QWidget(column);
    auto* linkLayout = new QHBoxLayout(linkRow_);
    linkLayout->setContentsMargins(0, 0, 0, 0);
    copy_ = new QPushButton(linkRow_);
    copy_->setObjectName(QStringLiteral("calendarCopyLink"));
    join_ = new QPushButton(linkRow_);
    join_->setObjectName(QStringLiteral("calendarJoinLink"));
    for (QPushButton* button : {copy_, join_}) {
        button->setCursor(Qt::PointingHandCursor);
        linkLayout->addWidget(button);
    }
    linkLayout->addStretch(1);
    connect(copy_, &QAbstractButton::clicked, this, &EventEditScreen::copyMeetingLink);
    connect(join_, &QAbstractButton::clicked, this, &EventEditScreen::joinMeeting);
    form->addWidget(linkRow_);
    form->addWidget(divider(column));

    // A date and a time read left to right in every language, so their fields are left to right
    // before their format is set: a right-to-left one reverses the order of its sections (09:00
    // showed as 00:09, the year came first) while the digits still run left to right, and keeps
    // the reversed order when its direction changes later.
    dateEdit_ = new QDateEdit;
    dateEdit_->setLayoutDirection(Qt::LeftToRight);
    dateEdit_->setObjectName(QStringLiteral("calendarDateField"));
    dateEdit_->setCalendarPopup(true);
    dateEdit_->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    // Weeks start on Monday, as in the month grid the date was picked from.
    dateEdit_->calendarWidget()->setFirstDayOfWeek(Qt::Monday);
    // Days before today cannot be picked in the field; the last one offered is 1 January 2030.
    dateEdit_->setDateRange(services_.clock->now().toDateTime().toLocalTime().date(), QDate(2030, 1, 1));
    dateEdit_->setDate(startDate_);
    connect(dateEdit_, &QDateEdit::dateChanged, this, [this](const QDate& date) { startDate_ = date; });
    form->addWidget(formRow(column, dateLabel_, dateEdit_));

    timeEdit_ = new QTimeEdit;
    timeEdit_->setLayoutDirection(Qt::LeftToRight);
    timeEdit_->setObjectName(QStringLiteral("calendarTimeField"));
    timeEdit_->setDisplayFormat(QStringLiteral("HH:mm"));
    timeEdit_->setTime(startTime_);
    // Connected after the first setTime(), so that filling the field does not run setStartTime(),
    // which could move an end time just read from the stored event.
    connect(timeEdit_, &QTimeEdit::timeChanged, this, [this](const QTime& time) { setStartTime(time); });
    form->addWidget(formRow(column, timeLabel_, timeEdit_));

    endEdit_ = new QTimeEdit;
    endEdit_->setLayoutDirection(Qt::LeftToRight);
    endEdit_->setObjectName(QStringLiteral("calendarEndTimeField"));
    endEdit_->setDisplayFormat(QStringLiteral("HH:mm"));
    // This field needs some time to show even while endTime_ is unset; save() uses the same
    // fallback, so what is shown is what gets sent.
    endEdit_->setTime(endTime_.value_or(f::hourAfter(startTime_)));
    connect(endEdit_, &QTimeEdit::timeChanged, this, [this](const QTime& time) { endTime_ = time; });
    endRow_ = formRow(column, endLabel_, endEdit_);
    form->addWidget(endRow_);

    reminderBox_ = new QComboBox;
    reminderBox_->setObjectName(QStringLiteral("calendarReminderBox"));
    for (int minutes : kReminders)
        reminderBox_->addItem(QString(), minutes);
    // findData() gives -1 for a value that is not in the list, and max() turns that into the first
    // item, "none". The member itself keeps its value until the user picks something.
    reminderBox_->setCurrentIndex(std::max(0, reminderBox_->findData(reminderMinutes_)));
    connect(reminderBox_, &QComboBox::activated, this,
            [this](int index) { reminderMinutes_ = reminderBox_->itemData(index).toInt(); });
    reminderRow_ = formRow(column, reminderLabel_, reminderBox_);
    form->addWidget(reminderRow_);

    repeatBox_ = new QComboBox;
    repeatBox_->setObjectName(QStringLiteral("calendarRepeatBox"));
    for (const char* frequency : kFrequencies)
        repeatBox_->addItem(QString(), QString::fromLatin1(frequency));
    repeatBox_->setCurrentIndex(std::max(0, repeatBox_->findData(frequency_)));
    connect(repeatBox_, &QComboBox::activated, this,
            [this](int index) { frequency_ = repeatBox_->itemData(index).toString(); });
    // Unlike the end time and the reminder, this row is not kept in a member, because it stays
    // visible for a task as well: a task can repeat too.
    form->addWidget(formRow(column, repeatLabel_, repeatBox_));

    participantsBlock_ = new QWidget(column);
    auto* block = new QVBoxLayout(participantsBlock_);
    block->setContentsMargins(0, 0, 0, 0);
    block->addWidget(divider(participantsBlock_));
    auto* header = new QHBoxLayout;
    participantsLabel_ = new QLabel(participantsBlock_);
    participantsLabel_->setTextFormat(Qt::PlainText);
    participantsLabel_->setFont(AppFonts::inter(15, 700));
    header->addWidget(participantsLabel_, 1);
    addParticipant_ = new QPushButton(participantsBlock_);
    addParticipant_->setObjectName(QStringLiteral("calendarAddParticipant"));
    addParticipant_->setCursor(Qt::PointingHandCursor);
    connect(addParticipant_, &QAbstractButton::clicked, this, &EventEditScreen::showContactPicker);
    header->addWidget(addParticipant_);
    block->addLayout(header);

    answerRow_ = new QWidget(participantsBlock_);
    answerRow_->setObjectName(QStringLiteral("calendarAnswerRow"));
    auto* answer = new QHBoxLayout(answerRow_);
    answer->setContentsMargins(0, 0, 0, 0);
    answerLabel_ = new QLabel(answerRow_);
    answerLabel_->setTextFormat(Qt::PlainText);
    answer->addWidget(answerLabel_);
    // The order of these three has to match the texts in retranslate() and the colours and glyphs
    // in refreshVisibility(), which go by index. The property holds the invitation status the
    // button stands for, so the given answer can be marked.
    for (const char* reply : {"ACCEPTED", "MAYBE", "DECLINED"}) {
        auto* button = new QPushButton(answerRow_);
        button->setProperty("reply", QString::fromLatin1(reply));
        button->setCursor(Qt::PointingHandCursor);
        const QString kind = QString::fromLatin1(reply);
        connect(button, &QAbstractButton::clicked, this, [this, kind] {
            // The status word and the call that sets it differ, so it is translated here: ACCEPTED
            // becomes "accept", MAYBE becomes "maybe", and what is left, DECLINED, becomes
            // "decline".
            const QString call = kind == QLatin1String("ACCEPTED") ? QStringLiteral("accept")
                : kind == QLatin1String("MAYBE")                   ? QStringLiteral("maybe")
                                                                   : QStringLiteral("decline");
            startDetached(answerInvite(call), QStringLiteral("[Calendar] answer"));
        });
        rsvp_ << button;
        answer->addWidget(button);
    }
    answer->addStretch(1);
    block->addWidget(answerRow_);

    organizerRow_ = new QWidget(participantsBlock_);
    organizerRow_->setObjectName(QStringLiteral("calendarOrganizerRow"));
    auto* organizer = new QHBoxLayout(organizerRow_);
    organizer->setContentsMargins(0, 4, 0, 4);
    auto* star = new QLabel(organizerRow_);
    star->setPixmap(materialIcon(m::kStarGlyph, m::kMaybe, 20).pixmap(20, 20));
    organizer->addWidget(star);
    auto* names = new QVBoxLayout;
    organizerName_ = new QLabel(organizerRow_);
    organizerName_->setTextFormat(Qt::PlainText);
    organizerName_->setFont(AppFonts::inter(14, 600));
    organizerSubtitle_ = new QLabel(organizerRow_);
    organizerSubtitle_->setTextFormat(Qt::PlainText);
    keepAtReadingStart(organizerName_);
    keepAtReadingStart(organizerSubtitle_);
    names->addWidget(organizerName_);
    names->addWidget(organizerSubtitle_);
    organizer->addLayout(names, 1);
    block->addWidget(organizerRow_);

    // Left empty here: rebuildParticipants() fills it, first from retranslate() and again once the
    // contacts have arrived or the selection changes.
    participantRows_ = new QVBoxLayout;
    participantRows_->setContentsMargins(0, 0, 0, 0);
    block->addLayout(participantRows_);
    form->addWidget(participantsBlock_);
    form->addStretch(1);
}

// Sets everything that depends on language, theme or reading direction, and can be run as often as
// needed. It does nothing while no localizations can be found from this widget, and changeEvent()
// calls it again on a language or palette change.
void EventEditScreen::retranslate()
{
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t)
        return;
    const AppColorsExtension& c = AppColors::of(this);
    heading_->setText(isNew() ? t->calendarNewEvent() : t->calendarEventEdit());
    // Their colours follow the theme of the tree they sit in, which a page built apart joins later.
    back_->setColor(&AppColorsExtension::textPrimary);
    // The cast holds because build() stores a GlyphToolButton in delete_; putting another kind of
    // button there would break this line without a compile error.
    static_cast<GlyphToolButton*>(delete_)->setColor(&AppColorsExtension::error);
    delete_->setToolTip(t->delete_());
    save_->setText(t->save());
    eventChip_->setText(t->calendarEventEvent());
    taskChip_->setText(t->calendarKindTask());
    title_->setPlaceholderText(t->calendarEventTitleHint());
    description_->setPlaceholderText(t->calendarDescriptionHint());
    typeLabel_->setText(t->calendarTypeLabel());
    // Set by index, in the order of kTypes; the reminder and repeat texts below follow kReminders
    // and kFrequencies in the same way.
    typeBox_->setItemText(0, t->calendarTypeEvent());
    typeBox_->setItemText(1, t->calendarEventMeeting());
    typeBox_->setItemText(2, t->calendarTypeReminder());
    copy_->setText(t->chatCopy());
    copy_->setIcon(materialIcon(m::kCopyGlyph, c.primary, 18));
    join_->setText(t->joinCall());
    join_->setIcon(materialIcon(m::kVideoGlyph, c.primary, 18));
    dateLabel_->setText(t->calendarDateLabel());
    timeLabel_->setText(t->calendarTimeLabel());
    endLabel_->setText(t->calendarEndTime());
    reminderLabel_->setText(t->calendarReminderLabel());
    reminderBox_->setItemText(0, t->calendarReminderNone());
    reminderBox_->setItemText(1, t->calendarReminder15min());
    reminderBox_->setItemText(2, t->calendarReminder30min());
    reminderBox_->setItemText(3, t->calendarReminder1hour());
    repeatLabel_->setText(t->calendarRepeatLabel());
    repeatBox_->setItemText(0, t->calendarRepeatNone());
    repeatBox_->setItemText(1, t->calendarRepeatDaily());
    repeatBox_->setItemText(2, t->calendarRepeatWeekly());
    repeatBox_->setItemText(3, t->calendarRepeatMonthly());
    repeatBox_->setItemText(4, t->calendarRepeatYearly());
    participantsLabel_->setText(t->calendarParticipants());
    addParticipant_->setText(t->calendarAddParticipant());
    addParticipant_->setIcon(materialIcon(m::kPersonAddGlyph, c.primary, 18));
    answerLabel_->setText(t->calendarYourAnswer());
    organizerSubtitle_->setText(t->calendarOrganizer());
    // One text for each reply button, in the order in which build() created them. The loop runs
    // over the buttons, so a fourth one would read past the end of this array.
    const QString replies[] = {t->calendarRsvpAccept(), t->calendarRsvpMaybe(), t->calendarRsvpDecline()};
    for (int i = 0; i < rsvp_.size(); ++i)
        rsvp_.at(i)->setText(replies[i]);
    setStyleSheet(
        // Only the plain text fields are drawn by the sheet: a sheet that draws a drop-down's or a time
        // field's frame must draw its arrows and buttons too, so those keep the style's own drawing
        // (rounded, with arrows) and take the theme through their palette below.
        QStringLiteral("QLineEdit, QPlainTextEdit { background: %1; color: %2;"
                       " border: 1px solid %3; border-radius: 10px; padding: 6px 10px; }"
                       // The date and time fields frame their text themselves: a text field's frame
                       // and padding inside them pushed the digits out at the top.
                       "QAbstractSpinBox QLineEdit { background: transparent; border: none;"
                       " border-radius: 0px; padding: 0px; }"
                       "QPushButton { background: transparent; color: %4; border: 1px solid %3;"
                       " border-radius: 10px; padding: 6px 12px; font-weight: 600; }"
                       "QPushButton:checked { background: %4; color: white; border-color: %4; }"
                       "QPushButton:disabled { color: %5; }"
                       "QFrame#calendarDivider { color: %3; }"
                       "QScrollArea#calendarEditorScroll, QWidget#calendarEditorBody { background: transparent; }"
                       "QLabel { color: %2; }")
            .arg(c.card.name(), c.textPrimary.name(), c.border.name(), c.primary.name(), c.textSecondary.name()));
    // The page's own sheet gives labels the primary text colour, so this line needs a sheet of its
    // own to appear in the secondary one.
    organizerSubtitle_->setStyleSheet(QStringLiteral("color: %1;").arg(c.textSecondary.name()));
    // The text of a date or time field starts at the reading start, next to the label, and is
    // written in the reader's digits, as the month above it is: the fields followed the system's
    // locale instead.
    const LocalizationScope* scope = LocalizationScope::of(this);
    const QLocale numbers = readerLocale(scope ? scope->languageCode() : QStringLiteral("en"));
    // Arabic-Indic digits come from the Arabic face, whose line is much taller than Inter's. A text
    // field centres a line by its own font's height, so with Inter leading the digits sat near the
    // top; with the face that draws them leading, they sit in the middle.
    QFont digitsFont = AppFonts::inter(14);
    if (numbers.script() == QLocale::ArabicScript)
        digitsFont.setFamilies(QStringList{QStringLiteral("Noto Sans Arabic")} + digitsFont.families());
    for (QAbstractSpinBox* field : std::initializer_list<QAbstractSpinBox*>{dateEdit_, timeEdit_, endEdit_}) {
        // The fields stay left to right themselves, so the side their text starts on is taken from
        // the page's direction rather than from theirs.
        field->setAlignment(readingStart(layoutDirection()) | Qt::AlignVCenter);
        field->setLocale(numbers);
        field->setFont(digitsFont);
        // The field's own text line takes no font from the field once the page's style sheet has
        // styled it.
        if (auto* line = field->findChild<QLineEdit*>())
            line->setFont(digitsFont);
    }
    // The month the date is picked from reads in the page's direction, like the page's own month.
    dateEdit_->calendarWidget()->setLayoutDirection(layoutDirection());
    // A locale set on the field resets its month's first weekday; the page's month starts on Monday.
    dateEdit_->calendarWidget()->setFirstDayOfWeek(Qt::Monday);
    for (QWidget* field :
         std::initializer_list<QWidget*>{typeBox_, reminderBox_, repeatBox_, dateEdit_, timeEdit_, endEdit_}) {
        QPalette palette = field->palette();
        // The three background roles and three text roles are set together, since a style may draw
        // a drop-down and a date field from different ones; setting only some could leave dark
        // text on a dark field.
        for (QPalette::ColorRole role : {QPalette::Base, QPalette::Button, QPalette::Window})
            palette.setColor(role, c.card);
        for (QPalette::ColorRole role : {QPalette::Text, QPalette::ButtonText, QPalette::WindowText})
            palette.setColor(role, c.textPrimary);
        field->setPalette(palette);
    }
    // Several icons and label colours are baked in when these two run, so both have to follow a
    // theme change. They also hold texts of their own: the location hint and the invitation
    // states.
    refreshVisibility();
    rebuildParticipants();
}

// Derives visibility, enabled state and icons from the members alone. It keeps no state of its
// own, so whoever changes kind_, type_, saving_ or the location calls it afterwards. It works
// without localizations too, and then merely leaves the location hint as it was.
void EventEditScreen::refreshVisibility()
{
    const AppLocalizations* t = AppLocalizations::of(this);
    const AppColorsExtension& c = AppColors::of(this);
    const bool editable = canEdit();
    const bool event = kind_ == QLatin1String("event");
    chips_->setVisible(isNew());
    eventChip_->setChecked(event);
    taskChip_->setChecked(!event);
    // Deleting needs an event that already exists and belongs to the user. While a request runs
    // the button stays in place but is disabled, whereas Save gives way to the spinner.
    delete_->setVisible(!isNew() && editable);
    delete_->setEnabled(!saving_);
    save_->setVisible(editable && !saving_);
    saveSpinner_->setVisible(editable && saving_);
    typeRow_->setVisible(event);
    // A type that is not in the list gives -1, which leaves the box without a selection instead of
    // showing a wrong type. type_ keeps the unknown value.
    const int typeIndex = typeBox_->findData(type_);
    typeBox_->setCurrentIndex(typeIndex);
    location_->setVisible(event);
    const bool call = type_ == QLatin1String("CALL");
    if (t)
        location_->setPlaceholderText(call ? t->calendarMeetingLink() : t->calendarLocationHint());
    location_->setClearButtonEnabled(true);
    // The leading icon changes with the type, and this method runs on every change of the text.
    // The icon from the last run is taken off first, or the field would collect one more each
    // time.
    const QList<QAction*> actions = location_->actions();
    for (QAction* action : actions)
        location_->removeAction(action);
    location_->addAction(materialIcon(call ? m::kLinkGlyph : m::kPlaceGlyph, c.textSecondary, 18),
                         QLineEdit::LeadingPosition);
    // Copy and join make sense only for an event of type CALL whose location starts with a meeting
    // link; a street address typed into the same field hides the row.
    linkRow_->setVisible(event && call && links_.startsWithLink(location_->text().trimmed()));
    endRow_->setVisible(event);
    reminderRow_->setVisible(event);
    repeatBox_->setEnabled(editable);
    participantsBlock_->setVisible(event);

    const QJsonObject map = event_.value_or(QJsonObject());
    const std::optional<QJsonObject> invite = myInvite();
    // Only somebody invited to another person's event gets the answer buttons; myInvite() finds
    // nothing for the owner.
    answerRow_->setVisible(!isNew() && invite.has_value());
    const QString status = invite ? mapText(*invite, "status") : QString();
    const QColor colours[] = {m::kDone, m::kMaybe, c.error};
    const char32_t glyphs[] = {m::kCheckGlyph, m::kHelpGlyph, m::kCloseGlyph};
    for (int i = 0; i < rsvp_.size(); ++i) {
        // The stored status is compared with the property from build(). A PENDING invitation
        // matches no button, so all three stay in the secondary colour.
        const bool chosen = rsvp_.at(i)->property("reply").toString() == status;
        const QColor colour = chosen ? colours[i] : c.textSecondary;
        rsvp_.at(i)->setIcon(materialIcon(glyphs[i], colour, 18));
        rsvp_.at(i)->setStyleSheet(QStringLiteral("QPushButton { color: %1; border-color: %1; }").arg(colour.name()));
    }
    const bool hasOrganizer = map.value(QStringLiteral("user")).isObject();
    organizerRow_->setVisible(hasOrganizer);
    if (hasOrganizer) {
        const QJsonObject user = map.value(QStringLiteral("user")).toObject();
        // The display name is preferred, then the username, then a question mark, so the row is
        // not left blank when the organizer has neither.
        QString name = f::personName(user);
        if (name.isEmpty())
            name = user.value(QStringLiteral("username")).isString() ? user.value(QStringLiteral("username")).toString()
                                                                     : QStringLiteral("?");
        organizerName_->setText(isolatedName(name));
    }
}

// Finds the signed-in user's own invitation in the event. It returns nothing for a new entry,
// without a known user, and for the owner, who has no invitation to answer; otherwise the first
// invitation whose user id matches is taken.
std::optional<QJsonObject> EventEditScreen::myInvite() const
{
    if (!event_)
        return std::nullopt;
    const std::optional<QString> me = services_.currentUserId ? services_.currentUserId() : std::nullopt;
    if (!me)
        return std::nullopt;
    const QJsonValue owner = event_->value(QStringLiteral("userId"));
    if (owner.isString() && owner.toString() == *me)
        return std::nullopt;
    for (const QJsonValue& invite : event_->value(QStringLiteral("invites")).toArray()) {
        const QJsonObject object = invite.toObject();
        if (object.value(QStringLiteral("user")).toObject().value(QStringLiteral("id")) == QJsonValue(*me))
            return object;
    }
    return std::nullopt;
}

// Throws the rows away and builds them again from contactIds_, contacts_ and inviteStatuses_. It
// is called whenever the selection or the contacts change, and by retranslate() for colours and
// wording.
void EventEditScreen::rebuildParticipants()
{
    while (QLayoutItem* item = participantRows_->takeAt(0)) {
        // The row is deleted later, not at once, because this can run inside the click of that
        // row's own remove button, and a button must not be destroyed while its signal is still
        // being handled. The layout item is not a QObject and belongs to the caller after
        // takeAt(), so it is deleted here directly.
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    const AppLocalizations* t = AppLocalizations::of(this);
    const AppColorsExtension& c = AppColors::of(this);
    for (const QString& id : contactIds_) {
        const auto contact = std::find_if(contacts_.cbegin(), contacts_.cend(), [&id](const QJsonObject& row) {
            return row.value(QStringLiteral("userId")).toString() == id;
        });
        // An id without a matching contact gets no row but stays in contactIds_, so it is still
        // saved. This is the normal state until loadContacts() has finished, and it remains so for
        // a participant with whom the user has no direct conversation.
        if (contact == contacts_.cend())
            continue;
        const QString name = contact->value(QStringLiteral("name")).toString();
        auto* row = new QWidget(participantsBlock_);
        row->setObjectName(QStringLiteral("calendarParticipant"));
        row->setProperty("userId", id);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 2, 0, 2);
        auto* avatar = new QLabel(letterOf(name), row);
        avatar->setTextFormat(Qt::PlainText);
        avatar->setAlignment(Qt::AlignCenter);
        avatar->setFixedSize(32, 32);
        avatar->setStyleSheet(QStringLiteral("background: %1; color: white; border-radius: 16px; font-weight: 700;")
                                  .arg(c.primary.name()));
        layout->addWidget(avatar);
        auto* label = new QLabel(isolatedName(name), row);
        label->setTextFormat(Qt::PlainText);
        keepAtReadingStart(label);
        layout->addWidget(label, 1);
        // Somebody added in this form has no invitation yet and gets no status. The values set
        // first are those for pending, so an unknown status word is shown as pending too.
        if (inviteStatuses_.contains(id) && t) {
            const QString status = inviteStatuses_.value(id);
            QColor colour = c.textSecondary;
            char32_t glyph = m::kClockGlyph;
            QString text = t->calendarStatusPending();
            if (status == QLatin1String("ACCEPTED")) {
                colour = m::kDone;
                glyph = m::kCheckCircleGlyph;
                text = t->calendarStatusAccepted();
            } else if (status == QLatin1String("DECLINED")) {
                colour = c.error;
                glyph = m::kCancelGlyph;
                text = t->calendarStatusDeclined();
            } else if (status == QLatin1String("MAYBE")) {
                colour = m::kMaybe;
                glyph = m::kHelpGlyph;
                text = t->calendarStatusMaybe();
            }
            auto* icon = new QLabel(row);
            icon->setPixmap(materialIcon(glyph, colour, 16).pixmap(16, 16));
            layout->addWidget(icon);
            auto* chip = new QLabel(text, row);
            chip->setObjectName(QStringLiteral("calendarInviteStatus"));
            chip->setTextFormat(Qt::PlainText);
            chip->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name()));
            layout->addWidget(chip);
        }
        auto* remove = new GlyphToolButton(m::kCloseGlyph, &AppColorsExtension::textSecondary, 18, row);
        remove->setObjectName(QStringLiteral("calendarRemoveParticipant"));
        // The id is captured by value, since the handler runs long after this loop has moved on.
        connect(remove, &QAbstractButton::clicked, this, [this, id] { removeParticipant(id); });
        layout->addWidget(remove);
        participantRows_->addWidget(row);
    }
}

// Copies the pointers into a list of the base type, because a list of QPushButton pointers does
// not convert to one by itself. The order is that of build(): accept, maybe, decline. The page
// keeps owning the buttons.
QList<QAbstractButton*> EventEditScreen::rsvpButtons() const
{
    QList<QAbstractButton*> out;
    for (QPushButton* button : rsvp_)
        out << button;
    return out;
}

void EventEditScreen::setType(const QString& type)
{
    type_ = type;
    // A room is asked for only once: not when a link is already known, not for a stored event, and
    // not while a request is still running. Switching from call to event and back therefore does
    // not create a second room.
    if (type_ == QLatin1String("CALL") && !meetingLink_ && isNew() && !generating_)
        startDetached(generateMeetingLink(), QStringLiteral("[Calendar] meeting link"));
    refreshVisibility();
}

void EventEditScreen::setKind(const QString& kind)
{
    // A stored event cannot become a task, since save() would then create a new task and leave the
    // event as it was.
    if (!isNew())
        return;
    kind_ = kind;
    refreshVisibility();
}

// Takes the new start and moves the end when endAfterStartChange() says it no longer fits. It
// works both from the field's signal and when called from code, and leaves members and fields
// showing the same times.
void EventEditScreen::setStartTime(const QTime& time)
{
    startTime_ = QTime(time.hour(), time.minute());
    const std::optional<QTime> end = f::endAfterStartChange(startTime_, endTime_);
    if (end != endTime_) {
        endTime_ = end;
        // With signals blocked, setting the field does not run its handler, which would only write
        // the same end time back.
        const QSignalBlocker quiet(endEdit_);
        endEdit_->setTime(*end);
    }
    // When the change came from the field itself the times usually agree and it is left alone.
    // Otherwise it is set with signals blocked, so that this method is not entered a second time
    // from its own change.
    if (timeEdit_->time() != startTime_) {
        const QSignalBlocker quiet(timeEdit_);
        timeEdit_->setTime(startTime_);
    }
}

// For setting the end from code: member and field are changed together, and the field's signal is
// blocked because endTime_ already holds the value.
void EventEditScreen::setEndTime(const QTime& time)
{
    endTime_ = time;
    const QSignalBlocker quiet(endEdit_);
    endEdit_->setTime(time);
}

void EventEditScreen::addParticipant(const QString& userId)
{
    // Keeps each id in the list once; picking somebody who is already there changes nothing.
    if (contactIds_.contains(userId))
        return;
    contactIds_ << userId;
    rebuildParticipants();
}

void EventEditScreen::removeParticipant(const QString& userId)
{
    contactIds_.removeAll(userId);
    rebuildParticipants();
}

// The form holds date and time in local time; the conversion to UTC happens in save().
QDateTime EventEditScreen::startMoment() const { return QDateTime(startDate_, startTime_, Qt::LocalTime); }

// Only a new entry is asked about before leaving, and only when it has a title, a description or a
// participant. Blank space does not count, and neither do the date, the times or the location.
bool EventEditScreen::hasUnsavedInput() const
{
    return isNew()
        && (!title_->text().trimmed().isEmpty() || !description_->toPlainText().trimmed().isEmpty()
            || !contactIds_.isEmpty());
}

// Closes at once when nothing would be lost, and otherwise asks first. Without localizations the
// question cannot be worded, so the page then stays open.
QCoro::Task<> EventEditScreen::leave()
{
    if (closed_ || leaving_)
        co_return;
    if (!hasUnsavedInput()) {
        close(false);
        co_return;
    }
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t)
        co_return;
    QPointer<EventEditScreen> self(this);
    // Set while the question is open, so that pressing back a second time does not put another
    // dialog on top of the first.
    leaving_ = true;
    ConfirmationDialog::Spec spec{t->calendarDiscardNewEvent(), QString(), t->discard(), t->cancel(), true};
    const bool discard = co_await ConfirmationDialog::ask(this, spec);
    // The page can be destroyed while the dialog waits for its answer, so the pointer is tested
    // before any member is used.
    if (!self)
        co_return;
    self->leaving_ = false;
    if (discard)
        self->close(false);
}

// The single way out of the page. closed_ makes later calls do nothing, for instance when an
// answer arrives after the user has already left. The flag says whether something was changed on
// the server: true after a save, a delete or an answer, false after simply leaving.
void EventEditScreen::close(bool changed)
{
    if (closed_)
        return;
    closed_ = true;
    if (services_.onClosed)
        services_.onClosed(changed);
}

// Asks the server for a public room and puts its link into the location field. A failure is only
// logged, since the user can still type a link or a place, and a later switch to CALL tries again
// because meetingLink_ is still unset.
QCoro::Task<> EventEditScreen::generateMeetingLink()
{
    QPointer<EventEditScreen> self(this);
    generating_ = true;
    const AppLocalizations* t = AppLocalizations::of(this);
    QString title = title_->text().trimmed();
    if (title.isEmpty())
        title = t ? t->calendarMeeting() : QStringLiteral("Meeting");
    // What the field held when the room was asked for: a link that arrives after the user typed a
    // location of their own leaves that location alone.
    const QString before = location_->text();
    // This copy of the shared pointer lives in the coroutine, so the server object outlasts the
    // request even if the page and its services_ are destroyed in the meantime.
    const std::shared_ptr<CalendarServerCalls> server = services_.server;
    std::optional<QString> link;
    try {
        const QJsonValue answer = co_await server->createPublicRoom(title);
        const QJsonObject object = answer.toObject();
        const QString given = mapText(object, "link");
        const QString code = mapText(object, "code");
        // A complete link in the answer is preferred; with only a room code the link is built from
        // it. An answer with neither, or one that is not an object, leaves link empty and the
        // field as it was.
        if (!given.isEmpty())
            link = given;
        else if (!code.isEmpty())
            link = links_.linkFor(code);
    } catch (const std::exception& error) {
        qCDebug(lcEventEditor).noquote() << "[Calendar] meeting link failed:" << error.what();
    }
    if (!self)
        co_return;
    generating_ = false;
    if (!link)
        co_return;
    // The link is remembered even if the user's own text stays in the field, so that setType()
    // does not ask for a room again.
    meetingLink_ = link;
    if (location_->text() == before)
        location_->setText(*link);
    refreshVisibility();
}

// Fetches the people who can be invited, taken from the user's conversations. The list is built in
// a local variable and swapped in at the end, so a failure halfway leaves contacts_ untouched.
QCoro::Task<> EventEditScreen::loadContacts()
{
    QPointer<EventEditScreen> self(this);
    QList<QJsonObject> loaded;
    try {
        const std::shared_ptr<CalendarServerCalls> server = services_.server;
        const QJsonValue answer = co_await server->conversations();
        for (const QJsonValue& element : answer.toArray()) {
            const QJsonObject row = element.toObject();
            // Only conversations with a single other person stand for a contact; the comparison
            // ignores case. "direct" and "DIRECT" both pass, and a row without a type is skipped.
            if (mapText(row, "type").toUpper() != QLatin1String("DIRECT"))
                continue;
            QJsonObject contact;
            contact.insert(QStringLiteral("userId"), mapText(row, "otherUserId"));
            contact.insert(QStringLiteral("name"), mapText(row, "otherUserName"));
            contact.insert(QStringLiteral("avatar"), row.value(QStringLiteral("otherUserAvatar")));
            contact.insert(QStringLiteral("conversationId"), row.value(QStringLiteral("id")));
            loaded << contact;
        }
    } catch (const std::exception& error) {
        qCDebug(lcEventEditor).noquote() << "[Calendar] contacts failed:" << error.what();
        co_return;
    }
    if (!self)
        co_return;
    contacts_ = loaded;
    // Participants of a stored event had no names until now, so their rows can only appear at this
    // point.
    rebuildParticipants();
}

// Opens the sheet with the contacts and the current selection. If the contacts have not arrived
// yet, it opens with an empty list. Each person picked goes through addParticipant(), which
// ignores repeats.
void EventEditScreen::showContactPicker()
{
    auto* picker = new ContactPickerSheet(contacts_, contactIds_);
    QPointer<EventEditScreen> self(this);
    connect(picker, &ContactPickerSheet::picked, this, [self](const QString& userId) {
        if (self)
            self->addParticipant(userId);
    });
    DraggableSheet::show(this, picker, {.initialFraction = 0.6, .minFraction = 0.3, .maxFraction = 0.9});
    picker->retranslate();
    picker->focusSearch();
}

void EventEditScreen::copyMeetingLink()
{
    const QString text = location_->text().trimmed();
    if (text.isEmpty())
        return;
    QGuiApplication::clipboard()->setText(text);
    const AppLocalizations* t = AppLocalizations::of(this);
    TransientBar::Options options;
    options.duration = std::chrono::seconds(2);
    options.clock = services_.clock;
    // Without localizations the copied text itself serves as the message.
    TransientBar::show(this, t ? t->callLinkCopied() : text, &AppColorsExtension::primary, options);
}

void EventEditScreen::joinMeeting()
{
    // The button is shown by the look of the text alone, so the room code is read out again here.
    // If none can be found, nothing happens.
    const std::optional<QString> code = CalendarRoomLinks::anyRoomCode(location_->text().trimmed());
    if (!code)
        return;
    // The code comes from a text the user can edit, so it is escaped before it becomes part of the
    // route; a character such as "&" would otherwise end the parameter early.
    if (Navigator* navigator = Navigator::of(this))
        navigator->push(QStringLiteral("/dashboard/voice?publicCode=") + escapeQueryValue(*code));
}

// Sends the form as a new task, a new event or a change to the stored event. On success the page
// closes with changed set to true; on failure it stays open with the input intact and shows the
// reason.
QCoro::Task<> EventEditScreen::save()
{
    const QString title = title_->text().trimmed();
    // An entry needs a title, so without one nothing is sent. saving_ is shared with
    // confirmDelete(), so a save cannot start while a deletion is running.
    if (title.isEmpty() || saving_)
        co_return;
    QPointer<EventEditScreen> self(this);
    saving_ = true;
    refreshVisibility();
    const AppLocalizations* t = AppLocalizations::of(this);
    const QDateTime start = startMoment();
    // The form offers no choice of interval, so it is always 1: "weekly" becomes {"frequency":
    // "weekly", "interval": 1}, which is every week.
    const std::optional<QJsonObject> recurrence = frequency_ == QLatin1String("none")
        ? std::nullopt
        : std::optional(QJsonObject{{QStringLiteral("frequency"), frequency_}, {QStringLiteral("interval"), 1}});
    std::optional<QString> failure;
    try {
        if (kind_ == QLatin1String("task")) {
            const QString note = description_->toPlainText().trimmed();
            // The data source is a local of the coroutine, so it stays alive until the request
            // awaited below has finished.
            TaskRemoteDataSource tasks(services_.server->client());
            const OrderedJson body =
                TaskRemoteDataSource::newTaskBody(title, Instant::fromDateTime(start).toUtc(),
                                                  note.isEmpty() ? std::nullopt : std::optional(note), recurrence);
            QCoro::Task<QJsonObject> created = tasks.create(body.toJsonValue().toObject());
            co_await std::move(created);
        } else {
            const QString prefixed = t ? t->calendarLocationPrefix(location_->text().trimmed())
                                       : QStringLiteral("Location: ") + location_->text().trimmed();
            // The form has separate fields for description and location, but the event gets one
            // text, so the two are joined here. The localized location text is handed over
            // ready-made, since composedDescription() is given no access to the translations.
            const QString description =
                f::composedDescription(description_->toPlainText(), location_->text(), links_, prefixed);
            const Instant startAt = Instant::fromDateTime(start).toUtc();
            // The end is held as a time of day without a date, so endMoment() also gets the start
            // moment to place it.
            const Instant endAt =
                Instant::fromDateTime(f::endMoment(start, endTime_.value_or(f::hourAfter(startTime_)))).toUtc();
            // Counted back from the start: a start at 09:00 with 30 minutes gives 09:00 minus 1800
            // seconds, which is 08:30. The -1 for "none", like 0, gives no reminder.
            const std::optional<Instant> reminderAt = reminderMinutes_ < 1
                ? std::nullopt
                : std::optional(startAt.addSeconds(-std::int64_t(reminderMinutes_) * 60));
            // A type the app does not know is saved as a plain event, so saving such an event
            // changes its type.
            const CalendarEventType type =
                calendarEventTypeFromWire(type_.toUpper()).value_or(CalendarEventType::Event);
            if (isNew()) {
                CalendarEventEntity event;
                event.title = title;
                event.description = description.isEmpty() ? std::nullopt : std::optional(description);
                event.type = type;
                event.startAt = startAt;
                event.endAt = endAt;
                event.reminderAt = reminderAt;
                event.displayTime = f::displayTime(start);
                event.createdBy = QStringLiteral("MANUAL");
                // Both stamps come from one reading of the injected clock, so a new event has the
                // same creation and update time.
                event.createdAt = services_.clock->now().toUtc();
                event.updatedAt = event.createdAt;
                event.recurrence = recurrence;
                event.contactIds = contactIds_;
                QCoro::Task<CalendarEventEntity> created = services_.repository->create(event);
                co_await std::move(created);
            } else {
                CalendarEventUpdate change;
                change.title = title;
                change.type = type;
                change.startAt = startAt;
                change.description = description.isEmpty() ? std::nullopt : std::optional(description);
                change.endAt = endAt;
                change.reminderAt = reminderAt;
                change.displayTime = f::displayTime(start);
                change.recurrence = recurrence;
                // An empty list is sent as "no value", which alone would not say that participants
                // were removed; the clear flag below carries that.
                change.contactIds = contactIds_.isEmpty() ? std::nullopt : std::optional(contactIds_);
                // What the user took away is cleared; what was never there stays untouched.
                change.clear.description = hadDescription_ && description.isEmpty();
                // For example, a stored reminder switched to none gives a true flag, while an
                // event that had no reminder and still has none gives false. The other three flags
                // work the same way.
                change.clear.reminderAt = hadReminder_ && !reminderAt;
                change.clear.recurrence = hadRecurrence_ && !recurrence;
                change.clear.contactIds = hadContacts_ && contactIds_.isEmpty();
                const QString id = mapText(*event_, "id");
                QCoro::Task<CalendarEventEntity> updated = services_.repository->update(id, change);
                co_await std::move(updated);
            }
        }
    } catch (const std::exception& error) {
        failure = editorFailureText(error);
    }
    // From here on members are used again, so this test has to come before both the success and
    // the failure path.
    if (!self)
        co_return;
    if (!failure) {
        // saving_ stays set on success, so the Save button does not come back while the page is
        // being taken down.
        close(true);
        co_return;
    }
    qCWarning(lcEventEditor).noquote() << "[Calendar] save failed:" << *failure;
    TransientBar::show(this, t ? t->errorWithMessage(*failure) : *failure, &AppColorsExtension::error, services_.clock);
    // The failed attempt is over, so Save and Delete are offered again and the user can retry with
    // the same input.
    saving_ = false;
    refreshVisibility();
}

// Asks before deleting a stored event, then removes it through the repository. It does nothing for
// an entry without an id or while a request is running.
QCoro::Task<> EventEditScreen::confirmDelete()
{
    if (!event_ || !event_->contains(QStringLiteral("id")) || saving_)
        co_return;
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t)
        co_return;
    QPointer<EventEditScreen> self(this);
    const QString title = title_->text().trimmed();
    // The question names the event by the title now in the field, which may differ from the stored
    // one. A dash stands in for an empty title so that the dialog still has a body.
    ConfirmationDialog::Spec spec{QString(), title.isEmpty() ? QStringLiteral("—") : title, t->delete_(), t->cancel(),
                                  true};
    const bool confirmed = co_await ConfirmationDialog::ask(this, spec);
    if (!confirmed || !self)
        co_return;
    // Set only after the user has agreed, so cancelling leaves the page as it was. It blocks
    // save() while the deletion is under way.
    saving_ = true;
    refreshVisibility();
    std::optional<QString> failure;
    try {
        QCoro::Task<> removal = services_.repository->deleteEvent(mapText(*event_, "id"));
        co_await std::move(removal);
    } catch (const std::exception& error) {
        failure = editorFailureText(error);
    }
    if (!self)
        co_return;
    if (!failure) {
        close(true);
        co_return;
    }
    saving_ = false;
    refreshVisibility();
    TransientBar::show(this, t->calendarDeleteError(*failure), &AppColorsExtension::error, services_.clock);
}

// The answer is taken by value because the coroutine goes on after the click handler, and the
// string built there, are gone. On success the page closes as changed; a failure is logged and the
// page stays open with the previous status marked.
QCoro::Task<> EventEditScreen::answerInvite(QString answer)
{
    const std::optional<QJsonObject> invite = myInvite();
    if (!invite)
        co_return;
    QPointer<EventEditScreen> self(this);
    try {
        const QJsonValue id = invite->value(QStringLiteral("id"));
        // Thrown inside the try block so that a missing id ends in the same log line and early
        // return as a failed request.
        if (!id.isString())
            throw std::runtime_error("the invitation has no id");
        CalendarRemoteDataSource remote(services_.server->client());
        // Anything other than "accept" or "maybe" is sent as a decline, so a new kind of answer
        // needs its own branch here.
        QCoro::Task<> reply = answer == QLatin1String("accept") ? remote.acceptInvite(id.toString())
            : answer == QLatin1String("maybe")                  ? remote.maybeInvite(id.toString())
                                                                : remote.declineInvite(id.toString());
        co_await std::move(reply);
    } catch (const std::exception& error) {
        qCWarning(lcEventEditor).noquote() << "[Calendar] answer failed:" << error.what();
        co_return;
    }
    if (self)
        close(true);
}

// Turns an entity into the map the constructor reads, so the keys must match on both sides. Absent
// values become JSON null, which mapText() reads as empty. No userId, user or invites are written,
// so an event opened from such a map is editable and shows neither an organizer nor answer
// buttons.
QJsonObject EventEditScreen::entityToMap(const CalendarEventEntity& event)
{
    QJsonObject map;
    map.insert(QStringLiteral("id"), event.id);
    map.insert(QStringLiteral("title"), event.title);
    map.insert(QStringLiteral("description"), event.description ? QJsonValue(*event.description) : QJsonValue());
    map.insert(QStringLiteral("type"), calendarEventTypeWire(event.type));
    map.insert(QStringLiteral("startAt"), event.startAt.toIsoString());
    map.insert(QStringLiteral("endAt"), event.endAt ? QJsonValue(event.endAt->toIsoString()) : QJsonValue());
    map.insert(QStringLiteral("allDay"), event.allDay);
    map.insert(QStringLiteral("reminderAt"),
               event.reminderAt ? QJsonValue(event.reminderAt->toIsoString()) : QJsonValue());
    map.insert(QStringLiteral("displayTime"), event.displayTime ? QJsonValue(*event.displayTime) : QJsonValue());
    map.insert(QStringLiteral("recurrence"), event.recurrence ? QJsonValue(*event.recurrence) : QJsonValue());
    map.insert(QStringLiteral("contactIds"), QJsonArray::fromStringList(event.contactIds));
    map.insert(QStringLiteral("createdBy"), event.createdBy);
    map.insert(QStringLiteral("createdAt"), event.createdAt.toIsoString());
    map.insert(QStringLiteral("updatedAt"), event.updatedAt.toIsoString());
    return map;
}

void EventEditScreen::changeEvent(QEvent* event)
{
    // retranslate() sets wording and colours together, so it serves both a new language and a new
    // palette.
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange)
        retranslate();
    QWidget::changeEvent(event);
}

void EventEditScreen::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The scroll area and its body are transparent, so the colour painted here is the background
    // seen behind the whole form. It is read from the theme at each repaint and needs no update in
    // retranslate().
    painter.fillRect(rect(), AppColors::of(this).background);
}

}  // namespace zorva
