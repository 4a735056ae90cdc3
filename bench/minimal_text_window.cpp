// An extra reference for the start-up benchmark, not its floor: the minimal window with one line of
// text in a label, so that the font set-up and the first glyphs are paid. The program's distance
// from this window is what it costs beyond drawing text at all.

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>

namespace {

class Window : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Qt::white); }
};

// Reports once its text is drawn, in the same paint pass as the window.
class Label : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QLabel::paintEvent(event);
        if (!painted_) {
            painted_ = true;
            std::fprintf(stderr, "[minimal] first paint\n");
            std::fflush(stderr);
        }
    }

private:
    bool painted_ = false;
};

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    Window window;
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new Label(QStringLiteral("Sign in to Zorva ID"), &window), 0, Qt::AlignCenter);
    window.resize(1280, 720);
    window.show();
    return QApplication::exec();
}
