#pragma once

#include <QWidget>

namespace zorva {

class AppRouter;
class CrossFadeStack;

// The common ground of the two approval screens: the router they leave through, the busy flag and
// the error text of the request in flight (an error key or the server's sentence, shown in the
// language of the moment), and their texts set again on every language change. A request that
// ends after its screen stopped being the one shown changes nothing.
class ApprovalScreen : public QWidget {
    Q_OBJECT
public:
    bool isBusy() const { return busy_; }
    QString errorText() const;

protected:
    ApprovalScreen(AppRouter& router, QWidget* parent);

    // Places the screen's two views in the signed-out frame: `first` shows from the start, and
    // `outcome` fades in once showOutcome() is called.
    void setViews(QWidget* first, QWidget* outcome);
    void showOutcome();
    bool showsOutcome() const;

    AppRouter& router() const { return router_; }
    bool isShown() const;
    bool hasError() const { return !error_.isEmpty(); }

    // A request starts: busy, no error shown.
    void beginRequest();
    // The request answered: no longer busy.
    void endRequest();
    // The request failed with `message`.
    void failRequest(const QString& message);

    virtual void retranslate() = 0;
    // Shows the state of the moment.
    virtual void refresh() = 0;
    void changeEvent(QEvent* event) override;

private:
    AppRouter& router_;
    CrossFadeStack* views_ = nullptr;
    bool busy_ = false;
    QString error_;
};

}  // namespace zorva
