/*
 * Answers HTTP requests on a loopback port from routes that a test sets up, and logs what was
 * asked. One thread accepts connections and starts another for each, which reads a single request,
 * logs it, sends the answer and closes. The mutex guards the routes, the log and the list of
 * connection threads, so routes can be changed while the server runs. Blocking waits are cut into
 * short polls that look at the stopping flag, which is how the destructor gets the threads to end.
 */
#include "support/HttpServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quenwick::test
{
namespace
{

const char* reasonFor (int status)
{
    switch (status)
    {
        case 200: return "OK";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 404: return "Not Found";
        case 500: return "Internal Server Error";
        default: return "Status";
    }
}

// Text of blanks alone gives an empty string; otherwise the cut runs from the first to the last
// character that is not blank.
std::string trimmed (const std::string& s)
{
    const auto first = s.find_first_not_of (" \t\r\n");
    if (first == std::string::npos)
        return {};

    return s.substr (first, s.find_last_not_of (" \t\r\n") - first + 1);
}

// HTTP header names are the same in upper and lower case.
bool equalsIgnoringCase (const std::string& a, const std::string& b)
{
    return juce::String (a).equalsIgnoreCase (juce::String (b));
}

} // namespace

// The proxy variables come first, so that they are in place before a thread runs. If the socket
// cannot be set up, listenFd is -1 and no acceptor starts, which the destructor allows for.
HttpServer::HttpServer()
    : noProxy (std::make_unique<ScopedEnv> ("no_proxy", "127.0.0.1,localhost")),
      noProxyUpper (std::make_unique<ScopedEnv> ("NO_PROXY", "127.0.0.1,localhost"))
{
    listenFd = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd < 0)
        return;

    const int yes = 1;
    ::setsockopt (listenFd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof (yes));

    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port, so that runs side by side do not collide.
    // getsockname then reads back which one it was.
    address.sin_port = 0;
    socklen_t length = sizeof (address);

    if (::bind (listenFd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0 || ::listen (listenFd, 64) != 0
        || ::getsockname (listenFd, reinterpret_cast<sockaddr*> (&address), &length) != 0)
    {
        ::close (listenFd);
        listenFd = -1;
        return;
    }

    listenPort = ntohs (address.sin_port);
    // The socket is already listening here, so a client may connect as soon as the constructor
    // returns.
    acceptor = std::thread ([this] { acceptLoop(); });
}

// The order matters: once the acceptor has been joined, no thread uses listenFd and no connection
// is added.
HttpServer::~HttpServer()
{
    stopping = true;

    if (acceptor.joinable())
        acceptor.join();

    if (listenFd >= 0)
        ::close (listenFd);

    std::vector<std::thread> running;
    {
        const std::lock_guard<std::mutex> guard (lock);
        // The threads are taken out under the lock but joined without it, since a connection still
        // has to take the lock to log its request, and would wait for good.
        running.swap (connections);
    }

    for (auto& t : running)
        t.join();
}

juce::String HttpServer::url (const std::string& path) const
{
    return "http://127.0.0.1:" + juce::String (listenPort) + juce::String (path);
}

// A second answer for the same path replaces the first. Queries are cut off before the lookup, so
// path should hold none.
void HttpServer::route (const std::string& path, HttpRoute answer)
{
    const std::lock_guard<std::mutex> guard (lock);
    routes[path] = std::move (answer);
}

void HttpServer::serveFile (const std::string& path, std::string body, const std::string& contentType)
{
    HttpRoute answer;
    answer.headers = { { "Content-Type", contentType } };
    answer.body = std::move (body);
    route (path, std::move (answer));
}

// Three hops from "/a" make /a, /a-1 and /a-2, the last pointing to `to`. With no hops nothing is
// registered, not even from.
void HttpServer::redirectChain (const std::string& from, int hops, const std::string& to)
{
    for (int i = 0; i < hops; ++i)
    {
        const auto source = i == 0 ? from : from + "-" + std::to_string (i);
        const auto target = i == hops - 1 ? to : from + "-" + std::to_string (i + 1);

        HttpRoute answer;
        answer.status = 302;
        answer.headers = { { "Location", url (target).toStdString() } };
        route (source, std::move (answer));
    }
}

std::vector<HttpRequestRecord> HttpServer::requests() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return log;
}

// Requests that differ only in their query count as the same path.
int HttpServer::requestCount (const std::string& path) const
{
    const std::lock_guard<std::mutex> guard (lock);
    int count = 0;

    for (const auto& r : log)
        if (r.path.substr (0, r.path.find ('?')) == path)
            ++count;

    return count;
}

void HttpServer::acceptLoop()
{
    while (! stopping)
    {
        pollfd p { listenFd, POLLIN, 0 };

        // Waiting at most 50 ms keeps the thread from blocking in accept while the server is being
        // stopped.
        if (::poll (&p, 1, 50) <= 0)
            continue;

        const int fd = ::accept4 (listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;

        const std::lock_guard<std::mutex> guard (lock);
        connections.emplace_back ([this, fd] { serve (fd); ::close (fd); });
    }
}

// Sleeps in steps of 5 ms, and returns false as soon as it sees the server stopping.
bool HttpServer::pause (int ms)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (ms);

    while (std::chrono::steady_clock::now() < until)
    {
        if (stopping)
            return false;

        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }

    return ! stopping;
}

// send may take only part of the data, so the loop goes on from where it stopped. MSG_NOSIGNAL
// turns a client that hung up into an error instead of a SIGPIPE, which would end the test
// process.
bool HttpServer::sendAll (int fd, const char* data, size_t size)
{
    while (size > 0)
    {
        const auto n = ::send (fd, data, size, MSG_NOSIGNAL);

        if (n < 0 && errno == EINTR)
            continue;

        if (n <= 0)
            return false;

        data += n;
        size -= (size_t) n;
    }

    return true;
}

void HttpServer::serve (int fd)
{
    std::string received;
    size_t headEnd = std::string::npos;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds (20);

    // Appends what arrives next. False means that the server is stopping, the client closed or
    // failed, or the 20 seconds for the whole request are over.
    const auto readMore = [&]
    {
        while (! stopping && std::chrono::steady_clock::now() < giveUp)
        {
            pollfd p { fd, POLLIN, 0 };
            if (::poll (&p, 1, 50) <= 0)
                continue;

            char buffer[8192];
            const auto n = ::recv (fd, buffer, sizeof (buffer), 0);
            if (n <= 0)
                return false;

            received.append (buffer, (size_t) n);
            return true;
        }

        return false;
    };

    // The head may arrive in pieces, so the search covers everything received so far. Part of the
    // body may already lie behind it.
    while ((headEnd = received.find ("\r\n\r\n")) == std::string::npos)
        if (! readMore())
            return;

    HttpRequestRecord request;
    const auto head = received.substr (0, headEnd);
    const auto firstLineEnd = head.find ("\r\n");
    const auto requestLine = head.substr (0, firstLineEnd);
    request.method = requestLine.substr (0, requestLine.find (' '));
    // The path lies between the first and the last space: in "GET /a HTTP/1.1" it starts at 4 and
    // is 2 characters long.
    request.path = requestLine.substr (request.method.size() + 1, requestLine.rfind (' ') - request.method.size() - 1);

    size_t contentLength = 0;

    // A request without headers has no line end in its head. firstLineEnd + 2 then wraps round to
    // 1, which is why the condition tests for npos.
    for (size_t start = firstLineEnd + 2; firstLineEnd != std::string::npos && start < head.size();)
    {
        auto end = head.find ("\r\n", start);
        if (end == std::string::npos)
            end = head.size();

        const auto line = head.substr (start, end - start);
        const auto colon = line.find (':');

        if (colon != std::string::npos)
        {
            request.headers.emplace_back (trimmed (line.substr (0, colon)), trimmed (line.substr (colon + 1)));

            if (equalsIgnoringCase (request.headers.back().first, "Content-Length"))
                contentLength = (size_t) std::stoul (request.headers.back().second);
        }

        start = end + 2;
    }

    while (received.size() < headEnd + 4 + contentLength)
        if (! readMore())
            return;

    request.body = received.substr (headEnd + 4, contentLength);

    HttpRoute answer;
    answer.status = 404;
    answer.body = "not found";
    {
        const std::lock_guard<std::mutex> guard (lock);
        // Logged before the answer is sent, so a client that has its response can count on finding
        // the request in the log. The route is copied, and sending needs no lock.
        log.push_back (request);

        if (const auto found = routes.find (request.path.substr (0, request.path.find ('?'))); found != routes.end())
            answer = found->second;
    }

    std::string response = "HTTP/1.1 " + std::to_string (answer.status) + " " + reasonFor (answer.status) + "\r\n";

    for (const auto& [name, value] : answer.headers)
        response += name + ": " + value + "\r\n";

    // Without a length, the client learns where the body ends from the connection closing.
    if (answer.announceLength)
        response += "Content-Length: " + std::to_string (answer.body.size()) + "\r\n";

    response += "Connection: close\r\n\r\n";

    if (! sendAll (fd, response.data(), response.size()))
        return;

    if (answer.holdOpen)
    {
        // Until the client gives up or the server stops.
        while (! stopping)
        {
            pollfd p { fd, POLLIN, 0 };
            if (::poll (&p, 1, 50) > 0)
            {
                char buffer[256];
                // The client's bytes are dropped; 0 or less means that it has closed or failed.
                if (::recv (fd, buffer, sizeof (buffer), 0) <= 0)
                    return;
            }
        }

        return;
    }

    // Content-Length still gives the full body when cutAfterBytes shortens it, so the client sees
    // a transfer broken off.
    const auto total = std::min (answer.body.size(), answer.cutAfterBytes.value_or (answer.body.size()));
    const auto chunk = answer.chunkBytes > 0 ? answer.chunkBytes : std::max<size_t> (total, 1);

    for (size_t sent = 0; sent < total; sent += chunk)
    {
        // Pauses fall only between chunks: 10 bytes in chunks of 4 go out as 4, 4 and 2, with two
        // pauses.
        if (sent > 0 && answer.pauseMsBetweenChunks > 0 && ! pause (answer.pauseMsBetweenChunks))
            return;

        if (! sendAll (fd, answer.body.data() + sent, std::min (chunk, total - sent)))
            return;
    }
}

} // namespace quenwick::test
