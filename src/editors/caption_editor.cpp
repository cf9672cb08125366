#include "editors/caption_editor.h"

#include "app/main_window.h"

Form7::Form7(Form2* mainWindow) : SecondaryWindow(mainWindow) { setObjectName(QStringLiteral("Form7")); }
