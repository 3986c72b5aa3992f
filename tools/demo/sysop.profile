# The demo board's sysop (user 1): sees every application, may set counts and see voters.
name = Mara Quill
number = 1
level = 95
seconds = 7200
