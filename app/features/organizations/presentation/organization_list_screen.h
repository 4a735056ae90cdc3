#pragma once

#include "app/features/organizations/presentation/tenant_bloc.h"

#include <QWidget>

#include <memory>

class QAbstractButton;
class QScrollArea;
class QStackedLayout;
class QVBoxLayout;

namespace zorva {

class Clock;
class EmptyStateView;
class OrgAppBar;
class ProgressSpinner;
class PullToRefresh;

// "/dashboard/organization": the user's organisations as cards, the create sheet and the way to an
// organisation's detail. It draws the app's one TenantBloc: any state but a loaded list shows the
// empty view (the detail and invite screens share the holder). The list is loaded on opening, on
// a pull and each time a detail page it opened closes.
class OrganizationListScreen : public QWidget {
    Q_OBJECT
public:
    OrganizationListScreen(std::shared_ptr<TenantBloc> bloc, Clock& clock, QWidget* parent = nullptr);
    ~OrganizationListScreen() override;

    enum class Body { Progress, List, Empty };
    Body body() const;
    // The cards in order; each is clickable.
    QList<QWidget*> cards() const;
    QAbstractButton* createButton() const { return create_; }
    QAbstractButton* emptyCreateButton() const { return emptyCreate_; }
    void openCreateSheet();
    void openDetail(const QString& tenantId);

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void retranslate();
    void render();
    void rebuildList(const QList<TenantEntity>& tenants);
    QWidget* buildCard(const TenantEntity& tenant);

    std::shared_ptr<TenantBloc> bloc_;
    Clock& clock_;
    OrgAppBar* bar_;
    QAbstractButton* create_;
    QStackedLayout* pages_;
    QWidget* progressPage_;
    ProgressSpinner* spinner_;
    QWidget* listPage_;
    QScrollArea* scroll_;
    PullToRefresh* pull_;
    QWidget* emptyPage_;
    QVBoxLayout* emptyLayout_;
    EmptyStateView* empty_ = nullptr;
    QAbstractButton* emptyCreate_ = nullptr;
    bool loadRequested_ = false;
    bool textsShown_ = false;
};

}  // namespace zorva
