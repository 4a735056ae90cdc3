#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

class QLabel;

namespace zorva {

class HoverIconButton;

// The square the QR code is drawn in: a white rounded plate in a brand-gradient frame with the
// code of `text` in the middle. The code's picture is made once per text and pixel ratio.
class ProfileQrPlate : public QWidget {
    Q_OBJECT
public:
    explicit ProfileQrPlate(QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return text_; }
    // The code's picture as drawn at the widget's pixel ratio (null before a text is set).
    QImage code() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    mutable QImage code_;
};

// The profile's QR card: the heading with a share action, the code of the user's profile link,
// "@" and the user name when there is one, and the line that says what the code is for.
class ProfileQrCard : public QWidget {
    Q_OBJECT
public:
    explicit ProfileQrCard(QWidget* parent = nullptr);

    void setProfile(const QString& userId, const QString& username);
    ProfileQrPlate* plate() const { return plate_; }
    QLabel* usernameLabel() const { return username_; }

signals:
    void shareRequested();

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslate();

    QLabel* heading_;
    HoverIconButton* share_;
    ProfileQrPlate* plate_;
    QLabel* username_;
    QLabel* hint_;
};

}  // namespace zorva
