#pragma once

#include <QWidget>

class QHBoxLayout;

namespace zorva {

class HoverIconButton;

// The bar at the top of the mail screens: a back button, a title on one line (cut with an
// ellipsis), an optional small line under it, and the screen's actions on the right. The back
// button only signals: each screen decides what going back means (the compose screen asks first).
class MailAppBar : public QWidget {
    Q_OBJECT
public:
    explicit MailAppBar(bool withBack, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    QString title() const { return title_; }
    void setSubtitle(const QString& subtitle);
    QString subtitle() const { return subtitle_; }
    void addAction(QWidget* action);
    HoverIconButton* backButton() const { return back_; }

    QSize sizeHint() const override;

signals:
    void backRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRect textArea() const;

    HoverIconButton* back_ = nullptr;
    QHBoxLayout* actions_;
    QString title_;
    QString subtitle_;
};

// Pops the page `widget` is on, through the navigator above it.
void popMailPage(QWidget* widget);

}  // namespace zorva
