/*
 * Opens containers through libavformat and decoders through libavcodec. Both container functions
 * set their restrictions first, then share openWith, which opens the input and probes its streams.
 * openStreamDecoder works on the context they return. Owning pointers release partly built objects
 * on an early return.
 */
#include "audio/FfmpegInput.h"

namespace quenwick
{

namespace
{
    int refuseNestedOpen (AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**)
    {
        return AVERROR (EPERM);
    }

    FormatPointer openWith (AVFormatContext* raw, const char* url, AVDictionary* options)
    {
        av_log_set_level (AV_LOG_FATAL);

        // A null context is allocated here. Options that were not consumed remain in the
        // dictionary, so it is freed on success and failure alike.
        const int opened = avformat_open_input (&raw, url, nullptr, &options);
        av_dict_free (&options);
        if (opened < 0)
            return nullptr; // avformat_open_input freed the context

        FormatPointer format (raw);
        if (avformat_find_stream_info (format.get(), nullptr) < 0)
            return nullptr;

        return format;
    }
}

FormatPointer openLocalMediaFile (const juce::String& path)
{
    // Local files only: a container must not make us fetch what it points at.
    AVDictionary* options = nullptr;
    av_dict_set (&options, "protocol_whitelist", "file", 0);
    // The explicit prefix keeps a path containing a colon from being parsed as another protocol.
    return openWith (nullptr, ("file:" + path).toRawUTF8(), options);
}

FormatPointer openMediaStream (AVIOContext& io, const char* demuxerNames)
{
    AVFormatContext* raw = avformat_alloc_context();
    if (raw == nullptr)
        return nullptr;

    raw->pb = &io;
    // This flag makes closing the format leave pb alone, since the caller owns it.
    raw->flags |= AVFMT_FLAG_CUSTOM_IO;
    raw->io_open = refuseNestedOpen;

    AVDictionary* options = nullptr;
    av_dict_set (&options, "format_whitelist", demuxerNames, 0);
    return openWith (raw, "", options);
}

CodecPointer openStreamDecoder (AVFormatContext& format, int streamIndex, int threadCount, int flags2)
{
    // The discard settings belong to the shared format, so opening a decoder for a second stream
    // silences the first. The index must be a valid one.
    for (unsigned int i = 0; i < format.nb_streams; ++i)
        format.streams[i]->discard = (int) i == streamIndex ? AVDISCARD_DEFAULT : AVDISCARD_ALL;

    const auto* stream = format.streams[streamIndex];
    const auto* decoder = avcodec_find_decoder (stream->codecpar->codec_id);
    if (decoder == nullptr)
        return nullptr;

    CodecPointer codec (avcodec_alloc_context3 (decoder));
    if (codec == nullptr || avcodec_parameters_to_context (codec.get(), stream->codecpar) < 0)
        return nullptr;

    // Threads and flags have to be set before avcodec_open2, which reads them while initialising.
    if (threadCount > 0)
        codec->thread_count = threadCount;
    codec->flags2 |= flags2;

    if (avcodec_open2 (codec.get(), decoder, nullptr) < 0)
        return nullptr;

    return codec;
}

} // namespace quenwick
