#pragma once

#include <QWidget>

#include <functional>

class QHBoxLayout;

namespace zorva {

class HoverIconButton;
class TextBlock;

// The top row of an account settings page: a back button when there is somewhere to go back to,
// the page title, and room on the right for the page's own actions.
class PageHeader : public QWidget {
    Q_OBJECT
public:
    // Without `back` there is no back button.
    explicit PageHeader(std::function<void()> back, QWidget* parent = nullptr);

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
