#include "webimport/LinkClassification.h"

#include "library/MediaFileTypes.h"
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

// The text before its first "/", "?" or "#".
juce::String upToPath (const juce::String& text)
{
    const auto end = text.indexOfAnyOf ("/?#");
    return end < 0 ? text : text.substring (0, end);
}

// A host name, optionally followed by ":" and a port made of digits.
bool isBareHost (const juce::String& authority)
{
    if (authority.containsAnyOf ("@\\"))
        return false;

    return ! authority.containsChar (':') || authority.fromFirstOccurrenceOf (":", false, false).containsOnly ("0123456789");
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
    return directLinkExtensions();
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

        // Only a bare host, with a port at most, gets "https://" in front. A ":" followed by
        // anything but a port starts another scheme ("mailto:", "javascript:", "tel:"), and a
        // user name with "@" and no scheme is an e-mail address.
        if (! isBareHost (upToPath (t)))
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

    // Browsers read "\" as "/" here and other programs do not: such an address names no one host.
    if (authority.containsChar ('\\'))
        return {};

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
