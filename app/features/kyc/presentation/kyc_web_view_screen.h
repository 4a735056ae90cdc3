#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;

namespace zorva {

// The page on which the verification vendor's web flow runs. The desktop build has no web view:
// the page says that verification through the web form comes in a later release and offers only
// closing, which leaves it without a result.
class KycWebViewScreen : public QWidget {
    Q_OBJECT
public:
    explicit KycWebViewScreen(QString url, QWidget* parent = nullptr);

    QString url() const { return url_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void recolor();

    QString url_;
    QLabel* title_;
    QLabel* message_;
    QPushButton* close_;
};

}  // namespace zorva
