#pragma once

#include "app/secondary_window.h"

class Form2;

class Form4 : public SecondaryWindow {
    Q_OBJECT
public:
    explicit Form4(Form2* mainWindow);
};
