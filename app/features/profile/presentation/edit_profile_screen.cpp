/*
 * Lets the user edit the profile held by the shared ProfileBloc. The first loaded state fills the
 * form once; from then on the widgets, together with country_, date_ and privacyValue_, hold the
 * edits. Saving turns them into a JSON body and sends it to the bloc as an event, and the answer
 * comes back as a state change, which shows a message and, on success, leaves the screen. Date and
 * country cannot be typed: a click on either field opens a picker, which writes both the stored
 * value and the shown text.
 */
#include "app/features/profile/presentation/edit_profile_screen.h"

#include "app/core/router/navigator.h"
#include "app/core/router/route_paths.h"
#include "app/core/theme/app_fonts.h"
#include "app/core/theme/app_text_field.h"
#include "app/core/theme/glyph_icon.h"
#include "app/core/theme/hover_icon_button.h"
#include "app/core/theme/loading_button.h"
#include "app/core/theme/text_block.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/theme/transient_bar.h"
#include "app/core/utils/country_table.h"
#include "app/core/widgets/draggable_sheet.h"
#include "app/features/profile/domain/profile_bloc.h"
#include "app/features/profile/presentation/country_picker.h"
#include "app/features/profile/presentation/edit_profile_metrics.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/localization_scope.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>

namespace zorva {

namespace m = edit_profile_metrics;

namespace {
// The hint is for the reader and the other string is a QDate format, where the case of the letters
// matters: day and year are lower case and the month is upper case. One cannot stand in for the
// other.
const char kDateHint[] = "DD.MM.YYYY";
const char kDateShown[] = "dd.MM.yyyy";

// The order is shared: the box's items are added in it, fill() turns a value into an index with
// it, and retranslate() sets the labels by position.
const QStringList& privacyValues()
{
    static const QStringList values{QStringLiteral("EVERYONE"), QStringLiteral("CONTACTS"), QStringLiteral("NOBODY")};
    return values;
}

QString languageOf(const QWidget* widget)
{
    const LocalizationScope* scope = LocalizationScope::of(widget);
    return scope ? scope->languageCode() : QString();
}
}  // namespace

EditProfileScreen::EditProfileScreen(std::shared_ptr<ProfileBloc> bloc, QWidget* parent)
    : QWidget(parent), bloc_(std::move(bloc))
{
    setObjectName(QStringLiteral("EditProfileScreen"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* header = new QWidget(this);
    header->setFixedHeight(m::kHeaderHeight);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(8, 8, 8, 8);
    back_ = new HoverIconButton(MaterialIcons::arrowBack, &AppColorsExtension::textPrimary, m::kHeaderButton, header);
    back_->setObjectName(QStringLiteral("backButton"));
    connect(back_, &QAbstractButton::clicked, this, [this] { leave(); });
    headerRow->addWidget(back_);
    title_ = new TextBlock({}, TextStyle{22, 700, 1.2, {}});
    title_->setColor(&AppColorsExtension::textPrimary);
    headerRow->addWidget(title_, 1, Qt::AlignVCenter);
    outer->addWidget(header);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    auto* page = new QWidget;
    page->setAutoFillBackground(false);
    auto* pageRow = new QHBoxLayout(page);
    pageRow->setContentsMargins(m::kPagePadding, 0, m::kPagePadding, m::kPagePadding);
    auto* content = new QWidget(page);
    content->setMaximumWidth(m::kContentMaxWidth);
    pageRow->addStretch();
    // The content takes all the width up to its maximum and the two stretches share the rest,
    // which centres it. On a page 800 wide, the margins leave 768, the content takes 560 and 104
    // stay free on each side.
    pageRow->addWidget(content, 100);
    pageRow->addStretch();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(m::kFieldSpacing);
    scroll->setWidget(page);
    outer->addWidget(scroll, 1);

    // Listed in the order of the Field values, because the loop below uses the same number for the
    // name, the field and its place in fields_.
    const QStringList names{QStringLiteral("firstName"),   QStringLiteral("lastName"), QStringLiteral("middleName"),
                            QStringLiteral("dateOfBirth"), QStringLiteral("phone"),    QStringLiteral("status"),
                            QStringLiteral("country")};
    // Created before the fields, like each lock below, because decorationFor() hands these glyphs
    // out when a field asks for its decoration.
    dropDown_ = new GlyphIcon(m::kDropDownGlyph, 24, &AppColorsExtension::textSecondary);
    for (int i = 0; i <= Country; ++i) {
        const auto which = Field(i);
        // The three name fields come first in Field, so a lock's index in locks_ equals its
        // field's value.
        if (which <= MiddleName) {
            auto* lock = new GlyphIcon(MaterialIcons::lock, m::kLockSize, &AppColorsExtension::textSecondary);
            lock->hide();
            locks_.append(lock);
        }
        auto* f = new AppTextField([this, which](const QWidget* w) { return decorationFor(which, w); }, content);
        f->setObjectName(names.at(i) + QStringLiteral("Field"));
        fields_.append(f);
        column->addWidget(f);
        if (which == Status) {
            f->edit()->setMaxLength(m::kStatusMaxLength);
            counter_ = new QLabel(content);
            counter_->setTextFormat(Qt::PlainText);
            counter_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            counter_->setFont(AppFonts::inter(12));
            column->addWidget(counter_);
            // Also runs when fill() sets the status, since textChanged reports changes made by
            // code too. The call after the connect shows the count for the empty field, 0/70.
            auto count = [this, f] {
                counter_->setText(QStringLiteral("%1/%2").arg(f->text().size()).arg(m::kStatusMaxLength));
            };
            connect(f->edit(), &QLineEdit::textChanged, counter_, count);
            count();
        }
    }
    // A hint for on-screen keyboards only; it does not stop other characters from being entered.
    field(Phone)->edit()->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    for (Field tapped : {DateOfBirth, Country}) {
        // Read-only, so the text changes only together with date_ or country_. The filter sits on
        // both the inner edit and the field around it, so a click on the icon or the frame opens
        // the picker as well.
        field(tapped)->edit()->setReadOnly(true);
        field(tapped)->edit()->installEventFilter(this);
        field(tapped)->installEventFilter(this);
    }

    privacyTitle_ = new TextBlock({}, TextStyle{16, 600, 1.3, {}});
    privacyTitle_->setColor(&AppColorsExtension::textPrimary);
    column->addSpacing(m::kSectionTopGap);
    column->addWidget(privacyTitle_);
    privacyLabel_ = new TextBlock({}, TextStyle{13, 500, 1.3, {}});
    privacyLabel_->setColor(&AppColorsExtension::textSecondary);
    column->addWidget(privacyLabel_);
    privacy_ = new QComboBox(content);
    privacy_->setObjectName(QStringLiteral("privacyBox"));
    // The items start without text and carry the server's value as data. retranslate() adds the
    // labels, so a language switch leaves the values alone.
    for (const QString& value : privacyValues())
        privacy_->addItem(QString(), value);
    // activated is emitted for a choice by the user only. Setting the index in fill() therefore
    // does not touch privacyValue_, even when the index is -1.
    connect(privacy_, &QComboBox::activated, this, [this](int index) {
        const QString value = privacy_->itemData(index).toString();
        privacyValue_ = value.isEmpty() ? QStringLiteral("EVERYONE") : value;
    });
    column->addWidget(privacy_);

    save_ = new LoadingButton(QString(), content);
    save_->setObjectName(QStringLiteral("saveButton"));
    column->addSpacing(m::kSectionTopGap);
    column->addWidget(save_);
    column->addStretch();

    // The bloc may outlive the screen; with the screen as context, the connection ends when the
    // screen is destroyed.
    connect(bloc_.get(), &BlocBase::stateChanged, this, [this] { onStateChanged(); });
    retranslate();
    // A profile that is already loaded brings no state change of its own, so the current state is
    // drawn here.
    render();
}

EditProfileScreen::~EditProfileScreen() = default;

AppTextField* EditProfileScreen::field(Field which) const { return fields_.at(int(which)); }

// Called for each field by its own callback and by retranslate(). The theme comes from the field,
// the texts from this screen; without localizations the labels are empty.
InputDecoration EditProfileScreen::decorationFor(Field which, const QWidget* w) const
{
    InputDecoration d = InputDecoration::fromTheme(themeOf(w));
    const AppLocalizations* t = AppLocalizations::of(this);
    auto text = [t](QString (AppLocalizations::*key)() const) { return t ? (t->*key)() : QString(); };
    switch (which) {
    case FirstName: d.label = text(&AppLocalizations::firstName); break;
    case LastName: d.label = text(&AppLocalizations::lastName); break;
    case MiddleName: d.label = text(&AppLocalizations::editProfilePatronymic); break;
    case DateOfBirth:
        d.label = text(&AppLocalizations::dateOfBirth);
        d.hint = QString::fromLatin1(kDateHint);
        d.icon = m::kCalendarGlyph;
        break;
    case Phone:
        d.label = text(&AppLocalizations::phone);
        d.icon = m::kPhoneGlyph;
        break;
    case Status:
        d.label = text(&AppLocalizations::profileStatusLabel);
        d.hint = text(&AppLocalizations::profileStatusHint);
        d.icon = m::kMoodGlyph;
        break;
    case Country: {
        d.label = text(&AppLocalizations::country);
        d.icon = m::kFlagGlyph;
        d.suffix = dropDown_;
        break;
    }
    }
    // The lock is part of the decoration whether or not the names are locked; setLocked() only
    // shows or hides it.
    if (which <= MiddleName)
        d.suffix = locks_.at(int(which));
    return d;
}

void EditProfileScreen::render()
{
    const auto* loaded = std::get_if<ProfileLoaded>(&bloc_->state());
    // Filled once only, so a later load, or the state after a save, does not overwrite what the
    // user has typed. The lock, in contrast, is worked out again on each state.
    if (loaded && !filled_)
        fill();
    setLocked(loaded && loaded->user.kycStatus == KycStatus::verified);
}

void EditProfileScreen::onStateChanged()
{
    render();
    const ProfileState& state = bloc_->state();
    // The bloc is shared, so a loaded state can also come from a load started elsewhere. Only one
    // that follows this screen's own submit shows the success message and leaves.
    if (std::holds_alternative<ProfileLoaded>(state) && savePending_) {
        savePending_ = false;
        if (const AppLocalizations* t = AppLocalizations::of(this))
            TransientBar::show(this, t->profileUpdated(), &AppColorsExtension::primary);
        leave();
    } else if (const auto* error = std::get_if<ProfileError>(&state)) {
        // An error ends the pending save, so a later load is not taken for its success. The screen
        // stays open with the edits in place, and the message is shown for failed loads too.
        savePending_ = false;
        TransientBar::show(this, localizedErrorMessage(this, error->message), &AppColorsExtension::error);
    }
}

// Copies the loaded profile into the form. It needs the state to be ProfileLoaded, as std::get
// throws otherwise; render() checks this before the call.
void EditProfileScreen::fill()
{
    const UserEntity& user = std::get<ProfileLoaded>(bloc_->state()).user;
    filled_ = true;
    field(FirstName)->setText(user.firstName.value_or(QString()));
    field(LastName)->setText(user.lastName.value_or(QString()));
    field(MiddleName)->setText(user.middleName.value_or(QString()));
    field(Phone)->setText(user.phone.value_or(QString()));
    field(Status)->setText(user.status.value_or(QString()));
    // The code is what gets saved. The field shows the country's name in the UI language, or the
    // code itself when no name is found for it.
    country_ = user.country;
    if (country_)
        field(Country)->setText(countryName(country_, languageOf(this)).value_or(*country_));
    if (user.dateOfBirth) {
        // The server's text may carry a time; its date part is the date.
        const QDate date = QDate::fromString(user.dateOfBirth->left(10), Qt::ISODate);
        // A text that does not parse leaves date_ empty, and saveBody() then leaves the date out
        // of the request.
        if (date.isValid())
            setDate(date);
    }
    privacyValue_ = user.lastSeenPrivacy;
    // A value outside the list gives index -1 and an empty box, while privacyValue_ keeps it and
    // sends it back until the user chooses another.
    privacy_->setCurrentIndex(privacyValues().indexOf(privacyValue_));
    // Set only now, so there is no submit action before a profile has filled the form.
    save_->setPressHandler([this] { submit(); });
}

// Keeps the stored date and the shown text in step: 17 May 1990 is shown as 17.05.1990 and saved
// as 1990-05-17.
void EditProfileScreen::setDate(const QDate& date)
{
    date_ = date;
    field(DateOfBirth)->setText(date.toString(QString::fromLatin1(kDateShown)));
}

void EditProfileScreen::setLocked(bool locked)
{
    namesLocked_ = locked;
    for (int i = 0; i <= MiddleName; ++i) {
        QLineEdit* edit = fields_.at(i)->edit();
        edit->setReadOnly(locked);
        // The text colour is copied into the edit's palette, so it does not follow a theme switch
        // by itself; changeEvent() calls this method again with the current lock state. The
        // palette is set on the edit, not on the screen, so that call does not trigger itself.
        QPalette palette = edit->palette();
        const AppColorsExtension& colors = AppColors::of(this);
        palette.setColor(QPalette::Text, locked ? colors.textSecondary : colors.textPrimary);
        edit->setPalette(palette);
        locks_.at(i)->setVisible(locked);
    }
}

// Builds the request from the form, trimming the typed texts. Names, status and privacy are sent
// even when empty, so clearing one of them reaches the server; phone, country and date of birth
// are included only when they have a value.
OrderedJson EditProfileScreen::saveBody() const
{
    OrderedJson body = OrderedJson::object();
    body.set(QStringLiteral("firstName"), field(FirstName)->text().trimmed())
        .set(QStringLiteral("lastName"), field(LastName)->text().trimmed())
        .set(QStringLiteral("middleName"), field(MiddleName)->text().trimmed())
        .set(QStringLiteral("status"), field(Status)->text().trimmed())
        .set(QStringLiteral("lastSeenPrivacy"), privacyValue_);
    const QString phone = field(Phone)->text().trimmed();
    if (!phone.isEmpty())
        body.set(QStringLiteral("phone"), phone);
    if (country_)
        body.set(QStringLiteral("country"), *country_);
    if (date_)
        body.set(QStringLiteral("dateOfBirth"), date_->toString(Qt::ISODate));
    return body;
}

void EditProfileScreen::submit()
{
    if (!filled_)
        return;
    // Set before the event is added, so that a state change arriving during add() is already
    // recognised as the answer to this save.
    savePending_ = true;
    bloc_->add(ProfileUpdateSubmitted{saveBody()});
}

// Shows the calendar and returns at once with the open dialog. The dialog deletes itself on
// closing, so the pointer must not be kept beyond that.
QDialog* EditProfileScreen::openDatePicker()
{
    auto* dialog = new QDialog(window());
    dialog->setObjectName(QStringLiteral("datePicker"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // A dark scheme on the palette's card, primary-text and primary colours.
    const AppColorsExtension& colors = AppColors::of(this);
    QPalette palette = dialog->palette();
    for (QPalette::ColorRole role : {QPalette::Window, QPalette::Base, QPalette::AlternateBase, QPalette::Button})
        palette.setColor(role, colors.card);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(role, colors.textPrimary);
    palette.setColor(QPalette::Highlight, colors.primary);
    palette.setColor(QPalette::HighlightedText, Qt::white);
    dialog->setPalette(palette);
    auto* column = new QVBoxLayout(dialog);
    auto* calendar = new QCalendarWidget(dialog);
    calendar->setMinimumDate(QDate(1920, 1, 1));
    // Dates after today cannot be chosen. The calendar opens on the stored date, or on 1 January
    // 2000 when there is none, and a stored date outside the range is moved to the nearest bound.
    calendar->setMaximumDate(QDate::currentDate());
    calendar->setSelectedDate(date_.value_or(QDate(2000, 1, 1)));
    calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    column->addWidget(calendar);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    column->addWidget(buttons);
    QPointer<EditProfileScreen> self(this);
    // The calendar is a child of the dialog and still exists here, since the deletion on close is
    // deferred until after accepted has been emitted. Cancelling leaves date_ as it was.
    connect(dialog, &QDialog::accepted, this, [self, calendar] {
        if (self)
            self->setDate(calendar->selectedDate());
    });
    // open() makes the dialog modal to its window without blocking, so the result arrives through
    // the signal above rather than as a return value.
    dialog->open();
    return dialog;
}

CountryPicker* EditProfileScreen::openCountryPicker()
{
    // Created without a parent and then handed to the sheet. An empty code, when no country is
    // set, leaves the picker without a check mark.
    auto* picker = new CountryPicker(country_.value_or(QString()));
    picker_ = picker;
    DraggableSheet::show(this, picker, {m::kSheetInitial, m::kSheetMin, m::kSheetMax});
    connect(picker, &CountryPicker::picked, this, [this, picker](const QString& code) {
        // The code and its shown name are set together before the sheet closes, so the form is
        // already up to date when the sheet goes away.
        country_ = code;
        field(Country)->setText(countryName(code, languageOf(this)).value_or(code));
        if (BottomSheet* sheet = BottomSheet::of(picker))
            sheet->close(QVariant(code));
    });
    return picker;
}

// Opens the pickers for the two read-only fields. Returning true ends the handling of the release
// there, so the line edit does not see it; other events go on as usual.
bool EditProfileScreen::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        if (watched == field(DateOfBirth) || watched == field(DateOfBirth)->edit()) {
            openDatePicker();
            return true;
        }
        if (watched == field(Country) || watched == field(Country)->edit()) {
            openCountryPicker();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Goes back where there is a page to go back to. When the screen was opened directly there is
// none, and the profile page is opened instead.
void EditProfileScreen::leave()
{
    Navigator* navigator = Navigator::of(this);
    if (!navigator)
        return;
    if (navigator->canPop())
        navigator->pop();
    else
        navigator->go(QString::fromLatin1(routes::kProfile));
}

void EditProfileScreen::retranslate()
{
    const AppLocalizations* t = AppLocalizations::of(this);
    // Without localizations the texts stay as they are; the parent change that makes them
    // reachable calls this again.
    if (!t)
        return;
    title_->setText(t->editProfile());
    for (int i = 0; i < fields_.size(); ++i)
        fields_.at(i)->setDecoration(decorationFor(Field(i), fields_.at(i)));
    privacyTitle_->setText(t->privacySectionTitle());
    privacyLabel_->setText(t->privacyLastSeenLabel());
    // The positions have to match privacyValues(), because only the text is set here and the value
    // behind each item stays.
    privacy_->setItemText(0, t->privacyEveryone());
    privacy_->setItemText(1, t->privacyContacts());
    privacy_->setItemText(2, t->privacyNobody());
    save_->setText(t->save());
    // The country's name depends on the language, so it is looked up again from the code. The
    // other fields hold the user's own text and are left alone.
    if (country_)
        field(Country)->setText(countryName(country_, languageOf(this)).value_or(*country_));
}

void EditProfileScreen::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::ParentChange)
        retranslate();
    // Applies the current lock state again to pick up the new theme's text colours.
    if (event->type() == QEvent::PaletteChange)
        setLocked(namesLocked_);
}

}  // namespace zorva
