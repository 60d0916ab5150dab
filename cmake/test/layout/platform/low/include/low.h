/* Declares low, which takes no arguments and answers an int. */
int low(void);
