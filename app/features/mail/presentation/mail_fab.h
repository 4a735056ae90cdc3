#pragma once

#include <QAbstractButton>

namespace zorva {

// The floating round action button of the mail screens: a primary disc with a white glyph.
class MailFab : public QAbstractButton {
    Q_OBJECT
public:
    MailFab(char32_t glyph, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    char32_t glyph_;
};

}  // namespace zorva
