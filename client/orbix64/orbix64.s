; ORBIX.64: the resident program of a C64 client of the orbix file server.
;
; It lives at $C000-$C7FF (2 KiB of the 4 KiB of RAM above BASIC that neither
; BASIC nor the KERNAL uses), so BASIC programs keep all their memory. SYS 49152 installs
; it: it takes over the KERNAL's LOAD, SAVE and channel vectors for one device
; (8 unless the byte at 49155 is poked to another number before or after the
; SYS) and hands every other device on to the routines it found there.
;
; The cable joins the server's parallel port to CIA 2 port B ($DD01): bits 0..2
; are ours (clock, even bit, odd bit), bits 3..7 the server's (the nibble flag
; and a nibble, or an acknowledge pattern). See docs/wiring.md.
;
; Every exchange is started by us: we send a request byte while the server
; polls, and the server then drives the exchange with its commands, which we
; carry out until its final reply.

        .setcpu "6502"

; ---------------------------------------------------------------- locations

PORTB   = $DD01         ; the cable
DDRB    = $DD03
CIA1A   = $DC00         ; keyboard matrix columns
CIA1B   = $DC01         ; keyboard matrix rows
NMINV   = $0318         ; the KERNAL's NMI vector (RESTORE)

STATUS  = $90           ; ST
VERCK   = $93           ; LOAD (0) or VERIFY (1)
LDTND   = $98           ; number of open files
DFLTN   = $99           ; input device
DFLTO   = $9A           ; output device
EAL     = $AE           ; SAVE end (exclusive) / LOAD end
FNLEN   = $B7
LA      = $B8
SA      = $B9
FA      = $BA
FNADR   = $BB
STAL    = $C1           ; SAVE start
MEMUSS  = $C3           ; LOAD address; the server leaves the end address here
NDX     = $C6           ; keyboard queue length
KEYD    = $0277         ; keyboard queue
LAT     = $0259         ; logical file numbers of the open files
FAT     = $0263         ; their devices
SAT     = $026D         ; their secondary addresses
TXTTAB  = $2B
VARTAB  = $2D

IMAIN   = $0302         ; BASIC's idle loop (not reset by RUN/STOP+RESTORE)
IOPEN   = $031A
ICLOSE  = $031C
ICHKIN  = $031E
ICKOUT  = $0320
ICLRCH  = $0322
IBASIN  = $0324
IBSOUT  = $0326
IGETIN  = $032A
ICLALL  = $032C
ILOAD   = $0330
ISAVE   = $0332

; ---------------------------------------------------------------- protocol bytes

CMD_PRINT    = $FD      ; text, $00: print it
CMD_MEMORY   = $FF      ; $01 write / $02 read, count, address low, high, ...
MEM_WRITE    = $01      ;   count - 1 data bytes follow
MEM_READ     = $02      ;   then $00; we answer with count - 1 bytes
CMD_CALL     = $F8      ; address low, high, A, X, Y, $00: call a routine
CMD_IDENTIFY = $F7      ; we answer with our machine ID
CMD_TYPEDKEY = $F6      ; $08: we answer with the next key typed
CMD_HELDKEY  = $F9      ; $08: we answer with 3 when STOP is held, else 0
CMD_REPLY    = $FE      ; code: the end of the exchange
KEY_QUERY    = $08

PROG_BYTE    = $01      ; boot transfer: a program byte follows
PROG_CHAR    = $02      ;   a character to print follows
PROG_END     = $04      ;   the end

MACHINE_ID   = $40      ; the C64's ID in the server's machine definitions
READY        = $80      ; the server polls for a request
ACK1         = $50      ; the server's answers to the four bit pairs we send
ACK2         = $20
ACK3         = $60
ACK4         = $10
NIBBLE_FLAG  = $08      ; set while the server presents a low nibble
STOP_CHAR    = $03

; KERNAL error numbers a request can end with besides the server's own.
ERR_BREAK         = $00 ; STOP pressed while we waited on the cable (BASIC: BREAK)
ERR_NOT_PRESENT   = $05 ; no answer to a request: no server (?DEVICE NOT PRESENT)
ERR_OUT_OF_MEMORY = $10 ; the server wanted to write into our own memory
ST_NOT_PRESENT    = $80 ; ST's bit for a device that did not answer

PROGRAM_START = $C000   ; our own memory, which no memory write may touch
PROGRAM_END   = $C800

; How long the start of a request waits for the server: rounds of 256 looks at
; the lines (some 8,000 cycles each), about 2 seconds in all.
ANSWER_ROUNDS = 0       ; 256 rounds

; ---------------------------------------------------------------- entry points

        .segment "CODE"

entry:  jmp install             ; 49152: install (and re-install) the program
device: .byte 8                 ; 49155: the device number we serve
        jmp boot_request        ; 49156: the server's start-up sequence ("B")
        jmp time_request        ; 49159: print the server's time ("X" "T")
version:.byte 1, 0              ; 49162: program version

; ---------------------------------------------------------------- installation

; The KERNAL vectors we take over (all in page 3, named by their low byte), our
; routine for each, and what was there before, in the same order.
hook_low:
        .byte <IOPEN, <ICLOSE, <ICHKIN, <ICKOUT, <ICLRCH, <IBASIN
        .byte <IBSOUT, <IGETIN, <ICLALL, <ILOAD, <ISAVE
HOOK_COUNT = * - hook_low
hook_to:
        .word do_open, do_close, do_chkin, do_chkout, do_clrchn, do_chrin
        .word do_chrout, do_getin, do_clall, do_load, do_save
old:
old_open:   .word 0
old_close:  .word 0
old_chkin:  .word 0
old_chkout: .word 0
old_clrchn: .word 0
old_chrin:  .word 0
old_chrout: .word 0
old_getin:  .word 0
old_clall:  .word 0
old_load:   .word 0
old_save:   .word 0
old_main:   .word 0
; The routine of the server's call command. Like the vectors above, it is read
; by JMP (ind), which takes the high byte of a word at $xxFF from $xx00: all of
; them lie in one page.
exchange_routine: .word 0       ; the request routine `exchange` runs
call_address: .word 0
call_a: .byte 0                 ; the call command's registers and closing $00, as received
call_x: .byte 0
call_y: .byte 0
call_end: .byte 0
        .assert >old = >(call_address + 1), error, "the JMP (ind) vectors cross a page"

banner: .byte 13, "ORBIX.64 ON DEVICE ", 0

install:
        php
        sei
        jsr hook_vectors
        lda IMAIN+1             ; BASIC's idle loop puts our vectors back after
        cmp #>main_hook         ; RUN/STOP+RESTORE has reset the KERNAL's
        bne @take_main
        lda IMAIN
        cmp #<main_hook
        beq @main_done
@take_main:
        lda IMAIN
        sta old_main
        lda IMAIN+1
        sta old_main+1
        lda #<main_hook
        sta IMAIN
        lda #>main_hook
        sta IMAIN+1
@main_done:
        lda #$00                ; all our lines low: the clock rests low
        sta PORTB
        lda #$07                ; clock, even and odd bit are ours; PB3..PB7 stay inputs
        sta DDRB
        sta port_lent           ; the lines floated until now: the first request waits for quiet
        plp
        ldx #0
@print: lda banner,x
        beq @number
        jsr screen_out
        inx
        bne @print
@number:
        lda device
        jsr print_decimal
        lda #13
        jmp screen_out

; Points every KERNAL vector at us, keeping what was there (unless it is us already).
hook_vectors:
        ldx #0                  ; 2 * the vector's number
@next:  txa
        lsr
        tay
        lda hook_low,y
        tay                     ; the vector's address in page 3
        lda $0301,y
        cmp hook_to+1,x
        bne @take
        lda $0300,y
        cmp hook_to,x
        beq @skip
@take:  lda $0300,y
        sta old,x
        lda $0301,y
        sta old+1,x
        lda hook_to,x
        sta $0300,y
        lda hook_to+1,x
        sta $0301,y
@skip:  inx
        inx
        cpx #HOOK_COUNT*2
        bne @next
        rts

; BASIC's idle loop: RUN/STOP+RESTORE gives the KERNAL its vectors back; we take
; them again before BASIC reads the next line.
main_hook:
        php
        sei
        jsr hook_vectors
        plp
        jmp (old_main)

; ---------------------------------------------------------------- screen

; Prints A on the screen, whatever the current output device.
screen_out:
        pha
        lda DFLTO
        sta saved_output
        lda #3
        sta DFLTO
        pla
        jsr call_chrout
        pha
        lda saved_output
        sta DFLTO
        pla
        clc
        rts
call_chrout:
        jmp (old_chrout)

; Prints A (0..99: a device number) in decimal.
print_decimal:
        ldx #'0'-1
        sec
@tens:  inx
        sbc #10
        bcs @tens
        adc #'0'+10             ; the units digit (C is clear)
        pha
        cpx #'0'
        beq @units
        txa
        jsr screen_out
@units: pla
        jmp screen_out

; ---------------------------------------------------------------- the exchange

; Runs the request routine at X (low), Y (high) with interrupts disabled; A is
; the request's kind, kept in request_kind for the routine. While it runs,
; RESTORE cannot take the processor away for longer than a few cycles (the NMI
; vector points at an RTI), since a missed answer would make us send a byte
; again that the server takes as a new one. The routine returns the KERNAL
; error (the server's reply code) in A and C set for an error; a wait on the
; cable that STOP ends, or that gets no answer at the start of a request,
; leaves it through `abort` the same way. Returns A, C and Z for no error, the
; I flag as it was.
exchange:
        sta request_kind
        stx exchange_routine
        sty exchange_routine+1
        php
        sei
        lda NMINV
        sta old_nmi
        lda NMINV+1
        sta old_nmi+1
        lda #<nmi_return
        sta NMINV
        lda #>nmi_return
        sta NMINV+1
        lda #0
        sta refused
        tsx                     ; `abort` returns from the routine's call below
        dex
        dex
        stx abort_sp
        jsr @call
        tax
        lda old_nmi
        sta NMINV
        lda old_nmi+1
        sta NMINV+1
        txa
        bcs @end
        ldx refused             ; a refused memory write turns success into ?OUT OF MEMORY
        beq @end
        lda #ERR_OUT_OF_MEMORY
        sec
@end:   tax
        rol a                   ; C into bit 0
        plp
        lsr a                   ; C back
        txa
        rts
@call:  jmp (exchange_routine)

nmi_return:
        rti

; Ends the request at once (A: the KERNAL error): the lines go to rest, and the
; next request first waits until the server is quiet again, as after any
; disturbance of the lines.
abort:  ldx abort_sp
        txs
        ldx #$00
        stx PORTB
        dex
        stx port_lent
        sec
        rts

; One more look at the lines without the answer we wait for: every 256 looks
; the STOP key is read (from the keyboard matrix: the keyboard scan does not run
; while interrupts are off), and at the start of a request (answer_rounds
; running) the server that has not answered for about 2 seconds is absent.
; Keeps A, X and Y, and the C and V flags (the block loops rely on them).
wait_tick:
        inc wait_looks
        beq @round
        rts
@round: pha
        jsr stop_key
        bpl @stop
        lda answer_limit
        beq @more
        dec answer_rounds
        beq @absent
@more:  pla
        rts
@stop:  lda #ERR_BREAK
        jmp abort
@absent:
        lda STATUS
        ora #ST_NOT_PRESENT
        sta STATUS
        lda #ERR_NOT_PRESENT
        jmp abort

; N clear while STOP is held: its row bit of the keyboard matrix.
stop_key:
        lda #$7F                ; the matrix column of STOP
        sta CIA1A
        lda CIA1B
        rts

; ---------------------------------------------------------------- the byte handshake

; Waits until the server polls for a request, then sends A as its first byte.
; Between requests our three lines rest low as outputs. Something else may have
; used the user port meanwhile (RUN/STOP+RESTORE makes every bit an input, a
; user program may have made any bit an output, and a KERNAL with a
; parallel-cable loader drives it for other devices): then the server may have
; seen the changes as the start of a byte or of a request, so the lines go back
; to rest (the output latch cleared before the direction is set, so that no
; stale level reaches the cable) and the request waits until the server has
; polled quietly for longer than its time-outs (gave_up). Until the server has
; taken this first byte, a server that does not answer is taken as absent.
start_request:
        pha
        lda #ANSWER_ROUNDS
        sta answer_rounds
        sta wait_looks
        lda #1
        sta answer_limit
        lda port_lent           ; the KERNAL served another device since our last request
        bne @disturbed
        lda DDRB
        cmp #$07
        bne @disturbed
        lda PORTB
        and #$07
        beq @poll
@disturbed:
        lda #$00
        sta port_lent
        sta PORTB
        lda #$07
        sta DDRB
        jsr gave_up
@poll:  lda PORTB
        and #$F8
        cmp #READY
        beq @ready
        jsr wait_tick
        jmp @poll
@ready: pla
        ; falls through

; Sends A to the server: four bit pairs, least significant first. Each pair goes
; out in one store together with the clock level of its step (high, low, high,
; low); the server answers each with its acknowledge pattern. READY in place
; of an answer means the server gave the byte up (it polls again, after we
; were silent for longer than its poll time-out): the byte goes again from the
; first pair, once the lines are quiet (see gave_up). The server's last answer
; stays on the lines until we have read it, so READY cannot stand for a byte
; taken. The lines rest low after the byte: the server has taken the last pair
; once it answers it. Keeps X and Y.
send_byte:
        sta out_byte
        txa
        pha
@again: lda out_byte            ; the four values to store, each the one before
        asl                     ; shifted right by two (bit 7 waits in C); bits
                                ; 3..7 are left as they come: they are inputs
        ora #$01
        sta pair_value+3        ; bits 0 and 1 on PB1 and PB2, clock high
        ror
        lsr
        and #$FE
        sta pair_value+2        ; bits 2 and 3, clock low
        lsr
        lsr
        ora #$01
        sta pair_value+1        ; bits 4 and 5, clock high
        lsr
        lsr
        and #$06
        sta pair_value          ; bits 6 and 7, clock low
        ldx #3                  ; the pairs still to send after this one
@pair:  lda pair_value,x
        sta PORTB
@look:  lda PORTB
        and #$F8
        cmp pair_answer,x
        beq @taken
        cmp #READY              ; in place of the answer to a later pair: given up
        bne @wait
        cpx #3
        bne @given_up
@wait:  jsr wait_tick
        jmp @look
@given_up:
        jsr gave_up             ; the lines are quiet again
        jmp @again
@taken: dex
        bpl @pair
        lda #$00                ; the lines rest low; the clock is low already
        sta PORTB
        sta answer_limit        ; the server is there
        pla
        tax
        rts
pair_answer:                    ; the server's answers, the last pair's first
        .byte ACK4, ACK3, ACK2, ACK1

; The server gave a byte up (or the lines were disturbed). A poll that begins
; while our clock is still high would take the pair on the lines as the first
; one; so the lines go low, and the byte starts again only after the server's
; lines have shown READY and nothing else for longer than its poll time-out
; (some 78,000 cycles, about 80 ms): a poll begun before has then ended (a
; request begun by mistake ends at the server's stall limit), and the next
; poll finds our clock low.
QUIET_ROUNDS = 20               ; of 256 reads, 15 cycles each
gave_up:
        txa
        pha
        tya
        pha
        lda #$00
        sta PORTB
@restart:
        jsr wait_tick
        ldx #QUIET_ROUNDS
        ldy #0
@look:  lda PORTB
        and #$F8
        cmp #READY
        bne @restart
        dey
        bne @look
        dex
        bne @look
        pla
        tay
        pla
        tax
        rts

; Receives a byte from the server: raise the clock and take the low nibble once
; the nibble flag is set, lower it and take the high nibble once the flag is
; clear. The flag line may switch a moment before the data lines: each nibble
; comes from a read after the one that saw the flag. Keeps X and Y; Z is set
; for a zero byte.
recv_byte:
        lda #$01
        sta PORTB               ; clock high; PB1 and PB2 low
        lda #NIBBLE_FLAG
@low:   bit PORTB
        beq @wait_low
        lda PORTB               ; the low nibble in bits 4..7
        sta nibble
        lda #NIBBLE_FLAG        ; the flag mask, and with it the clock-low value
        sta PORTB
@high:  bit PORTB
        bne @wait_high
        lda nibble
        lsr
        lsr
        lsr
        lsr
        ora PORTB               ; the high nibble; bits 0..3 read 0 now
        rts
@wait_low:
        jsr wait_tick
        jmp @low
@wait_high:
        jsr wait_tick
        jmp @high

; ---------------------------------------------------------------- block transfers

; Points `block_lo`/`block_hi` and X at a block of (mem_count - 1) bytes at mem_addr,
; so that the loop's absolute,X access runs X up to 0: X := 256 - n, the base
; address := mem_addr + n - 256. C is set when there is nothing to move.
block_setup:
        ldx mem_count
        beq @empty
        dex
        beq @empty
        txa
        clc
        adc mem_addr
        sta block_lo
        lda mem_addr+1
        adc #$FF
        sta block_hi
        txa
        eor #$FF
        tax
        inx
        clc
        rts
@empty: sec
        rts

; Receives the data of a memory write (X as block_setup left it) without storing it.
discard:
        inc refused
@next:  jsr recv_byte
        inx
        bne @next
        rts

; The data of a memory write: the bytes go straight into memory. No KERNAL
; calls and no subroutines inside the loop, which takes two bytes a round (an
; odd count starts with the second): 42.5 cycles a byte, the loop's increment
; and branch included, when the server answers at once. A block that would
; reach into our own memory is received but not stored, and the request ends
; with ?OUT OF MEMORY.
fast_receive:
        jsr block_setup
        bcs @done
        lda mem_addr+1
        cmp #>PROGRAM_END
        bcs @free               ; it starts above us (a block cannot wrap past $FFFF into us)
        lda block_lo            ; its last byte is at block_hi/block_lo + 255
        cmp #1
        lda block_hi
        adc #0                  ; the page of its last byte
        cmp #>PROGRAM_START
        bcs discard
@free:  lda block_lo
        sta @store1+1
        sta @store2+1
        lda block_hi
        sta @store1+2
        sta @store2+2
        ldy #$01                ; Y holds the clock-high value
        txa
        lsr                     ; C: X (256 - the count) is odd
        lda #NIBBLE_FLAG        ; A holds the flag mask, and with it the clock-low value
        bcs @byte2
@byte1: sty PORTB               ; clock high; PB1 and PB2 low
@low1:  bit PORTB
        beq @wait_low1
        ldy PORTB               ; the low nibble in bits 4..7, read after the flag (and
                                ; in bits 0..2 our lines: clock high, the next byte's value)
        sta PORTB               ; clock low
@high1: bit PORTB
        bne @wait_high1
        lda PORTB               ; the high nibble; bits 0..3 read 0 now
        ora shr4,y
@store1:sta $FFFF,x
        lda #NIBBLE_FLAG
        inx                     ; X was even: it is not 0 yet
@byte2: sty PORTB               ; the second byte of the round, as the first
@low2:  bit PORTB
        beq @wait_low2
        ldy PORTB
        sta PORTB
@high2: bit PORTB
        bne @wait_high2
        lda PORTB
        ora shr4,y
@store2:sta $FFFF,x
        lda #NIBBLE_FLAG
        inx
        bne @byte1
@done:  rts
        .assert >@byte1 = >@done, error, "the receive loop crosses a page (its branch back would cost a cycle more)"
@wait_low1:                     ; out of the loop: the server's prompt answer costs nothing more
        jsr wait_tick
        jmp @low1
@wait_high1:
        jsr wait_tick
        jmp @high1
@wait_low2:
        jsr wait_tick
        jmp @low2
@wait_high2:
        jsr wait_tick
        jmp @high2

; The answer to a memory read: the bytes go straight from memory to the server,
; four bit pairs each. Each pair's value is the one before shifted right by
; two (the byte's bit 7 waits in C while the first pair is out, and ROR takes
; it back), so the loop needs no table: 72 cycles a byte, the loop's increment
; and branch included, when the server answers at once. Bits 3..7 of the values
; written are left as they come: they are inputs, and the lines rest low after
; the block.
; The server's acknowledge patterns alternate in bit 6 ($50, $20, $60, $10), so
; BIT's V flag tells each answer from the one before; wait_tick keeps V, so each
; wait's way back is a branch on it.
fast_send:
        jsr block_setup
        bcs @done
        lda block_lo
        sta @load+1
        lda block_hi
        sta @load+2
@load:  lda $FFFF,x
        asl                     ; bit 7 into C
        ora #$01
        sta PORTB               ; bits 0 and 1, clock high
@ack1:  bit PORTB
        bvc @wait1
        ror                     ; the byte again (C was bit 7)
        lsr
        and #$FE
        sta PORTB               ; bits 2 and 3, clock low
@ack2:  bit PORTB
        bvs @wait2
        lsr
        lsr
        ora #$01
        sta PORTB               ; bits 4 and 5, clock high
@ack3:  bit PORTB
        bvc @wait3
        lsr
        lsr
        and #$06
        sta PORTB               ; bits 6 and 7, clock low
@ack4:  bit PORTB
        bvs @wait4
        inx
        bne @load
@end:   lda #$00                ; the lines rest low
        sta PORTB
@done:  rts
        .assert >@load = >@end, error, "the send loop crosses a page (its branch back would cost a cycle more)"
@wait1: jsr wait_tick
        bvc @ack1
@wait2: jsr wait_tick
        bvs @ack2
@wait3: jsr wait_tick
        bvc @ack3
@wait4: jsr wait_tick
        bvs @ack4

; ---------------------------------------------------------------- the server's commands

; Carries out the server's commands until its final reply; returns the reply's
; code in A (the client error: the KERNAL's own error numbers) and Z for 0.
; Bytes between commands ($00, $20) and unknown bytes are passed over.
serve:
@next:  jsr recv_byte
        cmp #CMD_MEMORY         ; the commands of every block first
        beq @memory
        cmp #CMD_HELDKEY
        beq @held
        cmp #CMD_REPLY
        bne :+
        jmp recv_byte
:       cmp #CMD_PRINT
        beq @print
        cmp #CMD_IDENTIFY
        beq @identify
        cmp #CMD_CALL
        beq @call
        cmp #CMD_TYPEDKEY
        beq @typed
        jmp @next

@print: jsr recv_byte           ; text up to $00
        beq @next
        jsr screen_out
        jmp @print

@identify:
        lda #MACHINE_ID
        bne @answer

@typed: jsr recv_byte           ; the $08
        jsr typed_key
        jmp @answer

@held:  jsr recv_byte           ; the $08
        jsr stop_held
@answer:
        jsr send_byte
        jmp @next

@call:  ldx #0                  ; address low, high, A, X, Y, $00
:       jsr recv_byte
        sta call_address,x
        inx
        cpx #call_end + 1 - call_address
        bne :-
        lda call_a
        ldx call_x
        ldy call_y
        jsr @jump
        sei
        jmp @next
@jump:  jmp (call_address)

@memory:
        ldx #0                  ; write or read, one more than the number of data bytes, address
:       jsr recv_byte
        sta mem_kind,x
        inx
        cpx #4
        bne :-
        lda mem_kind
        cmp #MEM_WRITE
        bne :+
        jsr fast_receive
        jmp @next
:       cmp #MEM_READ
        bne @skip
        jsr recv_byte           ; the read command's closing $00
        jsr fast_send
@skip:  jmp @next

; The next key typed on the keyboard (shown on the screen), for the server's
; line input. Interrupts run while it waits, so the keyboard is scanned.
typed_key:
        lda DFLTN
        pha
        lda #0
        sta DFLTN
        cli
@wait:  jsr call_getin
        beq @wait
        sei
        sta key
        pla
        sta DFLTN
        lda key
        jsr screen_out
        lda key
        rts
call_getin:
        jmp (old_getin)

; 3 when the STOP key is held (read from the keyboard matrix, since the
; keyboard scan does not run while interrupts are off) or was typed before and
; waits in the keyboard queue (its character is taken out with the queue), else 0.
stop_held:
        jsr stop_key
        bpl @stop
        ldx NDX
        beq @none
@look:  lda KEYD-1,x
        cmp #STOP_CHAR
        beq @stop
        dex
        bne @look
@none:  lda #0
        rts
@stop:  lda #0
        sta NDX
        lda #STOP_CHAR
        rts

; ---------------------------------------------------------------- requests

; Z set when the current device (FA) is ours. Otherwise the KERNAL serves
; another device, and a parallel-cable loader may drive the user port for it:
; our next request first waits for quiet lines (port_lent). Changes A.
lend_unless_ours:
        lda FA
        cmp device
        beq @ours
        sec
        ror port_lent           ; not 0 now: Z clear
@ours:  rts

; Sends a request header: the kind (A), the length of the file name, the name,
; the secondary address.
send_header:
        jsr start_request
        lda FNLEN
        jsr send_byte
        ldy #0
@name:  cpy FNLEN
        beq @sa
        lda (FNADR),y
        jsr send_byte
        iny
        bne @name
@sa:    lda SA
        jmp send_byte

; Runs a request of kind A with its header as an exchange.
.macro header_request kind
        lda #kind
        ldx #<header_exchange
        ldy #>header_exchange
        jsr exchange
.endmacro

; A request with its header, carried out until the server's reply; C set for a
; reply other than 0.
header_exchange:
        lda request_kind
        jsr send_header
        jsr serve
        cmp #1
        rts

; The end of a request that has no reply.
no_reply:
        lda #0
        clc
        rts

; LOAD: the server sends the data with memory writes and leaves the address
; after the last byte loaded at MEMUSS. LOAD returns it in X and Y and in EAL,
; as the KERNAL's own LOAD does, so that BASIC's end of program takes in the
; whole program.
do_load:
        sta VERCK
        jsr lend_unless_ours
        beq @ours
        lda VERCK
        jmp (old_load)
@ours:  lda VERCK
        beq @load
        lda #$10                ; VERIFY is not served: ST reports a verify error
        sta STATUS
        ldx MEMUSS
        ldy MEMUSS+1
        clc
        rts
@load:  lda #$00
        sta STATUS
        header_request 'L'
        bcs @error
        lda MEMUSS
        sta EAL
        tax
        lda MEMUSS+1
        sta EAL+1
        tay
        clc
@error: rts

; SAVE: STAL is the start; the KERNAL's EAL is one past the end, while the
; server reads the last address to save from there.
do_save:
        jsr lend_unless_ours
        beq @ours
        jmp (old_save)
@ours:  lda EAL
        bne :+
        dec EAL+1
:       dec EAL
        header_request 'S'
        inc EAL                 ; keeps C
        bne :+
        inc EAL+1
:       tax                     ; Z for the error
        rts

; The server's start-up sequence (request "B"): greeting, logon, start-up
; program. The server first sets MEMUSS to BASIC's start and BASIC's end of
; program to an empty program; a start-up program it loads leaves the address
; after its last byte at MEMUSS instead, and BASIC's end of program follows it
; as after a LOAD. Without one, BASIC's program is made empty (its first link cleared).
boot_request:
        lda #'B'
        ldx #<boot_exchange
        ldy #>boot_exchange
        jsr exchange
        php
        pha
        lda port_lent           ; the request was cut off (no server, STOP): MEMUSS says nothing
        bne @done
        lda MEMUSS
        cmp TXTTAB
        bne @loaded
        lda MEMUSS+1
        cmp TXTTAB+1
        bne @loaded
        lda #0
        tay
        sta (TXTTAB),y
        iny
        sta (TXTTAB),y
        bne @done               ; Y is 1
@loaded:
        lda MEMUSS
        sta VARTAB
        lda MEMUSS+1
        sta VARTAB+1
@done:  pla
        plp
        rts
boot_exchange:
        lda #'B'
        jsr start_request
        lda #0                  ; no name
        jsr send_byte
        lda #0                  ; secondary address
        jsr send_byte
        jsr serve
        cmp #1
        rts

; The server's time and date (request "X" "T"): a text up to $00, printed.
time_request:
        ldx #<time_exchange
        ldy #>time_exchange
        jmp exchange
time_exchange:
        lda #'X'
        jsr start_request
        lda #'T'
        jsr send_byte
@text:  jsr recv_byte
        beq @end
        jsr screen_out
        jmp @text
@end:   lda #13
        jsr screen_out
        jmp no_reply

; ---------------------------------------------------------------- channels

; OPEN: the server checks the logical file number, opens the file and enters it
; into the KERNAL's tables itself.
do_open:
        jsr lend_unless_ours
        beq @ours
        jmp (old_open)
@ours:  lda #$00
        sta STATUS
        header_request 'O'
        rts

; The table entry of logical file A: X, and C clear when there is one of ours.
find_our_file:
        ldx LDTND
@look:  dex
        bmi @none
        cmp LAT,x
        bne @look
        pha
        lda FAT,x
        cmp device
        bne @theirs
        pla
        clc
        rts
@theirs:
        pla
@none:  sec
        rts

; CLOSE (A = logical file): the server closes its channel ("C"); the table
; entry goes as the KERNAL removes it (the last entry moves into the gap).
do_close:
        sta channel
        jsr find_our_file
        bcc @ours
        lda channel
        jmp (old_close)
@ours:  stx table_entry
        lda #'C'
        ldx channel
        jsr channel_request     ; the entry goes whatever the server answered
        ldx table_entry
        dec LDTND
        ldy LDTND
        lda LAT,y
        sta LAT,x
        lda FAT,y
        sta FAT,x
        lda SAT,y
        sta SAT,x
        clc
        rts

; Takes the logical file's table entry (X) as the current file, as the KERNAL does.
select_entry:
        lda LAT,x
        sta LA
        lda FAT,x
        sta FA
        lda SAT,x
        sta SA
        rts

; CHKIN (X = logical file): the server's TALK ("D").
do_chkin:
        stx channel
        txa
        jsr find_our_file
        bcc @ours
        ldx channel
        jmp (old_chkin)
@ours:  jsr select_entry
        lda #'D'
        ; falls through

; Makes our file (selected) the KERNAL's input ("D") or output ("A") once the
; server has taken the request of kind A for it.
select_channel:
        ldx channel
        jsr channel_request
        bcs @error
        lda request_kind
        and #1                  ; "D": 0, "A": 1
        tay
        lda FA
        sta DFLTN,y
@error: rts

; CHKOUT (X = logical file): the server's LISTEN ("A").
do_chkout:
        stx channel
        txa
        jsr find_our_file
        bcc @ours
        ldx channel
        jmp (old_chkout)
@ours:  jsr select_entry
        lda #'A'
        jmp select_channel

; A request of kind A with one byte, X (the logical file or the byte written),
; and no answer; C set (and the KERNAL error in A) when the server did not take it.
channel_request:
        stx request_byte
        ldx #<channel_exchange
        ldy #>channel_exchange
        jmp exchange
channel_exchange:
        lda request_kind
        jsr start_request
        lda request_byte
        jsr send_byte
        jmp no_reply

; CHRIN and GETIN from our device: one "R" request a byte. The server answers
; with the byte and a flag, which becomes ST; a flag with bit 1 set carries no
; byte (the end of the file, or no channel), and CR stands in for it.
do_chrin:
        lda DFLTN
        cmp device
        beq read_stream
        jmp (old_chrin)
do_getin:
        lda DFLTN
        cmp device
        beq read_stream
        jmp (old_getin)
read_stream:
        txa                     ; X and Y are kept, as the KERNAL keeps them
        pha
        tya
        pha
        ldx #<read_exchange
        ldy #>read_exchange
        jsr exchange
        bcs keep_error
        lda STATUS
        and #$02
        beq back_xy             ; C is clear
        lda #13
        sta key
        clc
        bcc back_xy
read_exchange:
        lda #'R'
        jsr start_request
        lda #'*'                ; the end of the request
        jsr send_byte
        jsr recv_byte
        sta key
        jsr recv_byte
        sta STATUS
        jmp no_reply

; CHROUT to our device: one "W" request a byte.
do_chrout:
        pha
        lda DFLTO
        cmp device
        beq @ours
        pla
        jmp (old_chrout)
@ours:  pla
        sta key
        txa                     ; X and Y are kept, as the KERNAL keeps them
        pha
        tya
        pha
        ldx key
        lda #'W'
        jsr channel_request
        bcc back_xy
        ; falls through

; The end of CHRIN, GETIN and CHROUT: A the byte (`key`) or, with C set, the
; KERNAL error; X and Y as the caller had them (on the stack).
keep_error:
        sta key
back_xy:
        pla
        tay
        pla
        tax
        lda key                 ; keeps C
        rts

; CLRCHN and CLALL: our device needs no UNTALK or UNLISTEN; the defaults come back.
do_clrchn:
        jsr release_devices
        jmp (old_clrchn)
do_clall:
        jsr release_devices
        jmp (old_clall)
release_devices:
        lda DFLTN
        cmp device
        bne :+
        lda #0
        sta DFLTN
:       lda DFLTO
        cmp device
        bne :+
        lda #3
        sta DFLTO
:       rts

; ---------------------------------------------------------------- variables

out_byte:       .byte 0
nibble:         .byte 0
saved_output:   .byte 0
block_lo:       .byte 0
block_hi:       .byte 0
mem_kind:       .byte 0
mem_count:      .byte 0
mem_addr:       .word 0
key:            .byte 0
port_lent:      .byte 0
channel:        .byte 0
table_entry:    .byte 0
request_kind:   .byte 0
request_byte:   .byte 0
pair_value:     .res 4          ; send_byte's values for the port, the last pair's first
old_nmi:        .word 0
refused:        .byte 0         ; a memory write of this request reached into our memory
abort_sp:       .byte 0         ; the stack pointer `abort` returns with
wait_looks:     .byte 0         ; looks at the lines in this round (see wait_tick)
answer_rounds:  .byte 0         ; rounds left for the server's first answer
answer_limit:   .byte 0         ; not 0 until the server has taken a request's first byte

; ---------------------------------------------------------------- end

        .segment "CHECK"
; Two bytes that make the image's two running sums (of the bytes, and of those
; sums, modulo 256) come out 0: the boot loader checks them before it starts us.
; The build computes them (make_image_check.cmake).
        .include "orbix64check.inc"
        .byte IMAGE_CHECK_1, IMAGE_CHECK_2

        .segment "TABLE"
; The high nibble of every byte as a low nibble: the receive loop combines the
; two halves of a received byte with one look-up.
shr4:
        .repeat 256, i
        .byte i >> 4
        .endrepeat
