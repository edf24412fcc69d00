/*
 * Records what the system plays into a temporary WAV file, whose path stop() hands over. Samples
 * cross two threads: the capture thread reads interleaved packets, splits them into at most two
 * float channels and queues them in a ring, and a disk thread drains that ring into the file. The
 * same capture thread updates the level, the frame count and the waveform points, which other
 * threads may read meanwhile. Nothing is written before the first audible packet; from then on,
 * gaps are filled with silence. Shutdown goes in the order of the data: capture first, then the
 * queue, then the file header.
 */
#include "audio/SystemAudioRecorder.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>

#include <juce_audio_formats/juce_audio_formats.h>

#include "audio/AudioFormats.h"
#include "audio/RecorderMessages.h"
#include "library/PrivateTemp.h"

namespace quenwick
{
namespace
{

constexpr int packetFrames = 65536;
// Per channel, nearly 11 seconds at 48 kHz: the time the disk may stall before packets are
// refused.
constexpr int writerBufferFrames = 524288;
constexpr int silenceChunkFrames = 4800;
// Bounds each wait in the capture loop, which tests for exit and fills silence only between reads.
constexpr int readTimeoutMs = 10;
constexpr int threadStopTimeoutMs = 2000;

using recorderMessages::cannotCreateFile;
using recorderMessages::noFormat;
using recorderMessages::noServer;
using recorderMessages::wouldNotStart;
using recorderMessages::writeFailed;

} // namespace

// Named, not file-local: SystemAudioRecorder::Impl, whose name is known outside, holds one.
namespace systemAudioRecorder
{

// Queues the recorded audio for the disk thread without ever blocking the capture thread, and
// remembers whether any write to the file failed.
class DiskWriter final : public juce::TimeSliceClient
{
public:
    DiskWriter (std::unique_ptr<juce::AudioFormatWriter> w, FileWriteStream& s, int channels)
        : writer (std::move (w)), stream (s), fifo (writerBufferFrames),
          queue ((size_t) channels, std::vector<float> ((size_t) writerBufferFrames))
    {
    }

    // Capture thread. False, with nothing queued, when the queue has no room.
    bool write (const float* const* data, int frames)
    {
        // All or nothing: a block is never split, so the caller can count its frames as wholly
        // queued or not at all.
        if (fifo.getFreeSpace() < frames)
            return false;

        // The region may wrap, giving two blocks. With 480 frames starting at index 524000 of
        // 524288, 288 go to the end of the ring and 192 to its beginning. The frames become
        // visible to the reader when scope is destroyed, after the copies.
        const auto scope = fifo.write (frames);
        for (size_t ch = 0; ch < queue.size(); ++ch)
        {
            std::copy (data[ch], data[ch] + scope.blockSize1, queue[ch].begin() + scope.startIndex1);
            std::copy (data[ch] + scope.blockSize1, data[ch] + scope.blockSize1 + scope.blockSize2,
                       queue[ch].begin() + scope.startIndex2);
        }
        return true;
    }

    // Asks to be called again at once while there was something to write, otherwise after 5 ms.
    int useTimeSlice() override { return writePending() ? 0 : 5; }

    // After the client left the disk thread: writes the rest and completes the file's header.
    bool finish()
    {
        // Runs on the caller's thread. The ring allows a single reader, so the disk thread must
        // have let go of this client, and the capture thread must have stopped or the loop could
        // keep finding frames.
        while (writePending())
        {
        }

        // The header is completed even after a failed write, because finishWavWriter() stands
        // first in the condition.
        return finishWavWriter (*writer, stream) && ! failed;
    }

    // Why a write failed: the errno the disk gave, or 0.
    int getError() const { return stream.getError(); }

private:
    // Writes everything queued at the moment of the call and returns false if that was nothing.
    // The space is given back to the capture thread when scope ends, so samples can't be
    // overwritten while they are being written out.
    bool writePending()
    {
        const auto scope = fifo.read (fifo.getNumReady());
        if (scope.blockSize1 + scope.blockSize2 == 0)
            return false;

        writeRegion (scope.startIndex1, scope.blockSize1);
        writeRegion (scope.startIndex2, scope.blockSize2);
        return true;
    }

    void writeRegion (int start, int frames)
    {
        if (frames <= 0)
            return;

        const float* channels[2] = {};
        for (size_t ch = 0; ch < queue.size() && ch < 2; ++ch)
            channels[ch] = queue[ch].data() + start;

        // A failure is remembered but the queue keeps draining, so finish() still comes to an end
        // and reports it.
        if (! writer->writeFromFloatArrays (channels, (int) queue.size(), frames))
            failed = true;
    }

    std::unique_ptr<juce::AudioFormatWriter> writer;
    FileWriteStream& stream; // owned by the writer
    juce::AbstractFifo fifo;
    std::vector<std::vector<float>> queue; // one ring per channel, at most two
    std::atomic<bool> failed { false };
};

} // namespace systemAudioRecorder

struct SystemAudioRecorder::Impl final : private juce::Thread
{
    explicit Impl (CaptureFactory factory)
        : juce::Thread ("loopback capture"), makeCapture (std::move (factory))
    {
    }

    ~Impl() override
    {
        stopCapture();
        finishWriter();
    }

    bool start (juce::String& error)
    {
        if (recording)
            return true;

        failure.clear();
        capture = makeCapture ? makeCapture() : nullptr;
        if (capture == nullptr)
        {
            error = noServer;
            return false;
        }

        if (! capture->open (error))
        {
            capture.reset();
            return false;
        }

        const auto format = capture->getFormat();
        // Written as a negation so that a NaN rate is rejected too.
        if (! (format.sampleRate > 0.0) || format.channels <= 0)
            return failStart (error, noFormat);

        if (format.isFloat ? format.bitsPerSample != 32 : format.bitsPerSample != 16)
            return failStart (error, "This playback device's format (" + juce::String (format.bitsPerSample)
                                         + "-bit) is not supported yet.");

        sourceIsFloat = format.isFloat;
        sourceChannels = format.channels;
        channels = sourceChannels < 2 ? 1 : 2;
        sampleRate = format.sampleRate;
        // The length limit in frames; takePacket() and fillSilence() both keep to it.
        capFrames = (juce::int64) (maxSeconds * format.sampleRate);

        const auto folder = privateTempFolder();
        if (folder == juce::File())
            return failStart (error, cannotCreateFile);

        file = folder.getChildFile ("QuenWick-Recording-" + juce::Uuid().toString().toLowerCase() + ".wav");
        auto [writer, fileStream] = openWavWriter (file, format.sampleRate, channels, 32);
        // errno is taken straight after the failed open, before cleanup calls can change it.
        if (writer == nullptr)
            return failStart (error, withCause (cannotCreateFile, errno));

        diskThread.startThread();
        diskWriter = std::make_unique<systemAudioRecorder::DiskWriter> (std::move (writer), *fileStream, channels);
        diskThread.addTimeSliceClient (diskWriter.get());

        // Bytes for the largest read: 65536 frames of stereo float take 65536 * 2 * 4 = 524288.
        packet.assign ((size_t) packetFrames * (size_t) sourceChannels * (sourceIsFloat ? 4u : 2u), 0);
        captureBuffer.setSize (channels, packetFrames);
        captureBuffer.clear();
        silence.setSize (channels, silenceChunkFrames);
        silence.clear();
        framesWritten = 0;
        level = 0.0f;
        // About 43 ms of audio per waveform point: 2064 frames at 48 kHz, and never fewer than 256
        // at low rates.
        framesPerPoint = std::max (256, (int) (format.sampleRate * 0.043));
        // Sized in full up front, so the capture thread never reallocates what copyWaveform() is
        // reading.
        minPoints.assign ((size_t) waveformCapacity, 0.0f);
        maxPoints.assign ((size_t) waveformCapacity, 0.0f);
        pointCount = 0;
        pointFrames = 0;
        heardSound = false;
        soundStartMs = juce::Time::getMillisecondCounterHiRes();

        if (! capture->start())
            return failStart (error, wouldNotStart);

        // Comes last, since run() uses the capture, the buffers and the disk writer without
        // checking them.
        startThread();
        recording = true;
        return true;
    }

    juce::String stop()
    {
        // The exchange makes a second stop() return an empty path without touching anything.
        if (! recording.exchange (false))
            return {};

        stopCapture();
        const bool complete = finishWriter();
        const auto path = file;
        // Forgetting the path passes the file to the caller; a later discard() or the destructor
        // then leaves it alone.
        file = juce::File();

        if (! complete)
        {
            // An incomplete recording is not handed over: the file goes, and getFailure() tells
            // why until the next start().
            path.deleteFile();
            failure = withCause (writeFailed, writeError);
            return {};
        }
        return path.getFullPathName();
    }

    void discard()
    {
        recording = false;
        stopCapture();
        finishWriter();

        // A file already handed over by stop() is no longer ours to delete.
        if (file != juce::File())
            file.deleteFile();
        file = juce::File();
    }

    // Copies the newest points, oldest first. With 100 points and maxCount 30 that is points 70 to
    // 99; a negative maxCount gives none.
    int copyWaveform (std::vector<float>& mins, std::vector<float>& maxs, int maxCount) const
    {
        // Pairs with the release store in updateWaveform(): the points below this count are
        // completely written.
        const int count = pointCount.load (std::memory_order_acquire);
        const int n = std::clamp (maxCount, 0, count);
        mins.assign (minPoints.begin() + (count - n), minPoints.begin() + count);
        maxs.assign (maxPoints.begin() + (count - n), maxPoints.begin() + count);
        return n;
    }

    // Undoes a start() that got any part of the way, since both cleanup steps accept things that
    // were never created or started.
    bool failStart (juce::String& error, const juce::String& message)
    {
        stopCapture();
        finishWriter();
        if (file != juce::File())
            file.deleteFile();
        file = juce::File();
        error = message;
        return false;
    }

    void stopCapture()
    {
        signalThreadShouldExit();
        // The thread has to end before the capture is closed, because run() reads from it.
        stopThread (threadStopTimeoutMs);
        if (capture != nullptr)
            capture->close();
        capture.reset();
    }

    // True when everything reached the file.
    bool finishWriter()
    {
        bool ok = true;
        if (diskWriter != nullptr)
        {
            // Takes the writer off the disk thread first, so that finish() is the only reader of
            // the queue.
            diskThread.removeTimeSliceClient (diskWriter.get());
            ok = diskWriter->finish();
            // Read before the reset, as the stream belongs to the writer and goes with it.
            writeError = diskWriter->getError();
            diskWriter.reset();
        }
        diskThread.stopThread (threadStopTimeoutMs);
        return ok;
    }

    void run() override
    {
        while (! threadShouldExit())
        {
            const int got = capture->read (packet.data(), packetFrames, readTimeoutMs);
            if (got < 0)
                break; // the capture broke down: the file stops growing

            if (got == 0)
                fillSilence();
            else
                takePacket (got);
        }
    }

    void takePacket (int frames)
    {
        if (framesWritten.load() >= capFrames)
            return;

        // Written channel c takes source channel c, the last one where the source has fewer.
        for (int ch = 0; ch < channels; ++ch)
        {
            const int src = std::min (ch, sourceChannels - 1);
            auto* dest = captureBuffer.getWritePointer (ch);
            if (sourceIsFloat)
            {
                const auto* in = reinterpret_cast<const float*> (packet.data());
                for (int i = 0; i < frames; ++i)
                    dest[i] = in[i * sourceChannels + src];
            }
            else
            {
                const auto* in = reinterpret_cast<const int16_t*> (packet.data());
                // Maps 16-bit samples to -1.0 up to just below 1.0: -32768 gives exactly -1.0.
                // Frames are interleaved, so with six source channels, frame 10 of channel 1 is at
                // index 61.
                for (int i = 0; i < frames; ++i)
                    dest[i] = (float) in[i * sourceChannels + src] * (1.0f / 32768.0f);
            }
        }

        if (! heardSound)
        {
            // Silent packets before the first sound are dropped, but the packet that holds it is
            // kept whole, including any quiet start.
            if (! containsSound (frames))
                return;

            heardSound = true;
            // The clock for fillSilence() starts here, so the wait before the first sound isn't
            // counted as missing audio.
            soundStartMs = juce::Time::getMillisecondCounterHiRes();
        }

        // Trims the last packet to the limit: with 100 frames left, a packet of 480 gives 100.
        writeBlock (captureBuffer, (int) std::min<juce::int64> (frames, capFrames - framesWritten.load()));
    }

    bool containsSound (int frames) const
    {
        for (int ch = 0; ch < channels; ++ch)
        {
            const auto* x = captureBuffer.getReadPointer (ch);
            for (int i = 0; i < frames; ++i)
                if (std::abs (x[i]) > soundThreshold)
                    return true;
        }
        return false;
    }

    // While nothing plays a source may deliver nothing at all; the file keeps real time anyway
    // once it lags by more than 200 ms.
    void fillSilence()
    {
        if (! heardSound)
            return;

        const auto elapsedMs = juce::Time::getMillisecondCounterHiRes() - soundStartMs;
        const auto expected = std::min (capFrames, (juce::int64) (elapsedMs / 1000.0 * sampleRate.load()));
        const auto allowedLag = (juce::int64) (sampleRate.load() / 5.0);

        // At 48 kHz, one second in, 48000 frames are expected and 9600 may be missing. With 38000
        // written, one chunk of 4800 brings it to 42800, above 38400, and the loop ends: the lag
        // is brought within bounds, not down to zero.
        while (framesWritten.load() < expected - allowedLag && ! threadShouldExit())
        {
            const int n = (int) std::min<juce::int64> (expected - framesWritten.load(), silenceChunkFrames);
            if (! writeBlock (silence, n))
                break; // the queue is full; try again on the next turn
        }
    }

    // The frame count grows only once the queue has taken the block, so it doesn't include refused
    // frames.
    bool writeBlock (const juce::AudioBuffer<float>& block, int frames)
    {
        if (frames <= 0)
            return false;

        updateWaveform (block, frames);
        if (! diskWriter->write (block.getArrayOfReadPointers(), frames))
            return false;

        framesWritten += frames;
        return true;
    }

    // One point per framesPerPoint frames, spanning every channel.
    void updateWaveform (const juce::AudioBuffer<float>& block, int frames)
    {
        float peak = 0.0f;
        for (int i = 0; i < frames; ++i)
        {
            float lo = block.getSample (0, i), hi = lo;
            for (int ch = 1; ch < channels; ++ch)
            {
                lo = std::min (lo, block.getSample (ch, i));
                hi = std::max (hi, block.getSample (ch, i));
            }
            peak = std::max (peak, std::max (std::abs (lo), std::abs (hi)));

            // Starts each point from its own first frame, so no extremes carry over from the point
            // before.
            if (pointFrames == 0)
            {
                pointMin = lo;
                pointMax = hi;
            }
            ++pointFrames;
            pointMin = std::min (pointMin, lo);
            pointMax = std::max (pointMax, hi);

            // A point may span several blocks, as pointFrames and the extremes persist between
            // calls.
            if (pointFrames >= framesPerPoint)
            {
                const int index = pointCount.load (std::memory_order_relaxed);
                // Once the arrays are full, new points are dropped while recording and level go
                // on.
                if (index < waveformCapacity)
                {
                    minPoints[(size_t) index] = pointMin;
                    maxPoints[(size_t) index] = pointMax;
                    // Published after both values are stored, so a reader never sees a
                    // half-written point.
                    pointCount.store (index + 1, std::memory_order_release);
                }
                pointFrames = 0;
            }
        }
        level = peak;
    }

    CaptureFactory makeCapture;
    std::unique_ptr<LoopbackCapture> capture;

    bool sourceIsFloat = true;
    int sourceChannels = 2;
    int channels = 2;
    std::atomic<double> sampleRate { 48000.0 };
    juce::int64 capFrames = 0;
    juce::File file;
    // Set by stop() alone and cleared by the next start(); errors in starting go out through its
    // parameter instead.
    juce::String failure;

    juce::TimeSliceThread diskThread { "recorder disk writer" };
    std::unique_ptr<systemAudioRecorder::DiskWriter> diskWriter;
    int writeError = 0; // why the last recording's file could not be written

    // Atomic because the capture thread writes these while the getters read them from elsewhere.
    std::atomic<juce::int64> framesWritten { 0 };
    std::atomic<float> level { 0.0f };
    std::atomic<bool> recording { false };
    std::atomic<bool> heardSound { false };

    std::vector<char> packet;
    juce::AudioBuffer<float> captureBuffer, silence;
    // Set by start() before the thread runs, then used by the capture thread only, so it needs no
    // atomic.
    double soundStartMs = 0.0;

    std::vector<float> minPoints, maxPoints;
    std::atomic<int> pointCount { 0 };
    int framesPerPoint = 2048;
    float pointMin = 0.0f, pointMax = 0.0f;
    int pointFrames = 0;
};

SystemAudioRecorder::SystemAudioRecorder() : SystemAudioRecorder (createPulseLoopbackCapture) {}

SystemAudioRecorder::SystemAudioRecorder (CaptureFactory makeCapture)
    : impl (std::make_unique<Impl> (std::move (makeCapture)))
{
}

SystemAudioRecorder::~SystemAudioRecorder()
{
    // Impl's destructor would stop the threads but leave the file; this also deletes a recording
    // nobody took over.
    discard();
}

bool SystemAudioRecorder::start (juce::String& error) { return impl->start (error); }
juce::String SystemAudioRecorder::stop() { return impl->stop(); }
void SystemAudioRecorder::discard() { impl->discard(); }
bool SystemAudioRecorder::isRecording() const { return impl->recording.load(); }
bool SystemAudioRecorder::hasHeardSound() const { return impl->heardSound.load(); }
float SystemAudioRecorder::getLevel() const { return impl->level.load(); }
juce::String SystemAudioRecorder::getFailure() const { return impl->failure; }

// Counts audio in the file, not time since start(): 72000 frames at 48 kHz give 1.5 seconds, and
// it stays at 0 until the first sound.
double SystemAudioRecorder::getElapsedSeconds() const
{
    const double rate = impl->sampleRate.load();
    return rate > 0.0 ? (double) impl->framesWritten.load() / rate : 0.0;
}

int SystemAudioRecorder::copyWaveform (std::vector<float>& mins, std::vector<float>& maxs, int maxPoints) const
{
    return impl->copyWaveform (mins, maxs, maxPoints);
}

} // namespace quenwick
