#pragma once

#include "app/features/mesh/data/voice/mesh_voice_ui_coordinator.h"

#include <QObject>
#include <QPointer>

namespace zorva {

class AppRouter;
class BottomSheet;

// The mesh's views over the window of the app's router, handed in by the composition root: a
// screen covers the whole window as a page of its own, a sheet rises over it and only its owner
// closes it. Nothing is shown, and a view handed in is dropped, while the router has not started
// or has no window; popSheet only ever closes the sheet it opened itself, never a page of the app.
class GlobalKeyMeshNavigator final : public QObject, public MeshNavigator {
    Q_OBJECT
public:
    explicit GlobalKeyMeshNavigator(AppRouter* router, QObject* parent = nullptr);

    QCoro::Task<> pushScreen(QWidget* screen) override;
    QCoro::Task<> showSheet(QWidget* sheet) override;
    void popSheet() override;

    // The page that holds the open screen.
    QWidget* openScreen() const { return screen_; }
    BottomSheet* openSheet() const { return sheet_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* window() const;

    QPointer<AppRouter> router_;
    QPointer<QWidget> screen_;
    QPointer<BottomSheet> sheet_;
};

}  // namespace zorva
