#pragma once

#include <QWidget>

class QAbstractButton;

namespace zorva {

class TextBlock;

// What an end-session question shows inside its bottom sheet: an icon, a title, a sentence and
// two buttons side by side, the second in the error colour. It only reports the answer; whoever
// shows it closes the sheet first and then acts.
class SessionConfirmSheet : public QWidget {
    Q_OBJECT
public:
    SessionConfirmSheet(char32_t glyph, const QString& title, const QString& text, const QString& cancelLabel,
                        const QString& confirmLabel, QWidget* parent = nullptr);

    QString title() const;
    QString text() const;
    QAbstractButton* cancelButton() const;
    QAbstractButton* confirmButton() const;

signals:
    void cancelled();
    void confirmed();

private:
    TextBlock* title_;
    TextBlock* text_;
    QAbstractButton* cancel_;
    QAbstractButton* confirm_;
};

}  // namespace zorva
