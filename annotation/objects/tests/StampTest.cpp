// Holds a single global integer set to zero and defines no test cases.
int placeholderStamp = 0;
