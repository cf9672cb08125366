#pragma once

#include "app/secondary_window.h"

class Form2;

class Form3 : public SecondaryWindow {
    Q_OBJECT
public:
    explicit Form3(Form2* mainWindow);
};
