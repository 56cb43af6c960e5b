// The updater's pictures, drawn from SVG files built into the program: the
// application icon (the one the desktop entry names) and the back of the
// remote for the reset-button dialog.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QSize>

// The application icon at the sizes window managers and task bars ask for.
QIcon UpdaterIcon();

// The back of the remote with an arrow at the reset button, `height`
// device-independent pixels high, drawn sharp for `devicePixelRatio`.
QPixmap RemoteBackPicture(int height, qreal devicePixelRatio);
