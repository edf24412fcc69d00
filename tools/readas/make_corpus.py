#!/usr/bin/env python3
"""Makes music-like sound in every format the program imports, and damaged copies of it.

    make_corpus.py FOLDER

Sources: chords with plucked envelopes, noise bursts, clicks and silent gaps, unlike on each
channel. Each is encoded by ffmpeg's own encoders; each damaged copy has bytes flipped in its
middle or is cut short.
"""
import os
import subprocess
import sys

LEFT = ("0.22*(sin(2*PI*261.63*t)+sin(2*PI*329.63*t)+sin(2*PI*392*t))*exp(-5*mod(t,0.6))*lt(mod(t,5),3.6)"
        "+0.35*(2*random(0)-1)*lt(mod(t,1.3),0.04)"
        "+0.95*lt(mod(t,0.37),0.0004)")
RIGHT = ("0.25*(sin(2*PI*110*t)+0.5*sin(2*PI*220*t+sin(2*PI*3*t)))*exp(-2*mod(t,0.9))*lt(mod(t,7),5.2)"
         "+0.3*(2*random(1)-1)*exp(-30*mod(t,0.5))"
         "+0.5*sin(2*PI*(880+400*sin(2*PI*0.3*t))*t)*lt(mod(t,3),0.2)")


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-nostdin", "-y", "-v", "error", *args], check=True)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    p = lambda name: os.path.join(out, name)

    src = p("src-44k-stereo.wav")
    ffmpeg("-f", "lavfi", "-i", "aevalsrc='%s|%s':s=44100:d=12" % (LEFT, RIGHT), "-c:a", "pcm_f32le", src)
    src48m = p("src-48k-mono.wav")
    ffmpeg("-f", "lavfi", "-i", "aevalsrc='%s':s=48000:d=9" % LEFT, "-c:a", "pcm_f32le", src48m)
    src51 = p("src-44k-5.1.wav")
    ffmpeg("-f", "lavfi", "-i", "aevalsrc='%s|%s|%s|0.5*(%s)|%s|%s':s=44100:d=6:c=5.1" % (LEFT, RIGHT, LEFT, RIGHT, RIGHT, LEFT),
           "-c:a", "pcm_f32le", src51)
    src22 = p("src-22k-stereo.wav")
    ffmpeg("-i", src, "-ar", "22050", "-c:a", "pcm_f32le", src22)

    made = []

    def enc(name, source, *codec):
        ffmpeg("-i", source, *codec, p(name))
        made.append(name)

    # MP3
    enc("cbr192.mp3", src, "-c:a", "libmp3lame", "-b:a", "192k")
    enc("vbr-q4.mp3", src, "-c:a", "libmp3lame", "-q:a", "4")
    enc("mono48k.mp3", src48m, "-c:a", "libmp3lame", "-b:a", "96k")
    enc("22k.mp3", src22, "-c:a", "libmp3lame", "-b:a", "64k")
    # Ogg Vorbis, Opus, FLAC in Ogg
    enc("q5.ogg", src, "-c:a", "libvorbis", "-q:a", "5")
    enc("mono48k.ogg", src48m, "-c:a", "libvorbis")
    enc("surround.ogg", src51, "-c:a", "libvorbis")
    enc("theme.oga", src, "-c:a", "libvorbis", "-q:a", "2")
    enc("flac-in-ogg.oga", src, "-c:a", "flac", "-f", "ogg")
    enc("stereo.opus", src, "-c:a", "libopus", "-b:a", "128k")
    enc("mono.opus", src48m, "-c:a", "libopus")
    enc("surround.opus", src51, "-c:a", "libopus")
    enc("opus.webm", src, "-c:a", "libopus")
    enc("vorbis.webm", src, "-c:a", "libvorbis")
    # FLAC
    enc("s16.flac", src, "-c:a", "flac", "-sample_fmt", "s16")
    enc("s24.flac", src, "-c:a", "flac", "-sample_fmt", "s32", "-bits_per_raw_sample", "24")
    enc("mono48k.flac", src48m, "-c:a", "flac")
    enc("surround.flac", src51, "-c:a", "flac")
    enc("level12.flac", src, "-c:a", "flac", "-compression_level", "12")
    # WAV codings
    for codec in ("pcm_s16le", "pcm_s24le", "pcm_s32le", "pcm_f32le", "pcm_f64le", "pcm_u8", "pcm_alaw", "pcm_mulaw",
                  "adpcm_ima_wav", "adpcm_ms"):
        enc("%s.wav" % codec, src, "-c:a", codec)
    enc("surround-s24.wav", src51, "-c:a", "pcm_s24le")
    enc("mono48k.wav", src48m, "-c:a", "pcm_s16le")
    enc("rf64.wav", src, "-c:a", "pcm_s16le", "-rf64", "always")
    enc("named.bwf", src, "-c:a", "pcm_s24le", "-f", "wav", "-write_bext", "1")
    # AIFF and AIFF-C
    for codec in ("pcm_s16be", "pcm_s24be", "pcm_s32be", "pcm_s8", "pcm_f32be", "pcm_f64be", "pcm_alaw", "pcm_mulaw", "pcm_s16le"):
        enc("%s.aiff" % codec, src, "-c:a", codec)
    enc("surround.aif", src51, "-c:a", "pcm_s16be")
    # MP4, raw AAC, CAF, Windows Media
    enc("aac.m4a", src, "-c:a", "aac", "-b:a", "160k")
    enc("alac.m4a", src, "-c:a", "alac")
    enc("alac24.m4a", src, "-c:a", "alac", "-sample_fmt", "s32p")
    enc("adts.aac", src, "-c:a", "aac")
    enc("alac.caf", src, "-c:a", "alac")
    enc("pcm.caf", src, "-c:a", "pcm_s16le")
    enc("wmav2.wma", src, "-c:a", "wmav2")
    enc("wmav1.wma", src, "-c:a", "wmav1")
    enc("wmav2.asf", src, "-c:a", "wmav2")

    # Damaged copies: bytes flipped in the middle, and cut at 61 %.
    for name in list(made):
        with open(p(name), "rb") as f:
            data = bytearray(f.read())
        base, ext = os.path.splitext(name)
        flipped = bytearray(data)
        mid = len(flipped) // 2
        for i in range(mid, min(mid + 16, len(flipped))):
            flipped[i] ^= 0x55
        with open(p("damaged-%s%s" % (base, ext)), "wb") as f:
            f.write(flipped)
        with open(p("cut-%s%s" % (base, ext)), "wb") as f:
            f.write(data[: len(data) * 61 // 100])


if __name__ == "__main__":
    main()
