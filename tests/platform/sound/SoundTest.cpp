/*
 * Tests the sound player with fake voices and real files in a scratch folder. TimedVoice records
 * each path it is given in a shared VoiceLog, under a mutex because it plays on the audio thread.
 * It then emits Ended after a set time, or never when the time is negative. The SoundTest fixture
 * makes a temporary folder the working directory for each test, so bare names like "Close.wav"
 * resolve there. It writes wave files of chosen length into that folder. The tests measure
 * PlaySync and PlayAsync timing against the voice's end and kGraceMs, and check file lookup and
 * the SetSound seam.
 */
#include "platform/sound/Sound.h"

#include "tests/platform/sound/WavFixture.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QAudioDevice>
#include <QMediaDevices>
#include <QMessageBox>
#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>
#include <mutex>

namespace {

// A voice that "plays" each file for a set time in the audio thread, or forever.
struct VoiceLog {
    // Guards played, which the voice appends to from the audio thread while the test thread reads
    // it through Played.
    std::mutex mutex;
    QStringList played;
    // Returns a copy taken under the lock, so the caller never sees the list mid-append.
    QStringList Played()
    {
        std::lock_guard lock(mutex);
        return played;
    }
};

class TimedVoice : public qorm::Voice {
public:
    TimedVoice(VoiceLog& log, int ms) : log_(log), ms_(ms) {}
    // The second argument is ignored; how long the fake takes comes only from ms_.
    void Play(const QString& path, uint64_t) override
    {
        {
            std::lock_guard lock(log_.mutex);
            log_.played << path;
        }
        // Stops any earlier countdown so a sound replaced before its end cannot fire Ended on
        // behalf of the new one.
        timer_.stop();
        // A negative time makes a voice that never reports its end, which forces the player to
        // rely on the file's own length.
        if (ms_ < 0)
            return;
        timer_.setSingleShot(true);
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(ms_);
        // UniqueConnection keeps repeated Play calls from stacking connections, which would emit
        // Ended once per connection on a single timeout.
        QObject::connect(&timer_, &QTimer::timeout, this, &Voice::Ended, Qt::UniqueConnection);
        timer_.start();
    }

private:
    VoiceLog& log_;
    int ms_;
    // Parented to the voice, so it follows the voice's thread affinity under Qt's parent-child
    // rule.
    QTimer timer_{this};
};

// The factory keeps a reference to log, so log must outlive the player; each test declares log
// before the player for that reason.
qorm::SoundPlayer::VoiceFactory Timed(VoiceLog& log, int ms)
{
    return [&log, ms] { return std::make_unique<TimedVoice>(log, ms); };
}

// Runs the test in a fresh working folder holding the given wave files.
class SoundTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        saved_ = QDir::currentPath();
        // Relative names given to the player now resolve inside the temporary folder; TearDown
        // restores the old directory so later tests are unaffected.
        QDir::setCurrent(dir_.path());
    }
    void TearDown() override { QDir::setCurrent(saved_); }
    // Returns the absolute path, which is what the voice is expected to receive, since the player
    // passes on the resolved path, not the bare name.
    QString Wav(const QString& name, uint32_t ms)
    {
        qormtest::WriteWav(dir_.filePath(name).toStdString(), ms);
        return dir_.filePath(name);
    }

    QTemporaryDir dir_;
    QString saved_;
};

// Notes whether a posted User event was delivered, which shows whether anything ran the event loop
// in between.
class Flag : public QObject {
public:
    bool seen = false;
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::User) {
            seen = true;
            return true;
        }
        return QObject::event(e);
    }
};

TEST_F(SoundTest, SynchronousPlayWaitsForTheEndWithoutRunningTheEventLoop)
{
    const QString close = Wav("Close.wav", 300);
    VoiceLog log;
    qorm::SoundPlayer player(Timed(log, 300));
    Flag flag;
    // The event is queued before PlaySync; seeing it handled during the call would mean PlaySync
    // pumped events.
    QCoreApplication::postEvent(&flag, new QEvent(QEvent::User));
    QElapsedTimer clock;
    clock.start();
    player.PlaySync("Close.wav");
    const qint64 ms = clock.elapsed();
    EXPECT_FALSE(flag.seen) << "the event loop ran during the play";
    // The voice ends at 300 ms; the 10 ms allowance absorbs timer jitter.
    EXPECT_GE(ms, 290);
    EXPECT_LT(ms, 300 + qorm::SoundPlayer::kGraceMs);
    EXPECT_EQ(log.Played(), QStringList{close});
    // Delivering the event now shows it was queued all along and only PlaySync left it alone.
    QCoreApplication::sendPostedEvents(&flag);
    EXPECT_TRUE(flag.seen);
}

TEST_F(SoundTest, AsynchronousPlayReturnsAtOnceAndGivesWayToTheNextSound)
{
    const QString click = Wav("Click.wav", 400);
    const QString close = Wav("Close.wav", 100);
    VoiceLog log;
    qorm::SoundPlayer player(Timed(log, 100));
    QElapsedTimer clock;
    clock.start();
    player.PlayAsync("Click.wav");
    // Under 100 ms: the asynchronous call does not wait even for the voice's 100 ms end.
    EXPECT_LT(clock.elapsed(), 100);
    // The synchronous play stops the click and waits for its own sound only.
    player.PlaySync("Close.wav");
    // Click.wav lasts 400 ms, so finishing earlier shows the synchronous play did not wait out the
    // click.
    EXPECT_LT(clock.elapsed(), 400);
    EXPECT_EQ(log.Played(), (QStringList{click, close}));
}

TEST_F(SoundTest, AVoiceThatNeverEndsHoldsTheCallerOnlyForTheFilesLength)
{
    Wav("Close.wav", 100);
    VoiceLog log;
    qorm::SoundPlayer player(Timed(log, -1));
    QElapsedTimer clock;
    clock.start();
    player.PlaySync("Close.wav");
    // With no Ended signal the call returns after the file's 100 ms plus kGraceMs; the bounds
    // allow 10 ms early and a second late.
    EXPECT_GE(clock.elapsed(), 100 + qorm::SoundPlayer::kGraceMs - 10);
    EXPECT_LT(clock.elapsed(), 100 + qorm::SoundPlayer::kGraceMs + 1000);
}

TEST_F(SoundTest, MissingOrForeignFilesPlayNothing)
{
    QFile text(dir_.filePath("Click.wav"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a wave");
    text.close();
    VoiceLog log;
    // Any file reaching a voice would hold the caller for 5000 ms, so a short elapsed time and an
    // empty log both show nothing played.
    qorm::SoundPlayer player(Timed(log, 5000));
    QElapsedTimer clock;
    clock.start();
    // A name no folder holds (the build puts the program's own Close.wav beside the tests).
    player.PlaySync(QString("qorm-missing-%1.wav").arg(QCoreApplication::applicationPid()));
    player.PlaySync("Click.wav");
    player.PlayAsync("Click.wav");
    EXPECT_LT(clock.elapsed(), 200);
    EXPECT_TRUE(log.Played().isEmpty());
}

TEST_F(SoundTest, FilesAreFoundInTheWorkingFolderThenBesideTheProgram)
{
    const QString name = QString("qorm-sound-test-%1.wav").arg(QCoreApplication::applicationPid());
    const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(name);
    // Before either file exists the lookup yields an empty string.
    EXPECT_EQ(qorm::FindSoundFile(name), "");
    qormtest::WriteWav(beside.toStdString(), 10);
    EXPECT_EQ(qorm::FindSoundFile(name), beside);
    const QString here = Wav(name, 10);
    // With copies in both places the working folder wins over the program's folder.
    EXPECT_EQ(qorm::FindSoundFile(name), here);
    // The copy beside the program is outside the temporary folder, so it is removed by hand; the
    // working-folder copy goes with the folder.
    QFile::remove(beside);
    EXPECT_EQ(qorm::FindSoundFile(""), "");
}

// The device player itself: with a device the sound plays to its end, without one it is
// silence. Either way the call comes back in time and nothing is shown.
TEST_F(SoundTest, TheAudioDevicePlaysOrStaysSilentWithoutAMessage)
{
    // Uses the global Sound(), so this runs against whatever real device the machine has.
    Wav("Click.wav", 50);
    Wav("Close.wav", 200);
    QElapsedTimer clock;
    clock.start();
    qorm::Sound().PlayAsync("Click.wav");
    qorm::Sound().PlaySync("Close.wav");
    const qint64 closeMs = clock.elapsed();
    qorm::Sound().PlaySync("Missing.wav");
    // The whole sequence, a missing file included, has to fit within Close.wav's length plus the
    // grace time.
    EXPECT_LT(clock.elapsed(), 200 + qorm::SoundPlayer::kGraceMs);
    if (!QMediaDevices::audioOutputs().isEmpty()) {
        EXPECT_GE(closeMs, 200) << "a device is there: the sound plays to its end";
    }
    // Lets any queued widget show itself before the check that nothing became visible.
    QCoreApplication::processEvents();
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(w->isVisible()) << w->metaObject()->className();
}

TEST(SoundSeam, TestsInstallTheirOwnPlayer)
{
    struct Recorder : qorm::ISound {
        QStringList calls;
        void PlayAsync(const QString& f) override { calls << "async " + f; }
        void PlaySync(const QString& f) override { calls << "sync " + f; }
    } recorder;
    // SetSound returns the player it replaces; it is put back before the checks because recorder
    // is a local that dies at the end of the test.
    qorm::ISound* before = qorm::SetSound(&recorder);
    qorm::Sound().PlayAsync("Click.wav");
    qorm::Sound().PlaySync("Close.wav");
    qorm::SetSound(before);
    EXPECT_EQ(recorder.calls, (QStringList{"async Click.wav", "sync Close.wav"}));
    // Confirms the restore took effect and the global no longer points at the dead recorder.
    EXPECT_NE(&qorm::Sound(), &recorder);
}

} // namespace
