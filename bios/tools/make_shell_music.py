#!/usr/bin/env python3
"""Writes the shell's intro music as assembler data: shell_module.inc (a
four-channel module in the player's layout, with its samples synthesised
here and encoded as SPU ADPCM blocks) and shell_music_tables.inc (the period
and waveform tables). The outputs are committed beside the shell source;
run this again after changing the tune: python3 bios/tools/make_shell_music.py"""
import math
import os

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.dirname(HERE)

# Periods of the notes C-1 .. B-3 at finetune 0 (three octaves, twelve-tone
# equal temperament from 856 down); finetunes 1..7 and -8..-1 shift by
# eighths of a semitone.
BASE = [856 * 2 ** (-k / 12) for k in range(36)]
def periods(ft):
    f = ft if ft < 8 else ft - 16
    return [int(round(p * 2 ** (-f / 96))) for p in BASE]
PERIODS = [periods(ft) for ft in range(16)]

NOTE = {n: i for i, n in enumerate("C C# D D# E F F# G G# A A# B".split())}
def note(name):  # "A-2" -> period
    n, o = name[:-2].rstrip("-"), int(name[-1])
    return PERIODS[0][NOTE[n] + 12 * (o - 1)]

def adpcm(samples, shift_of_block):
    """Filter 0 blocks: 28 four-bit values per block, scaled by 2^(12-shift)."""
    out = bytearray()
    nblocks = (len(samples) + 27) // 28
    for b in range(nblocks):
        chunk = samples[28 * b:28 * b + 28] + [0.0] * (28 - len(samples[28 * b:28 * b + 28]))
        shift = shift_of_block(b, nblocks)
        scale = 2 ** (12 - shift)
        nib = [max(-8, min(7, int(round(v * 32767 / scale)))) & 15 for v in chunk]
        flags = 1 if b == nblocks - 1 else 0  # end of the sample: the voice falls silent
        out += bytes([shift, flags]) + bytes(nib[2 * i] | nib[2 * i + 1] << 4 for i in range(14))
    return bytes(out)

def pluck(cycle, cycles, wave):
    s = []
    for i in range(cycle * cycles):
        ph = (i % cycle) / cycle
        s.append(wave(ph))
    return s

square = lambda ph: 0.9 if ph < 0.5 else -0.9
triangle = lambda ph: 4 * ph - 1 if ph < 0.5 else 3 - 4 * ph
# Amplitude falls by shifting: one step (half) every few blocks.
decay = lambda every: (lambda b, n: min(12, b // every))
SAMPLES = [
    ("lead", adpcm(pluck(28, 40, square), decay(6)), 48),
    ("bass", adpcm(pluck(56, 40, triangle), decay(10)), 64),
    ("bell", adpcm(pluck(14, 120, triangle), decay(16)), 40),
]

ROWS, CHANNELS = 32, 4
def pattern(events, end):
    """events: {(row, channel): (sample, note or None, effect, param)}"""
    rows = [[(0, 0, 0, 0)] * CHANNELS for _ in range(64)]
    for (r, c), (smp, nt, eff, par) in events.items():
        rows[r][c] = (smp, note(nt) if nt else 0, eff, par)
    rows[ROWS - 1][3] = (0, 0, 0xB, end)  # on to the next (or the same) position
    data = bytearray()
    for r in range(64):
        for smp, per, eff, par in rows[r]:
            data += bytes([(smp & 0xF0) | (per >> 8), per & 0xFF, (smp & 0x0F) << 4 | eff, par])
    return bytes(data)

def line(seq, ch, smp, step, start=0):
    return {(start + i * step, ch): (smp, n, 0, 0) for i, n in enumerate(seq) if n}

bass_a = ["A-1", "A-1", "F-1", "F-1", "C-1", "C-1", "G-1", "G-1"]
lead_a = ["A-2", "C-3", "E-3", "C-3", "A-2", "C-3", "E-3", "C-3", "F-2", "A-2", "C-3", "A-2", "F-2", "A-2", "C-3", "A-2"]
lead_b = ["C-3", "E-3", "G-3", "E-3", "C-3", "E-3", "G-3", "E-3", "G-2", "B-2", "D-3", "B-2", "G-2", "B-2", "D-3", "B-2"]
PATTERNS = [
    # 0: the opening, bass and a quiet lead
    pattern({**line(bass_a, 0, 2, 4), **line(lead_a, 1, 1, 2), (0, 1): (1, "A-2", 0xC, 32)}, 1),
    # 1: the main loop, with the bell every half bar
    pattern({**line(bass_a, 0, 2, 4), **line(lead_a[:8] + lead_b[8:], 1, 1, 2),
             **line(["E-3", "C-3", "G-3", "D-3"], 2, 3, 8)}, 1),
    # 2: the outline's flourish, higher, then back to the loop
    pattern({**line(bass_a, 0, 2, 4), **line(lead_b, 1, 1, 2), **line(["A-3", "G-3", "E-3", "C-3"], 2, 3, 8)}, 1),
    # 3: the finale, one bright chord left to ring
    pattern({(0, 0): (2, "C-1", 0, 0), (0, 1): (1, "C-2", 0, 0), (0, 2): (3, "E-3", 0, 0),
             (8, 2): (3, "G-3", 0, 0), (16, 2): (3, "C-3", 0, 0)}, 3),
    # 4: no disc yet, or the drive gave up: a slow low figure
    pattern({**line(["A-1", None, "E-1", None], 0, 2, 8), **line(["C-3", "B-2", "A-2", "E-2"], 2, 3, 8)}, 4),
]

def module():
    m = bytearray(b"ZazeRAZI intro".ljust(20, b"\0"))
    for k in range(31):
        if k < len(SAMPLES):
            name, data, vol = SAMPLES[k]
            hdr = name.encode().ljust(22, b"\0") + bytes([len(data) >> 8, len(data) & 0xFF, 0, vol, 0, 0, 0, 0])
        else:
            hdr = bytes(30)
        m += hdr
    order = [0, 1, 2, 3, 4]
    m += bytes([len(order), 0x7F]) + bytes(order).ljust(128, b"\0") + b"HIT4"
    for p in PATTERNS:
        m += p
    for _, data, _ in SAMPLES:
        m += data
    return bytes(m)

def as_bytes(data, per_line=16):
    return "".join("    .byte " + ", ".join("0x%02X" % b for b in data[i:i + per_line]) + "\n"
                   for i in range(0, len(data), per_line))

HEADER = "/* Written by bios/tools/make_shell_music.py; edit the script, not this file. */\n"
with open(os.path.join(OUT, "shell_module.inc"), "w") as f:
    f.write(HEADER + as_bytes(module()))
with open(os.path.join(OUT, "shell_music_tables.inc"), "w") as f:
    f.write(HEADER)
    f.write("    AT 0x800437D4\nshell_periods:\n")
    for row in PERIODS:
        f.write("    .half " + ", ".join(str(p) for p in row) + "\n")
    f.write("    AT 0x80043C54\nshell_waveform:\n")
    f.write(as_bytes(bytes(int(round(255 * math.sin(math.pi * i / 32))) for i in range(32))))
