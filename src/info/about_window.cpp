#include "info/about_window.h"

#include "app/main_window.h"

Form5::Form5(Form2* mainWindow) : SecondaryWindow(mainWindow) { setObjectName(QStringLiteral("Form5")); }
