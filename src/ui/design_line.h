#pragma once

// A designed line: horizontal or vertical, a given width in pixels and a colour value. Two
// lines at one place, a wide dark one under a narrow light one, draw an etched rule.

#include <QWidget>

class DesignLine : public QWidget {
    Q_OBJECT
public:
    // From (x1, y1) to (x2, y2) in twips; one of the two directions must not change.
    DesignLine(QWidget* parent, int x1, int y1, int x2, int y2, int widthPixels, quint32 color);

    quint32 colorValue() const { return color_; }
    int lineWidth() const { return width_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    quint32 color_;
    int width_;
};
