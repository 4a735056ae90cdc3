#pragma once

#include <QCoroTask>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;

namespace zorva {

class CacheService;
class LoadingButton;
class ProfileSource;
class TextBlock;

// The content of the user-name prompt: an at-sign badge beside the title and the explanation, the
// field with its "@" prefix (only a-z, A-Z, 0-9 and "_" can be typed or pasted), the error under
// it, the rules and the save button. A valid name is saved on the server, then in the cached
// profile, and `saved` is emitted; the prompt's container closes only then.
class UsernamePrompt : public QWidget {
    Q_OBJECT
public:
    UsernamePrompt(ProfileSource* profile, CacheService* cache, QWidget* parent = nullptr);

    QLineEdit* field() const { return field_; }
    LoadingButton* saveButton() const { return save_; }
    std::optional<QString> errorText() const { return error_; }
    bool isSaving() const { return saving_; }
    // Tall enough for the wrapped explanation at the width it has (or will most likely get).
    QSize sizeHint() const override;

    void save();

signals:
    void saved(const QString& username);

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QCoro::Task<> submit(QString name);
    void setError(const std::optional<QString>& error);
    void retranslate();

    ProfileSource* profile_;
    CacheService* cache_;
    bool saving_ = false;
    std::optional<QString> error_;
    // Which text the error shows, so that a language switch can show it again.
    enum class ErrorKind { None, Rules, Taken, SaveFailed } errorKind_ = ErrorKind::None;

    QLabel* title_;
    TextBlock* required_;
    QWidget* fieldBox_;
    QLineEdit* field_;
    QLabel* error_label_;
    QLabel* rules_;
    LoadingButton* save_;
};

// "Does the signed-in user have a user name?" GET "/profile" (stored in the cache), the cached
// profile when that fails. Answers true when the prompt must be shown.
QCoro::Task<bool> userNameMissing(ProfileSource* profile, CacheService* cache);

}  // namespace zorva
