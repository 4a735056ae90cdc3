#pragma once

#include <QCoroTask>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace zorva {

class Clock;
class PeerAppBar;
class PeerProfileApi;
class ProgressSpinner;

// The user's private name for another user (an alias), pushed over the profile. The field starts
// with the alias, or the profile's name without one. Only the Save action saves: a trimmed,
// non-empty text goes to the server and the page closes with true; a blank field saves nothing,
// so an alias is set or changed here, never removed. A failure shows its text on a red bar and
// keeps the page.
class EditAliasScreen : public QWidget {
    Q_OBJECT
public:
    EditAliasScreen(QString userId, std::optional<QString> currentAlias, QString profileName, PeerProfileApi* api,
                    Clock* clock, QWidget* parent = nullptr);

    QLineEdit* field() const { return field_; }
    QPushButton* saveButton() const { return save_; }
    bool isSaving() const { return saving_; }
    PeerAppBar* appBar() const { return bar_; }

    QCoro::Task<> save();

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void retranslate();
    void close(const QVariant& result);

    QString userId_;
    QString profileName_;
    PeerProfileApi* api_;
    Clock* clock_;
    PeerAppBar* bar_;
    QPushButton* save_;
    ProgressSpinner* spinner_;
    QLabel* original_;
    QLabel* label_;
    QLineEdit* field_;
    bool saving_ = false;
};

}  // namespace zorva
