#pragma once

#include "app/secondary_window.h"

class Form2;

class Form7 : public SecondaryWindow {
    Q_OBJECT
public:
    explicit Form7(Form2* mainWindow);
};
