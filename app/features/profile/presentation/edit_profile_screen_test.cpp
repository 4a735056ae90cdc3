/*
 * Drives the edit-profile screen with simulated typing and clicks on top of a real state holder
 * and a fake repository, then compares what comes out. A case sets what the repository answers,
 * open() runs the load to its end and builds the screen on the settled state, and from there
 * requests travel from the screen through the holder to the repository. Results are read back from
 * the holder's state, the recorded updates, the transient bar and the recorded navigation. The
 * fixtures are rebuilt before each case and each data row, and the window must go before the
 * holder. The country search at the end is checked as a plain function, without a screen.
 */
#include "app/core/api/api_exception.h"
#include "app/core/router/navigator.h"
#include "app/core/testing/recording_navigator.h"
#include "app/core/theme/app_text_field.h"
#include "app/core/theme/loading_button.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/theme/transient_bar.h"
#include "app/features/profile/domain/profile_bloc.h"
#include "app/features/profile/presentation/country_picker.h"
#include "app/features/profile/presentation/country_search.h"
#include "app/features/profile/presentation/edit_profile_screen.h"
#include "app/features/profile/testing/fake_profile_repository.h"
#include "app/l10n/localization_scope.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <QVBoxLayout>

using namespace zorva;
using namespace zorva::testing;

namespace {

// The id and e-mail are inserted last, so they replace any the case passed, and the by-value
// parameter leaves the caller's object alone. Going through fromJson means the cases state their
// data in the server's key names.
UserEntity profileWith(QJsonObject fields)
{
    fields.insert("id", "u1");
    fields.insert("email", "me@x.io");
    return UserEntity::fromJson(fields);
}

// An empty result stands both for no bar at all and for a bar without text.
QString barText(QWidget* anchor)
{
    TransientBar* bar = TransientBar::current(anchor);
    return bar ? bar->text() : QString();
}

// Selecting and deleting first makes the typed text replace the old one; an empty text therefore
// just clears the field. The new text arrives as key events, so it passes through the line edit's
// own input handling, which setText would partly bypass.
void typeInto(AppTextField* field, const QString& text)
{
    field->edit()->selectAll();
    field->edit()->del();
    QTest::keyClicks(field->edit(), text);
}

}  // namespace

class EditProfileScreenTest : public QObject {
    Q_OBJECT

    std::shared_ptr<FakeProfileRepository> repo_;
    // Shared with the screen, and kept here so that cases can send events and read the state
    // directly.
    std::shared_ptr<ProfileBloc> bloc_;
    // The window around the screen. It owns the screen through its layout, and theme, language and
    // navigator are attached to it before any screen exists.
    std::unique_ptr<QWidget> host_;
    // Attached to the window by raw pointer, so it has to outlive it: cleanup() drops the window,
    // and only the next init() replaces this object.
    std::unique_ptr<RecordingNavigator> navigator_;

    // The screen over a holder that loaded `profile` (none: the load failed).
    EditProfileScreen* open(const std::optional<UserEntity>& profile)
    {
        // Set before the load is requested, because this is what the coming read answers with.
        repo_->server = profile;
        if (!profile)
            repo_->readFailure = [] { throw ApiException(std::nullopt, "error.noConnection", std::nullopt); };
        bloc_->add(ProfileLoadRequested{});
        // Both outcomes end the wait, since a failed load is a starting point that some cases ask
        // for.
        const bool settled = QTest::qWaitFor([this] {
            return std::holds_alternative<ProfileLoaded>(bloc_->state())
                || std::holds_alternative<ProfileError>(bloc_->state());
        });
        if (!settled)
            return nullptr;
        // The failure applies to this first load only; a case that reloads later gets
        // repo_->server again.
        repo_->readFailure = nullptr;
        auto* screen = new EditProfileScreen(bloc_);
        // Adding to the layout makes the window the parent, which is why no case deletes its
        // screen.
        host_->layout()->addWidget(screen);
        host_->show();
        // Lets the events queued by showing the window run, so the case starts with a laid-out
        // screen that can take clicks.
        QCoreApplication::processEvents();
        return screen;
    }

private slots:
    // Qt Test runs this before each test function and each data row, so no state carries over from
    // one row to the next.
    void init()
    {
        repo_ = std::make_shared<FakeProfileRepository>();
        bloc_ = std::make_shared<ProfileBloc>(repo_);
        host_ = std::make_unique<QWidget>();
        host_->resize(800, 900);
        // The constructor installs the layout on the window; open() relies on it when it calls
        // host_->layout().
        new QVBoxLayout(host_.get());
        ThemeController::attach(host_.get(), ThemeMode::Light);
        (new LocalizationScope(host_.get()))->setLocale(QStringLiteral("en"));
        navigator_ = std::make_unique<RecordingNavigator>();
        Navigator::attach(host_.get(), navigator_.get());
    }
    void cleanup()
    {
        // The window and its screen go first, while the holder and the navigator they refer to
        // still exist.
        host_.reset();
        // A read or save a case left on its way ends before its holder goes.
        QTRY_COMPARE(repo_->callsInFlight, 0);
        bloc_.reset();
    }

    // Over a failed load the form is empty: Save must not send empty names that would wipe the
    // stored ones. Once a profile fills the form, Save works and keeps working.
    void saveWaitsUntilTheFormIsFilled()
    {
        auto* screen = open(std::nullopt);
        QVERIFY(!screen->isFilled());
        QVERIFY(!screen->saveButton()->isActive());
        // The click and the direct submit() are both tried: an inactive button might swallow the
        // click, which would say nothing about submit() itself.
        QTest::mouseClick(screen->saveButton(), Qt::LeftButton);
        screen->submit();
        // Runs the event loop briefly, so that an update sent with a delay would show up before
        // the list is checked.
        QTest::qWait(10);
        QVERIFY(repo_->updates.isEmpty());

        // The reload reaches the screen that is already open, which then does its one and only
        // fill.
        repo_->server = profileWith({{"firstName", "Anna"}});
        bloc_->add(ProfileLoadRequested{});
        QTRY_VERIFY(screen->isFilled());
        QCOMPARE(screen->field(EditProfileScreen::FirstName)->text(), QStringLiteral("Anna"));
        QVERIFY(screen->saveButton()->isActive());
        // A failed load after the fill replaces the profile in the state, yet the form keeps its
        // content and Save stays active.
        repo_->readFailure = [] { throw ApiException(std::nullopt, "error.noConnection", std::nullopt); };
        bloc_->add(ProfileLoadRequested{});
        QTRY_VERIFY(std::holds_alternative<ProfileError>(bloc_->state()));
        QVERIFY(screen->saveButton()->isActive());
    }

    // Later states never overwrite what was typed, and a reload without a pending save neither
    // closes the screen nor says the profile was updated.
    void fillsOnceAndIgnoresReloads()
    {
        // No privacy value in the profile, so the screen keeps its default, EVERYONE.
        auto* screen = open(profileWith({{"firstName", "Anna"}, {"status", "Busy"}}));
        QCOMPARE(screen->selectedPrivacy(), QStringLiteral("EVERYONE"));
        QCOMPARE(screen->privacyBox()->currentText(), QStringLiteral("Everyone"));
        typeInto(screen->field(EditProfileScreen::FirstName), QStringLiteral("Ann"));
        // The new profile also lacks a status, so "Busy" surviving below shows that untouched
        // fields are not refilled either.
        repo_->server = profileWith({{"firstName", "Anne"}});
        bloc_->add(ProfileLoadRequested{});
        // The state is already ProfileLoaded from open(), so waiting for the type alone would end
        // at once; the new name tells the second load from the first.
        QTRY_VERIFY(std::holds_alternative<ProfileLoaded>(bloc_->state())
                    && std::get<ProfileLoaded>(bloc_->state()).user.firstName == QStringLiteral("Anne"));
        QCOMPARE(screen->field(EditProfileScreen::FirstName)->text(), QStringLiteral("Ann"));
        QCOMPARE(screen->field(EditProfileScreen::Status)->text(), QStringLiteral("Busy"));
        QVERIFY(navigator_->calls.isEmpty());
        QVERIFY(barText(screen).isEmpty());
    }

    void locksTheNamesWhileVerified_data()
    {
        QTest::addColumn<QString>("kyc");
        QTest::addColumn<bool>("locked");
        // Of these three values only VERIFIED locks; a check still pending leaves the names
        // editable.
        QTest::newRow("verified") << "VERIFIED" << true;
        QTest::newRow("pending") << "PENDING" << false;
        QTest::newRow("unverified") << "UNVERIFIED" << false;
    }
    void locksTheNamesWhileVerified()
    {
        QFETCH(QString, kyc);
        QFETCH(bool, locked);
        auto* screen = open(profileWith({{"firstName", "Anna"}, {"kycStatus", kyc}}));
        QCOMPARE(screen->namesLocked(), locked);
        for (auto f : {EditProfileScreen::FirstName, EditProfileScreen::LastName, EditProfileScreen::MiddleName})
            QCOMPARE(screen->field(f)->edit()->isReadOnly(), locked);
        // The lock covers the names only, so the phone stays editable in every row.
        QVERIFY(!screen->field(EditProfileScreen::Phone)->edit()->isReadOnly());
        // During a save no profile is in the state, so the names are editable.
        repo_->updateFailure = [] { throw ApiException(400, "no", std::nullopt); };
        // The state is checked right after this call without running the event loop, so the switch
        // to ProfileLoading has to happen inside submit(). The refused save itself ends later,
        // during cleanup().
        screen->submit();
        QVERIFY(std::holds_alternative<ProfileLoading>(bloc_->state()));
        QVERIFY(!screen->namesLocked());
    }

    // The body of Save in its fixed key order, for what the form holds.
    void buildsTheSaveBody_data()
    {
        QTest::addColumn<QJsonObject>("profile");
        QTest::addColumn<QString>("phone");  // typed over the filled one
        QTest::addColumn<QByteArray>("body");
        // " Anna " is sent trimmed as "Anna". Names and status are sent even when empty, which is
        // how a user clears them, while an empty phone drops its key altogether.
        QTest::newRow("cleared phone, nothing selected")
            << QJsonObject{{"firstName", " Anna "}, {"phone", "+49 1"}} << ""
            << QByteArray(
                   R"({"firstName":"Anna","lastName":"","middleName":"","status":"","lastSeenPrivacy":"EVERYONE"})");
        // The optional keys follow the five fixed ones in the order phone, country, dateOfBirth;
        // the typed " +49 151 " loses its outer spaces.
        QTest::newRow("everything set")
            << QJsonObject{{"firstName", "Anna"},
                           {"lastName", "Berg"},
                           {"middleName", "M"},
                           {"status", "Hi"},
                           {"lastSeenPrivacy", "CONTACTS"},
                           {"country", "DE"},
                           {"dateOfBirth", "1990-03-05"}}
            << " +49 151 "
            << QByteArray(
                   R"({"firstName":"Anna","lastName":"Berg","middleName":"M","status":"Hi",)"
                   R"("lastSeenPrivacy":"CONTACTS","phone":"+49 151","country":"DE","dateOfBirth":"1990-03-05"})");
        // Only the date part of the timestamp is kept, giving 1985-12-01. The code XX goes back as
        // it came, so saving another field does not erase the stored country.
        QTest::newRow("stored date with a time, unknown country kept")
            << QJsonObject{{"country", "XX"}, {"dateOfBirth", "1985-12-01T00:00:00.000Z"}} << ""
            << QByteArray(R"({"firstName":"","lastName":"","middleName":"","status":"","lastSeenPrivacy":"EVERYONE",)"
                          R"("country":"XX","dateOfBirth":"1985-12-01"})");
        // "someday" yields no date, and the key is left out instead of being sent empty.
        QTest::newRow("unparsable date left out")
            << QJsonObject{{"dateOfBirth", "someday"}} << ""
            << QByteArray(R"({"firstName":"","lastName":"","middleName":"","status":"","lastSeenPrivacy":"EVERYONE"})");
    }
    void buildsTheSaveBody()
    {
        QFETCH(QJsonObject, profile);
        QFETCH(QString, phone);
        QFETCH(QByteArray, body);
        auto* screen = open(profileWith(profile));
        typeInto(screen->field(EditProfileScreen::Phone), phone);
        // Compared as bytes, so the key order counts; comparing QJsonObject values would not
        // notice a different order.
        QCOMPARE(screen->saveBody().toJson(), body);
    }

    void pickersFillTheDateAndCountry()
    {
        auto* screen = open(profileWith({{"firstName", "Anna"}}));
        // The call returns while the dialog is still open, so the case can work on its calendar
        // and close it itself.
        QDialog* dialog = screen->openDatePicker();
        auto* calendar = dialog->findChild<QCalendarWidget*>();
        // With no date chosen yet the calendar opens on 1 January 2000, within the range from 1920
        // to today.
        QCOMPARE(calendar->selectedDate(), QDate(2000, 1, 1));
        QCOMPARE(calendar->minimumDate(), QDate(1920, 1, 1));
        QCOMPARE(calendar->maximumDate(), QDate::currentDate());
        calendar->setSelectedDate(QDate(1990, 3, 5));
        // Rejecting discards the day picked in the calendar: the date is taken on accept, not on
        // selection.
        dialog->reject();
        QVERIFY(!screen->selectedDate());
        dialog = screen->openDatePicker();
        dialog->findChild<QCalendarWidget*>()->setSelectedDate(QDate(1990, 3, 5));
        dialog->accept();
        // The field shows day.month.year, while the body at the end of this case carries the same
        // day as 1990-03-05.
        QCOMPARE(screen->field(EditProfileScreen::DateOfBirth)->text(), QStringLiteral("05.03.1990"));

        // The guarded pointer turns null when the picker is destroyed, which is how the case later
        // notices that the sheet has closed.
        QPointer<CountryPicker> picker = screen->openCountryPicker();
        QCOMPARE(picker->listedCodes().size(), int(kCountryCount));
        QTest::keyClicks(picker->searchField()->edit(), QStringLiteral("GERM"));
        QCOMPARE(picker->listedCodes(), QStringList{"DE"});
        QListWidget* list = picker->list();
        // A list view takes its mouse events on the viewport, and visualItemRect() is given in
        // viewport coordinates, so the click lands in the middle of the first row.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
        QCOMPARE(screen->selectedCountry(), std::optional<QString>("DE"));
        QCOMPARE(screen->field(EditProfileScreen::Country)->text(), QStringLiteral("Germany"));
        // The search starts empty at every opening.
        QTRY_VERIFY(!picker);
        QCOMPARE(screen->openCountryPicker()->searchField()->text(), QString());

        // QComboBox emits activated for a choice made by the user and not for changes made in
        // code, so the signal is raised by hand. Index 2 is NOBODY.
        emit screen->privacyBox()->activated(2);
        QCOMPARE(screen->saveBody().toJson(),
                 QByteArray(R"({"firstName":"Anna","lastName":"","middleName":"","status":"",)"
                            R"("lastSeenPrivacy":"NOBODY","country":"DE","dateOfBirth":"1990-03-05"})"));
    }

    void statusStopsAtSeventy()
    {
        auto* screen = open(profileWith({}));
        // Eighty characters are typed one by one; the first 70 stay and the other ten are dropped.
        QTest::keyClicks(screen->field(EditProfileScreen::Status)->edit(), QString(80, QLatin1Char('a')));
        QCOMPARE(screen->field(EditProfileScreen::Status)->text().size(), 70);
    }

    // A save that lands closes the screen with "Profile updated"; a refused one shows the server's
    // sentence, keeps the screen and sends the same body again.
    void savingClosesOrKeepsTheScreen()
    {
        auto* screen = open(profileWith({{"firstName", "Anna"}}));
        // The exception's message is the sentence expected in the bar.
        repo_->updateFailure = [] { throw ApiException(400, "Phone is invalid", std::nullopt); };
        QTest::mouseClick(screen->saveButton(), Qt::LeftButton);
        QTRY_VERIFY(std::holds_alternative<ProfileError>(bloc_->state()));
        QCOMPARE(barText(screen), QStringLiteral("Phone is invalid"));
        // The pending flag has to end with the error, or a later plain reload would count as the
        // finished save and close the screen.
        QVERIFY(!screen->isSavePending());
        QVERIFY(navigator_->calls.isEmpty());

        repo_->updateFailure = nullptr;
        QTest::mouseClick(screen->saveButton(), Qt::LeftButton);
        // The list must equal exactly one "pop", so closing twice would fail here too.
        QTRY_COMPARE(navigator_->calls, QStringList{"pop"});
        QCOMPARE(barText(screen), QStringLiteral("Profile updated"));
        // The refused attempt counts as well, which lets the next check compare both bodies.
        QCOMPARE(repo_->updates.size(), 2);
        QCOMPARE(repo_->updates.at(1), repo_->updates.at(0));
    }

    // ZORVA_SCREENSHOTS=1 saves the screen, then the screen with its country sheet open, in three
    // languages and both themes under /tmp/edit_profile_{form,sheet}_<language>_<theme>.png.
    void screenshots()
    {
        if (qEnvironmentVariableIsEmpty("ZORVA_SCREENSHOTS"))
            QSKIP("screenshots only on request");
        host_->resize(1000, 860);
        auto* screen = open(profileWith({{"firstName", "Anna"},
                                         {"lastName", "Berg"},
                                         {"kycStatus", "VERIFIED"},
                                         {"country", "DE"},
                                         {"dateOfBirth", "1990-03-05"},
                                         {"status", "On a trip"}}));
        // Each call writes six pictures, three languages times two themes, so the two calls below
        // leave twelve.
        auto snap = [this](const QString& kind) {
            for (const QString language : {"en", "ru", "ar"}) {
                LocalizationScope::of(host_.get())->setLocale(language);
                for (const ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
                    ThemeController::attach(host_.get(), mode);
                    // Keeps the event loop running so the new language and theme are applied and
                    // painted before the window is grabbed.
                    QTest::qWait(400);
                    host_->grab().save(QStringLiteral("/tmp/edit_profile_%1_%2_%3.png")
                                           .arg(kind, language, mode == ThemeMode::Light ? "light" : "dark"));
                }
            }
        };
        snap(QStringLiteral("form"));
        CountryPicker* picker = screen->openCountryPicker();
        // Narrows the list, so the sheet is pictured with a search in progress.
        QTest::keyClicks(picker->searchField()->edit(), QStringLiteral("de"));
        snap(QStringLiteral("sheet"));
    }

    // The search is the text in lower case, over both names and the code, in table order.
    void countrySearch_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("mustList");
        QTest::addColumn<int>("count");  // -1: not checked
        QTest::newRow("empty lists all") << "" << QStringList{"AF", "DE", "ZW"} << int(kCountryCount);
        QTest::newRow("english part") << "germ" << QStringList{"DE"} << 1;
        QTest::newRow("any case") << "GeRmAnY" << QStringList{"DE"} << 1;
        QTest::newRow("russian part") << "Герм" << QStringList{"DE"} << 1;
        // BD is listed because "Bangladesh" contains "de". The number of hits depends on the names
        // in the table, so it is not pinned.
        QTest::newRow("two letters: code and names") << "de" << QStringList{"DE", "BD"} << -1;
        QTest::newRow("nothing") << "qqq" << QStringList{} << 0;
        // The query is not trimmed: "germ" finds Germany, " germ" finds nothing.
        QTest::newRow("a space is part of the query") << " germ" << QStringList{} << 0;
    }
    void countrySearch()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, mustList);
        QFETCH(int, count);
        const QList<const CountryData*> rows = countriesMatching(text);
        QStringList codes;
        for (const CountryData* row : rows) {
            codes << QString::fromLatin1(row->code);
            // Each returned row is matched again here, which catches rows that do not belong;
            // mustList and the count catch rows that are absent.
            const QString q = text.toLower();
            QVERIFY(QString::fromUtf8(row->englishName).toLower().contains(q)
                    || QString::fromUtf8(row->russianName).toLower().contains(q)
                    || QString::fromLatin1(row->code).toLower().contains(q));
        }
        for (const QString& code : mustList)
            QVERIFY2(codes.contains(code), qPrintable(code));
        if (count >= 0)
            QCOMPARE(codes.size(), count);
        // Table order.
        int last = -1;
        for (const CountryData* row : rows) {
            // The rows point into the table itself, so the pointer difference is the row's index.
            // Strictly rising indexes rule out duplicates as well as a changed order.
            const int at = int(row - countryTable().data());
            QVERIFY(at > last);
            last = at;
        }
    }
};

QTEST_MAIN(EditProfileScreenTest)
#include "edit_profile_screen_test.moc"
