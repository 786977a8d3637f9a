; ORBIX.64 as a program file for $C000 (its load address, then the 2048 bytes),
; for emulators and orbix-vc --emulate --load-prg; the server sends ORBIX.64 itself.
        .segment "LOADADDR"
        .word $C000
        .segment "CODE"
        .incbin "ORBIX.64"
