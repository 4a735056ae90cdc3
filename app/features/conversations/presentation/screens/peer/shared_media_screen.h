#pragma once

#include "app/features/conversations/presentation/screens/peer/shared_media_services.h"
#include "app/features/messenger/domain/shared_media_item.h"

#include <QCoroTask>
#include <QWidget>

#include <array>

class QTabBar;
class QStackedWidget;
class QAbstractItemView;

namespace zorva {

class PeerAppBar;
class SharedMediaModel;
class SharedTabBody;

// What was shared in one conversation, in three tabs fed page by page by the shared-media
// endpoint: a grid of pictures and videos, documents and links. The first pages of the three are
// asked together when the screen is made; a further page of a kind is asked when its list is
// scrolled within 200 px of its end, at most one request per kind at a time, with the cursor the
// last page gave. A failed page changes nothing and is asked again on the next scroll. Built from
// a conversation id and the services alone, so any screen may open it as a page of its own.
class SharedMediaScreen : public QWidget {
    Q_OBJECT
public:
    SharedMediaScreen(QString conversationId, SharedMediaServices services, QWidget* parent = nullptr);
    ~SharedMediaScreen() override;

    struct KindState {
        SharedMediaModel* model = nullptr;
        bool loading = true;  // the first page has not ended
        std::optional<QString> cursor;
        bool hasMore = true;
        bool inFlight = false;
    };

    const QString& conversationId() const { return conversationId_; }
    const KindState& kind(SharedMediaKind kind) const { return kinds_[size_t(kind)]; }
    SharedTabBody* body(SharedMediaKind kind) const { return bodies_[size_t(kind)]; }
    QAbstractItemView* listOf(SharedMediaKind kind) const;
    QTabBar* tabBar() const { return tabs_; }
    PeerAppBar* appBar() const { return bar_; }

    // Loads the next page of a kind when it has one and none is under way (what a scroll near the
    // end does).
    void loadMore(SharedMediaKind kind);
    // What a tap on a row or cell does.
    void activate(SharedMediaKind kind, int row);

signals:
    // The back arrow, for an opener that shows the screen outside a page stack.
    void closeRequested();

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QCoro::Task<> load(SharedMediaKind kind, bool more);
    void retranslate();
    void refreshBody(SharedMediaKind kind);
    void watchScrolling(SharedMediaKind kind);

    QString conversationId_;
    SharedMediaServices services_;
    PeerAppBar* bar_;
    QTabBar* tabs_;
    QStackedWidget* pages_;
    std::array<KindState, 3> kinds_;
    std::array<SharedTabBody*, 3> bodies_{};
};

}  // namespace zorva
