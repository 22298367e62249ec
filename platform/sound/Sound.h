// Wave sounds: played asynchronously, or synchronously (the call returns when the sound has
// ended, and the event loop does not run meanwhile). A missing file, a file that is no wave
// and a machine without an audio device all play nothing, without a message.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

namespace qorm {

class ISound {
public:
    virtual ~ISound() = default;
    // Starts `fileName` (looked up by FindSoundFile) and returns at once. A new sound stops
    // the one still playing.
    virtual void PlayAsync(const QString& fileName) = 0;
    // Plays `fileName` to its end before it returns.
    virtual void PlaySync(const QString& fileName) = 0;
};

// The application's sound player; the audio device unless a test installed its own.
ISound& Sound();
// Installs `sound` (nullptr: the audio device again) and returns the one installed before.
ISound* SetSound(ISound* sound);

// A sound file by name: in the working folder, else in the program's own folder; "" when
// neither has it.
QString FindSoundFile(const QString& fileName);

// What plays the sounds inside the audio thread. It is created, used and destroyed there.
class Voice : public QObject {
    Q_OBJECT
public:
    // Stops what plays and starts `path`, whose sound lasts `durationMs`; emits Ended once it
    // has ended or cannot play.
    virtual void Play(const QString& path, uint64_t durationMs) = 0;
signals:
    void Ended();
};

// Plays through a Voice in a thread of its own, so that sounds run without the GUI thread
// and a synchronous play can wait without running the event loop.
class SoundPlayer : public ISound {
public:
    using VoiceFactory = std::function<std::unique_ptr<Voice>()>;
    // Without a factory the voice is the audio device's.
    explicit SoundPlayer(VoiceFactory makeVoice = {});
    ~SoundPlayer() override;
    SoundPlayer(const SoundPlayer&) = delete;
    SoundPlayer& operator=(const SoundPlayer&) = delete;

    void PlayAsync(const QString& fileName) override;
    void PlaySync(const QString& fileName) override;

    // How long past the file's own length a synchronous play waits for a voice that does not
    // say it has ended.
    static constexpr int kGraceMs = 1000;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace qorm
