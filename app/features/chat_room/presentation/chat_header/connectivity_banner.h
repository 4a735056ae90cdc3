#pragma once

#include <QWidget>

class QLabel;

namespace zorva {

// The full-width dark red bar shown while the realtime connection is down.
class ConnectivityBanner : public QWidget {
    Q_OBJECT
public:
    explicit ConnectivityBanner(QWidget* parent = nullptr);
    QString text() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void retranslate();
    QLabel* text_;
};

}  // namespace zorva
