#pragma once

#include <QAbstractButton>
#include <QImage>
#include <QWidget>

#include <optional>

namespace zorva {

class SettingsPageHeader;
class WallpaperService;

// One choice of the wallpaper picker: its preview clipped to rounded corners, an optional label on
// a dark strip along the bottom, and, when selected, a primary border with a glow and a check
// badge. Patterns are painted for the theme's brightness at each paint, so a theme switch repaints
// them as the chat room does.
class WallpaperTile : public QAbstractButton {
    Q_OBJECT
public:
    // `id`: none for the "no wallpaper" tile.
    WallpaperTile(std::optional<QString> id, QWidget* parent = nullptr);

    const std::optional<QString>& wallpaperId() const { return id_; }
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    void setLabel(const QString& label);
    QString label() const { return label_; }
    void setThumbnail(QImage image);
    bool hasThumbnail() const { return !thumbnail_.isNull(); }
    // Whether this tile paints a pattern (the eight palettes).
    bool isPattern() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<QString> id_;
    bool selected_ = false;
    QString label_;
    QImage thumbnail_;
};

// "/dashboard/settings/wallpaper": the 15 choices of the chat wallpaper in two columns (none, the
// eight painted patterns, the six pictures). A click hands the tile's id to WallpaperService::set;
// the mark follows the service's current id, whoever changes it. A stored id that is none of the
// 15 marks no tile. The service outlives the screen.
class WallpaperPickerScreen : public QWidget {
    Q_OBJECT
public:
    explicit WallpaperPickerScreen(WallpaperService& wallpapers, QWidget* parent = nullptr);

    QList<WallpaperTile*> tiles() const { return tiles_; }
    SettingsPageHeader* header() const { return header_; }

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    class Grid;
    void retranslate();
    void markCurrent();

    WallpaperService& wallpapers_;
    SettingsPageHeader* header_;
    QList<WallpaperTile*> tiles_;
};

}  // namespace zorva
