#pragma once

#include <optional>
#include <string>

#include "support/HttpServer.h"
#include "webimport/ToolInstall.h"
#include "webimport/WebImportTestSupport.h"

namespace quenwick::test
{

// Serves a yt-dlp release and its checksum list where QUENWICK_YTDLP_RELEASE_FOLDER points
// (server.url ("/yt-dlp/releases/")); the list names the given hash, by default the body's.
inline void publishYtDlpRelease (HttpServer& server, const std::string& body, const std::optional<std::string>& listedHash = {},
                                 bool trickle = false)
{
    const auto asset = ytDlpReleaseFileName().toStdString();

    if (trickle)
        server.route ("/yt-dlp/releases/" + asset, HttpRoute::trickling (body, 4096, 40));
    else
        server.serveFile ("/yt-dlp/releases/" + asset, body);

    server.serveFile ("/yt-dlp/releases/SHA2-256SUMS", listedHash.value_or (sha256Of (body)) + "  " + asset + "\n");
}

// An answer of the report service.
inline HttpRoute serviceAnswer (int status, const std::string& contentType, std::string body)
{
    HttpRoute route;
    route.status = status;
    route.headers = { { "Content-Type", contentType } };
    route.body = std::move (body);
    return route;
}

} // namespace quenwick::test
