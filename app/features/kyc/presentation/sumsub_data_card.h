#pragma once

#include "app/features/kyc/domain/sumsub_applicant_entity.h"

#include <QWidget>

namespace zorva {

class AppLocalizations;

// The verified person's data, documents and addresses, each section only when it has content.
// Every value is shown as plain text. Row labels and values are readable for tests through the
// "rowLabel"/"rowValue" object names.
class SumsubDataCard : public QWidget {
    Q_OBJECT
public:
    SumsubDataCard(const AppLocalizations& t, const SumsubApplicantEntity& applicant, QWidget* parent = nullptr);

    // "Label: value" of every row, in order, sections included as their titles.
    QStringList lines() const { return lines_; }

private:
    QStringList lines_;
};

}  // namespace zorva
