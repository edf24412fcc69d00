#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <juce_core/juce_core.h>

#include "support/TempFolder.h"

namespace quenwick::test
{

// What the server answers on one path.
struct HttpRoute
{
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers; // sent in this order, first after the status line
    std::string body;
    bool announceLength = true;          // false: no Content-Length, the body ends when the connection closes
    std::optional<size_t> cutAfterBytes; // close the connection after this many bytes of the body
    size_t chunkBytes = 0;               // send the body in pieces of this size (0: at once)
    int pauseMsBetweenChunks = 0;
    bool holdOpen = false;               // send the head, then nothing until the server stops

    // A body sent in pieces with pauses between them.
    static HttpRoute trickling (std::string body, size_t chunkBytes, int pauseMs)
    {
        HttpRoute route;
        route.body = std::move (body);
        route.chunkBytes = chunkBytes;
        route.pauseMsBetweenChunks = pauseMs;
        return route;
    }
};

struct HttpRequestRecord
{
    std::string method;
    std::string path; // with its query
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

// A small real HTTP/1.1 server on 127.0.0.1 (a free port), with one thread per connection.
// Every answer closes its connection. Unknown paths answer 404. While it exists, no_proxy
// keeps this process's requests to 127.0.0.1 off any proxy.
class HttpServer
{
public:
    HttpServer();
    ~HttpServer();

    HttpServer (const HttpServer&) = delete;
    HttpServer& operator= (const HttpServer&) = delete;

    bool isRunning() const { return listenFd >= 0; }
    int port() const { return listenPort; }

    // "http://127.0.0.1:<port>" + path.
    juce::String url (const std::string& path) const;

    void route (const std::string& path, HttpRoute answer);
    void serveFile (const std::string& path, std::string body, const std::string& contentType = "application/octet-stream");

    // from → from/2 → ... → to: hops redirects (302) in all.
    void redirectChain (const std::string& from, int hops, const std::string& to);

    std::vector<HttpRequestRecord> requests() const;
    int requestCount (const std::string& path) const;

private:
    void acceptLoop();
    void serve (int fd);
    bool sendAll (int fd, const char* data, size_t size);
    bool pause (int ms);

    std::unique_ptr<ScopedEnv> noProxy, noProxyUpper;
    int listenFd = -1;
    int listenPort = 0;
    std::atomic<bool> stopping { false };
    std::thread acceptor;

    mutable std::mutex lock;
    std::map<std::string, HttpRoute> routes;
    std::vector<HttpRequestRecord> log;
    std::vector<std::thread> connections;
};

} // namespace quenwick::test
