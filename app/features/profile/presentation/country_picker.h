#pragma once

#include <QString>
#include <QWidget>

class QListWidget;

namespace zorva {

class AppTextField;
struct InputDecoration;
class TextBlock;

// The content of the country sheet: the title, a search field that starts empty, and the
// countries that match it (country_search), each by its name in the UI language; the selected
// country's row is drawn in the primary colour, semi-bold, with a check mark at the end, the others
// show their code there. Activating a row reports its code.
class CountryPicker : public QWidget {
    Q_OBJECT
public:
    CountryPicker(QString selectedCode, QWidget* parent = nullptr);

    AppTextField* searchField() const { return search_; }
    QListWidget* list() const { return list_; }
    // The codes listed now, in order.
    QStringList listedCodes() const;

signals:
    void picked(const QString& code);

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslate();
    void refill();
    InputDecoration searchDecoration(const QWidget* field) const;

    QString selected_;
    TextBlock* title_;
    AppTextField* search_;
    QListWidget* list_;
};

}  // namespace zorva
