#pragma once

#include <QVariant>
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

// What a mail page closes with, for the mailbox under it: the message left the folder (deleted
// or moved), the message is unread again, or the folder's messages changed (a message sent, a
// draft saved or sent).
inline constexpr const char* kMailResultRemoved = "removed";
inline constexpr const char* kMailResultUnread = "unread";
inline constexpr const char* kMailResultChanged = "changed";

// Pops the page `widget` is on, through the navigator above it, with `result`.
void popMailPage(QWidget* widget, const QVariant& result = {});

}  // namespace zorva
