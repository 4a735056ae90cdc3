#pragma once

#include <QList>
#include <QWidget>

#include <functional>

class QAbstractButton;
class QLabel;
class QVBoxLayout;

namespace zorva {

class AppLocalizations;
class LoadingButton;

// A page of the router's own: filled with the theme's background, a column of centred lines and
// buttons of bounded width. Its texts are read again on every language change and its colours on
// every palette change.
class CenteredPage : public QWidget {
    Q_OBJECT
public:
    // A text of the current language; outside every localization scope, of English.
    using Text = std::function<QString(const AppLocalizations& t)>;

    // `windowBar`: a full-window page carries the bar that moves, minimises and closes the window
    // (it has no system title bar); inside the desktop frame the frame's own bar does that.
    explicit CenteredPage(bool windowBar, QWidget* parent = nullptr);

    QLabel* addText(Text text, int pixelSize, bool strong, bool secondary, const char* name);
    // The page's main button, named `name`, running `onPress` when pressed.
    LoadingButton* addButton(Text text, const char* name, std::function<void()> onPress);

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void retranslate();
    void fitLines();
    void recolor();

    struct Line {
        QLabel* label;
        Text text;
        bool secondary;
    };
    struct Button {
        QAbstractButton* button;
        Text text;
    };
    QWidget* columnWidget_;
    QVBoxLayout* column_;
    QList<Line> lines_;
    QList<Button> buttons_;
};

// A text that is the same in every language: fixed literals, or what the page was given.
CenteredPage::Text fixedText(const QString& text);

}  // namespace zorva
