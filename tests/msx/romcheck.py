"""The speech cartridge in openMSX: test VGMs, the Tcl scripts that run the
emulator, and the checks on what it logged and recorded.

  romcheck.py make KIND OUT.vgm             empty | long | burst
  romcheck.py romscript VGM ROM LOG WAV     Tcl: log the ROM's chip writes
  romcheck.py directscript VGM LOG WAV      Tcl: play the VGM's writes itself
  romcheck.py check VGM ROMLOG ROMWAV DIRECTLOG DIRECTWAV [--hz 50|60] [--burst]

The log holds "init T" (the cartridge's INIT entered), "sound T" (the
recording started) and "io T PORT VALUE" for every write to ports 0x7C/0x7D,
T in emulated seconds (printed to the picosecond, so single clocks show).
With ROMCHECK_DEBUG set, check also prints both recordings' window levels.
"""
import bisect
import math
import os
import struct
import sys

import numpy as np

CLOCK = 3579545.0
VGM_RATE = 44100
BOOT = 1.0          # the recording starts here; C-BIOS reaches INIT at 2.3 s (MSX1) to 3.8 s
DIRECT_START = 4.0  # the direct play's first write
ADDRESS_WAIT = 12   # clocks from an address write to its data
DATA_WAIT = 84      # clocks from a data write to the next address
BUDGET = 32         # the replayer's writes per interrupt


def frame_seconds(hz):
    return 228.0 * (262 if hz == 60 else 313) / CLOCK


# ---- VGM files --------------------------------------------------------------

def read_vgm(path):
    """(writes [(sample, register, value)], total samples)."""
    data = open(path, "rb").read()
    if data[:4] != b"Vgm ":
        raise SystemExit(f"{path}: not a VGM file")
    version = struct.unpack_from("<I", data, 8)[0]
    total = struct.unpack_from("<I", data, 0x18)[0]
    start = 0x40
    if version >= 0x150 and struct.unpack_from("<I", data, 0x34)[0]:
        start = 0x34 + struct.unpack_from("<I", data, 0x34)[0]
    writes, sample, i = [], 0, start
    while i < len(data):
        c = data[i]
        if c == 0x51:
            writes.append((sample, data[i + 1], data[i + 2]))
            i += 3
        elif c == 0x61:
            sample += struct.unpack_from("<H", data, i + 1)[0]
            i += 3
        elif c == 0x62:
            sample += 735
            i += 1
        elif c == 0x63:
            sample += 882
            i += 1
        elif 0x70 <= c <= 0x7F:
            sample += c - 0x6F
            i += 1
        elif c == 0x66:
            break
        else:
            raise SystemExit(f"{path}: command 0x{c:02X} at 0x{i:X} is not for the YM2413")
    return writes, max(total, sample)


def write_vgm(path, frames, samples_per_frame=735):
    """frames: per frame a list of (register, value) written at its start."""
    body = bytearray()
    for writes in frames:
        for register, value in writes:
            body += bytes([0x51, register, value])
        body += struct.pack("<BH", 0x61, samples_per_frame)
    body += b"\x66"
    header = bytearray(0x80)
    header[0:4] = b"Vgm "
    struct.pack_into("<I", header, 4, 0x80 + len(body) - 4)
    struct.pack_into("<I", header, 8, 0x151)
    struct.pack_into("<I", header, 0x10, int(CLOCK))
    struct.pack_into("<I", header, 0x18, samples_per_frame * len(frames))
    struct.pack_into("<I", header, 0x34, 0x80 - 0x34)
    open(path, "wb").write(bytes(header + body))


def make(kind, path):
    # A user instrument that sounds at once and dies away fast.
    instrument = [(0x00, 0x21), (0x01, 0x21), (0x02, 0x1A), (0x03, 0x07),
                  (0x04, 0xF8), (0x05, 0xF8), (0x06, 0x24), (0x07, 0x24)]
    if kind == "empty":
        write_vgm(path, [[] for _ in range(30)])
    elif kind == "long":
        # 25 s of nine channels changing pitch and volume every frame: a
        # stream of about 40 KB, an ASCII8 ROM of several banks.
        frames = [instrument + [(0x30 + ch, 0x00 | (ch % 3) + 2) for ch in range(9)]]
        for f in range(1, 25 * 60):
            writes = []
            for ch in range(9):
                fnum = 0x80 + ((f * (ch + 3) * 7) % 0x100)
                writes.append((0x10 + ch, fnum & 0xFF))
                if (f + ch * 5) % 40 == 0:
                    writes.append((0x20 + ch, 0x14))   # block 2, key on
                elif (f + ch * 5) % 40 == 25:
                    writes.append((0x20 + ch, 0x04))   # key off
                if f % 11 == ch:
                    writes.append((0x30 + ch, (f // 11) % 12 + 1))
            frames.append(writes)
        frames += [[] for _ in range(30)]
        write_vgm(path, frames)
    elif kind == "burst":
        # One channel sounding, then at 0.5 s 122 writes at one instant (the
        # instrument rewritten 15 times over, its pitch and volume), then
        # two writes every frame. One channel, so that the sound after the
        # burst does not hang on the phases that spreading it gives.
        frames = [instrument + [(0x30, 0x03), (0x10, 0xA0), (0x20, 0x16)]]
        frames += [[] for _ in range(29)]
        burst = []
        for k in range(15):
            burst += [(r, (v + 3 * (14 - k)) & 0xFF if r >= 2 else v) for r, v in instrument]
        burst += [(0x10, 0x81), (0x30, 0x02)]
        assert len(burst) > 100
        frames.append(burst)
        for f in range(120):
            frames.append([(0x10, 0x50 + f), (0x30, 1 + f % 6)])
        frames.append([(0x20, 0x06)])
        frames += [[] for _ in range(30)]
        write_vgm(path, frames)
    else:
        raise SystemExit(f"no test VGM called {kind}")


# ---- Tcl scripts ------------------------------------------------------------

TCL_HEAD = """set renderer none
set throttle off
set fh [open {%s} w]
proc log_io {} {
  global fh
  puts $fh [format "io %%.12f %%d %%d" [machine_info time] [expr {$::wp_last_address & 0xFF}] $::wp_last_value]
}
debug set_watchpoint write_io {0x7C 0x7D} {} log_io
debug set_watchpoint write_mem 0x7FF6 {} {puts $fh [format "enable %%.12f %%d" [machine_info time] $::wp_last_value]}
after time %.3f { puts $fh [format "sound %%.12f" [machine_info time]]; soundlog start {%s} }
"""


def vgm_seconds(vgm):
    writes, total = read_vgm(vgm)
    first = writes[0][0] if writes else 0
    return (total - first) / VGM_RATE


# Before the cartridge starts, H.TIMI gets a hook of another ROM's kind: a
# routine in RAM counting interrupts (LD HL,(E010); INC HL; LD (E010),HL;
# RET), so the log shows whether the replayer passes each interrupt on.
FOREIGN_HOOK = """after time 0.5 {
  set code {0x2A 0x10 0xE0 0x23 0x22 0x10 0xE0 0xC9}
  for {set k 0} {$k < 8} {incr k} { debug write memory [expr {0xE000 + $k}] [lindex $code $k] }
  debug write memory 0xE010 0
  debug write memory 0xE011 0
  set hook {0xC3 0x00 0xE0 0xC9 0xC9}
  for {set k 0} {$k < 5} {incr k} { debug write memory [expr {0xFD9F + $k}] [lindex $hook $k] }
}
proc hook_count {} { expr {[debug read memory 0xE010] + 256 * [debug read memory 0xE011]} }
"""


def rom_script(vgm, rom, log, wav):
    data = open(rom, "rb").read()
    init = data[2] | data[3] << 8
    stop = DIRECT_START + vgm_seconds(vgm) + 1.0
    return (TCL_HEAD % (log, BOOT, wav) + FOREIGN_HOOK +
            # Every interrupt the CPU takes (IM 1: a call to 0x0038).
            'debug set_bp 0x0038 {} {puts $fh [format "irq %.12f" [machine_info time]]}\n' +
            "proc log_init {} {\n  global fh init_bp\n"
            '  puts $fh [format "init %%.12f %%d" [machine_info time] [hook_count]]\n'
            "  debug remove_bp $init_bp\n}\n"
            "set init_bp [debug set_bp 0x%04X {[pc_in_slot 1]} log_init]\n" % init +
            "after time %.3f { puts $fh [format \"hooked %%.12f %%d\" [machine_info time] [hook_count]]; "
            "soundlog stop; close $fh; exit }\n" % stop)


def direct_script(vgm, log, wav, address_gap=40, write_gap=200):
    """The VGM's writes straight to the ports at their times, each data write
    at least address_gap clocks after its address and each address at least
    write_gap clocks after the data before (the chip's waits, 12 and 84,
    with room to spare unless told otherwise), counted from when the
    emulator really made the write. One port write at a time is scheduled
    (a long queue of pending events slows openMSX down)."""
    writes, _ = read_vgm(vgm)
    first = writes[0][0] if writes else 0
    events = []
    for sample, register, value in writes:
        events.append("%.9f %d %d" % (DIRECT_START + (sample - first) / VGM_RATE, register, value))
    stop = DIRECT_START + vgm_seconds(vgm) + 1.0
    return (TCL_HEAD % (log, BOOT, wav) +
            "set events {%s}\n" % " ".join(events) +
            "set address_gap %.12f\nset write_gap %.12f\n" % (address_gap / CLOCK, write_gap / CLOCK) +
            """set earliest 0
# play I PORT: the write of event I to PORT (0x7C its register, 0x7D its
# value) when its time has come, then the next.
proc play {i port} {
  global events earliest address_gap write_gap
  while {$i < [llength $events]} {
    set t [lindex $events $i]
    if {$t < $earliest} { set t $earliest }
    set now [machine_info time]
    if {$t > $now} {
      after time [expr {$t - $now}] [list play $i $port]
      return
    }
    if {$port == 0x7C} {
      debug write ioports 0x7C [lindex $events [expr {$i + 1}]]
      set earliest [expr {[machine_info time] + $address_gap}]
      set port 0x7D
    } else {
      debug write ioports 0x7D [lindex $events [expr {$i + 2}]]
      set earliest [expr {[machine_info time] + $write_gap}]
      set port 0x7C
      incr i 3
    }
  }
}
play 0 0x7C
""" + "after time %.3f { soundlog stop; close $fh; exit }\n" % stop)


# ---- The checks -------------------------------------------------------------

def read_log(path, enables=None, hook=None, irqs=None):
    init = sound = None
    io = []
    for line in open(path):
        f = line.split()
        if f[0] == "irq" and irqs is not None:
            irqs.append(float(f[1]))
        elif f[0] == "enable" and enables is not None:
            enables.append((float(f[1]), int(f[2])))
        elif f[0] in ("init", "hooked") and hook is not None and len(f) > 2:
            hook[f[0]] = (float(f[1]), int(f[2]))
        if f[0] == "init":
            init = float(f[1])
        elif f[0] == "sound":
            sound = float(f[1])
        elif f[0] == "io":
            io.append((float(f[1]), int(f[2]), int(f[3])))
    return init, sound, io


def pair_writes(io):
    """[(address time, data time, register, value)]; failures as text."""
    writes, problems, i = [], [], 0
    while i < len(io):
        if io[i][1] != 0x7C or i + 1 >= len(io) or io[i + 1][1] != 0x7D:
            problems.append(f"port write {io[i]} is not an address followed by its data")
            i += 1
            continue
        writes.append((io[i][0], io[i + 1][0], io[i][2], io[i + 1][2]))
        i += 2
    return writes, problems


def silencing(register, value, shadow):
    """Whether a write after the VGM's last only keys off or sets volume 15."""
    old = shadow[register]
    old = 0 if old is None else old
    if 0x20 <= register <= 0x28:
        return value == old & ~0x10
    if register == 0x0E:
        return value & 0x1F == 0 and value & 0x20 == old & 0x20
    if 0x30 <= register <= 0x38:
        rhythm = (shadow[0x0E] or 0) & 0x20
        if rhythm and register in (0x37, 0x38):
            return value == 0xFF or (value & 0x0F == 0x0F and value >> 4 == old >> 4)
        return value & 0x0F == 0x0F and value >> 4 == old >> 4
    return False


def match_sequence(vgm_writes, logged):
    """Index into logged of each VGM write (None where a write that left its
    register unchanged was dropped), and failures as text."""
    shadow = [None] * 64
    where, j, problems = [], 0, []
    for n, (_, register, value) in enumerate(vgm_writes):
        if j < len(logged) and logged[j][2:] == (register, value):
            where.append(j)
            j += 1
        elif shadow[register & 0x3F] == value:
            where.append(None)
        else:
            got = logged[j][2:] if j < len(logged) else "nothing"
            problems.append(f"VGM write {n} (0x{register:02X}={value}) logged as {got}")
            return where, problems
        shadow[register & 0x3F] = value
    for register, value in (w[2:] for w in logged[j:]):
        if not silencing(register & 0x3F, value, shadow):
            problems.append(f"after the VGM's last write: 0x{register:02X}={value}, neither a key-off nor volume 15")
        shadow[register & 0x3F] = value
    return where, problems


def levels_db(samples, start, count, hop):
    """RMS levels of `count` windows of `hop` samples from `start` (fewer
    when the recording ends first), in dB."""
    start = max(start, 0)
    count = min(count, (len(samples) - start) // hop)
    windows = samples[start:start + count * hop].reshape(count, hop)
    return 20 * np.log10(np.maximum(np.sqrt(np.mean(windows ** 2, axis=1)), 1e-9))


def read_wav(path):
    data = open(path, "rb").read()
    assert data[:4] == b"RIFF" and data[8:12] == b"WAVE", path
    i, rate, channels = 12, None, None
    while i + 8 <= len(data):
        tag, size = data[i:i + 4], struct.unpack_from("<I", data, i + 4)[0]
        if tag == b"fmt ":
            channels, rate = struct.unpack_from("<HI", data, i + 10)
            bits = struct.unpack_from("<H", data, i + 22)[0]
            assert bits == 16, path
        elif tag == b"data":
            pcm = np.frombuffer(data[i + 8:i + 8 + size], dtype="<i2").astype(np.float64) / 32768
            return rate, pcm.reshape(-1, channels).mean(axis=1)
        i += 8 + size + (size & 1)
    raise SystemExit(f"{path}: no sound")


def check(vgm, romlog, romwav, directlog, directwav, hz=60, burst=False, fmpac=False):
    problems = []
    burst_end = burst_sample = None
    vgm_writes, total = read_vgm(vgm)
    enables, hook, irqs = [], {}, []
    init, sound, io = read_log(romlog, enables, hook, irqs)
    if "init" in hook and "hooked" in hook:
        # Interrupts at 50 or 60 Hz from INIT to the end, each passed on to
        # the hook that was there before the cartridge's.
        (t0, n0), (t1, n1) = hook["init"], hook["hooked"]
        expected = (t1 - t0) / frame_seconds(hz)
        print(f"earlier hook: called {(n1 - n0) % 65536} times over {expected:.0f} interrupts")
        if abs((n1 - n0) % 65536 - expected) > 3:
            problems.append("the hook found at INIT was not called at every interrupt")
    else:
        problems.append("no count of the earlier hook's calls in the log")
    if fmpac:
        # The FM-PAC answers on the ports only once told to, before any write.
        first = io[0][0] if io else float("inf")
        told = [t for t, v in enables if v & 1 and t < first]
        print(f"FM-PAC: 0x7FF6 written {len(enables)} times, ports on {'before' if told else 'NOT before'} the first write")
        if not told:
            problems.append("the FM-PAC's ports were not switched on (1 to 0x7FF6) before the first write")
    elif enables:
        problems.append("0x7FF6 written with MSX-MUSIC built in: an FM-PAC would play too")
    logged, bad = pair_writes(io)
    problems += bad
    if init is None:
        problems.append("the cartridge's INIT was never entered")
    frame = frame_seconds(hz)
    # The stream's frames are a 60 Hz machine's interrupts; a 50 Hz one plays
    # each at its nearest interrupt, so a write may be off by half of each.
    tolerance = frame / 2 if hz == 60 else (frame + frame_seconds(60)) / 2
    # The sequence.
    where, bad = match_sequence(vgm_writes, logged)
    problems += bad
    tail = len(logged) - (max([j for j in where if j is not None], default=-1) + 1)
    print(f"writes: {len(vgm_writes)} in the VGM, {len(logged)} logged ({tail} to silence at the end)")
    # The waits, from the log's clocks.
    gaps_a = [(d - a) * CLOCK for a, d, _, _ in logged]
    gaps_d = [(logged[k + 1][0] - logged[k][1]) * CLOCK for k in range(len(logged) - 1)]
    if gaps_a:
        print(f"waits: address to data at least {min(gaps_a):.1f} clocks" +
              (f", data to next address at least {min(gaps_d):.1f}" if gaps_d else ""))
    if gaps_a and min(gaps_a) < ADDRESS_WAIT - 0.01:
        problems.append(f"an address write is followed by its data after {min(gaps_a):.1f} clocks (< 12)")
    if gaps_d and min(gaps_d) < DATA_WAIT - 0.01:
        problems.append(f"a data write is followed by the next address after {min(gaps_d):.1f} clocks (< 84)")
    # The start and each instant's time.
    if logged and init is not None:
        start = logged[0][0] - init
        print(f"start: first write {start * 1000:.1f} ms after INIT")
        if not 0 <= start <= 1.0:
            problems.append(f"the first write comes {start:.3f} s after INIT (not within a second)")
    if vgm_writes and logged and not bad:
        t0, s0 = logged[0][0], vgm_writes[0][0]
        # The interrupt that sent a write: the last one taken before it.
        def interrupt_of(t):
            i = bisect.bisect_right(irqs, t) - 1
            return irqs[i] if i >= 0 else None
        i0 = interrupt_of(t0)
        if i0 is None:
            problems.append("no interrupt logged before the first write")
            i0 = t0
        worst, late, n, worst_write = 0.0, 0, 0, 0.0
        if burst:
            # the burst: the instant with the most writes
            counts = {}
            for s, _, _ in vgm_writes:
                counts[s] = counts.get(s, 0) + 1
            burst_sample = max(counts, key=counts.get)
            backlog = math.ceil(counts[burst_sample] / BUDGET) + 1
            burst_end = (burst_sample - s0) / VGM_RATE + backlog * frame
        k = 0
        while k < len(vgm_writes):
            s = vgm_writes[k][0]
            first = None
            while k < len(vgm_writes) and vgm_writes[k][0] == s:
                if first is None and where[k] is not None:
                    first = where[k]
                k += 1
            if first is None:
                continue
            expected = (s - s0) / VGM_RATE
            if burst_end is not None and expected < burst_end:
                continue   # within the burst's backlog: checked by the spread below
            # Where the frame starts: the interrupt whose handler sends its
            # first write, against frame 0's (the writes themselves follow
            # a little after, behind any others of the same interrupt).
            error = (interrupt_of(logged[first][0]) or 0.0) - i0 - expected
            n += 1
            worst = max(worst, abs(error))
            worst_write = max(worst_write, abs(logged[first][0] - t0 - expected))
            late += abs(error) > tolerance
        print(f"timing: {n} instants, worst {worst * 1000:.2f} ms from the VGM's time by their interrupts "
              f"(allowed {tolerance * 1000:.2f} ms), {worst_write * 1000:.2f} ms by their first writes")
        if late:
            problems.append(f"{late} of {n} instants start more than {tolerance * 1000:.2f} ms from the VGM's time")
        # Writes go interrupt by interrupt, never more than the budget in one
        # (the silencing at the end aside).
        per_interrupt = {}
        for a, _, _, _ in logged[:len(logged) - tail]:
            key = interrupt_of(a)
            per_interrupt[key] = per_interrupt.get(key, 0) + 1
        most = max(per_interrupt.values(), default=0)
        if burst:
            print(f"burst: at most {most} writes in one interrupt, over {len(per_interrupt)} interrupts")
        if most > BUDGET:
            problems.append(f"{most} writes in one interrupt, more than the budget {BUDGET}")
    # The sound: silent at the end, and like the VGM played directly.
    rate, rom = read_wav(romwav)
    hop = rate // 100
    if logged and (sound is None or sound > logged[0][0]):
        problems.append("the recording started after the first write")
        sound = None
    if logged and sound is not None:
        end = int((logged[-1][1] - sound) * rate)
        quiet = rom[end: end + int(0.25 * rate)]
        peak = 10 ** (levels_db(rom, 0, len(rom) // hop, hop).max() / 20)
        level = 20 * np.log10(max(np.sqrt(np.mean(quiet ** 2)), 1e-9))
        print(f"end: the quarter second after the last write at {level:.1f} dBFS (loudest 10 ms {20 * np.log10(max(peak, 1e-9)):.1f} dBFS)")
        if len(quiet) < int(0.25 * rate):
            problems.append("the recording stops before the quarter second after the end")
        elif level > -60:
            problems.append(f"the quarter second after the end is not silent ({level:.1f} dBFS)")
    if vgm_writes and logged and directlog and sound is not None:
        _, dsound, dio = read_log(directlog)
        dwrites, _ = pair_writes(dio)
        # The direct play is the reference only if it kept the waits itself.
        if min(((d - a) * CLOCK for a, d, _, _ in dwrites), default=ADDRESS_WAIT) < ADDRESS_WAIT or \
           min(((dwrites[k + 1][0] - dwrites[k][1]) * CLOCK for k in range(len(dwrites) - 1)),
               default=DATA_WAIT) < DATA_WAIT:
            problems.append("the direct play itself broke the chip's waits")
        drate, direct = read_wav(directwav)
        assert drate == rate
        length = (total - vgm_writes[0][0]) / VGM_RATE
        # Levels over windows twice the timing allowed, so that a write on
        # time within it changes no more than one window's level.
        hop = int(2 * tolerance * rate)
        count = int(length * rate / hop)
        a = levels_db(rom, int((logged[0][0] - sound) * rate), count, hop)
        # The recordings lined up by their first writes; within a frame of
        # that, the lag where they agree best (the writes' times are checked
        # above, this is about the sound they make).
        best = None
        for lag in range(-rate // 60, rate // 60 + 1, rate // 1000):
            b = levels_db(direct, int((dwrites[0][0] - dsound) * rate) + lag, count, hop)
            n = min(len(a), len(b))
            x, y = a[:n], b[:n]
            floor = max(x.max(), y.max()) - 50
            loud = (x > floor) | (y > floor)
            if burst_end is not None:
                # the burst's backlog plays late by design: its writes are checked above
                t = np.arange(n) * hop / rate
                loud &= (t < (burst_sample - vgm_writes[0][0]) / VGM_RATE - hop / rate) | (t > burst_end + hop / rate)
            x, y = np.maximum(x, floor), np.maximum(y, floor)
            gain = np.median((y - x)[loud])
            rms = math.sqrt(np.mean(((y - x - gain)[loud]) ** 2))
            if best is None or rms < best[0]:
                best = (rms, gain, lag, loud.sum())
        rms, gain, lag, frames = best
        if os.environ.get("ROMCHECK_DEBUG"):
            b = levels_db(direct, int((dwrites[0][0] - dsound) * rate) + lag, count, hop)
            for k in range(min(len(a), len(b))):
                print(f"  {k * hop / rate:6.3f} {a[k]:7.1f} {b[k]:7.1f}")
        print(f"sound: {frames} windows of {hop * 1000 / rate:.1f} ms against the direct play ({lag * 1000 / rate:+.0f} ms), "
              f"gain {gain:+.2f} dB, {rms:.2f} dB RMS apart after it")
        if rms > 3.0:
            problems.append(f"the sound is {rms:.2f} dB RMS from the direct play's")
    for p in problems:
        print("FAIL:", p)
    return not problems


def main(argv):
    if argv[0] == "make":
        make(argv[1], argv[2])
    elif argv[0] == "romscript":
        sys.stdout.write(rom_script(*argv[1:5]))
    elif argv[0] == "directscript":
        gaps = [int(a) for a in argv[4:6]]
        sys.stdout.write(direct_script(*argv[1:4], *gaps))
    elif argv[0] == "check":
        hz = 50 if "--hz" in argv and argv[argv.index("--hz") + 1] == "50" else 60
        files = [a for a in argv[1:6]]
        if files[3] == "-":
            files[3] = files[4] = None
        return 0 if check(*files, hz=hz, burst="--burst" in argv, fmpac="--fmpac" in argv) else 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
