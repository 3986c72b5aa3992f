# The caller of `doorhost connect` on this board: whoever connects is this caller, with this
# name, user number and level. Nobody logs in, so offer only what a stranger may do: FORMIX, a
# new user's application. TALLIX and Dialdex act for the caller (votes, boards filed and
# deleted under this name): give them to callers whom a host has logged in, or write each
# trusted group a profile of its own (doorhost connect --profile FILE).
name = New User
number = 2
level = 10
seconds = 3600
# Yes: ANSI colour, Mono: ANSI without colour, No: no ANSI (Dialdex needs Yes)
terminal = Yes
pagelines = 24
# The callers' terminals: cp437 (a BBS terminal such as SyncTERM) or utf-8 (a Linux terminal)
charset = cp437
# auto: the doors speak telnet on a socket (inetd, systemd, socat); raw: a host did telnet
io = auto
# The drop file written into the node directory: XTRN.DAT or DOOR32.SYS
dropfile = XTRN.DAT
