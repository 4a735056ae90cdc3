/*
 * Assembles the signed-in frame and keeps its title, section selection and screen in step with the
 * location it is given. The constructor nests the title bar, activity bar and content area in one
 * surface and passes that to the shortcut dispatcher. setCurrentPath remembers the path, so that
 * changeEvent can translate the title again without a new move.
 */
#include "app/core/desktop/shell/desktop_shell.h"

#include "app/core/desktop/shell/activity_bar.h"
#include "app/core/desktop/shell/server_status_line.h"
#include "app/core/desktop/shell/shell_sections.h"
#include "app/core/desktop/shell/title_bar.h"
#include "app/core/desktop/window_actions.h"
#include "app/l10n/app_localizations.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QToolTip>
#include <QVBoxLayout>

namespace zorva {

DesktopShell::DesktopShell(ShortcutActions navigation, std::shared_ptr<WindowActions> window, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("DesktopShell"));
    auto* surface = new QWidget;
    auto* column = new QVBoxLayout(surface);
    column_ = column;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    titleBar_ = new TitleBar(window ? std::move(window) : std::make_shared<ScopedWindowActions>(this), surface);
    column->addWidget(titleBar_);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // The bar gets its own copy of go, which must happen before navigation is moved into the
    // dispatcher below.
    activityBar_ = new ActivityBar(navigation.go, surface);
    row->addWidget(activityBar_);
    contentArea_ = new QWidget(surface);
    contentArea_->setObjectName(QStringLiteral("ShellContent"));
    auto* contentLayout = new QVBoxLayout(contentArea_);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(0);
    // The banner strip is the first item of the content layout and screens are appended after it,
    // so banners stay on top.
    banners_ = new QVBoxLayout;
    banners_->setContentsMargins(0, 0, 0, 0);
    banners_->setSpacing(0);
    contentLayout->addLayout(banners_);
    row->addWidget(contentArea_, 1);
    column->addLayout(row, 1);

    shortcuts_ = new ShortcutDispatcher(surface, std::move(navigation), this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(shortcuts_);
    // Gives the title and the selection a defined state before the first location arrives.
    setCurrentPath(QString());
}

void DesktopShell::followServerReachability(ServerReachability& reachability, Clock& clock)
{
    delete statusLine_;
    statusLine_ = new ServerStatusLine(reachability, clock, column_->parentWidget());
    // Index 1 lies between the title bar at 0 and the row, which moves to 2. Deleting the earlier
    // line first takes it out of the layout, so the index also holds on a repeated call.
    column_->insertWidget(1, statusLine_);
}

void DesktopShell::setLocation(const QString& path, QWidget* content)
{
    setCurrentPath(path);
    setContent(content);
}

void DesktopShell::setCurrentPath(const QString& path)
{
    path_ = path;
    titleBar_->setTitle(sectionNameFor(path, AppLocalizations::of(this)));
    activityBar_->setCurrentPath(path);
}

void DesktopShell::changeEvent(QEvent* event)
{
    // Localizations are looked up from the widget, so a new parent can change the language as
    // well.
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::ParentChange)
        titleBar_->setTitle(sectionNameFor(path_, AppLocalizations::of(this)));
    QWidget::changeEvent(event);
}

void DesktopShell::resizeEvent(QResizeEvent* event)
{
    // A tooltip belongs to the spot it was shown for, which a resize moves away from under the
    // pointer; with no move of the pointer, nothing else would take it away.
    QToolTip::hideText();
    QWidget::resizeEvent(event);
}

void DesktopShell::addBanner(QWidget* banner)
{
    if (banner)
        banners_->addWidget(banner);
}

void DesktopShell::setContent(QWidget* content)
{
    if (content_ == content)
        return;
    // content_ is a QPointer: if the previous screen has been deleted meanwhile, it reads null and
    // there is nothing to take out.
    if (content_) {
        content_->hide();
        contentArea_->layout()->removeWidget(content_);
    }
    content_ = content;
    // Null is allowed and leaves the region empty.
    if (content) {
        contentArea_->layout()->addWidget(content);
        content->show();
    }
}

}  // namespace zorva
