#pragma once

#include <QString>
#include <QStringList>

namespace zorva {

class BoxStore;

// What the wipe of an account removes from disk once its secrets are gone: every box but the
// device's own (`deviceBoxes`, such as the secure store's and the window's; they stay, without a
// write-ahead log), and everything under `cacheDirectory`, the application's own cache folder,
// which holds every downloaded, cached and temporary file (chat files, mail attachments,
// recordings, voice replies). Each step runs whatever the one before did; the first failure is
// thrown once all have run. UI thread only, like the box store.
void wipeAccountFiles(BoxStore& boxes, const QStringList& deviceBoxes, const QString& cacheDirectory);

// The application's own cache folder: the writable cache location of this program. Empty when the
// platform gives none of the program's own (never a folder other programs share).
QString applicationCacheDirectory();

}  // namespace zorva
