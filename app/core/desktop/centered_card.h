#pragma once

#include "app/core/theme/effects.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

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

    // Tells the card that what lies behind it is so smooth (a plain colour, soft wide gradients)
    // that frosting would leave it as it is: the card then blurs nothing and lets it show through,
    // so a backdrop that moves on its own costs the card no more than its veil.
    void setBackdropSmooth(bool smooth);
    bool isBackdropSmooth() const { return smooth_; }
    // How many times the backdrop was blurred so far.
    int backdropsBlurred() const { return backdropsBlurred_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* content_ = nullptr;
    qreal radius_;
    QPointer<ShadowUnderlay> shadow_;
    bool smooth_ = false;
    // The veil and the border, drawn once per size and copied at each paint.
    KeptPicture veil_;
    int backdropsBlurred_ = 0;
};

}  // namespace zorva
