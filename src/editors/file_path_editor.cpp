#include "editors/file_path_editor.h"

#include "app/main_window.h"

Form3::Form3(Form2* mainWindow) : SecondaryWindow(mainWindow) { setObjectName(QStringLiteral("Form3")); }
