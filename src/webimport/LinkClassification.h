#pragma once

#include <juce_core/juce_core.h>

namespace quenwick
{

// What a pasted text is. The values are stored and compared as numbers.
enum LinkKind
{
    notALink = 0,         // not an http or https address
    directMedia = 1,      // the address of a media file: downloaded directly
    webPage = 2,          // any other http or https address: read by yt-dlp
    streamingService = 3  // a page of a music-streaming service: recorded instead
};

struct LinkClassification
{
    int kind = notALink;
    juce::String url;  // the trimmed text, "https://" put in front when it held no "://"; "" for no link
    juce::String host; // lower case, without "www." and without any user name; "" for no link
};

// A pure function of the text: no network, no files, no state. Any thread.
LinkClassification classifyLink (const juce::String& text);

// The host names of music-streaming services; a host matches one or any of its sub-domains.
const juce::StringArray& streamingServiceHosts();

// File extensions (lower case, without the dot) of a direct media link: directLinkExtensions(),
// its part of the one list of media types.
const juce::StringArray& directMediaExtensions();

} // namespace quenwick
