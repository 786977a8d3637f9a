; The boot loader's machine code: asks the server for the resident program
; ("X" "I"), stores its 2048 bytes at $C000 and starts it there once all came
; and the image's check holds (its two running sums, of the bytes and of those
; sums, both 0 modulo 256). The BASIC boot loader pokes these bytes in at $C800
; (51200), just above, and calls them. Kept small, since it is typed in as
; DATA lines.

        .setcpu "6502"

PORTB   = $DD01         ; the cable (docs/wiring.md)
DDRB    = $DD03
PTR     = $FB           ; where the next program byte goes
OUT     = $FD           ; the byte being sent
WORK    = $02           ; its pairs still to send
LOW     = $FE           ; the low nibble of the byte being received
SUM1    = $A3           ; the running sums of the program's bytes
SUM2    = $A4
CHROUT  = $FFD2
RESIDENT = $C000

        .segment "CODE"

start:  sei
        lda #$00                ; the output latch cleared before the direction is set
        sta PORTB
        sta SUM1
        sta SUM2
        sta PTR
        lda #$07                ; clock, even and odd bit are ours
        sta DDRB
        lda #>RESIDENT
        sta PTR+1
        jsr quiet               ; the lines floated until now: let the server calm down
        lda #'X'
        jsr send
        lda #'I'
        jsr send
@next:  jsr recv                ; $01 program byte, $02 character, $04 end
        cmp #$01
        beq @byte
        cmp #$02
        beq @char
        cmp #$04
        bne @next
        cli
        lda PTR+1               ; start it only when all 2048 bytes came
        cmp #>(RESIDENT + $0800)
        bne @fail
        lda SUM1                ; and they are the program's
        ora SUM2
        bne @bad
        jmp RESIDENT
@bad:   ldx #0
@text:  lda bad,x
        jsr CHROUT
        inx
        cpx #BAD_LENGTH
        bne @text
@fail:  rts
@byte:  jsr recv
        ldy #0
        sta (PTR),y
        clc
        adc SUM1
        sta SUM1
        clc
        adc SUM2
        sta SUM2
        inc PTR
        bne @next
        inc PTR+1
        bne @next
@char:  jsr recv
        jsr CHROUT
        jmp @next

; Sends A: four bit pairs, least significant first, each with its clock level,
; each answered by the server's acknowledge pattern. The poll ($80) in place of
; a later answer means the server gave the byte up: once the lines are quiet
; again the byte starts anew.
send:   sta OUT
@again: lda OUT
        sta WORK
        ldx #0
@step:  lda WORK
        and #$03
        asl
        ora clocks,x
        sta PORTB
@ack:   lda PORTB
        and #$F8
        cmp acks,x
        beq @next
        cpx #0                  ; before the first answer the poll is no news
        beq @ack
        cmp #$80
        bne @ack
        jsr quiet
        jmp @again
@next:  lsr WORK
        lsr WORK
        inx
        cpx #4
        bne @step
        rts

; Puts the lines low and waits until the server has polled ($80) and shown
; nothing else for some 80 ms, longer than its poll time-out: whatever it made
; of earlier line changes has then run out, and its next poll finds the clock low.
quiet:  lda #$00
        sta PORTB
@again: ldx #20
        ldy #0
@look:  lda PORTB
        and #$F8
        cmp #$80
        bne @again
        dey
        bne @look
        dex
        bne @look
        rts

; Receives a byte: clock high, low nibble when the flag is set; clock low,
; high nibble when it is clear. The flag line may switch a moment before the
; data lines: each nibble comes from a read after the one that saw the flag.
recv:   lda #$01
        sta PORTB
        lda #$08
@low:   bit PORTB
        beq @low
        lda PORTB
        lsr
        lsr
        lsr
        lsr
        sta LOW
        lda #$00
        sta PORTB
        lda #$08
@high:  bit PORTB
        bne @high
        lda PORTB
        and #$F0
        ora LOW
        rts

clocks: .byte 1, 0, 1, 0
acks:   .byte $50, $20, $60, $10
bad:    .byte 13, "CHECK ERROR", 13
BAD_LENGTH = * - bad
