// Times paints of the waveform canvas into an image, 1600 x 400 pixels, for a 1-minute and a
// 60-minute track at 44.1 kHz: the whole track, 10 s and 0.2 s of it. "playhead" is what the
// window paints for each frame of playback: the columns the playhead leaves and enters, beside
// its floor, a bare opaque component painting the same columns with a background and a line.
// "repaint" paints the whole canvas with the view unchanged; "rebuild" moves the view, so every
// paint draws the waveform and builds its shape again. Prints the median and the 99th
// percentile per paint, and their share of a 60 Hz frame; the target is a median under 2 ms,
// whatever the length of the track.

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "support/PlayerModelTestAccess.h"
#include "model/LibraryFixtures.h"
#include "model/ModelObservers.h"
#include "views/waveform/WaveformCanvas.h"

namespace
{
using namespace quenwick;
using Clock = std::chrono::steady_clock;

constexpr double rate = 44100.0;
constexpr int width = 1600, height = 400, paints = 400;
constexpr double frameMs = 1000.0 / 60.0;

// Plucked notes, a bar of four, swelling and fading: a waveform with the shape of music.
std::function<float (int, juce::int64)> music()
{
    auto cycle = std::make_shared<std::vector<float>> (512);
    for (size_t i = 0; i < cycle->size(); ++i)
        (*cycle)[i] = (float) std::sin (juce::MathConstants<double>::twoPi * (double) i / (double) cycle->size());

    return [cycle] (int, juce::int64 n)
    {
        const auto t = (double) n / rate;
        const auto beat = std::fmod (t, 0.5);
        const auto swell = 0.55 + 0.45 * std::sin (t * 0.4);
        return (float) (0.8 * swell * std::exp (-6.0 * beat) * (*cycle)[(size_t) (n * 5) % cycle->size()]);
    };
}

// Processor time of this thread: on a shared machine the wall clock also counts the time the
// thread waited for a processor.
double threadMs()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec * 1000.0 + (double) t.tv_nsec / 1.0e6;
}

struct Figures
{
    double median, p99, wallMedian;
};

enum class Mode { playhead, repaint, rebuild };

// The floor of a playhead frame: what a bare window paints for a moving line.
struct BareStrip : juce::Component
{
    BareStrip() { setOpaque (true); }
    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colour (0xff3b4754));
        g.setColour (juce::Colour (0xfff9ae58));
        g.drawLine (x, 0.0f, x, (float) getHeight(), 1.5f);
    }
    float x = 0.0f;
};

juce::RectangleList<int> columnsAround (float before, float now)
{
    juce::RectangleList<int> region;
    for (const auto x : { before, now })
        region.add ({ (int) std::floor (x) - 2, 0, 5, height });
    return region;
}

Figures measureFloor()
{
    BareStrip strip;
    strip.setSize (width, height);
    juce::Image image (juce::Image::ARGB, width, height, true);
    std::vector<double> ms, wall;
    for (int i = 0; i < paints + 10; ++i)
    {
        const auto before = strip.x;
        strip.x = (float) ((i % 100) / 100.0 * width);
        const auto start = Clock::now();
        const auto cpuStart = threadMs();
        {
            juce::Graphics g (image);
            g.reduceClipRegion (columnsAround (before, strip.x));
            strip.paintEntireComponent (g, true);
        }
        const auto cpu = threadMs() - cpuStart;
        const auto elapsed = std::chrono::duration<double, std::milli> (Clock::now() - start).count();
        if (i >= 10)
        {
            ms.push_back (cpu);
            wall.push_back (elapsed);
        }
    }
    std::sort (ms.begin(), ms.end());
    std::sort (wall.begin(), wall.end());
    return { ms[ms.size() / 2], ms[(size_t) ((double) ms.size() * 0.99)], wall[wall.size() / 2] };
}

Figures measure (WaveformCanvas& canvas, PlayerModel& model, double viewLength, Mode mode, double seconds)
{
    const bool rebuild = mode == Mode::rebuild;
    juce::Image image (juce::Image::ARGB, width, height, true);
    std::vector<double> ms, wall;
    ms.reserve (paints);
    wall.reserve (paints);

    const auto span = viewLength > 0.0 ? viewLength : seconds;
    for (int i = 0; i < paints + 10; ++i)
    {
        const auto along = (double) (i % 100) / 100.0;
        if (rebuild)
        {
            // A view that moves a little every paint, or a whole-track view whose span differs
            // by a hair, so that the shape is never the one of the paint before.
            if (viewLength > 0.0)
                quenwick::PlayerModelTestAccess::storedViewStart (model) = seconds * 0.3 + span * along;
            else
                quenwick::PlayerModelTestAccess::viewLength (model) = seconds - 0.0002 - 0.0001 * (i % 2);
        }
        const auto before = canvas.timeToX (model.getPlayhead());
        model.setPlayheadAndNotify (model.viewStart() + model.visibleSpan() * along);

        if (mode != Mode::playhead)
            image.clear (image.getBounds());
        const auto start = Clock::now();
        const auto cpuStart = threadMs();
        {
            juce::Graphics g (image);
            if (mode == Mode::playhead)
                g.reduceClipRegion (columnsAround (before, canvas.timeToX (model.getPlayhead())));
            canvas.paintEntireComponent (g, true);
        }
        const auto cpu = threadMs() - cpuStart;
        const auto elapsed = std::chrono::duration<double, std::milli> (Clock::now() - start).count();
        if (i >= 10) // the first few warm the caches
        {
            ms.push_back (cpu);
            wall.push_back (elapsed);
        }
    }

    std::sort (ms.begin(), ms.end());
    std::sort (wall.begin(), wall.end());
    return { ms[ms.size() / 2], ms[(size_t) ((double) ms.size() * 0.99)], wall[wall.size() / 2] };
}

// For scale on this machine: one translucent fill of the whole canvas.
double fullFillMs()
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    std::vector<double> ms;
    for (int i = 0; i < paints; ++i)
    {
        const auto start = threadMs();
        juce::Graphics g (image);
        g.setColour (juce::Colour (0x60406080));
        g.fillRect (image.getBounds());
        ms.push_back (threadMs() - start);
    }
    std::sort (ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI gui;
    test::TempFolder folder;

    std::printf ("canvas %d x %d, %d paints each; a 60 Hz frame is %.2f ms\n", width, height, paints, frameMs);
    std::printf ("for scale, one translucent fill of the whole canvas takes %.3f ms here\n", fullFillMs());
    std::printf ("processor time per paint (wall-clock median alongside, for a machine others share)\n");
    std::printf ("%-8s %-7s %-8s %10s %10s %9s %9s %10s\n", "track", "view", "paint", "median ms", "p99 ms", "median %", "p99 %", "wall ms");
    std::printf ("(\"playhead\" beside its floor: a bare opaque component painting the same columns)\n");

    for (const double seconds : { 60.0, 3600.0 })
    {
        auto store = test::openStore (folder.child (juce::String (seconds)), 60.0);
        // The waveform comes from the track's own file, as the program reads it.
        const auto track = test::addTrack (*store, "Bench", seconds, music());
        store->updateTrack (track.id, [seconds] (Track& t)
        {
            for (int i = 0; i < 12; ++i)
                t.licks.push_back ({ juce::Uuid(), "Note " + juce::String (i + 1), seconds * i / 12.0, seconds * (i + 0.6) / 12.0, i % 9, {} });
            for (int i = 0; i < 8; ++i)
                t.markers.push_back ({ juce::Uuid(), i + 1, seconds * (i + 0.5) / 8.0 });

            // The same few in the 10-second view of either track, so that its rows compare.
            const auto view = seconds * 0.3;
            for (int i = 0; i < 3; ++i)
                t.licks.push_back ({ juce::Uuid(), "Close " + juce::String (i + 1), view + 1.0 + 3.0 * i, view + 2.5 + 3.0 * i, i + 1, {} });
            for (int i = 0; i < 3; ++i)
                t.markers.push_back ({ juce::Uuid(), 9 + i, view + 1.5 + 3.0 * i });
            std::sort (t.licks.begin(), t.licks.end(), [] (const Lick& x, const Lick& y) { return x.a < y.a; });
        });

        store->updateDocument ([&track] (LibraryDocument& d) { d.selectedTrackID = track.id; });

        PlayerModel model (std::move (store));
        if (! test::waitForTrackLoad (model) || ! test::pumpMessagesUntil ([&] { return model.getPyramid() != nullptr && model.getPeaks().has_value(); }, 600000))
        {
            std::printf ("the %.0f s track's waveform did not arrive\n", seconds);
            return 1;
        }
        model.setLoopEdges ({ seconds * 0.3 + 2.0, seconds * 0.3 + 6.0, true });
        model.setPlayStart (seconds * 0.3);

        WaveformCanvas canvas (model);
        canvas.setSize (width, height);

        for (const double view : { 0.0, 10.0, 0.2 })
        {
            for (const auto mode : { Mode::playhead, Mode::repaint, Mode::rebuild })
            {
                quenwick::PlayerModelTestAccess::viewLength (model) = view;
                quenwick::PlayerModelTestAccess::storedViewStart (model) = seconds * 0.3;
                const auto f = measure (canvas, model, view, mode, seconds);
                std::printf ("%-8s %-7s %-8s %10.3f %10.3f %8.1f%% %8.1f%% %10.3f", seconds < 100.0 ? "1 min" : "60 min",
                             view == 0.0 ? "whole" : view == 10.0 ? "10 s" : "0.2 s",
                             mode == Mode::playhead ? "playhead" : mode == Mode::repaint ? "repaint" : "rebuild", f.median, f.p99,
                             f.median / frameMs * 100.0, f.p99 / frameMs * 100.0, f.wallMedian);
                if (mode == Mode::playhead)
                {
                    const auto floor = measureFloor();
                    std::printf ("   floor %.3f ms, %.2fx", floor.median, f.median / floor.median);
                }
                std::printf ("\n");
            }
        }
    }
    return 0;
}
