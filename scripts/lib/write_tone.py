#!/usr/bin/env python3
"""Writes a WAV file of a soft 440 Hz tone: 16-bit mono at 22,050 Hz.
Usage: write_tone.py FILE SECONDS"""
import math
import struct
import sys
import wave

RATE = 22050


def main():
    path, seconds = sys.argv[1], float(sys.argv[2])
    frames = bytearray()
    for i in range(int(RATE * seconds)):
        frames += struct.pack("<h", int(6000 * math.sin(2 * math.pi * 440 * i / RATE)))
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(bytes(frames))


if __name__ == "__main__":
    main()
