# A tour of two entries, and a file that is no tour.
printf '6:00:00.0#+45:00:00#M31#Andromeda#1#2#3#4#5#6#7#8#\n5:35:17.3#-5:23:28#M42#Orion Nebula#########\n' > tour.txt
printf 'not a tour\n' > bad.txt
