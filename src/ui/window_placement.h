#pragma once

class QWidget;

// Places a top-level window in the centre of its screen, frame included. The window manager's
// frame is known only once the window is on the screen, so a shown window is placed again
// when it is.
void centreOnScreen(QWidget* window);
