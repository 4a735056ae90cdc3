#pragma once

#include "app/core/utils/ordered_json.h"

#include <QDate>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QComboBox;
class QDialog;
class QLabel;

namespace zorva {

class AppTextField;
class CountryPicker;
class GlyphIcon;
class HoverIconButton;
class LoadingButton;
class ProfileBloc;
class TextBlock;
struct InputDecoration;

// "Edit profile": the personal fields of the own profile and who may see the last-seen time.
// - The form is filled once, from the first loaded profile the state holder shows; later states
//   never overwrite what the user typed. Save works only once the form is filled, so a screen
//   opened over a failed load cannot wipe the names with empty texts.
// - While the state holds a verified profile the three name fields are read-only, with a lock.
// - Save sends the changed fields in a fixed key order; the profile loaded while that save is
//   pending shows "profile updated" and closes the screen, an error shows its message and keeps
//   the screen with what was entered.
class EditProfileScreen : public QWidget {
    Q_OBJECT
public:
    explicit EditProfileScreen(std::shared_ptr<ProfileBloc> bloc, QWidget* parent = nullptr);
    ~EditProfileScreen() override;

    enum Field { FirstName, LastName, MiddleName, DateOfBirth, Phone, Status, Country };
    AppTextField* field(Field which) const;
    QComboBox* privacyBox() const { return privacy_; }
    LoadingButton* saveButton() const { return save_; }
    HoverIconButton* backButton() const { return back_; }
    bool isFilled() const { return filled_; }
    bool isSavePending() const { return savePending_; }
    bool namesLocked() const { return namesLocked_; }
    const std::optional<QString>& selectedCountry() const { return country_; }
    const std::optional<QDate>& selectedDate() const { return date_; }
    const QString& selectedPrivacy() const { return privacyValue_; }

    // The body Save sends now.
    OrderedJson saveBody() const;
    void submit();

    // The date picker (a dialog over the window, not modal to the event loop); the chosen date is
    // taken when it is accepted.
    QDialog* openDatePicker();
    // The country sheet's content; a picked country closes the sheet.
    CountryPicker* openCountryPicker();

protected:
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Fills the form the first time a profile is there and follows the verified lock.
    void render();
    // What a new state of the holder means for a pending save.
    void onStateChanged();
    void fill();
    void setDate(const QDate& date);
    void setLocked(bool locked);
    void retranslate();
    // Back to the screen below (the profile when there is none).
    void leave();
    InputDecoration decorationFor(Field which, const QWidget* field) const;

    std::shared_ptr<ProfileBloc> bloc_;
    HoverIconButton* back_;
    TextBlock* title_;
    QList<AppTextField*> fields_;
    QList<GlyphIcon*> locks_;
    GlyphIcon* dropDown_;
    QLabel* counter_;
    TextBlock* privacyTitle_;
    TextBlock* privacyLabel_;
    QComboBox* privacy_;
    LoadingButton* save_;
    QPointer<CountryPicker> picker_;

    std::optional<QString> country_;
    std::optional<QDate> date_;
    QString privacyValue_ = QStringLiteral("EVERYONE");
    bool filled_ = false;
    bool savePending_ = false;
    bool namesLocked_ = false;
};

}  // namespace zorva
