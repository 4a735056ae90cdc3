#pragma once

#include "app/features/mail/presentation/mail_body_pages.h"

#include <QString>
#include <QWidget>

class QLabel;
class QPlainTextEdit;

namespace zorva {

class LinkTextButton;

// The body of a mail message as selectable plain text, shown page by page (MailBodyPages): at
// first only the first page, with a note that the message goes on and a "Show all" button when
// there are more. "Show all" adds the other pages one per turn of the event loop, so that the
// window answers between them however long the body is. UI thread only.
class MailBodyView : public QWidget {
    Q_OBJECT
public:
    explicit MailBodyView(QWidget* parent = nullptr);

    // Shows the first page of `text`, cut into `pages` beforehand (off the UI thread for a long one).
    void setBody(QString text, MailBodyPages pages);
    // Adds the pages not shown yet, one per turn of the event loop.
    void showAll();

    qsizetype pageCount() const { return pages_.count(); }
    qsizetype pagesShown() const { return shown_; }
    QPlainTextEdit* textView() const { return text_; }
    LinkTextButton* showAllButton() const { return showAll_; }
    QLabel* cutNote() const { return note_; }

    void retranslate();
    void recolor();

private:
    void appendNextPage();

    QString body_;
    MailBodyPages pages_;
    qsizetype shown_ = 0;
    bool paging_ = false;
    QPlainTextEdit* text_;
    QWidget* footer_;
    QLabel* note_;
    LinkTextButton* showAll_;
};

}  // namespace zorva
