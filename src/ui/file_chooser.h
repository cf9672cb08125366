#pragma once

// Qt's own file dialog as the program shows it, the same on every desktop: the widget-based
// dialog in its detail view, Russian whatever the system's locale, with columns wide enough
// for their Russian texts, writing nothing of its own.

#include <QList>
#include <QString>
#include <QStringList>

class QFileDialog;
class QWidget;

namespace FileChooser {

// One choice in the list of file types: the text the user reads, and the patterns it applies.
// Qt would take the patterns from the text's brackets, which mean something else on Linux than
// on the system the texts were written for ("*.*" leaves out names without a dot).
struct Filter {
    QString text;
    QStringList patterns;
};

// A widget-based file dialog, child of parent. The state QFileDialog keeps in the user's
// QtProject.conf (folders visited, sidebar, columns) lives here only as long as the process:
// the program writes no file but its own settings. The folders visited are handed from one
// dialog to the next.
QFileDialog* create(QWidget* parent);

// Replaces the dialog's list of file types with filters, the first one chosen. The patterns
// match names in any letter case.
void setFilters(QFileDialog* dialog, const QList<Filter>& filters);

}  // namespace FileChooser
