# COM3 is a path that cannot exist, whatever serial ports this machine has.
export PALVION_COM3=/nonexistent/palvion-tty
