#pragma once

// The invisible player of the main window. It offers two properties: the file name, and
// whether it is enabled. An enabled player with a file name plays that file once from its
// beginning, replacing whatever played; an empty file name or disabling it stops the music.
//
// Opening a file never blocks the window: it happens on a worker thread, and only the newest
// request is played. A file that cannot be played is reported through error().

#include <QObject>
#include <QString>

#include <memory>

class AudioEngine;
class AudioTrack;

class Player : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString fileName READ fileName WRITE setFileName)
    Q_PROPERTY(bool enabled READ isEnabled WRITE setEnabled)
public:
    explicit Player(AudioEngine& engine, QObject* parent = nullptr);
    ~Player() override;

    QString fileName() const { return fileName_; }
    void setFileName(const QString& fileName);
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);

signals:
    // The file reached the engine and plays from its beginning (or as soon as the engine is ready).
    void started(const QString& fileName);
    // The file cannot be played; reason is a Russian sentence for the user.
    void error(const QString& fileName, const QString& reason);

private:
    struct Link;
    void update();
    void trackOpened(quint64 generation, std::unique_ptr<AudioTrack> track, const QString& reason);

    AudioEngine& engine_;
    QString fileName_;
    bool enabled_ = true;
    quint64 generation_ = 0;  // counts requests; only the newest one plays
    std::shared_ptr<Link> link_;
};
