/*
 * Plays sounds on a dedicated thread. SoundPlayer finds and parses the file on the caller's side.
 * Impl::Start then numbers the request with an increasing token and queues Worker::Play into the
 * audio thread. The worker owns a Voice and reports each end through Impl::Finish, which raises
 * the shared ended count under the mutex. PlaySync waits on the condition variable until ended
 * reaches its token or a deadline passes.
 */
#include "platform/sound/Sound.h"

#include "platform/sound/Wav.h"

#include <QAudioDevice>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMediaDevices>
#include <QPointer>
#include <QSoundEffect>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <map>
#include <mutex>

namespace qorm {

namespace {

// Plays on the default audio device. Each file gets one effect, loaded once. The effect does
// not reliably tell when a sound is over, so the end is the file's own length after the effect
// is loaded and playing, plus the little the device holds back.
class EffectVoice : public Voice {
public:
    // A single-shot precise timer whose timeout is the voice's Ended signal.
    EffectVoice()
    {
        endTimer_.setSingleShot(true);
        endTimer_.setTimerType(Qt::PreciseTimer);
        connect(&endTimer_, &QTimer::timeout, this, &Voice::Ended);
    }

    void Play(const QString& path, uint64_t durationMs) override
    {
        // The timer is stopped first so that the previous sound's timeout cannot end the new one.
        endTimer_.stop();
        QSoundEffect* next = EffectFor(path);
        // Only a different effect is stopped here; the same effect is stopped and restarted below.
        if (current_ && current_ != next)
            current_->stop();
        current_ = next;
        durationMs_ = durationMs;
        // With no device, or with a file that failed to load, Ended is emitted at once. A
        // synchronous waiter is released rather than held until its deadline.
        if (QMediaDevices::defaultAudioOutput().isNull() || next->status() == QSoundEffect::Error) {
            emit Ended();
            return;
        }
        next->stop();
        next->play();
        // An effect that is still loading gets its timer from the statusChanged handler once it is
        // Ready and playing.
        if (next->status() == QSoundEffect::Ready)
            StartEndTimer();
    }

private:
    static constexpr size_t kMaxEffects = 8;
    static constexpr uint64_t kDeviceTailMs = 50;

    void StartEndTimer()
    {
        // QTimer takes int milliseconds, hence the clamp. A 2000 ms file arms 2050 ms.
        endTimer_.start(int(std::min<uint64_t>(durationMs_ + kDeviceTailMs, INT32_MAX)));
    }

    QSoundEffect* EffectFor(const QString& path)
    {
        auto it = effects_.find(path);
        if (it != effects_.end())
            return it->second;
        // With eight effects cached, every one but the current is deleted before the new one is
        // added.
        if (effects_.size() >= kMaxEffects) {
            std::erase_if(effects_, [this](const auto& kv) {
                if (kv.second == current_)
                    return false;
                delete kv.second;
                return true;
            });
        }
        auto* effect = new QSoundEffect(this);
        connect(effect, &QSoundEffect::statusChanged, this, [this, effect] {
            // Changes of an effect that is no longer current are ignored, so a late load can
            // neither end nor time the sound now playing.
            if (effect != current_)
                return;
            if (effect->status() == QSoundEffect::Error) {
                endTimer_.stop();
                emit Ended();
            } else if (effect->status() == QSoundEffect::Ready && effect->isPlaying()) {
                StartEndTimer();
            }
        });
        // setSource starts loading; Ready may come only later, which the handler above catches.
        effect->setSource(QUrl::fromLocalFile(path));
        effects_.emplace(path, effect);
        return effect;
    }

    std::map<QString, QSoundEffect*> effects_;
    QSoundEffect* current_ = nullptr;
    uint64_t durationMs_ = 0;
    // Parented to the voice, so it belongs to the thread the voice was created in.
    QTimer endTimer_{this};
};

// installed overrides Sound(). devicePlayer is the default, created on first use and deleted by a
// post routine.
ISound* installed = nullptr;
SoundPlayer* devicePlayer = nullptr;

} // namespace

struct SoundPlayer::Impl {
    // Lives in the audio thread; owns the voice there.
    class Worker : public QObject {
    public:
        explicit Worker(Impl& impl) : impl_(impl) {}

        void Play(const QString& path, uint64_t durationMs, uint64_t token)
        {
            if (!voice_) {
                // The voice is created on first use inside the audio thread, so the voice and its
                // timer belong to that thread.
                voice_ = impl_.makeVoice ? impl_.makeVoice() : std::make_unique<EffectVoice>();
                // Ended finishes whichever token is current when it fires.
                connect(voice_.get(), &Voice::Ended, this, [this] { impl_.Finish(current_); });
            }
            // Whoever waits for the sound before this one waits no longer.
            impl_.Finish(current_);
            current_ = token;
            voice_->Play(path, durationMs);
        }

    private:
        Impl& impl_;
        std::unique_ptr<Voice> voice_;
        uint64_t current_ = 0;
    };

    VoiceFactory makeVoice;
    QThread* thread = nullptr;
    Worker* worker = nullptr;
    std::mutex mutex;
    std::condition_variable changed;
    // Tokens handed out so far; ended is the highest token finished. Both only grow, and only
    // under the mutex.
    uint64_t started = 0;
    uint64_t ended = 0;

    void Finish(uint64_t token)
    {
        std::lock_guard lock(mutex);
        // Only a higher token moves ended. With ended at 5, a late Finish(3) changes nothing.
        // Finish(0) from an idle worker is ignored as well.
        if (token > ended) {
            ended = token;
            changed.notify_all();
        }
    }

    uint64_t Start(const QString& path, uint64_t durationMs)
    {
        // The thread and the worker are created on the first Start.
        if (!thread) {
            thread = new QThread;
            thread->setObjectName(QStringLiteral("qorm-sound"));
            worker = new Worker(*this);
            worker->moveToThread(thread);
            thread->start();
        }
        uint64_t token;
        {
            std::lock_guard lock(mutex);
            token = ++started;
        }
        // Queued, so Play runs in the audio thread; path and the worker pointer are captured by
        // value.
        QMetaObject::invokeMethod(
            worker, [w = worker, path, durationMs, token] { w->Play(path, durationMs, token); },
            Qt::QueuedConnection);
        return token;
    }

    ~Impl()
    {
        if (!thread)
            return;
        // The worker and its voice go in their own thread, before the thread ends.
        worker->deleteLater();
        thread->quit();
        if (thread->wait(3000))
            delete thread;
        // A thread stuck in the audio system is left to the end of the process rather than
        // destroyed while it runs.
    }
};

SoundPlayer::SoundPlayer(VoiceFactory makeVoice) : impl_(std::make_unique<Impl>())
{
    impl_->makeVoice = std::move(makeVoice);
}

SoundPlayer::~SoundPlayer() = default;

void SoundPlayer::PlayAsync(const QString& fileName)
{
    const QString path = FindSoundFile(fileName);
    if (path.isEmpty())
        return;
    // A file that does not parse as a wave is not played at all.
    if (const auto info = ReadWavInfo(QFile::encodeName(path).toStdString()))
        impl_->Start(path, info->durationMs);
}

void SoundPlayer::PlaySync(const QString& fileName)
{
    const QString path = FindSoundFile(fileName);
    if (path.isEmpty())
        return;
    const auto info = ReadWavInfo(QFile::encodeName(path).toStdString());
    if (!info)
        return;
    // The deadline is taken before Start. A 1500 ms file waits at most 2500 ms with kGraceMs at
    // 1000.
    const auto deadline = std::chrono::steady_clock::now()
        + std::chrono::milliseconds(info->durationMs + kGraceMs);
    const uint64_t token = impl_->Start(path, info->durationMs);
    std::unique_lock lock(impl_->mutex);
    // The test is ended >= token. A later sound's end also releases this wait, and a token already
    // finished returns at once.
    impl_->changed.wait_until(lock, deadline, [&] { return impl_->ended >= token; });
}

QString FindSoundFile(const QString& fileName)
{
    if (fileName.isEmpty())
        return {};
    // A relative name is tried against the working folder first; an absolute name is taken as it
    // stands.
    const QFileInfo here(QDir::current(), fileName);
    if (here.isFile())
        return here.absoluteFilePath();
    // Without an application object there is no program folder to try.
    if (QFileInfo(fileName).isAbsolute() || !QCoreApplication::instance())
        return {};
    const QFileInfo beside(QDir(QCoreApplication::applicationDirPath()), fileName);
    return beside.isFile() ? beside.absoluteFilePath() : QString();
}

ISound& Sound()
{
    if (installed)
        return *installed;
    if (!devicePlayer) {
        devicePlayer = new SoundPlayer;
        // The audio thread ends with the application object, not after it.
        qAddPostRoutine([] {
            delete devicePlayer;
            devicePlayer = nullptr;
        });
    }
    return *devicePlayer;
}

ISound* SetSound(ISound* sound)
{
    ISound* previous = installed;
    installed = sound;
    return previous;
}

} // namespace qorm
