#pragma once

#include <QWidget>

class QHBoxLayout;

namespace zorva {

class HoverIconButton;
class TextBlock;

// The top row of an account settings page: a back button, the page title, and room on the right
// for the page's own actions. Back pops the navigator above the header; a page reached directly,
// with nothing under it, goes to the settings.
class PageHeader : public QWidget {
    Q_OBJECT
public:
    explicit PageHeader(QWidget* parent = nullptr);

    void setTitle(const QString& title);
    QString title() const;
    void setBackTooltip(const QString& tooltip);
    void addAction(QWidget* action);
    HoverIconButton* backButton() const { return back_; }

private:
    HoverIconButton* back_ = nullptr;
    TextBlock* title_;
    QHBoxLayout* row_;
};

}  // namespace zorva
