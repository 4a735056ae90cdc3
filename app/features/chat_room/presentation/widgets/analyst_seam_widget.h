#pragma once

#include "app/features/messenger/domain/analyst_seam.h"

#include <QWidget>

namespace zorva {

class AppLocalizations;

// One line summing up the work the analyst did for an answer ("🔍 3 searches · 📄 1 file ·
// ⏱ 12s") in a pill across the list, above that answer. The message list paints the same pill
// with `paintPill` in its rows; this widget shows it on its own. Redrawn by its owner.
class AnalystSeamWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 24;

    explicit AnalystSeamWidget(QWidget* parent = nullptr);

    void setSeam(const AnalystSeam& seam);
    const AnalystSeam& seam() const { return seam_; }

    // The count text of one step ("3 searches").
    static QString labelFor(const SeamStep& step, const AppLocalizations* t);
    // The whole line: every step with its mark, then the time in whole seconds (halves away from
    // zero), joined with " · ".
    static QString lineFor(const AnalystSeam& seam, const AppLocalizations* t);
    static void paintPill(QPainter& p, const QRectF& box, const QString& line, const QWidget* themed);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AnalystSeam seam_;
};

}  // namespace zorva
