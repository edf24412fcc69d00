#pragma once

namespace quenwick
{

// The time-stretcher behind an opaque handle: speed changes without pitch changes (the ratio of
// output to input frames of each call) and transposition without speed changes. The engine is
// its only user and calls it with its producer mutex held.
struct StretchHandle;

// The faster engine costs less; the finer one sounds better when slowing down, which is what
// playback here is mostly for.
enum class StretchEngine
{
    faster,
    finer
};

// channels >= 1. Configured once for that channel count and rate.
StretchHandle* stretchCreate (int channels, double sampleRate, StretchEngine engine = StretchEngine::finer);
void stretchDestroy (StretchHandle* handle); // null is ignored

// Consumes exactly inputSamples frames and writes exactly outputSamples frames (planar, one
// pointer per channel of the handle). The output lags the input by stretchOutputLatency()
// frames: after a seek those first frames are silence, then the seek position follows. The
// counts may differ from call to call, down to single frames: the output follows their sums.
void stretchProcess (StretchHandle* handle, const float* const* input, int inputSamples,
                     float* const* output, int outputSamples);

// Writes outputSamples frames of the remaining output without new input. The handle stays
// usable afterwards.
void stretchFlush (StretchHandle* handle, float* const* output, int outputSamples);

// Restarts at a new position: input holds the frames that precede it (at most
// stretchInputLatency() are used; fewer are padded with silence), playbackRate the speed.
void stretchSeek (StretchHandle* handle, const float* const* input, int inputSamples, double playbackRate);

// Clears the analysis and output state. The next process call starts as after a seek
// without preceding input.
void stretchReset (StretchHandle* handle);

// Frames of input wanted before a new position, for stretchSeek, at the current transposition;
// and the most it can be at any transposition, to size a buffer for them once.
int stretchInputLatency (const StretchHandle* handle);
int stretchLongestInputLatency (const StretchHandle* handle);
// Output frames by which the output lags the input at the current speed and pitch.
int stretchOutputLatency (const StretchHandle* handle);

// tonalityLimitHz <= 0 means no limit.
void stretchSetTransposeSemitones (StretchHandle* handle, float semitones, float tonalityLimitHz);

} // namespace quenwick
