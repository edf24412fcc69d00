/*
 * Starts a pulseaudio process in a temporary folder, waits until it answers, and records what its
 * null sink plays. Both the constructor and restart() go through launch(), which ends with either
 * running set or a text in failure. MonitorCapture connects by the server string and reads on its
 * own thread, counting frames in atomics that the test can poll meanwhile. The samples belong to
 * that thread until stop() has joined it, so the order is start, stop, takeAudio. The free
 * functions at the end measure the pitch, level and extent of recorded audio.
 */
#include "support/PulseServer.h"

#include <algorithm>
#include <cmath>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <alsa/asoundlib.h>
#include <pulse/error.h>
#include <pulse/simple.h>

#include "audio/AudioOutput.h"
#include "support/AudioFixtures.h"

namespace quenwick::test
{

PulseServer::PulseServer()
{
    // The process-wide output opens anew on this server, not on one that went before it.
    juce::SharedResourcePointer<AudioOutput>()->close();
    launch();
}

void PulseServer::launch()
{
    // Cleared first, so a relaunch that fails does not leave the earlier server's state behind.
    running = false;
    const auto socket = folder.child ("native");
    const auto runtime = folder.child ("runtime");
    const auto state = folder.child ("state");
    runtime.createDirectory();
    state.createDirectory();

    // The server takes its folders from these; they are set only while it starts, so that the
    // test's own libpulse clients find the server through PULSE_SERVER alone.
    ScopedEnv runtimePath ("PULSE_RUNTIME_PATH", runtime.getFullPathName().toRawUTF8());
    ScopedEnv statePath ("PULSE_STATE_PATH", state.getFullPathName().toRawUTF8());

    process = std::make_unique<juce::ChildProcess>();
    // With -n the server skips its default script and loads just the two modules named here. The
    // idle time of -1 keeps it alive while no client is connected.
    const juce::StringArray args { "pulseaudio", "--daemonize=no", "-n", "--use-pid-file=no",
                                   "--exit-idle-time=-1", "--disallow-exit", "--disable-shm=yes",
                                   "--log-level=error", "--log-target=file:" + folder.child ("log").getFullPathName(),
                                   "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket.getFullPathName(),
                                   "--load=module-null-sink sink_name=" + sinkName() + " rate=44100 channels=2" };
    if (! process->start (args, 0))
    {
        failure = "pulseaudio could not be started";
        process.reset();
        return;
    }

    const auto deadline = juce::Time::getMillisecondCounter() + 15000;
    while (juce::Time::getMillisecondCounter() < deadline)
    {
        // A server that has already exited ends the wait early, and its log goes into the error
        // text.
        if (! process->isRunning())
            break;
        // The socket file can exist before the server answers, so a pactl call has to succeed too.
        // That same call makes the null sink the default.
        if (socket.exists()
            && runCommand ({ "pactl", "-s", serverString(), "set-default-sink", sinkName() }, 5000).exitCode == 0)
        {
            running = true;
            // A restart keeps the existing variable, since the socket's path does not change.
            if (serverEnv == nullptr)
                serverEnv = std::make_unique<ScopedEnv> ("PULSE_SERVER", serverString().toRawUTF8());
            // ALSA reads its configuration once and keeps it; its pulse hook made "default"
            // the pulse plugin only if a server answered then. Read it again with this one up.
            snd_config_update_free_global();
            return;
        }
        juce::Thread::sleep (50);
    }

    failure = "pulseaudio did not answer: " + folder.child ("log").loadFileAsString();
    process->kill();
    process.reset();
}

PulseServer::~PulseServer()
{
    // The output goes before its server: left open, it would read as open for the next test.
    juce::SharedResourcePointer<AudioOutput>()->close();
    serverEnv.reset();
    if (process != nullptr)
    {
        process->kill();
        process->waitForProcessToFinish (5000);
    }
}

int PulseServer::pid() const
{
    // The peer of a connection to the server's socket is the server.
    const auto path = folder.child ("native").getFullPathName().toStdString();
    sockaddr_un address {};
    // A path that fills sun_path would leave no room for the ending zero. copy() writes none, so
    // it comes from the zeroed struct.
    if (! running || path.size() >= sizeof (address.sun_path))
        return -1;
    address.sun_family = AF_UNIX;
    path.copy (address.sun_path, path.size());

    const int fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    ucred peer {};
    socklen_t size = sizeof (peer);
    // The kernel supplies the peer's credentials, so connecting is enough and no PulseAudio
    // message is exchanged.
    const bool known = ::connect (fd, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0
                    && ::getsockopt (fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0;
    ::close (fd);
    return known ? (int) peer.pid : -1;
}

bool PulseServer::restart()
{
    // Null after a launch that failed, in which case there is nothing to end.
    if (process != nullptr)
    {
        process->kill();
        process->waitForProcessToFinish (5000);
        process.reset();
    }
    // A socket file left by the old server would pass launch()'s existence test before the new one
    // listens.
    folder.child ("native").deleteFile();
    launch();
    return running;
}

juce::String PulseServer::serverString() const
{
    return "unix:" + folder.child ("native").getFullPathName();
}

// Keeps the server string, not the PulseServer itself.
MonitorCapture::MonitorCapture (const PulseServer& s, Consumer c, Fragments f)
    : server (s.serverString()), consumer (std::move (c)), fragments (f)
{
}

MonitorCapture::~MonitorCapture()
{
    stop();
}

// Call stop() before starting again: assigning to a std::thread that is still joinable terminates
// the process. The frame counters carry on from their earlier values.
bool MonitorCapture::start()
{
    pa_sample_spec spec {};
    spec.format = PA_SAMPLE_FLOAT32LE;
    spec.rate = (uint32_t) sampleRate;
    spec.channels = 2;

    pa_buffer_attr attr {};
    attr.maxlength = (uint32_t) -1;
    // 4 bytes x 2 channels x 441 frames = 3528 bytes, which is 10 ms at 44.1 kHz. The value -1
    // leaves the choice to the server.
    attr.fragsize = fragments == Fragments::short10ms ? (uint32_t) (sizeof (float) * 2 * 441) : (uint32_t) -1;

    int err = 0;
    stream = pa_simple_new (server.toRawUTF8(), "quenwick-tests", PA_STREAM_RECORD,
                            PulseServer::monitorName().toRawUTF8(), "monitor", &spec, nullptr, &attr, &err);
    if (stream == nullptr)
        return false;

    keepGoing = true;
    thread = std::thread ([this]
    {
        std::vector<float> chunk (2 * 441);
        while (keepGoing.load())
        {
            int e = 0;
            // Blocks until the whole chunk is filled, so keepGoing is looked at once per 441
            // frames.
            if (pa_simple_read (static_cast<pa_simple*> (stream), chunk.data(), chunk.size() * sizeof (float), &e) < 0)
                break;
            for (size_t i = 0; i < chunk.size(); i += 2)
            {
                // Quiet frames count once something loud was heard, so leading silence does not.
                // With a threshold of 0.05, first-channel values 0, 0.2, 0.01, 0.01 give 1 loud
                // frame and 2 quiet ones.
                if (std::abs (chunk[i]) > watchThreshold)
                {
                    ++loud;
                    quietSinceLoud = 0;
                }
                else if (loud.load() > 0)
                {
                    ++quietSinceLoud;
                }
            }
            // Raised before the chunk is stored or handed on, so a poller may see the count
            // slightly ahead of the data.
            captured += (int64_t) chunk.size() / 2;
            if (consumer)
                consumer (chunk.data(), (int) chunk.size() / 2);
            else
                interleaved.insert (interleaved.end(), chunk.begin(), chunk.end());
        }
    });
    return true;
}

void MonitorCapture::stop()
{
    // The thread reads from the stream, so it is told to end and joined before the stream is
    // freed.
    keepGoing = false;
    if (thread.joinable())
        thread.join();
    if (stream != nullptr)
    {
        pa_simple_free (static_cast<pa_simple*> (stream));
        stream = nullptr;
    }
}

juce::AudioBuffer<float> MonitorCapture::takeAudio()
{
    // Zero frames when a consumer took the chunks, and again on a second call, because the store
    // is emptied below.
    const int frames = (int) (interleaved.size() / 2);
    juce::AudioBuffer<float> audio (2, frames);
    for (int i = 0; i < frames; ++i)
    {
        audio.setSample (0, i, interleaved[(size_t) (2 * i)]);
        audio.setSample (1, i, interleaved[(size_t) (2 * i + 1)]);
    }
    interleaved.clear();
    return audio;
}

double zeroCrossingFrequency (const float* x, int start, int count, double sampleRate)
{
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (int i = start + 1; i < start + count; ++i)
    {
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
        {
            // Places the crossing on the straight line between the two samples: -0.25 at 9 and
            // 0.75 at 10 give 9 + 0.25 = 9.25. The divisor is below zero here, so it cannot be 0.
            const double t = (i - 1) + (double) x[i - 1] / ((double) x[i - 1] - (double) x[i]);
            // The first crossing opens a period without completing one, so crossings counts whole
            // periods. Crossings at 10, 110 and 210 give 2 periods in 200 samples, 441 Hz at
            // 44100.
            if (first < 0.0)
                first = t;
            else
                ++crossings;
            last = t;
        }
    }
    if (crossings < 2)
        return 0.0;
    return sampleRate * crossings / (last - first);
}

float rmsOf (const float* x, int start, int count)
{
    if (count <= 0)
        return 0.0f;
    double sum = 0.0;
    for (int i = start; i < start + count; ++i)
        sum += (double) x[i] * x[i];
    return (float) std::sqrt (sum / count);
}

std::pair<int, int> loudStretch (const juce::AudioBuffer<float>& audio, float threshold)
{
    const float* x = audio.getReadPointer (0);
    // The last index is inclusive. If no sample reaches the threshold, first ends one past last:
    // 100 silent samples give { 100, 99 }.
    int first = 0, last = audio.getNumSamples() - 1;
    while (first < audio.getNumSamples() && std::abs (x[first]) < threshold)
        ++first;
    while (last > first && std::abs (x[last]) < threshold)
        --last;
    return { first, last };
}

std::pair<double, float> medianToneOf (const juce::AudioBuffer<float>& audio, int ch, int first, int last)
{
    constexpr int window = 4410;
    std::vector<double> frequencies;
    std::vector<float> levels;
    // Leaves out the window at the start and at least one at the end, where the sound may be cut
    // or fading. From 0 to 22050 it measures at 4410 and 8820; a stretch of 13230 frames or fewer
    // yields no window and the result is zeros.
    for (int start = first + window; start + 2 * window < last; start += window)
    {
        frequencies.push_back (zeroCrossingFrequency (audio.getReadPointer (ch), start, window, MonitorCapture::sampleRate));
        levels.push_back (rmsOf (audio.getReadPointer (ch), start, window));
    }
    if (frequencies.empty())
        return { 0.0, 0.0f };
    // nth_element puts just the middle value in place, the upper of the two for an even count.
    // Frequency and level are ranked separately, so they may come from different windows.
    std::nth_element (frequencies.begin(), frequencies.begin() + (long) frequencies.size() / 2, frequencies.end());
    std::nth_element (levels.begin(), levels.begin() + (long) levels.size() / 2, levels.end());
    return { frequencies[frequencies.size() / 2], levels[levels.size() / 2] };
}

} // namespace quenwick::test
