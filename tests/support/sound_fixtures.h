#pragma once

// Sound for the tests: an engine rendered by the test itself, and small music files written
// on the spot.

#include <QByteArray>
#include <QString>

#include <initializer_list>
#include <vector>

class AudioEngine;
class SoundPlayer;

namespace TestAudio {

inline constexpr int rate = 44100;
QString soundFont();  // the small soundfont the tests use
// Renders frames of stereo and returns them.
std::vector<float> render(AudioEngine& engine, int frames);
// The index of the first frame louder than threshold, or -1.
int firstSound(const std::vector<float>& samples, float threshold = 1e-4f);
float peak(const std::vector<float>& samples);
// The pitch of rendered stereo: the lowest strong peak of its spectrum between low and high Hz
// (the fundamental, not a louder overtone), to a tenth of a hertz; 0 when silent.
double pitch(const std::vector<float>& samples, double low = 40, double high = 4000);
// The amplitude of a sine of the given frequency in rendered stereo (both sides mixed).
double toneLevel(const std::vector<float>& samples, double frequency);
// The part of samples from frame first, frames long (to the end when -1).
std::vector<float> frames(const std::vector<float>& samples, int first, int count = -1);
// Written into dir: a MIDI file of one long note from tick 0, and a WAV file of a sine tone
// (libsndfile).
QString writeMidi(const QString& dir, const QString& name, int note = 60);
QString writeWav(const QString& dir, const QString& name, int sampleRate, double seconds = 1.0,
                 int channels = 2, double frequency = 440.0);
// A mono WAV file whose samples rise steadily from 0 to 0.9: the level tells how far it has
// played.
QString writeRamp(const QString& dir, int sampleRate, double seconds);
QString writeFile(const QString& dir, const QString& name, const QByteArray& bytes);

// Pieces of standard MIDI files: the header chunk, a track chunk around its events, and the
// events of writeMidi's track (program 0, the note on at tick 0, off 768 ticks later, end of
// track), at 96 ticks a quarter note.
QByteArray midiHeader(int format, int tracks, int division = 96);
QByteArray midiTrack(const QByteArray& events);
QByteArray noteEvents(int note = 60);
// One event of a track: the delta time in ticks, then its bytes (status and data).
QByteArray midiEvent(int delta, std::initializer_list<int> bytes);
// Waits (processing events) until the player has opened its file and handed it on.
bool waitStarted(SoundPlayer& player, int timeoutMs = 5000);

}  // namespace TestAudio
