#pragma once

#include "app/features/settings/domain/settings_choices.h"

#include <QAbstractButton>
#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace zorva {

class AppTextField;
class Clock;
class HoverIconButton;
class LoadingButton;

// The contents of the settings hub's sheets. Each answers the user's choice through a callback
// and leaves closing the sheet to the presenter (the hub).

// A tappable row of a picker: a leading element (a flag or a glyph), a title and, on the chosen
// row, a check mark in the primary colour.
class SettingsPickerRow : public QAbstractButton {
    Q_OBJECT
public:
    // `flag` is text drawn large (an emoji); without it `glyph` is drawn.
    SettingsPickerRow(const QString& flag, char32_t glyph, const QString& title, bool checked,
                      QWidget* parent = nullptr);
    bool isMarked() const { return marked_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QString flag_;
    char32_t glyph_;
    bool marked_;
    bool hovered_ = false;
};

// The language picker: the title and the scrolling list of the 24 languages.
class LanguagePickerView : public QWidget {
    Q_OBJECT
public:
    LanguagePickerView(const QString& title, const QString& currentCode, std::function<void(QString code)> onChosen,
                       QWidget* parent = nullptr);
    QList<SettingsPickerRow*> rows() const;
};

// The theme picker: the title and the three theme values.
class ThemePickerView : public QWidget {
    Q_OBJECT
public:
    // `labels`: the shown name of each of themeValues(), in that order.
    ThemePickerView(const QString& title, const QStringList& labels, const QString& currentValue,
                    std::function<void(QString value)> onChosen, QWidget* parent = nullptr);
    QList<SettingsPickerRow*> rows() const;
};

// The wake-phrase picker: the presets, then a field for a phrase of one's own. A typed phrase is
// taken only when it has at least two characters after trimming; otherwise nothing happens.
class WakePhrasePickerView : public QWidget {
    Q_OBJECT
public:
    WakePhrasePickerView(const VoiceAssistantTexts& texts, const QString& storedPhrase, const QString& effectivePhrase,
                         std::function<void(QString phrase)> onChosen, QWidget* parent = nullptr);
    QList<SettingsPickerRow*> rows() const;
    AppTextField* field() const { return field_; }
    // The confirm button's action, as the field's enter key runs it.
    void submitField();

private:
    std::function<void(QString)> onChosen_;
    AppTextField* field_;
};

// The change-password sheet: three password fields, each with its own show/hide eye, and the save
// button. Save checks the fields (nothing for an empty one, then the mismatch, then the strength),
// then calls `change`; while it runs the button is busy and takes no second tap. A success closes
// the sheet and confirms over `hub`; a failure keeps the sheet and its fields and says why. The
// presenter calls clearFields when the sheet closes, whichever way.
class ChangePasswordView : public QWidget {
    Q_OBJECT
public:
    using Change = std::function<QCoro::Task<>(QString current, QString next)>;

    ChangePasswordView(Change change, QWidget* hub, Clock* clock, QWidget* parent = nullptr);

    AppTextField* currentField() const { return fields_[0]; }
    AppTextField* newField() const { return fields_[1]; }
    AppTextField* confirmField() const { return fields_[2]; }
    HoverIconButton* eye(int index) const { return eyes_[index]; }
    LoadingButton* saveButton() const { return save_; }
    bool isBusy() const;
    void clearFields();

    QCoro::Task<> save();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void showError(const QString& text);

    Change change_;
    QPointer<QWidget> hub_;
    Clock* clock_;
    AppTextField* fields_[3];
    HoverIconButton* eyes_[3];
    LoadingButton* save_;
};

}  // namespace zorva
