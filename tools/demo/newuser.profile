# A caller who has just logged on as a new user and applies for access.
name = Nina Newcomb
number = 8
level = 10
seconds = 900
