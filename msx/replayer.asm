; The speech cartridge's replayer: plays a stream of YM2413 register writes
; from the interrupt, on MSX-MUSIC or an FM-PAC, at 50 or 60 Hz.
;
; Where it sits
;   The cartridge starts at 0x4000 (page 1) with the "AB" header; the BIOS
;   calls INIT with the cartridge's slot in page 1 and RAM in page 3. INIT
;   never returns: the cartridge owns the machine, its main loop only halts,
;   so page 1 is this ROM whenever the interrupt comes and the H.TIMI hook
;   may jump straight here.
;
;   Plain ROM (16 KB): code and stream together at 0x4000-0x7FFF.
;   ASCII8 mapper: 8 KB banks; bank 0 (code) stays at 0x4000-0x5FFF, the
;   stream is read through the window 0x6000-0x7FFF, whose bank register is
;   written at 0x6800. Reading past 0x7FFF maps the next bank there.
;
; The stream (written by msx/romwriter.cpp), one command byte at a time:
;   0x00          the end: every channel keyed off and at volume 15
;   0x01..0x7F    n register writes follow (n pairs: register, value), the
;                 writes of one frame
;   0x80..0xFF    this frame and (byte - 0x80) more have no writes
; A frame is one interrupt of a 60 Hz machine (59736 CPU clocks).
;
; Timing
;   Each interrupt adds the frames that have come due since the last one: 1
;   on a 60 Hz machine, 71364/59736 = 1 + 12757/65536 on a 50 Hz one (the
;   fraction carried in FRAC), so speech keeps its speed on both. Frames
;   start in order as they come due. At most BUDGET writes go out per
;   interrupt: a longer burst goes on at the next interrupt, and the frames
;   after it follow as soon as the writes that came before them are out,
;   never dropped.
;
; The chip's waits (YM2413 at the CPU's 3.58 MHz clock): at least 12 clocks
; from the address write to the data write, at least 84 from the data write
; to the next address write. OPLL_WRITE holds both by itself, whatever the
; caller does between writes (T-states counted without the MSX's M1 wait
; state, which only lengthens them).

; BIOS entries and system variables (MSX technical data book)
RDSLT   equ 0x000C      ; A = byte at HL of slot A; changes AF, BC, DE
WRSLT   equ 0x0014      ; E to HL of slot A; changes AF, BC, D
MSXVER0 equ 0x002B      ; bit 7: interrupt frequency, 0 = 60 Hz, 1 = 50 Hz
INITXT  equ 0x006C      ; screen 0
CHPUT   equ 0x00A2      ; print the character in A
EXPTBL  equ 0xFCC1      ; per primary slot: bit 7 set when expanded
HTIMI   equ 0xFD9F      ; called by the BIOS at every VDP interrupt

OPLL_ADDRESS equ 0x7C
OPLL_DATA    equ 0x7D
FMPAC_ENABLE equ 0x7FF6 ; bit 0: the FM-PAC answers on ports 0x7C/0x7D
ASCII8_BANK1 equ 0x6000 ; bank register for 0x4000-0x5FFF
ASCII8_BANK2 equ 0x6800 ; bank register for 0x6000-0x7FFF
WINDOW       equ 0x6000
WINDOW_END_H equ 0x80   ; high byte of the first address past the window

BUDGET       equ 32     ; writes per interrupt (about 10% of a 60 Hz frame)
STEP50       equ 12757  ; 65536 * (71364 / 59736 - 1)

; Work area in page 3 RAM
VARS    equ 0xC000
PTR     equ VARS + 0    ; 2: next stream byte
BANK    equ VARS + 2    ; 1: stream bank in the window
REMAIN  equ VARS + 3    ; 1: writes left in the frame being played
EMPTY   equ VARS + 4    ; 1: empty frames still to let pass
DUE     equ VARS + 5    ; 2: frames come due and not yet started
FRAC    equ VARS + 7    ; 2: fraction of a frame carried (50 Hz)
STEP    equ VARS + 9    ; 2: fraction added per interrupt
PLAYING equ VARS + 11   ; 1: nonzero while the stream plays
TRYSLOT equ VARS + 12   ; 1: slot whose signature is being read
CHIP    equ VARS + 13   ; 1: 0 none found, 1 MSX-MUSIC, 2 FM-PAC
OLDHOOK equ VARS + 16   ; 5: H.TIMI as found, run after ours
VARSEND equ VARS + 21
SHADOW  equ 0xC100      ; 64: the last value written to each register

        org 0x4000
        ; Cartridge header
        db "AB"
        dw INIT
        dw 0, 0, 0
        ds 6, 0
        ; Parameters, filled in by the ROM writer (offsets fixed)
        db "YVS", 1     ; 0x4010: the stream format this code plays
STREAM: dw 0            ; 0x4014: address of the stream's first byte
SBANK:  db 0            ; 0x4016: bank mapped at 0x6000 first
MAPPER: db 0            ; 0x4017: 0 plain ROM, 1 ASCII8
        ; 0x4018-0x401F stay clear of the "APRLOPLL"/"OPLL" signatures a
        ; slot scan looks for
        ds 8, 0

INIT:   di
        ld a, (MAPPER)
        or a
        jr z, init_vars
        xor a
        ld (ASCII8_BANK1), a    ; the code's bank, as at power-on
        ld a, (SBANK)
        ld (ASCII8_BANK2), a
init_vars:
        ld hl, VARS
        ld de, VARS + 1
        ld bc, SHADOW + 63 - VARS
        ld (hl), 0
        ldir
        ld hl, (STREAM)
        ld (PTR), hl
        ld a, (SBANK)
        ld (BANK), a

        ; 50 or 60 Hz, from the BIOS
        ld a, (MSXVER0)
        and 0x80
        jr z, hz60
        ld hl, STEP50
        ld (STEP), hl
hz60:
        ; Each frame starts at the interrupt nearest its time: the first
        ; interrupt plays frame 0, and a frame comes due half an interrupt
        ; early (65536 * (1 + STEP / 65536) / 2 - STEP, less the STEP the
        ; first interrupt adds).
        ld hl, (STEP)
        srl h
        rr l
        ex de, hl
        ld hl, 32768
        or a
        sbc hl, de
        ld (FRAC), hl
        call find_opll
        call INITXT
        ld hl, msg_title
        call print
        ld a, (CHIP)
        ld hl, msg_none
        or a
        jr z, show
        ld hl, msg_music
        dec a
        jr z, show
        ld hl, msg_fmpac
show:   call print

        ; Hook the interrupt: the hook found is kept, called after ours and
        ; put back at the end
        ; (interrupts off: the BIOS calls above may have let them on)
        di
        ld hl, HTIMI
        ld de, OLDHOOK
        ld bc, 5
        ldir
        ld a, 1
        ld (PLAYING), a
        ld hl, TICK             ; JP TICK, its opcode last
        ld (HTIMI + 1), hl
        ld a, 0xC3
        ld (HTIMI), a
        ei
idle:   halt
        jr idle

; Finds the chip: first a slot with "APRLOPLL" at 0x4018 (internal
; MSX-MUSIC or a clone, ports always on); failing that one with "OPLL" at
; 0x401C (the FM-PAC's "PAC2OPLL"), whose ports are switched on by writing 1
; to 0x7FF6 in its slot. The order keeps an FM-PAC silent beside an
; internal MSX-MUSIC.
find_opll:
        ld hl, sig_music
        ld de, 0x4018
        ld c, 8
        call scan_slots
        jr nz, find_pac
        ld a, 1
        ld (CHIP), a
        ret
find_pac:
        ld hl, sig_pac
        ld de, 0x401C
        ld c, 4
        call scan_slots
        ret nz
        ld a, 2
        ld (CHIP), a
        ld a, (TRYSLOT)
        ld hl, FMPAC_ENABLE
        ld e, 1
        jp WRSLT

; Every slot and subslot in turn: Z and TRYSLOT when the C bytes at DE of
; one equal those at HL.
scan_slots:
        ld b, 0                 ; primary slot
scan_primary:
        push hl
        ld hl, EXPTBL
        ld a, l
        add a, b
        ld l, a
        ld a, (hl)
        pop hl
        and 0x80
        or b                    ; slot id: expanded flag, primary slot
        jr z, scan_one_plain
        jp p, scan_one_plain
scan_sub:
        call compare_slot
        ret z
        add a, 4                ; next subslot (bits 2-3)
        bit 4, a
        jr z, scan_sub
        jr scan_next
scan_one_plain:
        call compare_slot
        ret z
scan_next:
        inc b
        ld a, b
        cp 4
        jr c, scan_primary
        or a                    ; NZ: not found (A = 4)
        ret

; Z when the C bytes at DE of slot A equal those at HL; keeps A, B, C, DE, HL.
compare_slot:
        ld (TRYSLOT), a
        push bc
        push de
        push hl
compare_next:
        push bc
        push de
        push hl
        ex de, hl
        ld a, (TRYSLOT)
        call RDSLT
        pop hl
        pop de
        pop bc
        cp (hl)
        jr nz, compare_done
        inc hl
        inc de
        dec c
        jr nz, compare_next
compare_done:
        pop hl
        pop de
        pop bc
        ld a, (TRYSLOT)
        ret

print:  ld a, (hl)
        or a
        ret z
        push hl
        call CHPUT
        pop hl
        inc hl
        jr print

; The interrupt: let due frames start and send their writes, at most
; BUDGET of them.
TICK:   push af
        push bc
        push de
        push hl
        ld a, (PLAYING)
        or a
        jr z, tick_out
        ; one more frame due, and at 50 Hz a carried fraction
        ld hl, (FRAC)
        ld de, (STEP)
        add hl, de
        ld (FRAC), hl
        ld hl, (DUE)
        inc hl
        jr nc, no_carry
        inc hl
no_carry:
        ld (DUE), hl
        ld c, BUDGET
        ld hl, (PTR)
tick_loop:
        ld a, (REMAIN)
        or a
        jr nz, tick_write
        ld de, (DUE)
        ld a, d
        or e
        jr z, tick_save         ; nothing due yet
        dec de
        ld (DUE), de
        ld a, (EMPTY)
        or a
        jr z, tick_command
        dec a
        ld (EMPTY), a
        jr tick_loop
tick_command:
        call get_byte
        or a
        jr z, tick_end
        jp p, tick_group
        and 0x7F
        ld (EMPTY), a
        jr tick_loop
tick_group:
        ld (REMAIN), a
tick_write:
        ld a, c
        or a
        jr z, tick_save         ; the budget is spent: go on next time
        dec c
        call get_byte
        ld e, a
        call get_byte
        ld d, a
        call opll_write
        ld a, (REMAIN)
        dec a
        ld (REMAIN), a
        jr tick_loop
tick_save:
        ld (PTR), hl
tick_out:
        pop hl
        pop de
        pop bc
        pop af
        ; on to whatever had the hook before (a disk ROM's motor timer, or
        ; the BIOS's RET), with the registers as the BIOS gave them
        jp OLDHOOK
tick_end:
        call silence
        xor a
        ld (PLAYING), a
        ld hl, OLDHOOK          ; the earlier hook back
        ld de, HTIMI
        ld bc, 5
        ldir
        jr tick_out

; The next stream byte in A; past the window's end the next bank.
get_byte:
        ld a, (hl)
        inc hl
        bit 7, h
        ret z
        push af
        ld a, (BANK)
        inc a
        ld (BANK), a
        ld (ASCII8_BANK2), a
        ld hl, WINDOW
        pop af
        ret

; The end: every melodic channel keyed off, the rhythm keys off, every
; volume 15; only registers whose value changes are written.
silence:
        ld e, 0x20
key_off:
        call shadow_of_e
        and 0xEF                ; key bit off, block and F-number kept
        call write_if_changed
        inc e
        ld a, e
        cp 0x29
        jr c, key_off
        ld e, 0x0E
        call shadow_of_e
        and 0x20                ; rhythm mode kept, its five keys off
        call write_if_changed
        ld e, 0x30
volume:
        call shadow_of_e
        or 0x0F                 ; instrument kept, volume 15
        call write_if_changed
        inc e
        ld a, e
        cp 0x39
        jr c, volume
        ld a, (SHADOW + 0x0E)
        and 0x20
        ret z
        ; rhythm mode: 0x37 and 0x38 hold two volumes each (hi-hat and
        ; snare, tom and cymbal)
        ld e, 0x37
        ld a, 0xFF
        call write_if_changed
        ld e, 0x38
        ld a, 0xFF
        jr write_if_changed

; A = the shadow of register E.
shadow_of_e:
        push hl
        ld h, SHADOW / 256
        ld a, e
        and 0x3F
        add a, SHADOW % 256
        ld l, a
        ld a, (hl)
        pop hl
        ret

; Writes A to register E unless the register holds it already.
write_if_changed:
        ld d, a
        call shadow_of_e
        cp d
        ret z
        ; falls through

; Writes D to register E and notes it in the shadow. Clocks between the
; chip's accesses (each OUT's write is in its last machine cycle):
;   address to data: PUSH AF 11, POP AF 10, LD A,D 4, OUT's fetch 7 = 32 >= 12
;   data to the next address: the shadow's update 57, the wait 28, then the
;   return and the next OUT's fetch: more than 85 >= 84
opll_write:
        ld a, e
        out (OPLL_ADDRESS), a
        push af
        pop af
        ld a, d
        out (OPLL_DATA), a
        push hl                 ; 11
        ld h, SHADOW / 256      ; 7
        ld a, e                 ; 4
        and 0x3F                ; 7
        add a, SHADOW % 256     ; 7
        ld l, a                 ; 4
        ld (hl), d              ; 7
        pop hl                  ; 10
        ld b, 2                 ; 7
wait84: djnz wait84             ; 13 + 8
        ret

sig_music:  db "APRLOPLL"
sig_pac:    db "OPLL"
msg_title:  db "YM2413 speech", 13, 10, 0
msg_music:  db "MSX-MUSIC", 13, 10, 0
msg_fmpac:  db "FM-PAC", 13, 10, 0
msg_none:   db "No MSX-MUSIC or FM-PAC found:", 13, 10
            db "playing to ports 7C/7D", 13, 10, 0
CODE_END:
