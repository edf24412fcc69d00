#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include <juce_core/juce_core.h>

#include "library/SafeFile.h"

namespace quenwick
{

// Called with the fraction done (0 to 1; 0 while the size is unknown) after every chunk, and
// now and then while nothing arrives: with -1 while no answer has come yet, so that a caller
// shows no download before one has begun. Returning false cancels. May be empty.
using ToolProgressCallback = std::function<bool (double)>;

struct HttpRequest
{
    juce::String url;
    juce::String method { "GET" };
    juce::StringArray headers; // "Name: value", added to the request as they stand
    std::string body;          // sent when not empty (with POST)
    int connectTimeoutMs = 15000;
    int maxRedirects = 8;
    int stallTimeoutMs = 60000; // nothing received for this long ends the transfer
};

struct HttpResponseHead
{
    int status = 0;
    juce::StringPairArray headers; // of the final response after redirects; keys without regard to case
    juce::int64 contentLength = -1; // -1 when the server did not say
};

// Receives one response. Every call comes on the thread that performs the request.
class HttpResponseHandler
{
public:
    virtual ~HttpResponseHandler() = default;

    // Once, before the body (also when there is none). False: no body is wanted.
    virtual bool responseStarted (const HttpResponseHead& head) = 0;

    // Each chunk of the body. False stops the transfer.
    virtual bool bodyReceived (const char* data, size_t size) = 0;

    // About every 100 ms while the transfer runs. False stops it.
    virtual bool stillWanted() { return true; }
};

enum class HttpOutcome
{
    complete,
    stoppedByHandler,
    unreachable,      // no answer: name lookup, refused, connection time-out, no headers
    tooManyRedirects,
    cutShort,         // the body ended before its announced end, or the connection broke
    stalled,          // nothing arrived for stallTimeoutMs after the answer began
    tooLarge          // the body was larger than the caller takes (fetchHttpResponse)
};

// One HTTP or HTTPS request through libcurl, following redirects (to http and https only).
// Blocks the calling thread; never throws.
HttpOutcome performHttpRequest (const HttpRequest& request, HttpResponseHandler& handler);

// A response read whole into memory. A body larger than maxBodyBytes stops the transfer with
// tooLarge; keepGoing (polled while the transfer runs) returning false stops it with
// stoppedByHandler.
struct HttpResponse
{
    HttpOutcome outcome = HttpOutcome::unreachable;
    HttpResponseHead head;
    std::string body;
};

HttpResponse fetchHttpResponse (const HttpRequest& request, size_t maxBodyBytes, const std::function<bool()>& keepGoing = {});

// Copies a stream into a replacement (opened here, its folder made when missing), reporting
// progress per chunk, and syncs it: the caller checks the temporary file and commits it. "" on
// success, else the user's message, and the replacement is discarded. The errno of a failed
// write goes to writeError when given.
juce::String writeStreamToReplacement (juce::InputStream& input, FileReplacement& replacement, const ToolProgressCallback& progress,
                                       int* writeError = nullptr);

// Downloads an address into a replacement with a plain GET, as writeStreamToReplacement does.
juce::String downloadUrlToReplacement (const juce::String& address, FileReplacement& replacement, const ToolProgressCallback& progress);

// Downloads an address into the target file (its folder made when missing) with a plain GET.
// "" or the user's message; an old file is replaced only by a download that ended well.
juce::String downloadUrlToFile (const juce::String& address, const juce::File& target, const ToolProgressCallback& progress);

// Downloads the media file behind a link into folder, under the name the server gives
// (Content-Disposition) or the link's last segment, made safe and unique. "" with savedPath
// set, or the user's message (savedPath untouched, nothing left in the folder).
// answeredWithWebPage, when given, tells whether the refusal was an HTML answer: such a link
// is a page for yt-dlp, whatever the message says.
juce::String downloadMediaLink (const juce::String& link,
                                const juce::File& folder,
                                juce::String& savedPath,
                                const ToolProgressCallback& progress,
                                bool* answeredWithWebPage = nullptr);

// A name from a server or a link as a file name that stays in its folder: no separators or
// control characters, not hidden, not "." or "..", at most 200 bytes (a short extension kept);
// "download" when nothing usable is left.
juce::String safeDownloadFileName (const juce::String& name);

// The user's messages, for callers that react to one of them.
namespace downloadMessages
{
    inline const char* const unreachable = "Couldn't reach that link.";
    inline const char* const webPage = "That link is a web page, not a media file.";
    inline const char* const cannotWrite = "Couldn't write the download.";
    inline const char* const cancelled = "Cancelled.";
    inline const char* const empty = "That link had nothing in it.";
    inline const char* const cutShort = "The download broke off before it finished.";
    inline const char* const tooManyRedirects = "That link redirects too many times.";
    inline const char* const stalled = "The download stalled: nothing arrived for a minute.";

    // "That link answered with an error (" + status + ")."
    juce::String httpError (int status);
}

} // namespace quenwick
