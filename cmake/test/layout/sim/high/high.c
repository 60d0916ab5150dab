/* Defines high, which answers the constant 2 without any state. */
int high(void) { return 2; }
