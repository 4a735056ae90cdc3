#include "app/features/groups/presentation/screens/topics_list_screen.h"

#include "app/core/router/navigator.h"
#include "app/core/theme/app_fonts.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/utils/async.h"
#include "app/core/utils/log.h"
#include "app/core/utils/url_escape.h"
#include "app/features/messenger/domain/i_messenger_repository.h"

#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace zorva {

TopicsListScreen::TopicsListScreen(QString conversationId, QString title, IMessengerRepository* repository,
                                   std::function<void()> back, QWidget* parent)
    : QWidget(parent), conversationId_(std::move(conversationId)), repository_(repository), back_(std::move(back)),
      list_(new QListWidget(this))
{
    setObjectName(QStringLiteral("TopicsListScreen"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 0, 12, 0);
    auto* bar = new QHBoxLayout();
    auto* backButton = new QPushButton(this);
    backButton->setObjectName(QStringLiteral("topics_back_button"));
    backButton->setFlat(true);
    backButton->setIcon(materialIcon(MaterialIcons::arrowBack, AppColors::of(this).textPrimary));
    backButton->setFixedSize(40, 40);
    bar->addWidget(backButton);
    auto* heading = new QLabel(title, this);
    heading->setTextFormat(Qt::PlainText);
    heading->setFont(AppFonts::inter(18, 700));
    bar->addWidget(heading, 1);
    auto* barHost = new QWidget(this);
    barHost->setFixedHeight(56);
    barHost->setLayout(bar);
    column->addWidget(barHost);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setFont(AppFonts::inter(15, 500));
    list_->setStyleSheet(
        QStringLiteral("QListWidget { background: transparent; } QListWidget::item { padding: 12px; }"));
    column->addWidget(list_, 1);
    connect(backButton, &QPushButton::clicked, this, [this] {
        if (back_)
            back_();
    });
    connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { openTopic(list_->row(item)); });
    startDetached(load(), QStringLiteral("[TopicsListScreen]"));
}

QCoro::Task<> TopicsListScreen::load()
{
    if (!repository_)
        co_return;
    QPointer<TopicsListScreen> self(this);
    QList<QJsonObject> topics;
    try {
        topics = co_await repository_->getTopics(conversationId_);
    } catch (const std::exception& caught) {
        logHandled(lcMessenger, QStringLiteral("[Topics] topics not loaded"), caught);
        topics.clear();
    }
    if (!self)
        co_return;
    topics_ = topics;
    loaded_ = true;
    list_->clear();
    for (const QJsonObject& topic : topics_) {
        const QString icon = topic.value(QStringLiteral("icon")).toString();
        list_->addItem((icon.isEmpty() ? QStringLiteral("#") : icon) + QStringLiteral("  ")
                       + topic.value(QStringLiteral("title")).toString());
    }
}

void TopicsListScreen::openTopic(int row)
{
    Navigator* navigator = Navigator::of(this);
    if (row < 0 || row >= topics_.size() || !navigator)
        return;
    const QJsonObject& topic = topics_[row];
    navigator->push(QStringLiteral("/dashboard/messenger/") + escapePathSegment(conversationId_),
                    QVariantMap{{QStringLiteral("topicId"), topic.value(QStringLiteral("id")).toString()},
                                {QStringLiteral("topicTitle"), topic.value(QStringLiteral("title")).toString()}});
}

void TopicsListScreen::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), AppColors::of(this).background); }

}  // namespace zorva
