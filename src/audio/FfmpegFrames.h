#pragma once

// Apart from the readers because these are facts of one FFmpeg packet or frame alone: what it
// holds as floats, how long it lasts, how it is told apart. No reader state goes in.

#include <cstdint>

#include <juce_audio_basics/juce_audio_basics.h>

extern "C"
{
#include <libavcodec/avcodec.h>
}

namespace quenwick::ffmpegframes
{

// Planar floats of the reader's channel count, of n samples of the frame from the given one; a
// frame with fewer channels repeats its last.
bool convertFrame (const AVFrame& f, int from, int n, juce::AudioBuffer<float>& out, int channels);

// Samples of an Opus packet at 48 kHz, from its table of contents (RFC 6716, 3.1); 0 when the
// packet is malformed. The containers' own durations are milliseconds, which 2.5 ms frames are not.
int opusPacketFrames (const uint8_t* data, int size);

// The length of one Windows Media Audio frame, which every packet decodes to a whole number of;
// 0 for the codecs whose frames are not known here.
int wmaFrameLength (const AVCodecParameters& p);

// Tells one packet from its neighbours after a seek, whatever timestamps the demuxer gives it
// then: its size and first bytes.
uint32_t packetKey (const AVPacket& p);

} // namespace quenwick::ffmpegframes
