#pragma once

#include <QTabBar>

namespace zorva {

// A flat tab bar: tab titles in the secondary text colour (the primary text colour under the
// mouse), the current one in the primary colour over an underline, all above a hairline. Colours
// follow the theme as it switches.
class UnderlineTabBar : public QTabBar {
    Q_OBJECT
public:
    static constexpr int kHeight = 44;
    static constexpr int kUnderline = 2;

    explicit UnderlineTabBar(QWidget* parent = nullptr);

protected:
    QSize tabSizeHint(int index) const override;
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace zorva
