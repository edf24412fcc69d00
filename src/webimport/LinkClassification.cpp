#include "webimport/LinkClassification.h"

#include "webimport/TextLines.h"

namespace quenwick
{
namespace
{

bool isSchemeCharacter (juce::juce_wchar c)
{
    return (c < 0x80 && juce::CharacterFunctions::isLetterOrDigit (c)) || c == '+' || c == '-' || c == '.';
}

// The scheme at the start of the address, when a run of scheme characters is directly
// followed by "://"; else "".
juce::String schemeOf (const juce::String& address)
{
    int end = 0;
    while (end < address.length() && isSchemeCharacter (address[end]))
        ++end;

    return address.substring (end).startsWith ("://") ? address.substring (0, end) : juce::String();
}

} // namespace

const juce::StringArray& streamingServiceHosts()
{
    static const juce::StringArray hosts {
        "open.spotify.com", "spotify.com",             // Spotify: web player, main domain
        "music.apple.com",                             // Apple Music
        "tidal.com", "listen.tidal.com",               // Tidal: main domain, web player
        "deezer.com",                                  // Deezer
        "music.amazon.com", "music.amazon.co.uk",      // Amazon Music: US and UK
        "qobuz.com", "play.qobuz.com"                  // Qobuz: main domain, web player
    };
    return hosts;
}

const juce::StringArray& directMediaExtensions()
{
    static const juce::StringArray extensions { "mp3", "m4a", "aac", "wav", "aif", "aiff", "flac",
                                                "caf", "ogg", "oga", "mp4", "mov", "m4v" };
    return extensions;
}

LinkClassification classifyLink (const juce::String& text)
{
    // Pasted bytes need not be valid UTF-8, and JUCE's string search runs past the end of
    // such a string: read them as text first.
    auto t = decodeUtf8Lossy (text.toRawUTF8(), text.getNumBytesAsUTF8()).trim();

    if (t.isEmpty() || t.containsAnyOf (" \t\r\n"))
        return {};

    if (! t.contains ("://"))
    {
        if (! t.containsChar ('.') || t.startsWithChar ('.'))
            return {};

        t = "https://" + t;
    }

    // What a URL parser keeps: no fragment, then no query.
    const auto address = t.upToFirstOccurrenceOf ("#", false, false).upToFirstOccurrenceOf ("?", false, false);
    const auto scheme = schemeOf (address).toLowerCase();

    if (scheme != "http" && scheme != "https")
        return {};

    int hostStart = address.indexOf ("://") + 3;
    while (hostStart < address.length() && address[hostStart] == '/')
        ++hostStart;

    const auto slash = address.indexOfChar (hostStart, '/');
    const auto authority = address.substring (hostStart, slash < 0 ? address.length() : slash);

    // A user name before "@" is not the host: "https://open.spotify.com:x@example.org/" leads to example.org.
    auto host = authority.fromLastOccurrenceOf ("@", false, false).upToFirstOccurrenceOf (":", false, false).toLowerCase();

    if (host.isEmpty() || ! host.containsChar ('.'))
        return {};

    if (host.startsWith ("www."))
        host = host.substring (4);

    // "www." alone names no host.
    if (host.isEmpty())
        return {};

    LinkClassification result;
    result.kind = webPage;
    result.url = t;
    result.host = host;

    for (const auto& service : streamingServiceHosts())
    {
        if (host == service || host.endsWith ("." + service))
        {
            result.kind = streamingService;
            return result;
        }
    }

    const auto subPath = slash < 0 ? juce::String() : address.substring (slash + 1);
    const auto extension = subPath.fromLastOccurrenceOf (".", false, false).toLowerCase();

    if (subPath.containsChar ('/') && ! subPath.endsWithChar ('/') && directMediaExtensions().contains (extension))
        result.kind = directMedia;

    return result;
}

} // namespace quenwick
