#pragma once

#include "app/features/profile_sections/domain/profile_section_entity.h"

#include <QAbstractButton>
#include <QColor>
#include <QList>
#include <QRectF>
#include <QWidget>

#include <optional>

class QHBoxLayout;

namespace zorva {

class HoverIconButton;
class SmallSpinner;

// The top row of the sections pages: a back button, a title and room for actions. The title may be
// painted in a gradient.
class SectionsHeader : public QWidget {
    Q_OBJECT
public:
    explicit SectionsHeader(QWidget* parent = nullptr);
    void setTitle(const QString& title);
    QString title() const { return title_; }
    // From `from` to `to`; none paints the title in the text colour.
    void setTitleGradient(std::optional<std::pair<QColor, QColor>> gradient) { gradient_ = std::move(gradient); }
    void addAction(QWidget* action);
    HoverIconButton* backButton() const { return back_; }

signals:
    void backClicked();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRectF titleBox() const;

    HoverIconButton* back_;
    QHBoxLayout* actions_;
    QString title_;
    std::optional<std::pair<QColor, QColor>> gradient_;
};

// One section of the list: its glyph on a tile in its colour, the title, the visibility mark of a
// stored section, the preview (or the invitation to fill it in) and a chevron.
class SectionCard : public QAbstractButton {
    Q_OBJECT
public:
    SectionCard(SectionType type, QWidget* parent = nullptr);
    void setSection(const std::optional<ProfileSectionEntity>& section);
    void retranslate();

    SectionType type() const { return type_; }
    const std::optional<ProfileSectionEntity>& section() const { return section_; }
    QString titleText() const { return title_; }
    // The preview of a filled card, or the invitation.
    QString subtitleText() const { return subtitle_; }
    bool isFilled() const { return filled_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    SectionType type_;
    std::optional<ProfileSectionEntity> section_;
    QString title_;
    QString subtitle_;
    bool filled_ = false;
    bool hovered_ = false;
};

// The tags as chips in the section's colour, wrapped over lines; each chip's close mark removes it.
class TagChips : public QWidget {
    Q_OBJECT
public:
    explicit TagChips(QColor accent, QWidget* parent = nullptr);
    void setTags(const QStringList& tags);
    const QStringList& tags() const { return tags_; }
    // Where the close mark of the chip `index` is, for clicks.
    QRectF closeBox(int index) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

signals:
    void removeRequested(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    struct Chip {
        QRectF box;
        QRectF close;
    };
    QList<Chip> layoutChips(int width) const;

    QColor accent_;
    QStringList tags_;
};

// One visibility choice: an icon above its label; the chosen one outlined and tinted.
class VisibilityOption : public QAbstractButton {
    Q_OBJECT
public:
    VisibilityOption(SectionVisibility visibility, QColor accent, QWidget* parent = nullptr);
    SectionVisibility visibility() const { return visibility_; }
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    QSize sizeHint() const override { return {96, 68}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SectionVisibility visibility_;
    QColor accent_;
    bool selected_ = false;
};

// The round button that starts and stops the voice session.
class VoiceButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Look { idle, connecting, active };
    VoiceButton(QColor accent, QWidget* parent = nullptr);
    void setLook(Look look);
    Look look() const { return look_; }
    QSize sizeHint() const override { return {64, 64}; }

protected:
    void paintEvent(QPaintEvent* event) override;

    void resizeEvent(QResizeEvent* event) override;

private:
    QColor accent_;
    Look look_ = Look::idle;
    SmallSpinner* spinner_;
};

// The strip above the panels while a voice session runs: what the session is doing.
class VoiceStrip : public QWidget {
    Q_OBJECT
public:
    VoiceStrip(QColor accent, QWidget* parent = nullptr);
    void setSpeaking(bool speaking);
    bool isSpeaking() const { return speaking_; }
    QString text() const;
    QSize sizeHint() const override { return {320, 44}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor accent_;
    bool speaking_ = false;
};

// The save state beside the title: a turning arc while saving, a tick once saved, an error mark
// when the last save failed, nothing otherwise.
class SaveIndicator : public QWidget {
    Q_OBJECT
public:
    enum class Mark { none, saving, saved, failed };
    explicit SaveIndicator(QWidget* parent = nullptr);
    void setMark(Mark mark);
    Mark mark() const { return mark_; }
    QSize sizeHint() const override { return {32, 32}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Mark mark_ = Mark::none;
    SmallSpinner* spinner_;
};

}  // namespace zorva
