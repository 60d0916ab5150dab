/* Defines low, which answers the constant 1 without any state. */
int low(void) { return 1; }
