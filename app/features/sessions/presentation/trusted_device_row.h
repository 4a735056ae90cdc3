#pragma once

#include <QJsonObject>
#include <QWidget>

namespace zorva {

class AppLocalizations;
class HoverIconButton;

// One trusted device: a phone icon (brand colour for this device), the title on one line and the
// details on at most two, each cut with an ellipsis; devices other than this one end with a revoke
// button in the error colour. Texts are given already localized.
class TrustedDeviceRow : public QWidget {
    Q_OBJECT
public:
    TrustedDeviceRow(const QJsonObject& record, QWidget* parent = nullptr);

    // "label" when present and not empty, else "deviceInfo" when present, else "—".
    // The label, else the device's name from its description, else "—".
    static QString titleOf(const QJsonObject& record, const AppLocalizations* texts);
    static bool isCurrent(const QJsonObject& record);

    void setSubtitle(const QString& subtitle);
    void setRevokeTooltip(const QString& tooltip);
    QString title() const;
    QString subtitle() const { return subtitle_; }
    const QJsonObject& record() const { return record_; }
    // Null for this device.
    HoverIconButton* revokeButton() const { return revoke_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

signals:
    void revokeRequested(const QJsonObject& record);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QRectF textBox(int width) const;
    QStringList subtitleLines(qreal width) const;

    QJsonObject record_;
    QString subtitle_;
    HoverIconButton* revoke_ = nullptr;
};

}  // namespace zorva
