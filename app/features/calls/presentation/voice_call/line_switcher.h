#pragma once

#include <QAbstractButton>
#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

class QHBoxLayout;
class QVariantAnimation;

namespace zorva {

struct CallLine;

// One line's chip: a dot and the line's label; the shown line's chip is green, bold and framed in
// the primary colour, a held line's orange with "on hold". A change of look animates.
class LineChip : public QAbstractButton {
    Q_OBJECT
public:
    LineChip(QString roomName, QString label, QWidget* parent = nullptr);

    const QString& roomName() const { return roomName_; }
    void setShown(bool shown);
    bool isShownLine() const { return shown_; }
    void setOnHoldText(const QString& text);

    QSize sizeHint() const override;

    // What a chip says for a line: its callee name, else the first characters of its room name.
    static QString labelFor(const CallLine& line);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString roomName_;
    QString label_;
    QString onHold_;
    bool shown_ = false;
    double look_ = 0;  // 0 held, 1 shown
    QVariantAnimation* animation_;
};

// The strip of call lines above the call, one chip per line in the registry's order; it scrolls
// sideways. Tapping a held line's chip asks to switch to it.
class LineSwitcher : public QWidget {
    Q_OBJECT
public:
    explicit LineSwitcher(QWidget* parent = nullptr);

    void setLines(const std::vector<CallLine>& lines, const std::optional<QString>& shownRoom);
    std::vector<LineChip*> chips() const;

    QSize sizeHint() const override;

signals:
    void lineChosen(const QString& roomName);

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void retranslate();

    QWidget* row_;
    QHBoxLayout* rowLayout_;
};

}  // namespace zorva
