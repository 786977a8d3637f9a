; A test program for the KERNAL's channel calls on device 8, at $C800:
;   SYS 51200  prints the drive status (OPEN 15,8,15 / CHKIN / CHRIN up to CR / CLOSE)
;   SYS 51203  prints the file DATA (OPEN 2,8,0,"DATA" / CHKIN / CHRIN until ST shows the end)
;   SYS 51206  writes "HELLO CHANNEL" and CR into the new file OUT (OPEN 3,8,1,"OUT" / CHKOUT / CHROUT)
;   SYS 51209  prints the file DATA as the everyday GET# loop reads it (GET#, print, again while
;              ST is 0), then "!"
; A KERNAL error prints "E" and its number's digit.

        .setcpu "6502"

SETNAM = $FFBD
SETLFS = $FFBA
OPEN   = $FFC0
CLOSE  = $FFC3
CHKIN  = $FFC6
CHKOUT = $FFC9
CLRCHN = $FFCC
CHRIN  = $FFCF
CHROUT = $FFD2
READST = $FFB7

        .segment "LOADADDR"
        .word $C800

        .segment "CODE"
        jmp status
        jmp read_file
        jmp write_file
        jmp get_loop

status: lda #0
        jsr SETNAM
        lda #15
        ldx #8
        ldy #15
        jsr SETLFS
        jsr OPEN
        bcs error
        ldx #15
        jsr CHKIN
        bcs error
@next:  jsr CHRIN               ; the output stays the screen
        jsr CHROUT
        cmp #13
        bne @next
        jsr CLRCHN
        lda #15
        jmp CLOSE

read_file:
        lda #4
        ldx #<data_name
        ldy #>data_name
        jsr SETNAM
        lda #2
        ldx #8
        ldy #0
        jsr SETLFS
        jsr OPEN
        bcs error
        ldx #2
        jsr CHKIN
        bcs error
@next:  jsr CHRIN
        tax
        jsr READST
        and #$42                ; the end, or no byte
        bne @end
        txa
        jsr CHROUT
        jmp @next
@end:   jsr CLRCHN
        lda #2
        jmp CLOSE

error:  pha
        lda #'E'
        jsr CHROUT
        pla
        ora #'0'
        jmp CHROUT

write_file:
        lda #3
        ldx #<out_name
        ldy #>out_name
        jsr SETNAM
        lda #3
        ldx #8
        ldy #1
        jsr SETLFS
        jsr OPEN
        bcs error
        ldx #3
        jsr CHKOUT
        bcs error
        ldy #0
@next:  lda text,y
        beq @done
        jsr CHROUT
        iny
        bne @next
@done:  jsr CLRCHN
        lda #3
        jmp CLOSE

get_loop:
        lda #4
        ldx #<data_name
        ldy #>data_name
        jsr SETNAM
        lda #2
        ldx #8
        ldy #0
        jsr SETLFS
        jsr OPEN
        bcs error
        ldx #2
        jsr CHKIN
        bcs error
@next:  jsr CHRIN
        tax
        jsr READST
        pha
        txa
        jsr CHROUT              ; the byte is printed whatever ST says
        pla
        beq @next
        jsr CLRCHN
        lda #'!'
        jsr CHROUT
        lda #2
        jmp CLOSE

data_name: .byte "DATA"
out_name:  .byte "OUT"
text:      .byte "HELLO CHANNEL", 13, 0
