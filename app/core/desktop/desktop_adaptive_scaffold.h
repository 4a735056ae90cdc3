#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>

class QScrollArea;

namespace zorva {

class AnimatedBlobBackground;
class CenteredCard;
class DesktopWindowChrome;
class WindowActions;

// The frame of every signed-out screen: the theme's surface colour, the drifting blobs, the
// window bar, and the screen's content below it. From 600 wide the content sits on a frosted
// card at most `maxContentWidth` wide, centred in a vertically scrolling area with 24 of padding;
// narrower, it fills the width less 16 on each side, without card and without scrolling.
class DesktopAdaptiveScaffold : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWideFrom = 600;
    static constexpr int kSignInWidth = 480;
    static constexpr int kOnboardingWidth = 720;

    DesktopAdaptiveScaffold(QWidget* content, int maxContentWidth, std::shared_ptr<WindowActions> actions = nullptr,
                            QWidget* parent = nullptr);

    QWidget* content() const { return content_; }
    bool isWideLayout() const { return wide_; }
    DesktopWindowChrome* chrome() const { return chrome_; }
    AnimatedBlobBackground* background() const { return background_; }
    CenteredCard* card() const { return card_; }
    QScrollArea* scrollArea() const { return scroll_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyLayout(bool wide);
    QWidget* content_;
    int maxContentWidth_;
    bool wide_ = false;
    bool laidOut_ = false;
    AnimatedBlobBackground* background_;
    QWidget* column_;
    DesktopWindowChrome* chrome_;
    QScrollArea* scroll_;
    CenteredCard* card_;
    QWidget* plain_;
};

}  // namespace zorva
