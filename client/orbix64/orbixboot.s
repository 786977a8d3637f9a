; The BASIC boot loader orbixboot.prg, tokenised: short enough to type in.
;
;   10 FOR I=<start> TO <end>:READ A:POKE I,A:S=S+A*(I-<start - 1>):NEXT
;   20 IF S<><sum> THEN PRINT "DATA ERROR":END
;
; Each number counts with its place (1, 2, 3, ...), so that two numbers or two
; lines typed the wrong way round change the sum as a wrong number does.
;   30 SYS <start>
;   100.. DATA <the bytes of boot.s>
;
; bootdata.inc is written by the build from the assembled boot.s: BOOT_START,
; BOOT_END, BOOT_SUM and the DATA lines.

        .setcpu "6502"

; BASIC's tokens
T_END   = $80
T_FOR   = $81
T_NEXT  = $82
T_DATA  = $83
T_READ  = $87
T_IF    = $8B
T_POKE  = $97
T_PRINT = $99
T_SYS   = $9E
T_TO    = $A4
T_THEN  = $A7
T_PLUS  = $AA
T_MINUS = $AB
T_TIMES = $AC
T_GT    = $B1
T_EQ    = $B2
T_LT    = $B3
QUOTE   = $22

; One program line: the link to the next line, the line number, the tokens.
.macro basic_line number, tokens
        .local next
        .word next
        .word number
        .byte tokens
        .byte 0
next:
.endmacro

.macro data_line number, text
        basic_line number, {T_DATA, " ", text}
.endmacro

        .segment "LOADADDR"
        .word $0801

        .segment "BASIC"
        .include "bootdata.inc"
        basic_line 10, {T_FOR, " I", T_EQ, .sprintf("%d", BOOT_START), " ", T_TO, " ", .sprintf("%d", BOOT_END), ":", T_READ, " A:", T_POKE, " I,A:S", T_EQ, "S", T_PLUS, "A", T_TIMES, "(I", T_MINUS, .sprintf("%d", BOOT_START - 1), "):", T_NEXT}
        basic_line 20, {T_IF, " S", T_LT, T_GT, .sprintf("%d", BOOT_SUM), " ", T_THEN, " ", T_PRINT, " ", QUOTE, "DATA ERROR", QUOTE, ":", T_END}
        basic_line 30, {T_SYS, " ", .sprintf("%d", BOOT_START)}
        boot_data_lines
        .word 0
