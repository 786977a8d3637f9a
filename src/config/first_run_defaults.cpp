// The small default files built into the program, identical to the files of data/ (a test keeps them so).
#include "config/first_run.h"

namespace orbix {

namespace {

constexpr std::string_view orbix_mdf = R"orbix(# ORBIX.MDF - the kinds of client machine the server knows.
#
# Each definition starts with its name in brackets and lists the client memory
# addresses the server reads or writes, as hexadecimal numbers in fixed columns
# (count the columns from the first letter of the key; keep the spacing below).
# The server picks the first definition whose ID equals the identification byte
# the client program sends. Up to 16 definitions; no empty line may stand before
# the first one, and only lines beginning with "#" may stand outside them.
#
#   ID nn              identification byte (two hex digits)
#   COLOURCHAR n       text colour code sent with prompts (decimal; 5 = white)
#   LOAD aaaa aa xx yy client routine that shows the loading message, with A X Y
#   SAVE aaaa aa xx yy ... the saving message
#   SEARCHING aaaa aa xx yy ... the searching message
#                      (address 0000: the server prints the texts itself)
#   ST aaaa            status byte (ST)
#   DEVNUM aaaa        current device number (FA)
#   LA aaaa / SA aaaa  current logical file number / secondary address
#   LDTND aaaa         number of open files
#   LAT / FAT / SAT aaaa  the tables of logical file numbers, device numbers and
#                      secondary addresses (their first entry)
#   KEYCOUNT aaaa      length of the keyboard queue (NDX)
#   KEYBUFF aaaa       the keyboard queue MINUS ONE (character i goes to aaaa + i)
#   STAL aaaa          the two-byte pointer to the start of a SAVE, PLUS ONE
#                      (the server reads the word at aaaa - 1)
#   MEMUSS aaaa        the two-byte pointer to the (inclusive) end of a SAVE,
#                      PLUS ONE (the server reads the word at aaaa - 1)
#   XRETURN / YRETURN aaaa  low and high byte of a LOAD's start address, where
#                      the server puts the end address when the load is done
#   BASICNEW aaaa      BASIC's NEW routine (shown by the PROFILE command)
#   FAST1..FAST4 / SLOW1..SLOW3 aaaa and xor  client bytes patched as
#                      (byte AND and) XOR xor to switch burst loading on / off
#                      (none here: address 0000 means no patch)
#
# The addresses are the KERNAL's own locations, so a client program that works
# with the KERNAL's tables finds them where the KERNAL keeps them. XRETURN and
# YRETURN are the KERNAL's load address pointer (MEMUSS, $C3/$C4); STAL and
# MEMUSS name the KERNAL's save start (STAL, $C1/$C2) and end (EAL, $AE/$AF)
# pointers, where the client program leaves the last address to be saved.
[C64]
ID 40
COLOURCHAR 5
LOAD 0000 00 00 00
SAVE 0000 00 00 00
SEARCHING 0000 00 00 00
ST 0090
DEVNUM 00BA
LA 00B8
SA 00B9
LDTND 0098
LAT 0259
FAT 0263
SAT 026D
KEYCOUNT 00C6
KEYBUFF 0276
STAL 00C2
MEMUSS 00AF
XRETURN 00C3
YRETURN 00C4
BASICNEW A642

[C128]
ID 80
COLOURCHAR 5
LOAD 0000 00 00 00
SAVE 0000 00 00 00
SEARCHING 0000 00 00 00
ST 0090
DEVNUM 00BA
LA 00B8
SA 00B9
LDTND 0098
LAT 0362
FAT 036C
SAT 0376
KEYCOUNT 00D0
KEYBUFF 0349
STAL 00C2
MEMUSS 00AF
XRETURN 00C3
YRETURN 00C4
)orbix";

constexpr std::string_view orbix_ini = R"orbix(# ORBIX.INI - the server's configuration, read once at start-up.
#
# Lines beginning with "#" are comments. Outside a section only comments and
# section headers ("[NAME]", written without blanks after the bracket) may
# stand: an empty line there stops the server with a configuration error.
# Keys are not case-sensitive. Numbers are decimal, or hexadecimal after "&H".
# The option command "WR" rewrites this file from the running settings (without
# these comments, [VIRTUAL MEMORY], TSR ..., DEBUG MODE, SPEED, TRANS and
# CURRENT DIRECTORY); keep a copy if you rely on them.
#
# Sections (each may be left out; its defaults then apply):
#   [VIRTUAL MEMORY]   up to 10 files the clients use as block memory
#   [PREFERENCES]      paths, display flags and background operation
#   [SECURITY]         the class new clients get and the logon rules
#   [PARTITION LINKS]  NAME,C:\PATH lines: partitions named after PC directories
#   [PORTS]            data-register addresses of up to four ports, e.g. &H378
#                      (default: &H378, &H278, &H3BC, &H2BC)
#   [PRINTER]          DEV=LPT1 .. LPT4, or DEV=file name to spool into a file
#   [ARCHIVERS]        EXT command: the program that unpacks archives by extension
#   [MOUNT LIST]       n C:\PATH\IMAGE.D64,label: disk images offered for mounting
#                      (no empty line may stand inside this section)
#
# The virtual-memory file. The server opens the first one at start-up; without
# one (and without VIRTUAL MOUNTS) it asks the operator at every start whether
# to go on.
[VIRTUAL MEMORY]
C:\ORBIX\VIRTMEM.DAT
#
# CURRENT DIRECTORY=\  the directory of drive C: the clients start in: "\" is
#                      the drive root (the --root directory), where your own
#                      programs go. Without it they start in \ORBIX.
# TEMP PATH=  where listings and unpacked archives are written
# D64 PATH=   where disk images are unpacked for mounting
# Further keys (one per line): PERCENTAGE DISPLAY, ADDRESS DISPLAY,
# DIRECTORY LOAD, BURST LOADING, TSR MODE (start in the background),
# TSR DELAY n (timer ticks between background polls, default 37),
# TSR BUFFER n, VIRTUAL MOUNTS, DEBUG MODE, SPEED n, TRANS.
[PREFERENCES]
CURRENT DIRECTORY=\
TEMP PATH=C:\ORBIX\TEMP\
D64 PATH=C:\ORBIX\D64\
#
# DEFAULTCLASS=  NONE, VISITOR, LOW, HIGH or MASTER for clients not logged on
# PROMPT LOGON   clients are asked for a user name and password on connection
# ALLOW VISITOR LOGONS  clients of class VISITOR may use the NET: commands
#                (already the default: the key only confirms it)
[SECURITY]
DEFAULTCLASS=HIGH
ALLOW VISITOR LOGONS
)orbix";

constexpr std::string_view orbix_usr = R"orbix(# ORBIX.USR - the users who may log on to the server.
#
# One user a line:   NAME:PASSWORD:CLASS
# CLASS is one of NONE, VISITOR, LOW, HIGH, MASTER. Lines beginning with "#"
# are comments. No user is defined here: clients work with the default class
# of ORBIX.INI ([SECURITY] DEFAULTCLASS=) until users are added.
#
# PASSWORD may stand in clear text (compared exactly) or, better, as a hash in
# the crypt(3) form that   openssl passwd -6   prints (it asks for the password):
#   alice:$6$Vt2lE0yq4n9Lmy0R$...:HIGH
# A client types letters as capitals (unshifted keys), so write clear-text
# passwords in capitals and hash them as typed in capitals. An empty password
# never logs anybody on.
#
# Keep this file readable only by the server's own account: it holds the
# passwords (or their hashes) of the users listed in it.
)orbix";

}  // namespace

const std::vector<EmbeddedFile>& embedded_default_files() {
  static const std::vector<EmbeddedFile> files = {
      {"ORBIX.MDF", orbix_mdf},
      {"ORBIX.INI", orbix_ini},
      {"ORBIX.USR", orbix_usr},
  };
  return files;
}

}  // namespace orbix
