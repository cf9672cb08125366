#include "editors/entry_name_editor.h"

#include "app/main_window.h"

Form4::Form4(Form2* mainWindow) : SecondaryWindow(mainWindow) { setObjectName(QStringLiteral("Form4")); }
