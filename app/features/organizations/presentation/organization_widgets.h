#pragma once

#include "app/core/theme/theme_controller.h"
#include "app/features/organizations/domain/tenant_entity.h"

#include <QJsonObject>
#include <QWidget>

#include <functional>

class QComboBox;
class QHBoxLayout;

namespace zorva {

class AppLocalizations;
class AppTextField;
class HoverIconButton;
class LoadingButton;
class TextBlock;

// Visual numbers of the organisation screens.
namespace organization_metrics {
inline constexpr int kPagePadding = 20;
inline constexpr int kContentMaxWidth = 760;
inline constexpr int kCardGap = 10;
inline constexpr int kPanelGap = 14;
inline constexpr int kAvatarSize = 48;
inline constexpr int kAvatarRadius = 12;
inline constexpr int kMemberAvatarSize = 38;
inline constexpr int kPillHeight = 22;
inline constexpr int kPillPadding = 9;
inline constexpr int kPillDot = 6;
inline constexpr int kSheetPadding = 24;
}  // namespace organization_metrics

// The top row of an organisation page: a back arrow that pops the page, the title, and room at
// the end for the page's own actions.
class OrgAppBar : public QWidget {
    Q_OBJECT
public:
    explicit OrgAppBar(bool withBack, QWidget* parent = nullptr);
    void setTitle(const QString& title);
    QString title() const;
    void addAction(QWidget* action);
    HoverIconButton* backButton() const { return back_; }

private:
    HoverIconButton* back_ = nullptr;
    TextBlock* title_;
    QHBoxLayout* row_;
};

// A small rounded label: an optional dot and the text in a colour, on a faint fill of it, with an
// optional thin border of it.
class OrgPill : public QWidget {
    Q_OBJECT
public:
    OrgPill(const QString& label, const ThemedColor& color, bool dot, bool border, QWidget* parent = nullptr);
    QString label() const { return label_; }
    QColor color() const { return color_.resolve(this); }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont labelFont() const;
    QString label_;
    ThemedColor color_;
    bool dot_;
    bool border_;
};

// The rounded square of an organisation: its gradient and the first letter of its name.
class OrgAvatar : public QWidget {
    Q_OBJECT
public:
    OrgAvatar(const QString& tenantId, const QString& name, QWidget* parent = nullptr);
    QString letter() const { return letter_; }
    QColor gradientStart() const { return from_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString letter_;
    QColor from_;
    QColor to_;
};

// The content of the create and edit sheets: the name, contact e-mail, website and legal address,
// and the button that hands on the request body (only with a name) and closes the sheet.
class OrganizationFormSheet : public QWidget {
    Q_OBJECT
public:
    using Submit = std::function<void(QJsonObject body)>;
    // `tenant` prefills the fields (the edit sheet); without it they start empty.
    OrganizationFormSheet(const AppLocalizations& t, const QString& title, const QString& buttonLabel,
                          const TenantEntity* tenant, Submit submit, QWidget* parent = nullptr);
    AppTextField* nameField() const { return fields_[0]; }
    AppTextField* emailField() const { return fields_[1]; }
    AppTextField* websiteField() const { return fields_[2]; }
    AppTextField* addressField() const { return fields_[3]; }
    LoadingButton* submitButton() const { return submit_; }
    void submit();

private:
    AppTextField* fields_[4];
    LoadingButton* submit_;
    Submit onSubmit_;
};

// The content of the invite sheet: the address, the role (admin, operator or viewer; viewer until
// chosen) and the send button, which does nothing while the address holds no "@".
class InviteMemberSheet : public QWidget {
    Q_OBJECT
public:
    using Submit = std::function<void(QString email, TenantRole role)>;
    InviteMemberSheet(const AppLocalizations& t, Submit submit, QWidget* parent = nullptr);
    AppTextField* emailField() const { return email_; }
    QComboBox* roleBox() const { return role_; }
    LoadingButton* sendButton() const { return send_; }
    void send();

private:
    AppTextField* email_;
    QComboBox* role_;
    LoadingButton* send_;
    Submit onSubmit_;
};

}  // namespace zorva
