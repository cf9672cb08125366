#pragma once

#include "app/secondary_window.h"

class Form2;

class Form6 : public SecondaryWindow {
    Q_OBJECT
public:
    explicit Form6(Form2* mainWindow);
};
