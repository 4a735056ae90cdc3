#pragma once

#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace zorva {

class Clock;

// The page of the verification vendor's web flow. The desktop shows that flow in the system
// browser: the page opens the address there at once and says so, offers to open it again or to
// copy the link (the way on when no browser opens), and closes itself without a result when the
// user comes back to the app, so the screen below reads the verification status again. Only an
// http or https address is handed to the browser or the clipboard: the address comes from the
// server, and any other scheme could start some other program.
class KycWebViewScreen : public QWidget {
    Q_OBJECT
public:
    struct Services {
        // Opens a web address in the system browser; false when no browser took it.
        std::function<bool(const QUrl&)> openInBrowser;
        std::function<void(const QString&)> copyToClipboard;
        Clock* clock = nullptr;
    };
    enum class Shown { opened, browserFailed, unsafe };

    KycWebViewScreen(QString url, Services services, QWidget* parent = nullptr);
    ~KycWebViewScreen() override;

    // Whether `url` may go to the browser: an http or https address with a host.
    static bool isWebAddress(const QUrl& url);

    QString url() const { return url_; }
    Shown shown() const { return shown_; }
    QPushButton* openButton() const { return open_; }
    QPushButton* copyButton() const { return copy_; }
    QPushButton* closeButton() const { return close_; }
    QString message() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    void openInBrowser();
    void onApplicationState(Qt::ApplicationState state);
    void goBack();
    void retranslate();
    void recolor();

    QString url_;
    Services services_;
    Shown shown_ = Shown::unsafe;
    // Set once the app lost the focus to the browser; coming back then closes the page.
    bool away_ = false;
    QLabel* title_;
    QLabel* message_;
    QPushButton* open_;
    QPushButton* copy_;
    QPushButton* close_;
};

}  // namespace zorva
