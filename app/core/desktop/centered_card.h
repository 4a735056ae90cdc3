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

    // What the backdrop depends on besides the card's size and place in the window, such as the
    // theme and the phase of an animation behind the card. With a key, the frosted backdrop is
    // kept and blurred again only when the key, the size or the place changes (a caret blinking
    // in the card no longer blurs the window behind it); without one, every paint blurs it.
    void setBackdropKey(std::function<QString()> key);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage frostedBackdrop();
    QWidget* content_ = nullptr;
    qreal radius_;
    QPointer<ShadowUnderlay> shadow_;
    std::function<QString()> backdropKey_;
    QString frostedKey_;
    QImage frosted_;
};

}  // namespace zorva
