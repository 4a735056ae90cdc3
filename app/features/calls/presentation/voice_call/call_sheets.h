#pragma once

#include "app/core/widgets/modal_overlay.h"
#include "app/features/calls/presentation/voice_call/voice_call_ui.h"
#include "app/features/messenger/domain/user_search_entity.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace zorva {

class AppLocalizations;

// The look the call's cards and dialogs share, in the theme of `w`.
namespace call_sheet_style {
QString card(const QWidget* w, const QString& objectName);
QString filledButton(const QColor& background);
QString textButton(const QColor& color);
QString field(const QWidget* w);
}  // namespace call_sheet_style

// The modal question whether this user agrees to be recorded: a centred card that only its two
// buttons close (no click outside, no Escape), or its opener. Result: true agree, false decline,
// invalid when closed from outside.
class ConsentDialog : public ModalOverlay {
    Q_OBJECT
public:
    static ConsentDialog* show(QWidget* anchor, const ConsentDialogRequest& request, const AppLocalizations& t);

    QPushButton* agreeButton() const { return agree_; }
    QPushButton* declineButton() const { return decline_; }
    // The body under the title, as shown (the initiator's name in bold).
    QString bodyText() const;

protected:
    void layoutPanel() override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    ConsentDialog(QWidget* anchor, const ConsentDialogRequest& request, const AppLocalizations& t);
    void restyle();

    QWidget* card_;
    QLabel* title_;
    QLabel* body_;
    QPushButton* decline_;
    QPushButton* agree_;
};

// The offer to leave a message with the callee's AI twin: a card at the bottom over a darker scrim.
// A click outside keeps it; dragging it down counts as "keep waiting". Result: true accept, false
// keep waiting.
class AiTwinOfferSheet : public ModalOverlay {
    Q_OBJECT
public:
    static constexpr double kScrimOpacity = 0.6;
    static constexpr int kDismissDrag = 80;

    static AiTwinOfferSheet* show(QWidget* anchor, const QString& name, const AppLocalizations& t);

    QPushButton* acceptButton() const { return accept_; }
    QPushButton* keepWaitingButton() const { return keepWaiting_; }
    // A drag of the card by `dy` pixels, then its release (as the mouse does).
    void dragBy(int dy);
    void endDrag();

protected:
    void layoutPanel() override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    AiTwinOfferSheet(QWidget* anchor, const QString& name, const AppLocalizations& t);
    void restyle();

    QWidget* card_;
    QLabel* title_;
    QLabel* body_;
    QPushButton* accept_;
    QPushButton* keepWaiting_;
    int drag_ = 0;
    std::optional<int> pressY_;
};

// The language picker's content: a title, a search field, the off row while translation is on,
// and the languages (filtered as the user types). Emits the tapped code, "" for the off row.
class TranslationLanguagePicker : public QWidget {
    Q_OBJECT
public:
    TranslationLanguagePicker(QString preferredLang, bool translationOn, const AppLocalizations& t,
                              QWidget* parent = nullptr);

    QLineEdit* searchField() const { return search_; }
    QListWidget* list() const { return list_; }
    // The codes the list shows now, in order.
    QStringList shownCodes() const;

signals:
    void chosen(const QString& code);

protected:
    // The view is made before it joins a themed window: its colours are read again then.
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refill();
    void restyle();

    QString preferred_;
    bool on_;
    QLineEdit* search_;
    QPushButton* off_ = nullptr;
    QListWidget* list_;
};

// The user search sheet's content: searches with every change of the field (two characters or
// more, blanks around them removed), shows the answers as rows; emits the tapped user.
class UserSearchView : public QWidget {
    Q_OBJECT
public:
    using Search = std::function<QCoro::Task<std::vector<UserSearchEntity>>(QString)>;

    UserSearchView(Search search, const AppLocalizations& t, QWidget* parent = nullptr);

    QLineEdit* searchField() const { return search_; }
    QListWidget* list() const { return list_; }
    bool isLoading() const { return loading_; }
    const std::vector<UserSearchEntity>& results() const { return results_; }
    // A row's title and subtitle.
    static QString titleOf(const UserSearchEntity& user);
    static QString subtitleOf(const UserSearchEntity& user);

signals:
    void chosen(const zorva::UserSearchEntity& user);

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void restyle();
    QCoro::Task<> runSearch(QString text);
    void showResults();

    Search searchFn_;
    QLineEdit* search_;
    QLabel* spinner_;
    QListWidget* list_;
    std::vector<UserSearchEntity> results_;
    bool loading_ = false;
};

}  // namespace zorva
