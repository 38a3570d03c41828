; TABRINEL door configuration (one keyword per line; ";" starts a comment)
; BBSTYPE QUICK
BBSNAME Demo
COMPORT 1
STATUS ON
FILTERALLOW
MAXTIME 60
