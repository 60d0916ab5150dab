/* Declares high, which takes no arguments and answers an int. */
int high(void);
