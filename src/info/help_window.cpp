#include "info/help_window.h"

#include "app/main_window.h"

Form6::Form6(Form2* mainWindow) : SecondaryWindow(mainWindow) { setObjectName(QStringLiteral("Form6")); }
