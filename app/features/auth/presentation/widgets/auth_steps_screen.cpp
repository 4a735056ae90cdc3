/*
 * Runs a multi-step account screen on top of AuthScreen. The constructor puts the header and the
 * page stack into the column, subclasses add their pages, and setStep() moves both the step number
 * and the visible page.
 */
#include "app/features/auth/presentation/widgets/auth_steps_screen.h"

#include "app/core/theme/text_block.h"
#include "app/features/auth/presentation/widgets/auth_widgets.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

namespace zorva {

AuthStepsScreen::AuthStepsScreen(AuthBloc& bloc, AuthNavigation navigation, QWidget* parent)
    : AuthScreen(bloc, std::move(navigation), parent)
{
    QVBoxLayout* col = column();
    const HeaderRow header = makeHeaderRow();
    back_ = header.back;
    title_ = header.title;
    connect(back_, &QAbstractButton::clicked, this, [this] { back(); });
    col->addLayout(header.layout);
    col->addSpacing(20);
    steps_ = new CrossFadeStack;
    col->addWidget(steps_);
}

void AuthStepsScreen::addStep(QWidget* page) { steps_->addPage(page); }

// The step must be the index of an added page: fadeTo() ignores other values, while step_ takes
// them as given.
void AuthStepsScreen::setStep(int step)
{
    step_ = step;
    // Switches the current page at once, so the search below already looks in the new page.
    steps_->fadeTo(step);
    // The step's first field takes the keys as it appears: a code mailed a moment ago is typed at once.
    if (QWidget* page = steps_->currentPage())
        for (QLineEdit* field : page->findChildren<QLineEdit*>())
            if (field->isVisibleTo(page) && field->isEnabled()) {
                // isVisibleTo() ignores whether the screen itself is shown, so a field is also
                // found before the first show.
                field->setFocus();
                break;
            }
}

void AuthStepsScreen::retranslateHeader(const QString& title)
{
    back_->setToolTip(backTooltip());
    title_->setText(title);
}

void AuthStepsScreen::back()
{
    if (step_ == 0)
        pop();
    else
        setStep(step_ - 1);
}

// Installs the layout on the page, so the page must not have one yet.
QVBoxLayout* AuthStepsScreen::stepColumn(QWidget* page, char32_t glyph)
{
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addWidget(new IconBadge(glyph), 0, Qt::AlignHCenter);
    col->addSpacing(20);
    return col;
}

TextBlock* AuthStepsScreen::stepText()
{
    return themedText(TextStyle{15, 400, 1.4, {}}, &AppColorsExtension::textSecondary, Qt::AlignHCenter);
}

}  // namespace zorva
