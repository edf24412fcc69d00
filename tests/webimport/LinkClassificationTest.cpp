/*
 * Checks how classifyLink sorts pasted text into web pages, direct media files, streaming services
 * and text that is no link, and which address and host it returns with the kind. Most of the rules
 * are held in one table of texts with their expected results, run by a single loop. The other
 * tests go through the extension list, fix the size of both lists, and feed in bytes that are not
 * valid UTF-8. No network is involved; each result depends on the text alone.
 */
#include <gtest/gtest.h>

#include "webimport/LinkClassification.h"

using namespace quenwick;

TEST (LinkClassification, EveryKindOfText)
{
    const struct
    {
        // Outer blanks are allowed, blanks inside are not. One look-alike host holds the bytes
        // \xd0\xbe, a Cyrillic letter that looks like a Latin "o"; the escape ends there because
        // "t" is no hex digit.
        const char* text;
        int kind;
        const char* url;
        const char* host;
    } cases[] = {
        // Not links.
        { "", notALink, "", "" },
        { "   \t ", notALink, "", "" },
        { "my song.mp3", notALink, "", "" },
        { "https://example.com/a b.mp3", notALink, "", "" },
        { "https://example.com/a\tb", notALink, "", "" },
        { "song", notALink, "", "" },
        { ".hidden.mp3", notALink, "", "" },
        { "ftp://example.com/a/b.mp3", notALink, "", "" },
        { "file:///home/me/music/a.mp3", notALink, "", "" },
        { "javascript:alert(document.cookie)", notALink, "", "" },
        { "javascript:window.open('x.y')", notALink, "", "" },
        { "https://localhost/a/b.mp3", notALink, "", "" },
        { "https:///", notALink, "", "" },
        { "example.com?next=https://other.org/", notALink, "", "" },
        { "1ht+tp://example.com/", notALink, "", "" },
        // Pages, with and without a scheme.
        { "example.com", webPage, "https://example.com", "example.com" },
        { "  Example.COM/watch?v=1  ", webPage, "https://Example.COM/watch?v=1", "example.com" },
        { "http://www.example.com/", webPage, "http://www.example.com/", "example.com" },
        { "HTTP://Example.com/page", webPage, "HTTP://Example.com/page", "example.com" },
        { "https://example.com/song.mp3", webPage, "https://example.com/song.mp3", "example.com" },
        { "https://example.com/music/", webPage, "https://example.com/music/", "example.com" },
        { "https://example.com/music/track.wma", webPage, "https://example.com/music/track.wma", "example.com" },
        { "https://example.com/music/track.opus", webPage, "https://example.com/music/track.opus", "example.com" },
        { "https://example.com/music/mp3", webPage, "https://example.com/music/mp3", "example.com" },
        { "https://example.com/watch?file=/a/b.mp3", webPage, "https://example.com/watch?file=/a/b.mp3", "example.com" },
        { "https://bücher.example/musik/", webPage, "https://bücher.example/musik/", "bücher.example" },
        { "https://xn--bcher-kva.example/", webPage, "https://xn--bcher-kva.example/", "xn--bcher-kva.example" },
        // Direct media files: at least two path segments, an extension from the list.
        { "HTTPS://WWW.Example.COM/Music/Song.MP3", directMedia, "HTTPS://WWW.Example.COM/Music/Song.MP3", "example.com" },
        { "https://example.com/a/b.mp3?token=1#t=30", directMedia, "https://example.com/a/b.mp3?token=1#t=30", "example.com" },
        { "https://example.com:8443/a/b.flac", directMedia, "https://example.com:8443/a/b.flac", "example.com" },
        { "example.com/files/clip.m4v", directMedia, "https://example.com/files/clip.m4v", "example.com" },
        { "http://cdn.example.org/x/y/z.aiff", directMedia, "http://cdn.example.org/x/y/z.aiff", "cdn.example.org" },
        { "https://example.com/a/b.mp3/", webPage, "https://example.com/a/b.mp3/", "example.com" },
        // Streaming services and their sub-domains; look-alikes are pages.
        { "https://open.spotify.com/track/4uLU6hMCjMI75M1A2tKUQC", streamingService, "https://open.spotify.com/track/4uLU6hMCjMI75M1A2tKUQC", "open.spotify.com" },
        { "spotify.com/album/1", streamingService, "https://spotify.com/album/1", "spotify.com" },
        { "https://music.apple.com/us/album/x/1", streamingService, "https://music.apple.com/us/album/x/1", "music.apple.com" },
        { "https://listen.tidal.com/track/1", streamingService, "https://listen.tidal.com/track/1", "listen.tidal.com" },
        { "https://www.tidal.com/browse/track/1", streamingService, "https://www.tidal.com/browse/track/1", "tidal.com" },
        { "https://www.deezer.com/en/track/1", streamingService, "https://www.deezer.com/en/track/1", "deezer.com" },
        { "https://music.amazon.com/albums/B0", streamingService, "https://music.amazon.com/albums/B0", "music.amazon.com" },
        { "https://music.amazon.co.uk/albums/B0", streamingService, "https://music.amazon.co.uk/albums/B0", "music.amazon.co.uk" },
        { "https://play.qobuz.com/album/1", streamingService, "https://play.qobuz.com/album/1", "play.qobuz.com" },
        { "https://www.qobuz.com/gb-en/album/x/1", streamingService, "https://www.qobuz.com/gb-en/album/x/1", "qobuz.com" },
        { "https://eu.open.spotify.com/track/1.mp3", streamingService, "https://eu.open.spotify.com/track/1.mp3", "eu.open.spotify.com" },
        { "https://notspotify.com/track/1", webPage, "https://notspotify.com/track/1", "notspotify.com" },
        { "https://spotify.com.example.net/track/1", webPage, "https://spotify.com.example.net/track/1", "spotify.com.example.net" },
        { "https://music.amazon.de/albums/1", webPage, "https://music.amazon.de/albums/1", "music.amazon.de" },
        { "https://sp\xd0\xbetify.com/track/1", webPage, "https://sp\xd0\xbetify.com/track/1", "sp\xd0\xbetify.com" },
        // Other schemes and e-mail addresses: "https://" goes only in front of a bare host.
        { "mailto:someone@example.com", notALink, "", "" },
        { "MAILTO:Someone@Example.com", notALink, "", "" },
        { "mailto:someone@example.com?subject=a.b", notALink, "", "" },
        { "mailto:x@example.com?body=https://example.org/", notALink, "", "" },
        { "javascript:x@example.com", notALink, "", "" },
        { "javascript:x@example.com/a/b.mp3", notALink, "", "" },
        { "tel:+1.555.0100", notALink, "", "" },
        { "data:text/html,x.y", notALink, "", "" },
        { "someone@example.com", notALink, "", "" },
        { "someone@example.com/a/b.mp3", notALink, "", "" },
        { "me:secret@example.com/watch", notALink, "", "" },
        { "example.com:8443/a/b.mp3", directMedia, "https://example.com:8443/a/b.mp3", "example.com" },
        { "example.com:/watch", webPage, "https://example.com:/watch", "example.com" },
        { "example.com/watch?from=me@example.org", webPage, "https://example.com/watch?from=me@example.org", "example.com" },
        { "example.com:80:90/x", notALink, "", "" },
        // Where a backslash ends the host is a matter of opinion between programs.
        { "https://open.spotify.com\\@example.org/a/b.mp3", notALink, "", "" },
        { "example.com\\@evil.org", notALink, "", "" },
        // A user name in front of the host does not make it that host.
        { "https://open.spotify.com:x@example.org/a/b.mp3", directMedia, "https://open.spotify.com:x@example.org/a/b.mp3", "example.org" },
        { "https://me@open.spotify.com/track/1", streamingService, "https://me@open.spotify.com/track/1", "open.spotify.com" },
    };

    for (const auto& c : cases)
    {
        // Adds the text to the message of a failing check, which would otherwise not tell which
        // row of the table it came from.
        SCOPED_TRACE (c.text);
        // The table holds UTF-8 beyond ASCII, which JUCE's plain constructor from a C string is
        // not meant for, hence fromUTF8 here and for the expected values.
        const auto result = classifyLink (juce::String::fromUTF8 (c.text));
        EXPECT_EQ (result.kind, c.kind);
        EXPECT_EQ (result.url, juce::String::fromUTF8 (c.url));
        EXPECT_EQ (result.host, juce::String::fromUTF8 (c.host));
    }
}

TEST (LinkClassification, EveryListedExtensionIsAMediaLinkInAnyCase)
{
    // The entries carry no dot, so the test adds it when it builds the address. An empty list
    // would skip these checks without failing; the sizes below rule that out.
    for (const auto& extension : directMediaExtensions())
    {
        for (const auto& typed : { extension, extension.toUpperCase() })
        {
            SCOPED_TRACE (typed);
            // "/media/file.mp3" has two path segments and counts as media, while "/file.mp3" in
            // the next check has one and stays a page, whatever the extension.
            EXPECT_EQ (classifyLink ("https://example.com/media/file." + typed).kind, directMedia);
            EXPECT_EQ (classifyLink ("https://example.com/file." + typed).kind, webPage);
        }
    }

    // The loop above can't notice an entry that was removed, so the sizes are fixed here. Adding
    // or removing an entry means changing these numbers too.
    EXPECT_EQ (directMediaExtensions().size(), 13);
    EXPECT_EQ (streamingServiceHosts().size(), 10);
}

TEST (LinkClassification, PastedBytesThatAreNoUtf8AreReadAsText)
{
    // Found by fuzzing: JUCE's string search ran past the end of such a string.
    const char bytes[] = "example.co1m/=1\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff";
    // The byte 0xff never occurs in UTF-8. sizeof also counts the closing zero, so one is taken
    // off to pass just the text.
    const auto result = classifyLink (juce::String::fromUTF8 (bytes, (int) sizeof (bytes) - 1));
    EXPECT_EQ (result.kind, webPage);
    // Only the readable beginning is compared, because how the invalid bytes come out is not laid
    // down here.
    EXPECT_TRUE (result.url.startsWith ("https://example.co1m/=1"));
    EXPECT_EQ (result.host, "example.co1m");

    // Found the same way: a host of "www." alone is none.
    EXPECT_EQ (classifyLink ("https://me@www./a").kind, notALink);
    EXPECT_EQ (classifyLink ("www.").kind, notALink);
}
