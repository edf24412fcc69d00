#pragma once

namespace quenwick
{

// The time-stretcher behind an opaque handle: speed changes without pitch changes (the ratio of
// output to input frames of each call) and transposition without speed changes. The engine is
// its only user and calls it with its producer mutex held.
struct StretchHandle;

// channels >= 1. Configured once for that channel count and rate.
StretchHandle* stretchCreate (int channels, double sampleRate);
void stretchDestroy (StretchHandle* handle); // null is ignored

// Consumes exactly inputSamples frames and writes exactly outputSamples frames (planar, one
// pointer per channel of the handle).
void stretchProcess (StretchHandle* handle, const float* const* input, int inputSamples,
                     float* const* output, int outputSamples);

// Writes outputSamples frames of the remaining output without new input. The handle stays
// usable afterwards.
void stretchFlush (StretchHandle* handle, float* const* output, int outputSamples);

// Primes the stretcher with the input that precedes a new position, so that the first output
// frame after the seek belongs to that position.
void stretchSeek (StretchHandle* handle, const float* const* input, int inputSamples, double playbackRate);

// Clears the analysis and output state.
void stretchReset (StretchHandle* handle);

int stretchInputLatency (const StretchHandle* handle);
int stretchOutputLatency (const StretchHandle* handle);

// tonalityLimitHz <= 0 means no limit.
void stretchSetTransposeSemitones (StretchHandle* handle, float semitones, float tonalityLimitHz);

} // namespace quenwick
