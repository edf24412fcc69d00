#pragma once

#include <memory>

#include <juce_core/juce_core.h>

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace quenwick
{

struct FormatCloser { void operator() (AVFormatContext* p) const { avformat_close_input (&p); } };
struct CodecFreer   { void operator() (AVCodecContext* p) const { avcodec_free_context (&p); } };
struct PacketFreer  { void operator() (AVPacket* p) const { av_packet_free (&p); } };
struct FrameFreer   { void operator() (AVFrame* p) const { av_frame_free (&p); } };

using FormatPointer = std::unique_ptr<AVFormatContext, FormatCloser>;
using CodecPointer = std::unique_ptr<AVCodecContext, CodecFreer>;

// Opens a local media file and reads its stream info; null when either fails. Quiets the
// library's logging: nobody reads a GUI program's stderr, so failures are the callers' to report.
FormatPointer openLocalMediaFile (const juce::String& path);

// The same over a caller's own I/O context, limited to the named demuxers (comma-separated),
// and never opening another file or address that the container names. The context must
// outlive the result; closing the result leaves it to the caller.
FormatPointer openMediaStream (AVIOContext& io, const char* demuxerNames);

// Keeps only the stream's packets and opens a decoder for it; null when there is none or it
// will not open. A threadCount above zero decodes on that many threads; flags2 are the
// decoder's AV_CODEC_FLAG2_ flags.
CodecPointer openStreamDecoder (AVFormatContext& format, int streamIndex, int threadCount = 0, int flags2 = 0);

} // namespace quenwick
