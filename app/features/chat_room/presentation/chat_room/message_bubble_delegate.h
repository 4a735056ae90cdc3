#pragma once

#include "app/core/theme/app_colors.h"
#include "app/core/theme/app_fonts.h"
#include "app/core/widgets/linkified_text.h"
#include "app/features/chat_room/presentation/chat_room/chat_messages_model.h"
#include "app/features/chat_room/presentation/chat_room/chat_room_metrics.h"
#include "app/features/messenger/domain/analyst_seam.h"
#include "app/features/messenger/domain/participant_cursor.h"

#include <QCache>
#include <QFont>
#include <QHash>
#include <QPainterPath>
#include <QStyledItemDelegate>
#include <QTextLayout>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace zorva {

class AppLocalizations;
class ImageCache;

// Paints every row of the message list: day labels, analyst summaries, ordinary bubbles (text,
// pictures, files, contact cards, reactions, footer with time and read tick), circular video notes,
// system lines, missed-call chips and call-invite cards, and the streaming analyst answer. No
// widget per row: what a user can click is found again by hit testing (`hitTest`), and sizes come
// from the same layout as painting, cached per message and width.
//
// Cells that other parts of the room draw with live players (documents, audio, video-note player,
// polls, bot content) are painted here as placeholders of their final size.
class MessageBubbleDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    struct Environment {
        std::vector<ParticipantCursor> readCursors;
        std::optional<QString> currentUserId;
        std::optional<QString> playingVideoNoteId;
        std::map<QString, AnalystSeam> seams;
        QString conversationId;
        // Own messages the server refused: their tick is the error mark.
        std::set<QString> failedMessageIds;
        // Own messages with an edit or a reaction the server has not answered: the clock, as
        // an unsent message shows.
        std::set<QString> awaitingMessageIds;
        // The names the user knows people by, by user id: the name of their direct chat, which is
        // the user's alias for them when one is set. A forwarded message names its author by it.
        std::map<QString, QString> contactNames;
    };

    enum class Hit {
        None,
        Bubble,
        Image,
        Video,
        Link,
        ContactCard,
        Reaction,
        CallBack,
        InviteAccept,
        InviteReject,
    };
    struct HitResult {
        Hit hit = Hit::None;
        QString value;  // the link, the contact's user id or the reaction's emoji
    };

    // A row's geometry inside its item rectangle.
    struct Layout {
        enum class Mode { Bubble, VideoNote, SystemPill, MissedCall, InviteCard, Streaming };
        Mode mode = Mode::Bubble;
        int height = 0;
        QRect dayLabel;
        QRect seam;
        QRect bubble;  // the box (or the card, pill, chip, circle)
        QRect sender;
        QRect forwarded;  // "Forwarded from ..." of a forwarded message
        QRect content;
        QRect caption;
        QRect footer;
        QRect accept;
        QRect reject;
        std::vector<QRect> chips;
        std::vector<QString> chipEmoji;
        std::vector<QString> chipCounts;  // empty for a single reaction
        std::vector<bool> chipMine;
        // Shaped once per layout, links already coloured and underlined.
        std::shared_ptr<QTextLayout> text;
        std::shared_ptr<QTextLayout> captionText;
        QList<TextLink> links;  // of `text`
        QList<TextLink> captionLinks;
        QString line;  // the system line / invite title
        QString footerText;
        QString time;  // HH:mm, the end of footerText
        // The box's outline and the one-pixel ring along it, for ordinary bubbles.
        QPainterPath shape;
        QPainterPath edge;
        // The sender line (elided), the footer's italic marks and its time, shaped once.
        std::shared_ptr<QTextLayout> senderLine;
        std::shared_ptr<QTextLayout> forwardedLine;
        std::shared_ptr<QTextLayout> marksLine;
        std::shared_ptr<QTextLayout> timeLine;
        qreal timeOffset = 0;  // from the footer's left edge to the time
    };

    MessageBubbleDelegate(ChatMessagesModel& model, ImageCache* images, QObject* parent = nullptr);

    void setEnvironment(Environment environment);
    // Everything but the names, which stay as they are: a room keeps them up to date one user at
    // a time, so a change elsewhere does not copy or compare the names of a whole home.
    void setEnvironmentKeepingNames(Environment environment);
    // The name a user is known by (empty: none); the layouts are redone only when it changed.
    // Answers whether it did.
    bool setContactName(const QString& userId, const QString& name);
    const Environment& environment() const { return env_; }
    // The horizontal swipe of one message (0..72), painted as a shift with the reply icon.
    void setSwipe(const QString& messageId, qreal offset);
    // The streaming answer's cursor opacity (0..1), driven by the view while the row is shown.
    void setStreamingBlink(qreal opacity) { blink_ = opacity; }
    // Forgets cached layouts and heights (language or style changed).
    void invalidate();
    // A live widget covers the content of the message's cell: the placeholder is not painted
    // there. `contentHeight`, when given, is the height that widget wants for the cell.
    void setLiveCell(const QString& messageId, bool covered, std::optional<int> contentHeight = std::nullopt);
    // The content height of a live cell: what its widget asked for, else `fallback`.
    int liveCellHeight(const QString& messageId, int fallback) const;
    // Forgets cached layouts only: colours changed, sizes did not.
    void invalidateColors();

    // A row's height: exact once the row was laid out at this width, otherwise an estimate from
    // its kind and text length, so a long conversation is sized without laying out every bubble.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // Lays a row out and answers its exact height; sizeHint answers it from then on. The layout
    // is kept for painting unless `keep` is false (rows measured far from the viewport).
    int measure(const QStyleOptionViewItem& option, int row, bool keep = true) const;
    // Whether sizeHint answers the exact height of a row at the option's width.
    bool isMeasured(const QStyleOptionViewItem& option, int row) const;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    Layout layoutFor(const QStyleOptionViewItem& option, int row) const;
    HitResult hitTest(const QStyleOptionViewItem& option, int row, const QPoint& pos) const;
    // The bubble's rectangle in view coordinates (for visibility tracking), empty for other rows.
    QRect bubbleRect(const QStyleOptionViewItem& option, int row) const;
    // Whether a message counts as read for its own read tick.
    bool isReadByOthers(const MessageEntity& message) const;
    // Whether an own message waits for the server: unsent, or its edit or reaction not answered.
    bool isAwaitingServer(const MessageEntity& message) const;

    // The label of a day: Today, Yesterday, day and month this year, with the full year otherwise.
    static QString dayLabel(const QDate& day, const QDate& today, const QLocale& locale, const QString& todayText,
                            const QString& yesterdayText);
    // The line a system message shows (call invitations excluded).
    static QString systemLineText(const QString& content, const AppLocalizations* t);
    // The part of a text a bubble lays out: all of it within kMaxShownChars and kMaxShownLines,
    // otherwise the prefix within both bounds followed by an ellipsis.
    static QString shownText(const QString& text);
    // The shownText of a message as its bubble lays it out (shownOutsideText, then withShownLinks);
    // `links`, when given, gets its links at their places in it, each still naming its whole address.
    static QString shownBody(const QString& text, QList<TextLink>* links = nullptr);
    // What painting fills for a box's outline (`edgeWidth` 0) or the ring of that width along it
    // under a clip to `rows`: where the rows lie along the straight sides, only those rows of it.
    static QPainterPath boxRows(const QRectF& box, bool isMe, bool tail, const QRect& rows, qreal edgeWidth = 0);

private:
    void applyEnvironment(Environment environment, bool namesChanged);
    // What a cached layout or height depends on besides the theme and language.
    struct Stamp {
        quint64 revision = 0;
        int width = 0;
        quint32 shape = 0;
        size_t sender = 0;
        bool operator==(const Stamp&) const = default;
    };
    struct CachedLayout {
        Stamp stamp;
        std::shared_ptr<const Layout> layout;
    };
    // The fonts of a row, made once.
    struct Fonts {
        QFont text = AppFonts::inter(ChatRoomMetrics::kTextSize);
        QFont sender = AppFonts::inter(ChatRoomMetrics::kSenderSize, 700);
        QFont footer = AppFonts::inter(ChatRoomMetrics::kFooterSize);
        QFont footerItalic = [] {
            QFont f = AppFonts::inter(ChatRoomMetrics::kFooterSize);
            f.setItalic(true);
            return f;
        }();
        QFont dayLabel = AppFonts::inter(12, 500);
        QFont reactionEmoji = AppFonts::inter(ChatRoomMetrics::kReactionEmojiSize);
        QFont reactionCount = AppFonts::inter(ChatRoomMetrics::kReactionCountSize, 600);
    };

    std::shared_ptr<const Layout> cachedLayout(const QStyleOptionViewItem& option, int row,
                                               const ChatItem* item = nullptr, bool keep = true) const;
    Stamp stampFor(int row, int width, const ChatItem* item = nullptr) const;
    // One line of text in one of the row fonts (`slot` names the font), shaped once.
    std::shared_ptr<QTextLayout> shapedLine(const QString& text, const QFont& font, char16_t slot) const;
    // The analyst summary of a message, none when it has none or a malformed one.
    std::optional<AnalystSeam> seamOf(const MessageEntity& m) const;
    QString keyOf(int row) const;
    int rowWidth(const QStyleOptionViewItem& option) const;
    int estimateHeight(int row, int width, quint32 shape, const QWidget* widget) const;
    int estimateLines(QStringView text, qreal width, qreal* lastWidth) const;
    // The advance of the character at `at` in the text font; moves `at` past it.
    qreal advanceOf(QStringView text, qsizetype* at) const;
    Layout computeLayout(const QStyleOptionViewItem& option, int row, const ChatItem& item) const;
    // The parts of an ordinary bubble: the box (fill, outline, search marks), what lies inside it
    // (sender, content, footer) and the reaction chips under it.
    enum BubblePart { BoxPart = 1, InsidePart = 2, ChipsPart = 4, AllParts = 7 };
    void paintBubble(QPainter& p, const QStyleOptionViewItem& option, int row, const ChatItem& item, const Layout& l,
                     const AppColorsExtension& c, int parts = AllParts) const;
    // The box's layers: its fill and, on light incoming bubbles, the outline ring over it.
    enum BoxLayer { FillLayer = 1, RingLayer = 2, BothLayers = 3 };
    // `rows`, when given, are the only rows the painter's clip lets through.
    void paintBox(QPainter& p, const ChatItem& item, const Layout& l, const AppColorsExtension& c,
                  int layers = BothLayers, const QRect& rows = QRect()) const;
    void paintInside(QPainter& p, const QStyleOptionViewItem& option, int row, const ChatItem& item, const Layout& l,
                     const AppColorsExtension& c) const;
    void paintChips(QPainter& p, const Layout& l, const AppColorsExtension& c) const;
    // The layers of one reaction chip: the card under it, the outline (and the tint of an own
    // reaction), the emoji and count.
    enum ChipLayer { ChipCard = 1, ChipMarks = 2, ChipText = 4, AllChipLayers = 7 };
    void paintChip(QPainter& p, const Layout& l, size_t chip, const AppColorsExtension& c,
                   int layers = AllChipLayers) const;
    void paintSystem(QPainter& p, const QStyleOptionViewItem& option, const ChatItem& item, const Layout& l,
                     const AppColorsExtension& c) const;
    void paintStreaming(QPainter& p, const QStyleOptionViewItem& option, const Layout& l) const;
    // Paints an ordinary bubble from its cached picture, drawing the picture first when it is
    // missing or out of date; false when this painter cannot take a picture (then paint directly).
    bool paintBubbleFromPicture(QPainter& p, const QStyleOptionViewItem& option, int row, const ChatItem& item,
                                const std::shared_ptr<const Layout>& layout, const AppColorsExtension& c) const;
    // The picture shown in a row's media cell or contact card: its cache key, -1 when it failed,
    // 0 while there is none.
    qint64 pictureStateOf(const MessageEntity& m, conventions::BubbleKind kind) const;

    ChatMessagesModel& model_;
    ImageCache* images_;
    Environment env_;
    std::set<QString> liveCovered_;
    std::map<QString, int> liveHeights_;
    QHash<QString, qreal> swipes_;
    qreal blink_ = 1;
    // Full layouts of the rows near the viewport (heights of all rows stay with the model's rows).
    mutable QCache<QString, CachedLayout> layouts_;
    // Drawn bubbles of the rows near the viewport. A picture belongs to the layout it was drawn
    // from (a new width, text, theme or language makes a new layout) and to what a paint adds to
    // the layout: the read tick or the failed mark, the picture in the media cell, the layout direction.
    struct RowPicture {
        std::shared_ptr<const Layout> layout;  // held, so another layout never takes its address
        quint32 marks = 0;
        qint64 pictureState = 0;
        qreal dpr = 1;
        QPoint at;     // of the image in the row
        QImage image;  // all but the partly covered pixels of the rounded corners
        // Those pixels, one layer of the box at a time, blended over what lies under the row as
        // drawing the box there would blend them.
        std::vector<std::pair<QPoint, QImage>> corners;
        // Where a gradient box is drawn under the picture instead.
        std::vector<QRect> drawnCorners;
        // The reaction chips under the box (when their card is opaque), one image each of the
        // pixels their card covers whole; the edges are drawn under them with each paint.
        std::vector<std::pair<QPoint, QImage>> chips;
    };
    mutable QCache<QString, RowPicture> pictures_;
    // The row width of the last view asked about (its scroll bar's width is a style query).
    mutable const QWidget* widthView_ = nullptr;
    mutable int widthViewWidth_ = -1;
    mutable int widthRow_ = 0;
    Fonts fonts_;
    mutable QHash<QString, std::shared_ptr<QTextLayout>> lines_;
    // What estimates know of the fonts, measured on first use.
    struct Estimates {
        std::unique_ptr<QFontMetricsF> metrics;
        std::vector<float> advances;  // per UTF-16 unit of the first plane, < 0 until measured
        qreal emojiAdvance = 0;
        qreal lineHeight = 0;  // one line of message text
        qreal lineStep = 0;    // from one line's top to the next
        qreal footerEdited = 0, footerMesh = 0, footerGap = 0, footerTime = 0;
        // The mean estimated height of the newest rows at `provisionalWidth`, the stand-in for
        // rows far from them.
        int provisionalHeight = -1;
        int provisionalWidth = -1;
    };
    mutable Estimates estimates_;
    int provisionalHeight(const QStyleOptionViewItem& option, int width) const;
    // Rows this far from the newest one are given a stand-in height until they come into view.
    static constexpr int kEstimatedTail = 300;
};

}  // namespace zorva
