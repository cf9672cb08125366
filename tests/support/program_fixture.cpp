/*
 * Builds a Program either over an engine that the test renders or over sound modules named by
 * file, and reads back what it stores and shows. Empty paths stand for files in the temporary
 * folder, which works because dir is declared before store_ and lockPath_ and so exists when they
 * are made.
 */
#include "support/program_fixture.h"

#include "sound_engine/engine_module.h"
#include "entries/entry_storage.h"

#include <QLabel>

ProgramFixture::ProgramFixture(bool load) : ProgramFixture(QString(), QString(), load) {}

ProgramFixture::ProgramFixture(const QString& settingsPath, const QString& lockPath, bool load)
    : store_(settingsPath.isEmpty() ? dir.filePath(QStringLiteral("Lirovane.ini")) : settingsPath),
      lockPath_(lockPath.isEmpty() ? dir.filePath(QStringLiteral("Lirovane.lock")) : lockPath) {
    // Done before the program is built, so it finds the engine already offline.
    engine.setOutputState(AudioEngine::Output::Offline);
    program = std::make_unique<Program>(store_.filePath(), lockPath_,
                                        std::make_unique<EngineModule>(engine));
    if (load)
        loaded = program->showMainWindow();
}

ProgramFixture::ProgramFixture(const QStringList& soundModules)
    : store_(dir.filePath(QStringLiteral("Lirovane.ini"))),
      lockPath_(dir.filePath(QStringLiteral("Lirovane.lock"))) {
    program = std::make_unique<Program>(store_.filePath(), lockPath_, soundModules);
}

ProgramFixture::~ProgramFixture() {
    // The module given to the program works on this engine, so the program goes before the engine
    // stops.
    program.reset();
    engine.stop();
}

QString ProgramFixture::stored(const QString& key) const {
    return store_.read(QString::fromLatin1(EntryStorage::section), key);
}

QStringList ProgramFixture::shown() const {
    QStringList values;
    for (int n = 1; n <= EntryTable::count; ++n) values << window()->fileLabel(n)->text();
    for (int n = 1; n <= EntryTable::count; ++n) values << window()->nameLabel(n)->text();
    values << window()->windowTitle();
    return values;
}
