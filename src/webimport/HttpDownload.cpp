/*
 * Fetches http and https addresses with curl, into a file or into memory, and turns failures of
 * file downloads into messages for the user. performHttpRequest runs one transfer and feeds a
 * handler: the head once, then the body in pieces, asking in between whether to go on. File
 * handlers pass the bytes to a DownloadFile, which reports progress and cleans up. Their result
 * function must be called after the transfer, because it checks the length and then finishes or
 * drops the file. Streams that do not come from curl go through the same DownloadFile.
 */
#include "webimport/HttpDownload.h"

#include <cerrno>
#include <curl/curl.h>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <unistd.h>
#include <vector>

#include "library/FileNames.h"
#include "library/SafeFile.h"
#include "webimport/TextLines.h"

namespace quenwick
{

juce::String downloadMessages::httpError (int status)
{
    return "That link answered with an error (" + juce::String (status) + ").";
}

namespace
{

double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

void initialiseCurlOnce()
{
    // A function-local static is initialised once even when several threads arrive together, and
    // the others wait until curl is ready.
    static const bool initialised = curl_global_init (CURL_GLOBAL_DEFAULT) == CURLE_OK;
    juce::ignoreUnused (initialised);
}

// State of one transfer, shared with curl's callbacks.
struct Transfer
{
    explicit Transfer (HttpResponseHandler& h) : handler (h) {}

    HttpResponseHandler& handler;
    CURL* easy = nullptr;
    juce::StringPairArray headers;
    bool answered = false; // some response header arrived
    bool headDelivered = false;
    bool stoppedByHandler = false;
    // Renewed by header lines and body pieces. The stall limit counts from here, so the time spent
    // connecting counts as well.
    double lastActivity = nowMs();

    // Gives the handler the head once, on the first body piece or after a transfer without a body.
    // Waiting until then means that status, length and headers are those of the last response, not
    // of a redirect on the way. Returns false only when the handler refuses.
    bool deliverHead()
    {
        if (headDelivered)
            return true;

        // Set before the handler is asked, so a refused head is not offered again.
        headDelivered = true;

        HttpResponseHead head;
        long status = 0;
        curl_easy_getinfo (easy, CURLINFO_RESPONSE_CODE, &status);
        head.status = (int) status;

        curl_off_t length = -1;
        if (curl_easy_getinfo (easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK)
            head.contentLength = (juce::int64) length;

        head.headers = headers;

        if (! handler.responseStarted (head))
        {
            stoppedByHandler = true;
            return false;
        }

        return true;
    }

    static size_t onHeader (char* data, size_t size, size_t count, void* user)
    {
        auto& transfer = *static_cast<Transfer*> (user);
        const auto bytes = size * count;
        transfer.lastActivity = nowMs();
        transfer.answered = true;

        // trimEnd drops the line ending. The split is at the first colon, so a value may hold
        // colons itself; a repeated name keeps its last value.
        const auto line = decodeUtf8Lossy (data, bytes).trimEnd();

        // Each response of a redirect chain starts again with its status line.
        if (line.startsWith ("HTTP/"))
            transfer.headers.clear();
        else if (line.containsChar (':'))
            transfer.headers.set (line.upToFirstOccurrenceOf (":", false, false).trim(),
                                  line.fromFirstOccurrenceOf (":", false, false).trim());

        return bytes;
    }

    // Returning 0 for a piece that holds bytes makes curl end the transfer with a write error.
    // stoppedByHandler is set by then and tells this apart from a real failure.
    static size_t onBody (char* data, size_t size, size_t count, void* user)
    {
        auto& transfer = *static_cast<Transfer*> (user);
        const auto bytes = size * count;
        transfer.lastActivity = nowMs();

        if (! transfer.deliverHead())
            return 0;

        if (bytes > 0 && ! transfer.handler.bodyReceived (data, bytes))
        {
            transfer.stoppedByHandler = true;
            return 0;
        }

        return bytes;
    }
};

struct CurlEasyDeleter
{
    void operator() (CURL* easy) const { curl_easy_cleanup (easy); }
};

struct CurlMultiDeleter
{
    void operator() (CURLM* multi) const { curl_multi_cleanup (multi); }
};

struct CurlListDeleter
{
    void operator() (curl_slist* list) const { curl_slist_free_all (list); }
};

// The handler's refusal is tested first, whatever code curl gave. For timeouts and the errors not
// listed, answered tells whether a server ever replied: a connection lost before the first header
// is unreachable, one lost halfway through the body is cutShort.
HttpOutcome outcomeOf (CURLcode code, const Transfer& transfer)
{
    if (transfer.stoppedByHandler)
        return HttpOutcome::stoppedByHandler;

    switch (code)
    {
        case CURLE_OK:
            return HttpOutcome::complete;

        case CURLE_TOO_MANY_REDIRECTS:
            return HttpOutcome::tooManyRedirects;

        // Also after a redirect: the next address could not be reached.
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
            return HttpOutcome::unreachable;

        case CURLE_OPERATION_TIMEDOUT:
            return transfer.answered ? HttpOutcome::stalled : HttpOutcome::unreachable;

        default:
            return transfer.answered ? HttpOutcome::cutShort : HttpOutcome::unreachable;
    }
}

// A download written into a file's replacement: its folder made, written piece by piece with
// progress, synced at the end, and dropped again unless the download ends well.
class DownloadFile
{
public:
    explicit DownloadFile (const ToolProgressCallback& callback) : progress (callback) {}

    // Covers the early returns of the callers; after a successful finish there is nothing left to
    // discard.
    ~DownloadFile() { discard(); }

    DownloadFile (const DownloadFile&) = delete;
    DownloadFile& operator= (const DownloadFile&) = delete;

    // Makes the folder and starts the replacement, which the caller commits once finished.
    bool open (FileReplacement& into)
    {
        // Stored before anything can fail, so that discard reaches the replacement whichever step
        // goes wrong.
        replacement = &into;
        openErrno = 0;
        writeErrno = 0;

        if (! createOwnFolder (into.getTarget().getParentDirectory()))
        {
            // errno is read before another call can change it; EACCES fills in when none was set.
            openErrno = errno != 0 ? errno : EACCES;
            return false;
        }

        const auto opened = into.open();
        openErrno = opened.error;
        isOpen = opened.wasOk();
        return isOpen;
    }

    // A replacement of its own, for a file taken by claimNewFile: the empty file stands in for
    // the download until it replaces it, and goes with it when the download fails.
    bool openClaimed (const juce::File& claimed)
    {
        own.emplace (claimed);
        // Remembered before open, so that discard also removes the empty claimed file when opening
        // fails.
        claimedFile = claimed;
        return open (*own);
    }

    // Claims a name that no file has: 0, or the errno (EEXIST when another file took it first).
    static int claimNewFile (const juce::File& file)
    {
        // O_EXCL makes the test and the creation one step, so two downloads cannot both take the
        // name. The descriptor is closed at once; the empty file alone holds the name.
        const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0)
            return errno != 0 ? errno : EIO;
        ::close (fd);
        return 0;
    }

    void setOpenError (int error) { openErrno = error; }
    int lastOpenError() const noexcept { return openErrno; }
    // Why the file could not be made or written: the errno, or 0.
    int lastWriteError() const noexcept { return writeErrno != 0 ? writeErrno : openErrno; }

    // "Couldn't write the download." with the cause the disk gave.
    juce::String cannotWriteMessage() const { return withCause (downloadMessages::cannotWrite, lastWriteError()); }
    void setTotalLength (juce::int64 length) { totalLength = length; }
    juce::int64 bytesWritten() const noexcept { return written; }
    juce::int64 expectedLength() const noexcept { return totalLength; }

    enum class Step { ok, cancelled, failed };

    // Needs a successful open before it. The piece is already written and counted when the
    // callback is asked, so a cancel takes effect after it.
    Step write (const char* data, size_t size)
    {
        if (const auto result = replacement->write (data, size); result.failed())
        {
            writeErrno = result.error;
            return Step::failed;
        }

        written += (juce::int64) size;
        return report() ? Step::ok : Step::cancelled;
    }

    // Asks the callback again while nothing arrives, so that a cancel is never stuck.
    bool stillWanted()
    {
        // While idle the callback is asked about ten times a second at most; write restarts this
        // interval, since it reports each piece.
        if (nowMs() - lastReport < 100)
            return true;

        return report();
    }

    // Syncs what was written, and puts a claimed file in place. "" when it holds something,
    // else the message (and the download is gone).
    juce::String finish()
    {
        // The sync comes first, so a late disk error shows up before a claimed file is replaced. A
        // replacement passed in by the caller is left for the caller to commit.
        if (const auto result = replacement->finish(); result.failed())
        {
            writeErrno = result.error;
            discard();
            return cannotWriteMessage();
        }

        if (written == 0)
        {
            discard();
            return downloadMessages::empty;
        }

        if (own.has_value())
        {
            if (const auto result = own->commit(); result.failed())
            {
                writeErrno = result.error;
                discard();
                return cannotWriteMessage();
            }
            // Forgotten once committed, or the destructor would delete the finished download.
            claimedFile = juce::File();
        }

        replacement = nullptr;
        return {};
    }

    void discard()
    {
        if (replacement != nullptr)
            replacement->discard();

        replacement = nullptr;
        isOpen = false;

        if (claimedFile != juce::File())
            claimedFile.deleteFile();

        claimedFile = juce::File();
    }

private:
    bool report()
    {
        lastReport = nowMs();

        if (! progress)
            return true;

        if (! isOpen && written == 0)
            return progress (-1.0); // no answer yet: only asking whether to go on

        // An unknown or zero length gives 0, so nothing divides by zero; 5 MB of 20 MB give 0.25.
        const double fraction = totalLength < 1 ? 0.0 : juce::jlimit (0.0, 1.0, (double) written / (double) totalLength);
        return progress (fraction);
    }

    const ToolProgressCallback& progress;
    FileReplacement* replacement = nullptr;
    std::optional<FileReplacement> own;
    juce::File claimedFile;
    bool isOpen = false;
    int openErrno = 0;
    int writeErrno = 0;
    juce::int64 written = 0;
    juce::int64 totalLength = -1;
    double lastReport = 0;
};

// Writes the body of a response into a DownloadFile; the file is chosen once the head is known.
class FileResponseHandler : public HttpResponseHandler
{
public:
    explicit FileResponseHandler (DownloadFile& f) : file (f) {}

    // Nothing is created on disk until the status and checkHead have let the response through, so
    // an error page never takes up a file name.
    bool responseStarted (const HttpResponseHead& head) override
    {
        if (head.status >= 400)
            return refuse (downloadMessages::httpError (head.status));

        if (const auto why = checkHead (head); why.isNotEmpty())
            return refuse (why);

        if (! openTarget (head))
            return refuse (file.cannotWriteMessage());

        file.setTotalLength (head.contentLength);
        return true;
    }

    bool bodyReceived (const char* data, size_t size) override
    {
        switch (file.write (data, size))
        {
            case DownloadFile::Step::ok: return true;
            case DownloadFile::Step::cancelled: return refuse (downloadMessages::cancelled);
            case DownloadFile::Step::failed: return refuse (file.cannotWriteMessage());
        }

        return false;
    }

    bool stillWanted() override
    {
        // refuse always returns false, so a cancel ends the transfer and leaves its message in one
        // step.
        return file.stillWanted() || refuse (downloadMessages::cancelled);
    }

    // The message for a transfer that ended; the file is kept only on success.
    juce::String result (HttpOutcome outcome)
    {
        juce::String message;

        switch (outcome)
        {
            case HttpOutcome::complete:
                // A length of -1 means unknown and skips the comparison. finish does its own
                // discarding on failure, so that path returns at once.
                if (file.expectedLength() >= 0 && file.bytesWritten() != file.expectedLength())
                    message = downloadMessages::cutShort;
                else
                    return file.finish();
                break;

            case HttpOutcome::stoppedByHandler: message = failure; break;
            case HttpOutcome::unreachable: message = downloadMessages::unreachable; break;
            case HttpOutcome::tooManyRedirects: message = downloadMessages::tooManyRedirects; break;
            case HttpOutcome::cutShort: message = downloadMessages::cutShort; break;
            case HttpOutcome::stalled: message = downloadMessages::stalled; break;
            case HttpOutcome::tooLarge: message = downloadMessages::cannotWrite; break; // only for bodies read into memory
        }

        file.discard();
        return message;
    }

protected:
    // A reason to refuse the response before anything is written, or "".
    virtual juce::String checkHead (const HttpResponseHead&) { return {}; }
    // Called once per transfer, after the head has been accepted, to make the file the body goes
    // into. False ends the download with the message from cannotWriteMessage.
    virtual bool openTarget (const HttpResponseHead& head) = 0;

    DownloadFile& file;

private:
    bool refuse (const juce::String& message)
    {
        // The first reason is the one the user sees; a later refusal does not replace it.
        if (failure.isEmpty())
            failure = message;

        return false;
    }

    juce::String failure;
};

// Writes into a replacement that the caller owns and commits; it is opened only once a response
// has been accepted.
class ReplacementHandler : public FileResponseHandler
{
public:
    ReplacementHandler (DownloadFile& f, FileReplacement& r) : FileResponseHandler (f), replacement (r) {}

private:
    bool openTarget (const HttpResponseHead&) override { return file.open (replacement); }

    FileReplacement& replacement;
};

// The address without its fragment and query, as the framework's URL keeps it.
juce::String addressWithoutQuery (const juce::String& link)
{
    return link.upToFirstOccurrenceOf ("#", false, false).upToFirstOccurrenceOf ("?", false, false);
}

// "+" as a space, "%XX" as that byte, the bytes read as UTF-8.
juce::String decodeEscapes (const juce::String& text)
{
    // Pluses are replaced before the escapes are decoded, so that "%2B" still gives a plus.
    const auto utf8 = text.replaceCharacter ('+', ' ').toStdString();
    std::string bytes;
    bytes.reserve (utf8.size());

    for (size_t i = 0; i < utf8.size(); ++i)
    {
        // An escape needs both digits inside the text; "%4" at the end, or "%zz", is kept as it
        // stands. Bytes are gathered before decoding because one character may take several
        // escapes: "%C3%A9" is a single é.
        const int high = i + 2 < utf8.size() ? juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (juce::uint8) utf8[i + 1]) : -1;
        const int low = i + 2 < utf8.size() ? juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (juce::uint8) utf8[i + 2]) : -1;

        if (utf8[i] == '%' && high >= 0 && low >= 0)
        {
            bytes += (char) ((high << 4) | low);
            i += 2;
        }
        else
        {
            bytes += utf8[i];
        }
    }

    return decodeUtf8Lossy (bytes);
}

juce::String nameFromDisposition (const juce::String& disposition)
{
    // The value attachment; filename="take 1.wav" gives take 1.wav. The form "filename*=" does not
    // match, and the name then comes from the link.
    if (! disposition.contains ("filename="))
        return {};

    return disposition.fromFirstOccurrenceOf ("filename=", false, false)
        .upToFirstOccurrenceOf (";", false, false)
        .trim()
        .unquoted();
}

// Saves a linked file under a name taken from the response or else from the link.
// downloadMediaLink reads the public fields after the transfer; savedFile counts only when the
// result is empty, since it is set before the replacement is opened.
class MediaLinkHandler : public FileResponseHandler
{
public:
    MediaLinkHandler (DownloadFile& f, const juce::String& l, const juce::File& d) : FileResponseHandler (f), link (l), folder (d) {}

    juce::File savedFile;
    bool answeredWithWebPage = false;

private:
    juce::String checkHead (const HttpResponseHead& head) override
    {
        if (head.headers.getValue ("Content-Type", {}).toLowerCase().contains ("text/html"))
        {
            answeredWithWebPage = true;
            return downloadMessages::webPage;
        }

        return {};
    }

    bool openTarget (const HttpResponseHead& head) override
    {
        auto name = nameFromDisposition (head.headers.getValue ("Content-Disposition", {}));

        if (name.isEmpty())
            name = decodeEscapes (addressWithoutQuery (link).fromLastOccurrenceOf ("/", false, false));

        // Applied to either name, because a header or an escape such as "%2F" can bring in a
        // slash, which would make the name a path.
        name = safeDownloadFileName (name);

        const auto dot = name.lastIndexOfChar ('.');
        const auto stem = dot > 0 ? name.substring (0, dot) : name;
        const auto extension = dot > 0 ? name.substring (dot) : juce::String();

        if (! folder.createDirectory())
            return false;

        // Another download may take the same free name between the look and the claim.
        for (int attempt = 0; attempt < 20; ++attempt)
        {
            const auto candidate = nonexistentFileInFolder (folder, stem, extension);

            // EEXIST means the name was taken just now, so another free one is looked for, up to
            // 20 times in all; any other error ends the search.
            if (const int error = DownloadFile::claimNewFile (candidate); error != 0)
            {
                file.setOpenError (error);
                if (error == EEXIST)
                    continue;
                return false;
            }

            savedFile = candidate;
            return file.openClaimed (candidate);
        }

        return false;
    }

    juce::String link;
    juce::File folder;
};

// Collects the body up to maxBytes, a size that may be reached but not passed. The status is not
// judged here, so an error page arrives like an ordinary response.
class MemoryResponseHandler : public HttpResponseHandler
{
public:
    MemoryResponseHandler (HttpResponse& r, size_t max, const std::function<bool()>& k)
        : response (r), maxBytes (max), keepGoing (k) {}

    bool responseStarted (const HttpResponseHead& head) override
    {
        response.head = head;
        return true;
    }

    bool bodyReceived (const char* data, size_t size) override
    {
        if (response.body.size() + size > maxBytes)
        {
            // Lets fetchHttpResponse tell this stop from a cancel, as both end in
            // stoppedByHandler.
            tooLarge = true;
            return false;
        }

        response.body.append (data, size);
        return true;
    }

    bool stillWanted() override
    {
        return ! keepGoing || keepGoing();
    }

    bool tooLarge = false;

private:
    HttpResponse& response;
    size_t maxBytes;
    const std::function<bool()>& keepGoing;
};

} // namespace

// Uses curl's multi interface so that the loop can ask stillWanted and measure stalls between
// steps, where curl_easy_perform would block until the end. The handler is called on the calling
// thread, and only within this call.
HttpOutcome performHttpRequest (const HttpRequest& request, HttpResponseHandler& handler)
{
    initialiseCurlOnce();

    std::unique_ptr<CURL, CurlEasyDeleter> easy (curl_easy_init());
    std::unique_ptr<CURLM, CurlMultiDeleter> multi (curl_multi_init());

    if (easy == nullptr || multi == nullptr)
        return HttpOutcome::unreachable;

    Transfer transfer (handler);
    transfer.easy = easy.get();

    const auto url = request.url.toStdString();
    auto* e = easy.get();
    curl_easy_setopt (e, CURLOPT_URL, url.c_str());
    curl_easy_setopt (e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt (e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt (e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt (e, CURLOPT_MAXREDIRS, (long) request.maxRedirects);
    curl_easy_setopt (e, CURLOPT_CONNECTTIMEOUT_MS, (long) request.connectTimeoutMs);
    // Without this curl may use signals for its timeouts, which does not go well with several
    // threads.
    curl_easy_setopt (e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt (e, CURLOPT_BUFFERSIZE, 65536L);
    curl_easy_setopt (e, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
    curl_easy_setopt (e, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt (e, CURLOPT_WRITEFUNCTION, &Transfer::onBody);
    curl_easy_setopt (e, CURLOPT_WRITEDATA, &transfer);

    std::unique_ptr<curl_slist, CurlListDeleter> headers;
    // curl_slist_append takes the old list and returns its head, so ownership is released before
    // the call and taken back after it.
    for (const auto& header : request.headers)
        headers.reset (curl_slist_append (headers.release(), header.toRawUTF8()));

    // curl does not copy the list; it has to live until the handle has been removed below.
    if (headers != nullptr)
        curl_easy_setopt (e, CURLOPT_HTTPHEADER, headers.get());

    if (request.method == "POST")
    {
        curl_easy_setopt (e, CURLOPT_POST, 1L);
        // curl keeps only the pointer, so request.body must stay unchanged until the transfer
        // ends.
        curl_easy_setopt (e, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt (e, CURLOPT_POSTFIELDSIZE_LARGE, (curl_off_t) request.body.size());
    }
    else if (request.method != "GET")
    {
        curl_easy_setopt (e, CURLOPT_CUSTOMREQUEST, request.method.toRawUTF8());
    }

    if (curl_multi_add_handle (multi.get(), e) != CURLM_OK)
        return HttpOutcome::unreachable;

    CURLcode code = CURLE_OK;
    bool stalled = false;

    // Each turn lets curl work, during which the callbacks run, and then waits up to 100 ms for
    // the network. A stop asked for inside a callback is noticed before the wait.
    for (int running = 1; running != 0;)
    {
        if (curl_multi_perform (multi.get(), &running) != CURLM_OK)
        {
            // The transfer may have no result message of its own then, so a network error stands
            // in, which outcomeOf makes cutShort or unreachable.
            code = CURLE_RECV_ERROR;
            break;
        }

        if (transfer.stoppedByHandler)
            break;

        if (running != 0)
        {
            curl_multi_poll (multi.get(), nullptr, 0, 100, nullptr);

            if (! handler.stillWanted())
            {
                transfer.stoppedByHandler = true;
                break;
            }

            if (nowMs() - transfer.lastActivity > request.stallTimeoutMs)
            {
                stalled = true;
                break;
            }
        }
    }

    int queued = 0;
    // The result of the transfer itself arrives as a message; curl_multi_perform reports only
    // errors of the multi handle.
    while (auto* message = curl_multi_info_read (multi.get(), &queued))
        if (message->msg == CURLMSG_DONE && message->easy_handle == e)
            code = message->data.result;

    // The two handles are separated before either is cleaned up. The easy handle can still be
    // asked for its status, as deliverHead does below.
    curl_multi_remove_handle (multi.get(), e);

    if (stalled)
        return transfer.answered ? HttpOutcome::stalled : HttpOutcome::unreachable;

    // A response without a body still has its head delivered.
    if (code == CURLE_OK && ! transfer.stoppedByHandler)
        transfer.deliverHead();

    return outcomeOf (code, transfer);
}

HttpResponse fetchHttpResponse (const HttpRequest& request, size_t maxBodyBytes, const std::function<bool()>& keepGoing)
{
    HttpResponse response;
    MemoryResponseHandler handler (response, maxBodyBytes, keepGoing);
    response.outcome = performHttpRequest (request, handler);

    if (response.outcome == HttpOutcome::stoppedByHandler && handler.tooLarge)
        response.outcome = HttpOutcome::tooLarge;

    return response;
}

juce::String writeStreamToReplacement (juce::InputStream& input, FileReplacement& replacement, const ToolProgressCallback& progress,
                                       int* writeError)
{
    DownloadFile file (progress);
    // Declared after file, so it runs before file is destroyed and reads the errno on each way
    // out.
    const juce::ScopeGuard tellError { [&] { if (writeError != nullptr) *writeError = file.lastWriteError(); } };

    if (! file.open (replacement))
        return file.cannotWriteMessage();

    file.setTotalLength (input.getTotalLength());

    std::vector<char> buffer (65536);
    int emptyReads = 0;

    while (! input.isExhausted())
    {
        const auto count = input.read (buffer.data(), (int) buffer.size());

        if (count < 0)
            return downloadMessages::cutShort;

        // A stream that keeps giving nothing without ending would never let go.
        if (count == 0)
        {
            // Three empty reads in a row end the loop. The length check below then decides, and
            // with an unknown length what was read is kept.
            if (++emptyReads >= 3)
                break;

            continue;
        }

        emptyReads = 0;

        switch (file.write (buffer.data(), (size_t) count))
        {
            case DownloadFile::Step::ok: break;
            case DownloadFile::Step::cancelled: return downloadMessages::cancelled;
            case DownloadFile::Step::failed: return file.cannotWriteMessage();
        }
    }

    if (file.expectedLength() > 0 && file.bytesWritten() != file.expectedLength())
        return downloadMessages::cutShort;

    return file.finish();
}

juce::String downloadUrlToReplacement (const juce::String& address, FileReplacement& replacement, const ToolProgressCallback& progress)
{
    DownloadFile file (progress);
    ReplacementHandler handler (file, replacement);

    HttpRequest request;
    request.url = address;
    return handler.result (performHttpRequest (request, handler));
}

juce::String downloadUrlToFile (const juce::String& address, const juce::File& target, const ToolProgressCallback& progress)
{
    FileReplacement replacement (target);

    if (const auto failure = downloadUrlToReplacement (address, replacement, progress); failure.isNotEmpty())
        return failure;

    // Reached only after a complete and synced download; downloadUrlToReplacement leaves this last
    // step to its caller.
    const auto committed = replacement.commit();
    return committed.wasOk() ? juce::String() : withCause (downloadMessages::cannotWrite, committed.error);
}

juce::String downloadMediaLink (const juce::String& link, const juce::File& folder, juce::String& savedPath,
                                const ToolProgressCallback& progress, bool* answeredWithWebPage)
{
    DownloadFile file (progress);
    MediaLinkHandler handler (file, link, folder);

    HttpRequest request;
    request.url = link;
    const auto message = handler.result (performHttpRequest (request, handler));

    if (message.isEmpty())
        savedPath = handler.savedFile.getFullPathName();

    if (answeredWithWebPage != nullptr)
        *answeredWithWebPage = handler.answeredWithWebPage;

    return message;
}

juce::String safeDownloadFileName (const juce::String& name)
{
    juce::String visible;

    for (auto p = name.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        // Control characters are dropped: those below 0x20, delete, and 0x80 to 0x9f.
        if (c >= 0x20 && c != 0x7f && ! (c >= 0x80 && c < 0xa0))
            visible += c;
    }

    auto safe = juce::File::createLegalFileName (visible).trim();

    if (safe.isEmpty() || safe.containsOnly ("."))
        return "download";

    // Not hidden, and never "." or "..".
    if (safe.startsWithChar ('.'))
        safe = "download" + safe;

    constexpr size_t maxBytes = 200;

    // The limit is in bytes, as Linux file systems count names. A hundred characters of three
    // bytes with ".mp3" take 304, so the stem is cut to 65 characters, 199 bytes in all. An ending
    // longer than 16 characters, dot included, is treated as part of the stem.
    if (safe.getNumBytesAsUTF8() > maxBytes)
    {
        const auto dot = safe.lastIndexOfChar ('.');
        const bool keepExtension = dot > 0 && safe.length() - dot <= 16;
        const auto extension = keepExtension ? safe.substring (dot) : juce::String();
        auto stem = keepExtension ? safe.substring (0, dot) : safe;

        // Whole characters are dropped, so no UTF-8 sequence is cut in two.
        while (stem.isNotEmpty() && (stem + extension).getNumBytesAsUTF8() > maxBytes)
            stem = stem.dropLastCharacters (1);

        safe = stem.trimEnd() + extension;
    }

    return safe;
}

} // namespace quenwick
