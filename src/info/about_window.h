#pragma once

#include "app/secondary_window.h"

class Form2;

class Form5 : public SecondaryWindow {
    Q_OBJECT
public:
    explicit Form5(Form2* mainWindow);
};
