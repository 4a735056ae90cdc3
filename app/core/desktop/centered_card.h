#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace zorva {

class ShadowUnderlay;

// The frosted card of the signed-out screens on a wide window: the content inside the padding
// on white at 0.07 with a 1-unit border of white at 0.14, a deep black shadow below, and what lies
// behind blurred with sigma 24. Fixed white and black, whatever the theme. Owns the content.
class CenteredCard : public QWidget {
    Q_OBJECT
public:
    explicit CenteredCard(QWidget* content, int padding = 32, qreal radius = 20, QWidget* parent = nullptr);
    ~CenteredCard() override;

    QWidget* content() const { return content_; }
    // Takes the content out of the card (the card no longer owns it).
    QWidget* takeContent();
    void setContent(QWidget* content);

    // What the backdrop depends on besides the card's size, place in the window and pixel ratio,
    // such as the theme. With a key, the frosted backdrop is kept and blurred again only when the
    // key, the size, the place or the ratio changes (a caret blinking in the card no longer blurs
    // the window behind it); without one, every paint blurs it.
    void setBackdropKey(std::function<QString()> key);
    // A layer behind the card that moves on its own but is so smooth that frosting leaves it as it
    // is (the drifting blobs): it is left out of the kept frost and painted over it, as it stands
    // at each paint, so its motion blurs nothing again.
    void setLiveBackdrop(QWidget* layer);
    // How many times the backdrop was blurred so far.
    int backdropsBlurred() const { return backdropsBlurred_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QImage frostedBackdrop();
    QWidget* content_ = nullptr;
    qreal radius_;
    QPointer<ShadowUnderlay> shadow_;
    std::function<QString()> backdropKey_;
    QPointer<QWidget> live_;
    QString frostedKey_;
    QImage frosted_;
    QImage liveFrame_;  // the live layer as the card shows it, reused from paint to paint
    int backdropsBlurred_ = 0;
};

}  // namespace zorva
