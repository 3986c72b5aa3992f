# A member of the demo board: may vote, sees only the applications not yet voted on.
name = Lena Voss
number = 3
level = 50
seconds = 1800
