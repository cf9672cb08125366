#pragma once

class QCoreApplication;

// Qt's own parts in Russian whatever the system's locale: the default locale (dates, sizes and
// numbers in Qt's widgets) and Qt's texts (OK, Cancel, the file chooser), from the system's Qt
// translations and, for the few texts those lack, the program's own. Call once, after the
// application object exists and before any window.
void installQtTranslations(QCoreApplication& app);
